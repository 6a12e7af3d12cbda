#include "core/gcode_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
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

struct CtrlZCase {
    const char* name;
    std::string bytes;
    bool ctrlZ;
    bool textAfter;
};

class CtrlZ : public ::testing::TestWithParam<CtrlZCase> {};

// Whether the text read is the whole file (what saving it back must know).
TEST_P(CtrlZ, IsToldWithWhetherTextFollowsIt) {
    const CtrlZCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "a.gcode", c.bytes);
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    EXPECT_EQ(result.bytes, c.bytes.substr(0, c.bytes.find('\x1A')));
    EXPECT_EQ(result.ctrlZ, c.ctrlZ);
    EXPECT_EQ(result.textAfterCtrlZ, c.textAfter);
}

// The file is read in chunks of 1 MB: a Ctrl-Z ending one is looked past by another read.
const std::string kChunk(1 << 20, '\n');

INSTANTIATE_TEST_SUITE_P(
    Files, CtrlZ,
    ::testing::Values(CtrlZCase{"None", "G1 X1\n", false, false},
                      CtrlZCase{"LastByte", "G1 X1\n\x1A", true, false},
                      CtrlZCase{"TextAfter", "G1 X1\n\x1AG1 X2\n", true, true},
                      CtrlZCase{"TwoAtTheEnd", "G1 X1\n\x1A\x1A", true, true},
                      CtrlZCase{"EndOfAChunk", kChunk.substr(1) + "\x1A", true, false},
                      CtrlZCase{"EndOfAChunkTextAfter", kChunk.substr(1) + "\x1A;", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, ALargeFileComesWhole) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += "G1 X" + std::to_string(i) + "\n";
    WriteFile(dir / "big.gcode", bytes);
    EXPECT_EQ(ReadGCodeFile(dir / "big.gcode").bytes, bytes);
}

std::string Error(const std::string& path) {
    const ReadResult result = ReadGCodeFile(path);
    EXPECT_EQ(result.bytes, "");
    return result.error.value_or("(no error)");
}

TEST(Loader, AMissingFileIsFileNotFound) {
    TempDir dir;
    EXPECT_EQ(Error(dir / "missing.gcode"),
              "File handling error occurred. Details: EInOutError/File not found");
    EXPECT_EQ(Error("missing-in-current-folder.gcode"),
              "File handling error occurred. Details: EInOutError/File not found");
}

TEST(Loader, AMissingFolderIsInvalidFilename) {
    TempDir dir;
    EXPECT_EQ(Error(dir / "missing/a.gcode"),
              "File handling error occurred. Details: EInOutError/Invalid filename");
    WriteFile(dir / "file", "x");
    EXPECT_EQ(Error(dir / "file/a.gcode"),
              "File handling error occurred. Details: EInOutError/Invalid filename");
    EXPECT_EQ(Error(""), "File handling error occurred. Details: EInOutError/Invalid filename");
}

TEST(Loader, AFolderIsAccessDenied) {
    TempDir dir;
    EXPECT_EQ(Error(dir.path()),
              "File handling error occurred. Details: EInOutError/Access denied");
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
    EXPECT_EQ(Error(dir / "a.gcode"),
              "File handling error occurred. Details: EInOutError/Access denied");
}

TEST(Loader, TooManyOpenFiles) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\n");
    const auto result = [&] {
        const testing::NoFreeDescriptors exhausted;
        return ReadGCodeFile(dir / "a.gcode");
    }();
    EXPECT_EQ(result.error,
              "File handling error occurred. Details: EInOutError/Too many open files");
}

TEST(Loader, AReadFailingMidwayKeepsTheWholeLinesReadBefore) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    failReadAfter = 9;  // into the second line
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    failReadAfter = -1;
    EXPECT_EQ(result.error,
              "File handling error occurred. Details: EInOutError/Unknown Run-Time error : 005");
    EXPECT_EQ(result.bytes, "G1 X1\n");
}
#endif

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
