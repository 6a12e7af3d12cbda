#include "core/gcode_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/gcode_text.h"
#include "core/translator.h"
#ifndef _WIN32
#include "tests/support/descriptors.h"
#endif
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

#ifndef _WIN32
// Reads fail with EIO once this many bytes have been read; off when negative. The loader calls
// read() through the C library, which this definition stands in for in the test program.
static long failReadAfter = -1;

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (failReadAfter >= 0) {
        if (failReadAfter == 0) {
            errno = EIO;
            return -1;
        }
        count = std::min<size_t>(count, static_cast<size_t>(failReadAfter));
        const ssize_t got = real(fd, buffer, count);
        if (got > 0) failReadAfter -= got;
        return got;
    }
    return real(fd, buffer, count);
}
#endif

namespace gcode2xml {
namespace {

using testing::Failure;
using testing::TempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

Lines LinesOf(std::string_view text) { return testing::SplitLines(text); }

struct FileCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

class LoadedLines : public ::testing::TestWithParam<FileCase> {};

TEST_P(LoadedLines, ComeOutAsTheFileHoldsThem) {
    TempDir dir;
    WriteFile(dir / "a.gcode", GetParam().bytes);
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(LinesOf(result.bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadedLines,
    ::testing::Values(FileCase{"CrLf", "G1 X1\r\nG1 X2\r\nG1 X3\r\n", {"G1 X1", "G1 X2", "G1 X3"}},
                      FileCase{"Lf", "G1 X1\nG1 X2\nG1 X3\n", {"G1 X1", "G1 X2", "G1 X3"}},
                      FileCase{"Cr", "G1 X1\rG1 X2\rG1 X3\r", {"G1 X1", "G1 X2", "G1 X3"}},
                      FileCase{"LastLineWithoutTerminator", "a\nb", {"a", "b"}},
                      FileCase{"LfCrEndsTwoLines", "a\n\rb\n", {"a", "", "b"}},
                      FileCase{"Empty", "", {}},
                      FileCase{"CtrlZEndsTheFile",
                               "a\nb\x1A"
                               "c\nd\n",
                               {"a", "b"}},
                      FileCase{"OnlyCtrlZ", "\x1A", {}},
                      FileCase{"ByteOrderMarkStays", "\xEF\xBB\xBFG1 X1\n", {"\xEF\xBB\xBFG1 X1"}},
                      FileCase{"NothingTrimmed", "  G1 X1 \t\n\n", {"  G1 X1 \t", ""}},
                      FileCase{
                          "NulBytesKept", std::string("G1 X\0\n", 6), {std::string("G1 X\0", 5)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text after a Ctrl-Z is not read, but counted: the lines after it (the rest of its own line the
// first) that hold more than blanks, control characters and further Ctrl-Z, and the Ctrl-Z's line.
struct CtrlZCase {
    const char* name;
    std::string bytes;
    std::size_t count;
    std::size_t line;
};

void PrintTo(const CtrlZCase& c, std::ostream* out) { *out << c.name; }

class TextAfterCtrlZ : public ::testing::TestWithParam<CtrlZCase> {};

TEST_P(TextAfterCtrlZ, IsCountedFromTheCtrlZsLine) {
    const CtrlZCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "a.gcode", c.bytes);
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.bytes, c.bytes.substr(0, c.bytes.find('\x1A')));
    EXPECT_EQ(result.textAfterCtrlZ.count, c.count);
    EXPECT_EQ(result.textAfterCtrlZ.firstLine, c.line);
    // Whether there was one at all (a last Ctrl-Z that saving the text writes back).
    EXPECT_EQ(result.ctrlZ, c.bytes.find('\x1A') != std::string::npos);
}

const std::string kMegabyteOfLines = [] {
    std::string lines;
    while (lines.size() < (1 << 20) - 7) lines += "G1 X1\n";
    return lines;
}();

INSTANTIATE_TEST_SUITE_P(
    Files, TextAfterCtrlZ,
    ::testing::Values(
        CtrlZCase{"OnItsOwnLine", "a\nb\n(c \x1A)\nG1 X5\n\nd", 3, 3},
        CtrlZCase{"AtTheStart", "\x1AG1 X1", 1, 1},
        CtrlZCase{"AfterATerminatedLine", "a\r\nb\r\n\x1A\r\nc\r\n", 1, 3},
        CtrlZCase{"LinesEndingInCrOnly", "a\r\x1A\rb\rc", 2, 2},
        CtrlZCase{"OnlyBlanksAndCtrlZAfterIt", std::string("a\n\x1A\x1A \t\r\n\0\x1A\n\n", 11), 0,
                  0},
        CtrlZCase{"NothingAfterIt", "a\n\x1A", 0, 0}, CtrlZCase{"NoCtrlZ", "a\nb\n", 0, 0},
        // The rest read in pieces of its own, beyond the first megabyte.
        CtrlZCase{"TextAMegabyteLater", "a\x1A" + std::string(3 << 20, ' ') + "\nb\n", 1, 1},
        CtrlZCase{"ACtrlZAtTheEndOfTheFirstMegabyte",
                  kMegabyteOfLines + "\x1A" + std::string(2 << 20, '\n') + "x", 1, 174763}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, ALargeFileComesWhole) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += "G1 X" + std::to_string(i) + "\n";
    WriteFile(dir / "big.gcode", bytes);
    EXPECT_EQ(ReadGCodeFile(dir / "big.gcode").bytes, bytes);
}

FileError Error(const std::string& path) {
    const ReadResult result = ReadGCodeFile(path);
    EXPECT_EQ(result.bytes, "");
    return result.error.value_or(FileError{"(no error)", "", false});
}

// Windows' codes: 2 ERROR_FILE_NOT_FOUND, 3 ERROR_PATH_NOT_FOUND, 5 ERROR_ACCESS_DENIED.
TEST(Loader, AMissingFileIsFileNotFound) {
    TempDir dir;
    EXPECT_EQ(Error(dir / "missing.gcode"), Failure("File not found", ENOENT, 2));
    EXPECT_EQ(Error("missing-in-current-folder.gcode"), Failure("File not found", ENOENT, 2));
}

TEST(Loader, AMissingFolderIsInvalidFilename) {
    TempDir dir;
    EXPECT_EQ(Error(dir / "missing/a.gcode"), Failure("Invalid filename", ENOENT, 3));
    WriteFile(dir / "file", "x");
    EXPECT_EQ(Error(dir / "file/a.gcode"), Failure("Invalid filename", ENOTDIR, 3));
    EXPECT_EQ(Error(""), Failure("Invalid filename", ENOENT, 3));
}

TEST(Loader, AFolderIsAccessDenied) {
    TempDir dir;
    EXPECT_EQ(Error(dir.path()), Failure("Access denied", EISDIR, 5));
}

// On Windows there is no mode that denies reading, no descriptor limit to lower, and no C
// library read() for the test to stand in for (the loader calls ReadFile): these three run
// on POSIX systems only.
#ifndef _WIN32
TEST(Loader, AnUnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may read any file";
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\n");
    ASSERT_EQ(::chmod((dir / "a.gcode").c_str(), 0), 0);
    EXPECT_EQ(Error(dir / "a.gcode"), Failure("Access denied", EACCES, 0));
}

TEST(Loader, TooManyOpenFiles) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\n");
    const auto result = [&] {
        const testing::NoFreeDescriptors exhausted;
        return ReadGCodeFile(dir / "a.gcode");
    }();
    EXPECT_EQ(result.error, Failure("Too many open files", EMFILE, 0));
}

TEST(Loader, AReadFailingMidwayKeepsTheWholeLinesReadBefore) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    failReadAfter = 9;  // into the second line
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    failReadAfter = -1;
    EXPECT_EQ(result.error, Failure("Unknown Run-Time error : 005", EIO, 0));
    EXPECT_EQ(result.bytes, "G1 X1\n");
}

TEST(Loader, AReadErrorAfterACtrlZLeavesTheTextWhole) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\n\x1A" + std::string(3 << 20, 'x'));
    failReadAfter = 2 << 20;  // in the rest, after the Ctrl-Z
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    failReadAfter = -1;
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.bytes, "G1 X1\n");
    EXPECT_EQ(result.textAfterCtrlZ.count, 1u) << "what was read of the rest is told";
}
#endif

// More than the limit is refused, whether the size is known beforehand (a file, also one given
// as standard input) or only once it has been read (a pipe, an endless device); in a pipe, a
// Ctrl-Z within the limit ends the text first.
enum class Given { ByName, AsDescriptor, ThroughAPipe };

struct SizeCase {
    const char* name;
    std::string path;  // in the case's folder, or a device
    std::uint64_t size;
    std::size_t ctrlZ;  // where a Ctrl-Z stands, or npos
    Given given;
    bool tooLarge;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class Sizes : public ::testing::TestWithParam<SizeCase> {};

constexpr std::uint64_t kLimit = 3 << 20;

TEST_P(Sizes, AboveTheLimitAreRefused) {
    const SizeCase& c = GetParam();
    TempDir dir;
    std::string path = c.path;
    std::string bytes(static_cast<std::size_t>(c.size), 'G');
    if (c.ctrlZ != std::string::npos) bytes[c.ctrlZ] = '\x1A';
    if (!path.starts_with("/dev/")) {
        path = dir / c.path;
        WriteFile(path, bytes);
    }
    ReadResult result;
    if (c.given == Given::ByName) result = ReadGCodeFile(path, kLimit);
#ifndef _WIN32
    if (c.given == Given::AsDescriptor) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        result = ReadGCodeDescriptor(fd, kLimit);
        ::close(fd);
    }
    if (c.given == Given::ThroughAPipe) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        // The writer learns from a failed write (EPIPE) that the reader has stopped.
        const auto oldHandler = ::signal(SIGPIPE, SIG_IGN);
        std::thread writer([&] {
            for (std::string_view rest = bytes; !rest.empty();) {
                const ssize_t put = ::write(pipe[1], rest.data(), rest.size());
                if (put <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(put));
            }
            ::close(pipe[1]);
        });
        result = ReadGCodeDescriptor(pipe[0], kLimit);
        ::close(pipe[0]);
        writer.join();
        ::signal(SIGPIPE, oldHandler);
    }
#endif
    if (c.tooLarge) {
        EXPECT_EQ(result.error, (FileError{"too large to read", "over 3 MB", true}));
        EXPECT_EQ(result.bytes.size(), 0u);
    } else {
        EXPECT_FALSE(result.error) << *result.error;
        EXPECT_EQ(result.bytes.size(), std::min<std::uint64_t>(c.size, c.ctrlZ));
    }
}

constexpr auto kNone = std::string::npos;

INSTANTIATE_TEST_SUITE_P(
    Inputs, Sizes,
    ::testing::Values(
        SizeCase{"AFileAtTheLimit", "a.gcode", kLimit, kNone, Given::ByName, false},
        SizeCase{"AFileAboveIt", "a.gcode", kLimit + 1, kNone, Given::ByName, true},
        // Its size tells before anything is read.
        SizeCase{"AFileAboveItCutByCtrlZ", "a.gcode", kLimit + 1, 10, Given::ByName, true}
#ifndef _WIN32
        ,
        SizeCase{"AFileAsDescriptorAboveIt", "a.gcode", kLimit + 1, kNone, Given::AsDescriptor,
                 true},
        SizeCase{"APipeAtTheLimit", "a.gcode", kLimit, kNone, Given::ThroughAPipe, false},
        SizeCase{"APipeAboveIt", "a.gcode", kLimit + 1, kNone, Given::ThroughAPipe, true},
        SizeCase{"APipeAboveItCutByCtrlZ", "a.gcode", kLimit + 1, kLimit - 1, Given::ThroughAPipe,
                 false},
        SizeCase{"AnEndlessDevice", "/dev/zero", 0, kNone, Given::AsDescriptor, true},
        SizeCase{"AnEndlessDeviceByName", "/dev/zero", 0, kNone, Given::ByName, true}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, TheLimitIsHalfTheMemoryAtMostFourGiB) {
#ifdef _WIN32
    EXPECT_LE(MaxInputSize(), std::uint64_t{4} << 30);
    EXPECT_GE(MaxInputSize(), std::uint64_t{64} << 20) << "no machine this runs on has less";
#else
    const std::uint64_t memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                                 static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
    EXPECT_EQ(MaxInputSize(), std::min(memory / 2, std::uint64_t{4} << 30));
#endif
}

TEST(Loader, AFailedLoadLeavesATextWithoutMoves) {
    TempDir dir;
    const ReadResult result = ReadGCodeFile(dir / "missing.gcode");
    MoveTable table;
    TranslateIntoTable(result.bytes, "100", "40", table);
    EXPECT_TRUE(table.Translated());
    EXPECT_EQ(table.Rows(), 0u);
}

}  // namespace
}  // namespace gcode2xml
