// How an output file takes the old one's place: flushed first, with the old one's owner, mode,
// extended attributes and links kept, links to missing files followed only where that is safe,
// its temporary file gone when the program is interrupted or, later, when it was left behind.
#include "core/files/replacing_file.h"

#include <gtest/gtest.h>

#include "core/conversion.h"
#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gcode/translator.h"
#include "core/program/xml_writer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
// The calls that put a file in place, logged in order while `logging` is set. The replace calls
// them through the C library, which these definitions stand in for in the test program.
static bool logging = false;
// Each entry is the name of the call followed by its paths. A test clears the list first, sets
// `logging` around the one step it watches, and reads the list after that.
static std::vector<std::string> calls;

namespace {

// RTLD_NEXT looks past this program to the next definition, that of the C library. Calling the
// function by its name would come back to the definition here and never end.
template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// A descriptor carries no path, but Linux shows each open one as a link under /proc/self/fd.
// readlink adds no terminating NUL, so the string is built from the length it returns; "?" stands
// for a failed read.
std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    return length < 0 ? "?" : std::string(path, static_cast<std::size_t>(length));
}

// (Files committed together are flushed on several threads.)
std::mutex callsMutex;

void Log(const std::string& call) {
    // Covers the test of the flag and the append together, as push_back from two threads at once
    // would corrupt the vector.
    const std::lock_guard lock(callsMutex);
    if (logging) calls.push_back(call);
}

}  // namespace

extern "C" int fdatasync(int fd) {
    Log("fdatasync " + PathOf(fd));
    return Real<int (*)(int)>("fdatasync")(fd);
}

#ifdef __linux__
extern "C" int sync_file_range(int fd, off64_t offset, off64_t length, unsigned flags) {
    std::string how;
    if (flags & SYNC_FILE_RANGE_WAIT_BEFORE) how += " wait";
    if (flags & SYNC_FILE_RANGE_WRITE) how += " write";
    if (flags & SYNC_FILE_RANGE_WAIT_AFTER) how += " wait-after";
    Log("sync_file_range " + PathOf(fd) + " " + std::to_string(offset) + " " +
        std::to_string(length) + how);
    return Real<int (*)(int, off64_t, off64_t, unsigned)>("sync_file_range")(fd, offset, length,
                                                                             flags);
}

#endif

extern "C" int fsync(int fd) {
    Log("fsync " + PathOf(fd));
    return Real<int (*)(int)>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    Log(std::string("rename ") + from + " " + to);
    return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

// The folder descriptors and the flags are passed on but not logged, so a case can expect only the
// two paths.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
    Log(std::string("renameat2 ") + from + " " + to);
    return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        fromFolder, from, toFolder, to, flags);
}
#endif

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;
using testing::Failure;
using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The table that most tests write out. Its G-code and both settings have to stay equal to those of
// kProgram.
MoveTable Table() {
    MoveTable table;
    TranslateIntoTable("G1 X1 Y2 Z3\nG1 X4\n", "100", "40", table);
    return table;
}

// The same program written into memory by way of the XML writer, as the text that a finished file
// must hold. Finish has to come before the text is read, since the program is complete only then.
const std::string kProgram = [] {
    StringOutput out;
    XmlProgramWriter writer(out);
    TranslateGCode("G1 X1 Y2 Z3\nG1 X4\n", "100", "40", writer);
    writer.Finish();
    return out.text;
}();

// A file with other hard links is rewritten in place: each of its names shows the new program,
// and the copy made meanwhile is gone.
TEST(ReplacingFile, AFileWithHardLinksIsRewrittenForEachName) {
    TempDir dir;
    WriteFile(dir / "a.XML", "earlier program");
    std::error_code error;
    fs::create_hard_link(dir / "a.XML", dir / "b.XML", error);
    if (error) GTEST_SKIP() << "cannot make a hard link here: " << error.message();
    const WriteResult result = WriteProgramFile(dir / "a.XML", Table());
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(ReadFile(dir / "a.XML"), kProgram);
    EXPECT_EQ(ReadFile(dir / "b.XML"), kProgram) << "the other name still shares the file";
#ifndef _WIN32  // the C runtime of MinGW counts every file's links as 1
    EXPECT_EQ(fs::hard_link_count(dir / "a.XML"), 2u);
#endif
    EXPECT_EQ(ListFolder(dir.path()), "a.XML b.XML");
}

#ifndef _WIN32
// What is flushed, and when: the program's bytes before the rename, its folder after it.
struct SyncCase {
    const char* name;
    void (*setUp)(const TempDir& dir);
    Durability durability;
    std::vector<std::string> calls;  // TEMP, JOURNAL, COPY and DIR stand for the names of the run
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class SyncOrder : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncOrder, FlushesTheBytesBeforeTheRenameAndTheFolderAfterIt) {
    const SyncCase& c = GetParam();
    TempDir dir;
    c.setUp(dir);
    const std::string folder = fs::canonical(dir.path()).string();
    calls.clear();
    logging = true;
    const WriteResult result = WriteProgramFile(dir / "a.XML", Table(), {}, c.durability);
    logging = false;
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(ReadFile(dir / "a.XML"), kProgram);

    std::vector<std::string> seen;
    for (std::string call : calls) {
        call =
            std::regex_replace(call, std::regex(R"([^ ]*/\.gcode2xml-[0-9a-f]{8}\.tmp)"), "TEMP");
        call = std::regex_replace(call, std::regex(R"([^ ]*/\.gcode2xml-[0-9a-f]{8}\.journal)"),
                                  "JOURNAL");
        call = std::regex_replace(call, std::regex(R"([^ ]*/\.a\.XML\.gcode2xml-backup)"), "COPY");
        call = std::regex_replace(call, std::regex(folder + "/"), "");
        call = std::regex_replace(call, std::regex(folder + "$"), "DIR");
        seen.push_back(call);
    }
    EXPECT_EQ(seen, c.calls);
}

const SyncCase kSyncCases[] = {
    {"ANewFile",
     [](const TempDir&) {},
     Durability::Synced,
     {"fdatasync TEMP", "rename TEMP " + std::string("a.XML"), "fsync DIR"}},
    {"AnEarlierFile",
     [](const TempDir& dir) { WriteFile(dir / "a.XML", "old"); },
     Durability::Synced,
     {"fdatasync TEMP", "rename TEMP a.XML", "fsync DIR"}},
    {"AnEarlierFileUnsynced",
     [](const TempDir& dir) { WriteFile(dir / "a.XML", "old"); },
     Durability::Unsynced,
     {"renameat2 TEMP a.XML"}},
    // The new bytes, the copy (made under a temporary name) and the journal on the disk, then
    // the copy's name, all before the file is emptied; the program then.
    {"AFileWithHardLinks",
     [](const TempDir& dir) {
         WriteFile(dir / "a.XML", "old");
         // The second name rules out a rename, which would give a.XML a new file and leave b.XML
         // with the old program. So the log shows a copy and a rewrite instead.
         fs::create_hard_link(dir / "a.XML", dir / "b.XML");
     },
     Durability::Synced,
     {"fdatasync TEMP", "fdatasync TEMP", "fdatasync JOURNAL", "rename TEMP COPY", "fsync DIR",
      "fdatasync a.XML", "fsync DIR"}},
};

INSTANTIATE_TEST_SUITE_P(Targets, SyncOrder, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef __linux__
// A large durable file is sent to the disk piece by piece while it is written: each piece once,
// in order, and the writing waits for the oldest pieces sent, so that not much of it waits in
// memory at any time; the flush at the end stays, which makes it durable. An unsynced file is
// sent nothing. Both hold exactly the bytes written.
class Writeback : public ::testing::TestWithParam<Durability> {};

TEST_P(Writeback, SendsTheBytesAsTheyAreWrittenAndFlushesThemAtTheEnd) {
    TempDir dir;
    WriteFile(dir / "a.XML", "old");
    const std::string folder = fs::canonical(dir.path()).string();
    // 72 MB in writes of an odd size, so that pieces and writes do not line up.
    std::string bytes(std::size_t{72} << 20, '\0');
    std::uint32_t seed = 1;
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    constexpr std::size_t kWrite = (1 << 20) + 13;
    calls.clear();
    logging = true;
    {
        ReplacingFile file(GetParam());
        ASSERT_FALSE(file.Open(dir / "a.XML"));
        for (std::size_t at = 0; at < bytes.size(); at += kWrite)
            ASSERT_TRUE(file.Write(std::string_view(bytes).substr(at, kWrite)));
        const auto error = file.Commit();
        ASSERT_FALSE(error) << *error;
    }
    logging = false;
    EXPECT_TRUE(ReadFile(dir / "a.XML") == bytes) << "the file holds other bytes than written";

    std::vector<std::string> rest;
    std::vector<std::pair<long long, long long>> sent;
    std::vector<std::size_t> waited;  // pieces, by their index in `sent`
    std::size_t mostAhead = 0;        // bytes sent and not waited for, at the most
    const std::regex range(
        R"(sync_file_range [^ ]*/\.gcode2xml-[0-9a-f]{8}\.tmp (\d+) (\d+)( .*))");
    for (const std::string& call : calls) {
        std::smatch m;
        if (!std::regex_match(call, m, range)) {
            std::string seen = std::regex_replace(
                call, std::regex(R"([^ ]*/\.gcode2xml-[0-9a-f]{8}\.tmp)"), "TEMP");
            seen = std::regex_replace(seen, std::regex(folder + "/"), "");
            rest.push_back(std::regex_replace(seen, std::regex(folder + "$"), "DIR"));
            continue;
        }
        const std::pair piece{std::stoll(m[1]), std::stoll(m[2])};
        if (m[3] == " write") {
            EXPECT_EQ(piece.first, sent.empty() ? 0 : sent.back().first + sent.back().second)
                << "pieces sent in order, none twice or left out";
            sent.push_back(piece);
        } else {
            ASSERT_EQ(m[3], " wait") << call;
            ASSERT_LT(waited.size(), sent.size()) << call;
            EXPECT_EQ(piece, sent[waited.size()]) << "the oldest piece sent is waited for";
            waited.push_back(waited.size());
        }
        std::size_t ahead = 0;
        for (std::size_t i = waited.size(); i < sent.size(); ++i)
            ahead += static_cast<std::size_t>(sent[i].second);
        mostAhead = std::max(mostAhead, ahead);
    }
    if (GetParam() == Durability::Unsynced) {
        EXPECT_TRUE(sent.empty() && waited.empty());
        EXPECT_EQ(rest, std::vector<std::string>{"renameat2 TEMP a.XML"});
        return;
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_GT(sent.back().first + sent.back().second,
              static_cast<long long>(bytes.size()) - sent.back().second)
        << "all but the last piece's worth sent while written";
    EXPECT_FALSE(waited.empty()) << "the writing never waited for the disk";
    EXPECT_LE(mostAhead, std::size_t{64} << 20);
    EXPECT_EQ(rest, (std::vector<std::string>{"fdatasync TEMP", "rename TEMP a.XML", "fsync DIR"}));
}

INSTANTIATE_TEST_SUITE_P(Durabilities, Writeback,
                         ::testing::Values(Durability::Synced, Durability::Unsynced),
                         [](const auto& info) {
                             return info.param == Durability::Synced ? "Synced" : "Unsynced";
                         });

#endif  // __linux__

// A program in parts: every part's writing out started, every part flushed, then the journal that
// lists them and its name, then every part put in place, then the folder once.
TEST(ReplacingFile, FilesCommittedTogetherFlushTheirJournalThenTheirFolderOnce) {
    TempDir dir;
    WriteFile(dir / "p-002.XML", "old");
    const std::string folder = fs::canonical(dir.path()).string();
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (const char* name : {"p-001.XML", "p-002.XML", "p-003.XML"}) {
        files.push_back(std::make_unique<ReplacingFile>());
        ASSERT_FALSE(files.back()->Open(dir / name));
        ASSERT_TRUE(files.back()->Write(name));
    }
    calls.clear();
    logging = true;
    const auto error = ReplacingFile::CommitAll(files);
    logging = false;
    ASSERT_FALSE(error) << *error;
    std::vector<std::string> seen;
    for (std::string call : calls) {
        call =
            std::regex_replace(call, std::regex(R"([^ ]*/\.gcode2xml-[0-9a-f]{8}\.tmp)"), "TEMP");
        call = std::regex_replace(call, std::regex(R"([^ ]*/\.gcode2xml-[0-9a-f]{8}\.journal)"),
                                  "JOURNAL");
        call = std::regex_replace(call, std::regex(folder + "/"), "");
        call = std::regex_replace(call, std::regex(folder + "$"), "DIR");
        seen.push_back(call);
    }
    std::vector<std::string> expected = {
        "fdatasync TEMP", "fdatasync TEMP",        "fdatasync TEMP",        "fdatasync JOURNAL",
        "fsync DIR",      "rename TEMP p-001.XML", "rename TEMP p-002.XML", "rename TEMP p-003.XML",
        "fsync DIR"};
#ifdef __linux__
    // Every part's writing out is started first, so that their flushes wait for the disk
    // together.
    expected.insert(expected.begin(), 3, "sync_file_range TEMP 0 0 write");
#endif
    EXPECT_EQ(seen, expected);
    for (const char* name : {"p-001.XML", "p-002.XML", "p-003.XML"})
        EXPECT_EQ(ReadFile(dir / name), name);
}

TEST(ReplacingFile, FilesCommittedTogetherStopAtTheFirstThatFails) {
    TempDir dir;
    WriteFile(dir / "p-003.XML", "old");
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (const char* name : {"p-001.XML", "p-002.XML", "p-003.XML"}) {
        files.push_back(std::make_unique<ReplacingFile>());
        ASSERT_FALSE(files.back()->Open(dir / name));
        ASSERT_TRUE(files.back()->Write(name));
    }
    // A folder put where the second part goes, meanwhile.
    fs::create_directory(dir / "p-002.XML");
    // The first part goes in place, the second fails because a file can't be renamed over a
    // folder, and the third is not tried.
    const auto error = ReplacingFile::CommitAll(files);
    ASSERT_TRUE(error);
    // Destroying the objects is what must remove the temporary files not yet in place, so it has
    // to come before the folder is listed.
    files.clear();
    // The part put in place before the failure stays; the commit as a whole isn't undone.
    EXPECT_EQ(ReadFile(dir / "p-001.XML"), "p-001.XML");
    EXPECT_EQ(ReadFile(dir / "p-003.XML"), "old") << "a part after the failure is not put in place";
    EXPECT_EQ(ListFolder(dir.path()), "p-001.XML p-002.XML p-003.XML") << "no temporary file left";
}

// Files of other users, extended attributes, hard links and links to missing files, as root
// (or an administrator's script) meets them.
constexpr uid_t kOther = 4242;  // no user of this system's, made owner with chown
// Differs from kOther, so an owner and a group restored the wrong way round would show.
constexpr gid_t kOtherGroup = 4243;

// The fields of `st` mean something only while `ok` is true; after a failed call they are zero.
struct Stat {
    struct stat st {};
    bool ok = false;
};

// Without followLinks the status is that of a link itself, which is how a test tells a link from
// the file it leads to.
Stat StatOf(const std::string& path, bool followLinks = true) {
    Stat s;
    s.ok = (followLinks ? ::stat(path.c_str(), &s.st) : ::lstat(path.c_str(), &s.st)) == 0;
    return s;
}

// Runs `body` in a child process as the user kOther; its exit status.
int AsOtherUser(const std::function<int()>& body) {
    // The change of user can't be taken back, so it happens in a child and this process stays root
    // for the other tests.
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first: after setuid the process is no longer root and may not change them.
        // Exit status 99 marks a failed switch, apart from what `body` returns.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which no test takes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One kind of target and what a write to it must keep. setUp returns an empty string when the
// target is ready and otherwise the reason to skip. With asOtherUser the write runs in a child
// process, and `check` then gets no error, as only an exit status comes back.
struct OwnerCase {
    const char* name;
    // Makes the target (a.XML) in `dir`; false when the file system cannot (a reason given).
    std::function<std::string(const TempDir& dir)> setUp;
    // Writes the program there; the file error, if any.
    bool asOtherUser;
    // What must hold afterwards; `before` is the target's status before the write.
    std::function<void(const TempDir& dir, const Stat& before,
                       const std::optional<FileError>& error)>
        check;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class Owners : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(Owners, AreKeptAndLinksFollowedOnlyWhereSafe) {
    if (::geteuid() != 0) GTEST_SKIP() << "making other users' files needs root";
    const OwnerCase& c = GetParam();
    TempDir dir;
    // Gives each case the same start: other users may enter the folder but not write in it. Cases
    // that need more change the mode in their set-up.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    if (const std::string skip = c.setUp(dir); !skip.empty()) GTEST_SKIP() << skip;
    // Follows links, so for a link to a missing file it holds nothing; the checks of those cases
    // don't use it.
    const Stat before = StatOf(dir / "a.XML");
    std::optional<FileError> error;
    if (c.asOtherUser) {
        // The exit status can carry only success or failure, not the error's text, so a failure is
        // asserted right here.
        const int status = AsOtherUser([&] {
            const WriteResult result = WriteProgramFile(dir / "a.XML", Table());
            return result.error ? 1 : 0;
        });
        ASSERT_EQ(status, 0) << "the other user's write failed";
    } else {
        error = WriteProgramFile(dir / "a.XML", Table()).error;
    }
    c.check(dir, before, error);
}

std::string TargetOf(const TempDir& dir, uid_t owner, gid_t group, mode_t mode) {
    WriteFile(dir / "a.XML", "earlier program");
    // The owner is set before the mode, because chown can clear the set-user and set-group bits.
    // In the other order a mode such as 06750 would arrive as 0750.
    if (::chown((dir / "a.XML").c_str(), owner, group) != 0 ||
        ::chmod((dir / "a.XML").c_str(), mode) != 0)
        return std::string("cannot give the file away: ") + std::strerror(errno);
    return "";
}

// Common check for a write that must succeed: the new program with the old owner, group and mode,
// where st_mode includes the set-user and set-group bits. A failed ASSERT leaves only this helper,
// and the caller goes on with its own checks.
void Replaced(const TempDir& dir, const Stat& before, const std::optional<FileError>& error) {
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(ReadFile(dir / "a.XML"), kProgram);
    const Stat after = StatOf(dir / "a.XML");
    EXPECT_EQ(after.st.st_uid, before.st.st_uid);
    EXPECT_EQ(after.st.st_gid, before.st.st_gid);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
}

const OwnerCase kOwners[] = {
    {"AnotherUsersPrivateFile",
     [](const TempDir& dir) { return TargetOf(dir, kOther, kOtherGroup, 0600); }, false,
     [](const TempDir& dir, const Stat& before, const std::optional<FileError>& error) {
         Replaced(dir, before, error);
         EXPECT_EQ(ListFolder(dir.path()), "a.XML");
     }},
    {"SetUserAndGroupBits",
     [](const TempDir& dir) { return TargetOf(dir, kOther, kOtherGroup, 06750); }, false, Replaced},
    {"ExtendedAttributes",
     [](const TempDir& dir) {
         // Makes the file first, as the attribute needs something to sit on. Where the file system
         // has no user attributes, the reason returned skips the case.
         const std::string made = TargetOf(dir, 0, 0, 0644);
         const char value[] = "cam-3";
         if (::setxattr((dir / "a.XML").c_str(), "user.origin", value, sizeof value, 0) != 0)
             return std::string("no user extended attributes here: ") + std::strerror(errno);
         return made;
     },
     false,
     [](const TempDir& dir, const Stat& before, const std::optional<FileError>& error) {
         Replaced(dir, before, error);
         char value[32] = {};
         // sizeof counted the terminating NUL when the value was set, so "cam-3" comes back as 6
         // bytes.
         EXPECT_EQ(::getxattr((dir / "a.XML").c_str(), "user.origin", value, sizeof value), 6);
         EXPECT_STREQ(value, "cam-3");
     }},
    // One who may not give the file back to its owner rewrites it in place: still the owner's.
    {"AnotherUsersFileReplacedByOneWhoMayWriteIt",
     [](const TempDir& dir) {
         ::chmod(dir.path().c_str(), 0777);
         // Root owns the file, but anyone may write to it and to its folder. The other user could
         // put a new file there but not give it to root, so a replacement would change the owner.
         return TargetOf(dir, 0, 0, 0666);
     },
     true,
     [](const TempDir& dir, const Stat& before, const std::optional<FileError>&) {
         EXPECT_EQ(ReadFile(dir / "a.XML"), kProgram);
         const Stat after = StatOf(dir / "a.XML");
         EXPECT_EQ(after.st.st_uid, 0u);
         // The same inode number means the same file, now with new contents.
         EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "rewritten, not replaced";
         EXPECT_EQ(ListFolder(dir.path()), "a.XML") << "the copy is gone";
     }},
    {"AHardLink",
     [](const TempDir& dir) {
         const std::string made = TargetOf(dir, kOther, kOtherGroup, 0640);
         ::link((dir / "a.XML").c_str(), (dir / "b.XML").c_str());
         return made;
     },
     false,
     [](const TempDir& dir, const Stat& before, const std::optional<FileError>& error) {
         Replaced(dir, before, error);
         // The owner and mode checked above would also hold for a careful replacement; the inode
         // shows that the file was rewritten, as its second name requires.
         EXPECT_EQ(StatOf(dir / "a.XML").st.st_ino, before.st.st_ino);
         EXPECT_EQ(ReadFile(dir / "b.XML"), kProgram);
         EXPECT_EQ(ListFolder(dir.path()), "a.XML b.XML");
     }},
    {"OnesOwnLinkToAMissingFile",
     [](const TempDir& dir) {
         ::symlink("made.XML", (dir / "a.XML").c_str());
         return std::string();
     },
     false,
     [](const TempDir& dir, const Stat&, const std::optional<FileError>& error) {
         ASSERT_FALSE(error) << *error;
         // Looks at a.XML without following it: the program has to arrive at the link's target and
         // not in place of the link.
         EXPECT_TRUE(S_ISLNK(StatOf(dir / "a.XML", false).st.st_mode)) << "still a link";
         EXPECT_EQ(ReadFile(dir / "made.XML"), kProgram);
     }},
    {"AnotherUsersLinkToAMissingFile",
     [](const TempDir& dir) {
         ::symlink("made.XML", (dir / "a.XML").c_str());
         ::lchown((dir / "a.XML").c_str(), kOther, kOtherGroup);
         // Differs from the case above only in the owner of the link. Following it would let that
         // user choose where root makes a file, so the write is refused.
         return std::string();
     },
     false,
     [](const TempDir& dir, const Stat&, const std::optional<FileError>& error) {
         EXPECT_EQ(error,
                   Failure("Access denied", "a link to a missing file, made by another user"));
         // made.XML is not in the list, so the refusal came before anything was made.
         EXPECT_EQ(ListFolder(dir.path()), "a.XML");
     }},
    {"ALinkToAMissingFileInAFolderAnyoneMayWrite",
     [](const TempDir& dir) {
         ::chmod(dir.path().c_str(), 01777);
         ::symlink("made.XML", (dir / "a.XML").c_str());
         // The link is the writer's own this time, yet it is refused because of the folder's mode,
         // 01777, the one usual for /tmp.
         return std::string();
     },
     false,
     [](const TempDir& dir, const Stat&, const std::optional<FileError>& error) {
         EXPECT_EQ(error, Failure("Access denied",
                                  "a link to a missing file, in a folder that anyone may write"));
         EXPECT_EQ(ListFolder(dir.path()), "a.XML");
     }},
    // The trap of old: another user's link in /tmp to a file that exists.
    {"AnotherUsersLinkInAFolderAnyoneMayWrite",
     [](const TempDir& dir) {
         ::chmod(dir.path().c_str(), 01777);
         WriteFile(dir / "precious", "precious");
         ::symlink("precious", (dir / "a.XML").c_str());
         ::lchown((dir / "a.XML").c_str(), kOther, kOtherGroup);
         return std::string();
     },
     false,
     [](const TempDir& dir, const Stat&, const std::optional<FileError>& error) {
         EXPECT_EQ(error, Failure("Access denied",
                                  "another user's link, in a folder that anyone may write"));
         // The file that the link leads to must keep its contents, which shows that the refusal
         // came before any write through the link.
         EXPECT_EQ(ReadFile(dir / "precious"), "precious");
     }},
};

INSTANTIATE_TEST_SUITE_P(Targets, Owners, ::testing::ValuesIn(kOwners),
                         [](const auto& info) { return std::string(info.param.name); });

// An interrupted program leaves no temporary file: the signal's handler removes it and the
// program ends by the signal, as it would have without the handler.
struct SignalCase {
    const char* name;
    int signal;
    bool hardLinked;  // the file is to be rewritten in place, which only its commit begins
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, RemovesTheTemporaryFileAndEndsByTheSignal) {
    const SignalCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "a.XML", "earlier program");
    if (c.hardLinked) {
        ASSERT_EQ(::link((dir / "a.XML").c_str(), (dir / "b.XML").c_str()), 0);
    }
    const std::string before = ListFolder(dir.path());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ReplacingFile file;
        if (file.Open(dir / "a.XML") || !file.Write("<?xml")) ::_exit(99);
        ::write(ready[1], "!", 1);
        for (;;) ::pause();
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_NE(ListFolder(dir.path()), before) << "the writing run has its file";
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(ListFolder(dir.path()), c.hardLinked ? "a.XML b.XML" : "a.XML");
    EXPECT_EQ(ReadFile(dir / "a.XML"), "earlier program");
}

// SIGTERM comes twice, once for each way of writing: with a temporary file to remove and with a
// copy to keep.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, false},
                                           SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"HangUp", SIGHUP, false},
                                           SignalCase{"RewritingInPlace", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A later run removes what interrupted runs left long ago, and nothing else.
struct StaleCase {
    const char* name;
    const char* file;
    int ageHours;
    bool locked;     // a run holds it open
    bool otherUser;  // needs root
    bool removed;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

class StaleTemporaries : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleTemporaries, OnlyTheUsersOwnUnlockedDayOldOnesGo) {
    const StaleCase& c = GetParam();
    if (c.otherUser && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    TempDir dir;
    const std::string left = dir / c.file;
    WriteFile(left, "part of a program");
    // Hours to seconds: 25 hours are 90,000 and 23 are 82,800, on either side of the 86,400 of a
    // day.
    const std::time_t when = std::time(nullptr) - c.ageHours * 3600;
    // The access time comes first and the modification time second. They are set after the file is
    // written, as writing would bring the modification time back to now.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), times, 0), 0);
    if (c.otherUser) {
        ASSERT_EQ(::chown(left.c_str(), kOther, kOtherGroup), 0);
    }
    // Open in each case, locked or not, so that the lock alone makes the difference and not the
    // open descriptor.
    const int held = ::open(left.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    if (c.locked) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // This kind of lock belongs to the open file and not to the process. An ordinary fcntl
        // lock would not stand in the way of the write below, which runs in the same process.
        // Start and length are zero, which covers the whole file.
        ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    }
    // Writes a different file in the same folder; the leftovers are removed along the way.
    ASSERT_FALSE(WriteProgramFile(dir / "a.XML", Table()).error);
    ::close(held);
    // Names with a leading dot come first in the list, so a leftover that stays stands before
    // a.XML.
    EXPECT_EQ(ListFolder(dir.path()), c.removed ? "a.XML" : std::string(c.file) + " a.XML");
}

// Each case after the first breaks one condition for removal: age, lock, owner or name. "notours"
// isn't made of eight hex digits. The backup copy stays at any age, as it may hold the only whole
// program.
INSTANTIATE_TEST_SUITE_P(
    Files, StaleTemporaries,
    ::testing::Values(StaleCase{"ADayOld", ".gcode2xml-0123abcd.tmp", 25, false, false, true},
                      StaleCase{"Recent", ".gcode2xml-0123abcd.tmp", 23, false, false, false},
                      StaleCase{"Locked", ".gcode2xml-0123abcd.tmp", 48, true, false, false},
                      StaleCase{"AnotherUsers", ".gcode2xml-0123abcd.tmp", 48, false, true, false},
                      StaleCase{"NotOursByName", ".gcode2xml-notours.tmp", 48, false, false, false},
                      StaleCase{"ACopyBeingKept", ".a.XML.gcode2xml-backup", 48, false, false,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy from an interrupted rewrite is the only whole earlier program: never overwritten.
TEST(ReplacingFile, ACopyLeftByAnInterruptedRewriteIsKept) {
    TempDir dir;
    WriteFile(dir / "a.XML", "cut sh");
    // The second name forces a rewrite in place, the way of writing that needs the copy's name.
    ASSERT_EQ(::link((dir / "a.XML").c_str(), (dir / "b.XML").c_str()), 0);
    WriteFile(dir / ".a.XML.gcode2xml-backup", "earlier program");
    const WriteResult result = WriteProgramFile(dir / "a.XML", Table());
    EXPECT_EQ(result.error, Failure("Access denied",
                                    "a copy of the earlier program is in the way, " +
                                        (dir / ".a.XML.gcode2xml-backup") +
                                        ": another run is replacing it, or one was interrupted"));
    EXPECT_EQ(ReadFile(dir / ".a.XML.gcode2xml-backup"), "earlier program");
    // The target keeps even its cut text: the write has to stop before it empties the file, as it
    // could make no copy.
    EXPECT_EQ(ReadFile(dir / "a.XML"), "cut sh");
}
#endif

}  // namespace
}  // namespace gcode2xml
