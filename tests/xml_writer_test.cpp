/*
 * Checks how a table of moves becomes an XML program, at three levels: the conversion of one
 * attribute value, the stream writer on an in-memory output, and the writing of a whole file on a
 * real file system. The file tests build a MoveTable from G-code, write it into a fresh TempDir
 * and compare the result byte for byte with text put together from kHead, Linear and the closing
 * tag. The failure tests provoke one error each, then check its message and, where a folder can be
 * listed or an earlier file exists, that no temporary file remains and the old content survived.
 * Cases that need POSIX calls are compiled out on Windows, and those that need root, or must not
 * have it, skip themselves.
 */
#include "core/program/xml_writer.h"

#include <gtest/gtest.h>

#include "core/conversion.h"
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/gcode/translator.h"
#ifndef _WIN32
#include "tests/support/descriptors.h"
#endif
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

using testing::Exists;
using testing::Failure;
using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Three lines, each ending in CR LF. The space after the Header element is part of the expected
// bytes, so an editor that trims it would break nearly every comparison here.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Program>\r\n<Header /> \r\n";

// Inserts the values as they are, without escaping or turning commas into points, so callers pass
// text that is already converted: "10.5" for a cell holding "10,5".
std::string Linear(int nr, const std::string& vel, const std::string& acc, const std::string& x,
                   const std::string& y, const std::string& z) {
    return "<Linear AbortCondition=\"False\" Nr=\"" + std::to_string(nr) +
           "\" Source=\"Numerical\" vel=\"" + vel + "\" acc=\"" + acc + "\" smooth=\"0\" x=\"" + x +
           "\" y=\"" + y + "\" z=\"" + z +
           "\" a=\"0\" b=\"0\" c=\"0\" e1=\"0\" e2=\"0\" e3=\"0\" Descr=\"\" />\r\n";
}

// The default velocity and acceleration stand in until the G-code sets its own: "G1 X1" gives vel
// 100, while an F1500 in the first move gives vel 1500 from there on.
MoveTable Table(std::string_view gcode, std::string_view velocity = "100",
                std::string_view acceleration = "40") {
    MoveTable table;
    TranslateIntoTable(gcode, velocity, acceleration, table);
    return table;
}

// Three lines of head, three moves and the closing tag make the seven. The second move names only
// X, so it repeats Y 20, Z 5 and velocity 1500 from the first; the third changes X and Y and still
// keeps Z 5.
TEST(XmlWriter, ThreeMovesGiveSevenLines) {
    TempDir dir;
    const auto table = Table("G1 X10 Y20 Z5 F1500\nG0 X15\nG1 X-3.25 Y10,5\n");
    const WriteResult result = WriteProgramFile(dir / "part.XML", table);
    // The message is evaluated only when the assertion fails, which is when an error is present,
    // so the dereference never meets an empty one.
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.count, 3u);
    EXPECT_EQ(ReadFile(dir / "part.XML"),
              std::string(kHead) + Linear(1, "1500", "40", "10", "20", "5") +
                  Linear(2, "1500", "40", "15", "20", "5") +
                  Linear(3, "1500", "40", "-3.25", "10.5", "5") + "</Program>\r\n");
}

// M3 is no move, so the table gives no rows to write. That counts as success with a count of 0,
// and the file is still a complete document of head and closing tag.
TEST(XmlWriter, NoMovesWriteNoLinearLine) {
    TempDir dir;
    const WriteResult result = WriteProgramFile(dir / "empty.XML", Table("M3\n"));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(ReadFile(dir / "empty.XML"), std::string(kHead) + "</Program>\r\n");
}

TEST(XmlWriter, RowsAddedByHandAreWrittenUnlessEmpty) {
    TempDir dir;
    MoveTable table = Table("G1 X1\n");
    // Grows the table from one row to three. Row 1 stays blank and is skipped, and row 2 gets only
    // a Y, so Nr runs over the written lines (1, 2) and not over the row indexes. Cells never
    // filled come out as empty attributes, not as "0".
    table.SetRows(3);
    table.SetCell(2, kY, "7");
    const WriteResult result = WriteProgramFile(dir / "a.XML", table);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.count, 2u);
    EXPECT_EQ(ReadFile(dir / "a.XML"), std::string(kHead) + Linear(1, "100", "40", "1", "0", "0") +
                                           Linear(2, "", "", "", "7", "") + "</Program>\r\n");
}

TEST(XmlWriter, CommasInTheFieldsBecomePoints) {
    TempDir dir;
    // Every comma is replaced without reading the text as a number, so "1,000,5" becomes
    // "1.000.5". The bare G1 also yields a move, with all three axes at 0.
    const WriteResult result =
        WriteProgramFile(dir / "a.XML", Table("G1\nG1 X1\n", "1,000,5", "0,5"));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(ReadFile(dir / "a.XML"),
              std::string(kHead) + Linear(1, "1.000.5", "0.5", "0", "0", "0") +
                  Linear(2, "1.000.5", "0.5", "1", "0", "0") + "</Program>\r\n");
}

struct ValueCase {
    // Ends up in the test's name, which GoogleTest restricts to letters, digits and underscores
    // and wants unique within the suite.
    const char* name;
    std::string cell;
    std::string attribute;
};

class AttributeValues : public ::testing::TestWithParam<ValueCase> {};

// An XML reader turns a literal tab or line break inside an attribute into a space, which is why
// those must be written as character references.
TEST_P(AttributeValues, AreWrittenSoThatAReaderGetsTheCellBack) {
    std::string out;
    AppendAttributeValue(out, GetParam().cell);
    EXPECT_EQ(out, GetParam().attribute);
}

// EF BF BD is U+FFFD, the replacement character. Malformed UTF-8 gives one for each bad byte: the
// cut-off E2 82 gives two and the surrogate ED A0 80 three, while the well-formed but forbidden
// U+FFFE gives a single one. The control-character cell needs its explicit length 6, as the NUL
// would otherwise end it, and its expected literal is split because a "b" right after \xBD would
// be read as another hex digit.
const ValueCase kValues[] = {
    {"PlainTextByteForByte", "-3.25e+2abc", "-3.25e+2abc"},
    {"Empty", "", ""},
    {"CommaToPoint", "1,000,5", "1.000.5"},
    {"XmlSpecials", "a\"b&c<d>e'f", "a&quot;b&amp;c&lt;d&gt;e&apos;f"},
    {"TabLfCrAsReferences", "1\t2\n3\r", "1&#9;2&#10;3&#13;"},
    {"OtherControlsReplaced", std::string("a\0b\x01\x1F\x1A", 6),
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Utf8Kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF"},
    {"InvalidUtf8Replaced", "a\xFF\xC3(\xE2\x82",
     "a\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"OverlongAndSurrogateReplaced", "\xC0\xAF\xED\xA0\x80",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"NonCharacterFFFEReplaced", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
    {"DeleteIsAnXmlCharacter", "\x7F", "\x7F"},
};

INSTANTIATE_TEST_SUITE_P(Cells, AttributeValues, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Values of digits, signs and points are copied a word at a time, checked as a whole: any other
// byte, anywhere in a value of any length, is still converted as it is alone.
TEST(AttributeValue, AnyByteAmongDigitsIsConvertedAsItIsAlone) {
    // An int, since an unsigned char would wrap from 255 to 0 and the loop would never end.
    for (int c = 0; c < 256; ++c) {
        std::string alone;
        AppendAttributeValue(alone, std::string(1, static_cast<char>(c)));
        // Lengths up to 18 put the odd byte into a first word, a second word and a leftover tail,
        // even with words of eight bytes. The pattern has 19 characters, so substr always yields
        // the full length.
        for (std::size_t length = 1; length <= 18; ++length)
            for (std::size_t at = 0; at < length; ++at) {
                std::string cell = std::string("-1234567890.1234567").substr(0, length);
                // Taken from the cell before its byte is overwritten. With the byte in last place,
                // at + 1 equals the length and substr returns an empty string, which is valid.
                std::string expected = cell.substr(0, at) + alone + cell.substr(at + 1);
                cell[at] = static_cast<char>(c);
                // Starting with a byte already there checks that the value is appended and leaves
                // earlier output alone.
                std::string out = "<";
                AppendAttributeValue(out, cell);
                ASSERT_EQ(out, "<" + expected) << "byte " << c << " at " << at << " of " << length;
            }
    }
}

// The first call creates the file and the second replaces an existing one, so both ways must give
// the same bytes.
TEST(XmlWriter, WritingTwiceGivesTheSameFile) {
    TempDir dir;
    const auto table = Table("G1 X1\nG1 Y2\n");
    ASSERT_FALSE(WriteProgramFile(dir / "a.XML", table).error);
    const std::string first = ReadFile(dir / "a.XML");
    ASSERT_FALSE(WriteProgramFile(dir / "a.XML", table).error);
    EXPECT_EQ(ReadFile(dir / "a.XML"), first);
    EXPECT_EQ(ListFolder(dir.path()), "a.XML") << "no temporary file may stay behind";
}

// Permission bits, links, FIFOs and character devices are POSIX file system matters: these
// run on POSIX systems only.
#ifndef _WIN32
TEST(XmlWriter, ReplacingAFileKeepsItsPermissions) {
    TempDir dir;
    WriteFile(dir / "a.XML", "old");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // created with default bits would show. chmod itself ignores the umask.
    ASSERT_EQ(::chmod((dir / "a.XML").c_str(), 0640), 0);
    ASSERT_FALSE(WriteProgramFile(dir / "a.XML", Table("G1 X1\n")).error);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.XML").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(XmlWriter, ALinkIsFollowedAndStaysALink) {
    TempDir dir;
    WriteFile(dir / "real.XML", "old");
    // The link's text is relative and resolves against the folder holding the link, not the
    // working directory.
    ASSERT_EQ(::symlink("real.XML", (dir / "link.XML").c_str()), 0);
    ASSERT_FALSE(WriteProgramFile(dir / "link.XML", Table("G1 X1\n")).error);
    struct stat st {};
    // lstat describes the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(::lstat((dir / "link.XML").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadFile(dir / "real.XML").find("x=\"1\""), std::string::npos);
}

// Outputs that are not regular files: a FIFO and a character device (made here, never the
// system's own), each named directly or through a link.
enum class Special { Fifo, NullDevice };

struct SpecialCase {
    const char* name;
    Special kind;
    bool throughLink;
};

class SpecialTargets : public ::testing::TestWithParam<SpecialCase> {};

// Such targets must be written directly: a temporary file renamed over them would turn the FIFO or
// device into a regular file. The inode, mode and device number taken before and after show
// whether that happened.
TEST_P(SpecialTargets, AreWrittenInPlaceAndStayWhatTheyAre) {
    const SpecialCase& c = GetParam();
    TempDir dir;
    const std::string node = dir / "node";
    if (c.kind == Special::Fifo) {
        ASSERT_EQ(::mkfifo(node.c_str(), 0644), 0) << std::strerror(errno);
    } else if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a character device here (needs root): "
                     << std::strerror(errno);
    }
    std::string target = node;
    if (c.throughLink) {
        target = dir / "link.XML";
        ASSERT_EQ(::symlink("node", target.c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(node.c_str(), &before), 0);

    // A FIFO's writer waits for its reader.
    std::string received;
    // Polled by the main thread while the reader runs, hence atomic. The received text needs no
    // lock because it is looked at only after the join.
    std::atomic<bool> readerDone = false;
    std::thread reader;
    if (c.kind == Special::Fifo) {
        reader = std::thread([&] {
            // Blocks until some process or thread opens the FIFO for writing, so it has to run
            // beside the writer and not before it.
            const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                readerDone = true;
                return;
            }
            char buffer[4096];
            // read returns 0 once the last writer has closed the FIFO, which ends the loop.
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(got));
            ::close(fd);
            readerDone = true;
        });
    }
    const MoveTable table = Table("G1 X1\nG1 Y2\n");
    const WriteResult result = WriteProgramFile(target, table);
    // The join comes before the assertions below: a failing ASSERT leaves the function, and
    // destroying a thread that is still joinable terminates the program.
    if (reader.joinable()) {
        // Should the writer never have opened the FIFO, this lets the reader go, once it waits.
        while (!readerDone) {
            // Without blocking, this open fails as long as nobody has the FIFO open for reading,
            // so it cannot hang. Success means the reader got past its own open; closing at once
            // then lets it see the end of the data. If the reader has already finished, the open
            // keeps failing and readerDone ends the loop.
            const int release = ::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (release >= 0) {
                ::close(release);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reader.join();
    }

    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.count, 2u);
    struct stat after {};
    ASSERT_EQ(::stat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by another file";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if (c.throughLink) {
        // Reuses the structure for the link itself, so the comparisons with the node's earlier
        // state have to come first.
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_TRUE(S_ISLNK(after.st_mode));
    }
    // The null device discards what it receives, so only the FIFO has content to compare.
    if (c.kind == Special::Fifo) {
        EXPECT_EQ(received, std::string(kHead) + Linear(1, "100", "40", "1", "0", "0") +
                                Linear(2, "100", "40", "1", "2", "0") + "</Program>\r\n");
    }
    EXPECT_EQ(ListFolder(dir.path()), c.throughLink ? "link.XML node" : "node")
        << "no temporary file may stay behind";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SpecialTargets,
    ::testing::Values(SpecialCase{"Fifo", Special::Fifo, false},
                      SpecialCase{"LinkToAFifo", Special::Fifo, true},
                      SpecialCase{"CharacterDevice", Special::NullDevice, false},
                      SpecialCase{"LinkToACharacterDevice", Special::NullDevice, true}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(XmlWriter, AMissingFolderIsAnInvalidFilenameAndCreatesNothing) {
    TempDir dir;
    const WriteResult result = WriteProgramFile(dir / "missing/a.XML", Table("G1 X1\n"));
    // Must be fatal: the next line dereferences the error, which is undefined when there is none.
    ASSERT_TRUE(result.error);
    // The number after the message is the POSIX errno and the last one the Windows error code;
    // tests compiled for POSIX only pass 0 there.
    EXPECT_EQ(*result.error, Failure("Invalid filename", ENOENT, 3));  // ERROR_PATH_NOT_FOUND
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(ListFolder(dir.path()), "");
}

// This runs as root too, whom permission bits do not stop, and the folder itself is writable. The
// expected refusal therefore cannot rest on a failing open alone, and its message has a text of
// its own instead of an errno.
TEST(XmlWriter, AReadOnlyTargetIsAccessDeniedAndKeepsItsContent) {
    TempDir dir;
    WriteFile(dir / "a.XML", "earlier program");
    // Read-only for everyone: on Windows, the file's read-only attribute.
    std::filesystem::permissions(dir / "a.XML", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
    const WriteResult result = WriteProgramFile(dir / "a.XML", Table("G1 X1\n"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Access denied", "the file is read-only"));
    EXPECT_EQ(ReadFile(dir / "a.XML"), "earlier program");
    EXPECT_EQ(ListFolder(dir.path()), "a.XML");
}

// The name is taken by a folder, which must be reported as such and still be there afterwards,
// with no temporary file beside it.
TEST(XmlWriter, AFolderAsTargetIsAccessDenied) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "a.XML"));
    const WriteResult result = WriteProgramFile(dir / "a.XML", Table("G1 X1\n"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Access denied", EISDIR, 5));  // ERROR_ACCESS_DENIED
    EXPECT_EQ(ListFolder(dir.path()), "a.XML");
}

// A small tmpfs, a descriptor limit, folder permissions that stop a user and a file-size limit
// exist on POSIX systems only.
#ifndef _WIN32
// Mounts a small tmpfs at `path` for as long as it lives (root only).
class SmallDisk {
public:
    // The result of mkdir is not looked at, because without the folder the mount fails as well.
    // errno is turned into text straight away, before another call can change it, and serves as
    // the reason in the skip message.
    SmallDisk(const std::string& path, const char* options) : path_(path) {
        ::mkdir(path.c_str(), 0755);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    // Locals are destroyed in reverse order, so a disk declared after its TempDir is unmounted
    // before the TempDir goes. Keep that order in the tests.
    ~SmallDisk() {
        if (mounted_) ::umount(path_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // A remount changes the flags of the existing mount and keeps its files, so a test can first
    // write the earlier file and then lock the disk.
    bool MakeReadOnly() {
        return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

TEST(XmlWriter, AReadOnlyFolderIsAccessDeniedAndKeepsTheEarlierFile) {
    // A read-only file system stops root too, where folder permissions do not.
    TempDir dir;
    SmallDisk disk(dir / "disk", "size=1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << disk.error();
    WriteFile(dir / "disk/a.XML", "earlier program");
    ASSERT_TRUE(disk.MakeReadOnly());
    const WriteResult result = WriteProgramFile(dir / "disk/a.XML", Table("G1 X1\n"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Access denied", EROFS, 0));
    EXPECT_EQ(ReadFile(dir / "disk/a.XML"), "earlier program");
}

TEST(XmlWriter, TooManyOpenFiles) {
    TempDir dir;
    const MoveTable table = Table("G1 X1\n");
    // The lambda limits the shortage of descriptors to the one call: the guard is gone when it
    // returns, so listing the folder afterwards can open it again. The table is built beforehand
    // for the same reason.
    const auto result = [&] {
        const testing::NoFreeDescriptors exhausted;
        return WriteProgramFile(dir / "a.XML", table);
    }();
    EXPECT_EQ(result.error, Failure("Too many open files", EMFILE, 0));
    EXPECT_EQ(ListFolder(dir.path()), "");
}

TEST(XmlWriter, AnUnwritableFolderIsAccessDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder (see the read-only file system case)";
    TempDir dir;
    // Mode 0555 lets users list and enter the folder but not create files in it, so the write
    // fails for want of permission although the target does not exist yet.
    ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0555), 0);
    const WriteResult result = WriteProgramFile(dir / "locked/a.XML", Table("G1 X1\n"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Access denied", EACCES, 0));
}

// A table whose program is far larger than the room it gets.
MoveTable LargeTable() {
    // Each move takes more than 150 bytes of XML, so 20000 of them need over 3 MB, against the 64
    // KiB and 256 KiB that the tests below allow.
    std::string gcode;
    for (int i = 0; i < 20000; ++i) gcode += "G1 X" + std::to_string(i) + " Y1.5 Z0.2 F1200\n";
    return Table(gcode);
}

TEST(XmlWriter, AFailedWriteKeepsTheEarlierFileWhole) {
    // The file-size limit makes a write fail midway, as a full disk does, without root.
    TempDir dir;
    WriteFile(dir / "a.XML", "earlier program");
    const MoveTable table = LargeTable();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the writer can report.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, so the old value can be restored.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here and checked after the limit and the signal handler are back;
    // an ASSERT failing in between would leave both changed for the tests that follow.
    const WriteResult result = WriteProgramFile(dir / "a.XML", table);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Disk Full", EFBIG, 0));
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(ReadFile(dir / "a.XML"), "earlier program");
    EXPECT_EQ(ListFolder(dir.path()), "a.XML");
}

TEST(XmlWriter, AFullDiskKeepsTheEarlierFileWhole) {
    TempDir dir;
    const std::string disk = dir / "disk";
    SmallDisk small(disk, "size=256k");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << small.error();

    WriteFile(disk + "/a.XML", "earlier program");
    // The disk fills up while the new program is being written. The old content can survive only
    // if it is not touched until the new file is complete.
    const WriteResult result = WriteProgramFile(disk + "/a.XML", LargeTable());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Disk Full", ENOSPC, 0));
    EXPECT_EQ(ReadFile(disk + "/a.XML"), "earlier program");
    EXPECT_EQ(ListFolder(disk), "a.XML");
}

TEST(XmlWriter, NoFreeInodeIsADiskFullAndKeepsTheEarlierFile) {
    // Room for the folder and the earlier file, and no inode for the temporary file.
    TempDir dir;
    const std::string disk = dir / "disk";
    SmallDisk small(disk, "size=1m,nr_inodes=2");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << small.error();

    WriteFile(disk + "/a.XML", "earlier program");
    // A single move fits easily into 1 MB, so the ENOSPC comes from the missing inode and not from
    // a lack of space.
    const WriteResult result = WriteProgramFile(disk + "/a.XML", Table("G1 X1\n"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, Failure("Disk Full", ENOSPC, 0));
    EXPECT_EQ(ReadFile(disk + "/a.XML"), "earlier program");
    EXPECT_EQ(ListFolder(disk), "a.XML");
}
#endif

TEST(XmlProgramWriter, LongValuesAreWrittenWholeInPieces) {
    // Long enough to be written in pieces, with characters of every UTF-8 length and
    // characters that grow, across the pieces' ends.
    std::string value;
    while (value.size() < 200000) value += "1,5\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"&\xFF<";
    StringOutput out;
    XmlProgramWriter writer(out);
    writer.AddMove(Move{.x = value, .y = "2", .z = value, .velocity = value, .acceleration = "40"},
                   1);
    // A short move after the long one shows that nothing of the long velocity or Z is carried over
    // into the next line.
    writer.AddMove(Move{.x = "3", .y = "4", .z = "5", .velocity = "1", .acceleration = "2"}, 2);
    ASSERT_TRUE(writer.Finish());

    std::string converted;
    // Converts the value in one call as the reference for the piecewise output; the conversion
    // itself is covered by the AttributeValue tests.
    AppendAttributeValue(converted, value);
    const std::string expected = std::string(kHead) +
                                 Linear(1, converted, "40", converted, "2", converted) +
                                 Linear(2, "1", "2", "3", "4", "5") + "</Program>\r\n";
    // A plain comparison instead of EXPECT_EQ, which would print both texts, each over a megabyte
    // long, on failure.
    EXPECT_TRUE(out.text == expected) << "the long line differs from the value written whole";
}

// A kept velocity, acceleration or Z is written again only when the move's value has the same
// bytes: values of every length, changed in one byte only, handed over in the same buffer (as
// the machine reading does), each change shows in the next line.
struct ChangedByte {
    std::size_t length;
    std::size_t at;
};

class XmlProgramWriterChange : public ::testing::TestWithParam<ChangedByte> {};

TEST_P(XmlProgramWriterChange, AOneByteChangeIsWritten) {
    const auto [length, at] = GetParam();
    const auto changed = [at](std::string text, char c) {
        text[at] = c;
        return text;
    };
    const std::string vel0(length, '1'), acc0(length, '2'), z0(length, '3');
    // 7, 8 and 9 occur in none of the starting values, so the replaced byte always differs.
    const std::string vel1 = changed(vel0, '7'), acc1 = changed(acc0, '8'), z1 = changed(z0, '9');
    // These buffers are changed in place below, so their length stays the same from move to move
    // and only a comparison of the bytes can notice a change.
    std::string vel = vel0, acc = acc0, z = z0;
    StringOutput out;
    XmlProgramWriter writer(out);
    const auto add = [&](std::size_t line) {
        writer.AddMove(Move{.x = "1", .y = "2", .z = z, .velocity = vel, .acceleration = acc},
                       line);
    };
    add(1);
    vel[at] = '7';
    add(2);
    acc[at] = '8';
    add(3);
    z[at] = '9';
    add(4);
    vel[at] = '1';
    add(5);
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(out.text, std::string(kHead) + Linear(1, vel0, acc0, "1", "2", z0) +
                            Linear(2, vel1, acc0, "1", "2", z0) +
                            Linear(3, vel1, acc1, "1", "2", z0) +
                            Linear(4, vel1, acc1, "1", "2", z1) +
                            Linear(5, vel0, acc1, "1", "2", z1) + "</Program>\r\n");
}

// Picks the first, middle and last byte of each length. The positions never decrease, so comparing
// with the last case is enough to drop repeats, which would give two tests the same name. Length 1
// yields one case, length 2 two and lengths 3 to 20 three each: 57 in all.
std::vector<ChangedByte> ChangedBytes() {
    std::vector<ChangedByte> cases;
    for (std::size_t length = 1; length <= 20; ++length)
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1})
            if (cases.empty() || cases.back().length != length || cases.back().at < at)
                cases.push_back({length, at});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, XmlProgramWriterChange, ::testing::ValuesIn(ChangedBytes()),
                         [](const auto& info) {
                             return "Length" + std::to_string(info.param.length) + "At" +
                                    std::to_string(info.param.at);
                         });

// Refuses every write but counts the bytes offered, so a test can tell a refused write from one
// that was never tried.
class FailingOutput final : public ByteOutput {
public:
    bool Write(std::string_view bytes) override {
        written += bytes.size();
        return false;
    }
    std::size_t written = 0;
};

TEST(XmlProgramWriter, ReportsAFailedWrite) {
    FailingOutput out;
    XmlProgramWriter writer(out);
    writer.AddMove(Move{.x = "3", .y = "4", .z = "5", .velocity = "1", .acceleration = "2"}, 1);
    // The result of Finish is where the caller learns of a failed write, whether the output
    // refused during AddMove or only at the end.
    EXPECT_FALSE(writer.Finish());
    // Makes sure the failure came from the output: without any bytes offered, false would have had
    // another cause.
    EXPECT_GT(out.written, 0u);
}

}  // namespace
}  // namespace gcode2xml
