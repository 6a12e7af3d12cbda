#include "core/files/gcode_file.h"

#include <gtest/gtest.h>

#include "core/conversion.h"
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
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/file_io_common.h"
#include "core/gcode/translation_notes.h"
#include "core/gcode/translator.h"
#include "core/text/lines.h"
#ifndef _WIN32
#include "tests/support/descriptors.h"
#include "tests/support/fifo.h"
#endif
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"
#include "tests/support/utf16.h"

#ifndef _WIN32
// Reads fail with EIO once this many bytes have been read; off when negative. The loader calls
// read() through the C library, which this definition stands in for in the test program.
static long failReadAfter = -1;
// Each read gives at most this many bytes, as a pipe may; off when 0.
static size_t readAtMost = 0;
// Called once after the next read that gives bytes, then cleared: a file changed while it is
// read.
static std::function<void()> afterNextRead;

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (readAtMost != 0) count = std::min(count, readAtMost);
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
    const ssize_t got = real(fd, buffer, count);
    if (got > 0 && afterNextRead) std::exchange(afterNextRead, nullptr)();
    return got;
}
#endif

namespace gcode2xml {
namespace {

using testing::Be;
using testing::Failure;
using testing::Le;
using testing::TempDir;
using testing::Utf16;
using testing::WriteFile;
using Lines = std::vector<std::string>;

// Plain testing is the helpers' namespace inside gcode2xml, which hides GoogleTest's; that one has
// to be written with leading colons.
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
    // The message dereferences the optional only when the assertion has failed, and then it holds
    // an error.
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(LinesOf(result.bytes), GetParam().lines);
}

// CR LF ends one line, but LF CR ends two, hence the empty line between a and b. The literal with
// the Ctrl-Z is split because the c after it would otherwise be read as a further hex digit. The
// NUL case gives its length, 6 bytes, since a bare literal would end at the NUL.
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
    // Without a Ctrl-Z, find gives npos and substr returns the whole text, so one expression
    // serves both kinds of case.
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

// A UTF-16 file is decoded, then ends at its first Ctrl-Z character; a file read as bytes is
// checked for NUL bytes in its first 64 KB.
struct EncodedCase {
    const char* name;
    std::string bytes;
    std::string text;  // UTF-8
    TextEncoding encoding;
    bool ctrlZ;
    LineTally textAfterCtrlZ;
    LineTally undecodable;
    std::size_t nulBytes;
};

void PrintTo(const EncodedCase& c, std::ostream* out) { *out << c.name; }

class EncodedFiles : public ::testing::TestWithParam<EncodedCase> {};

const auto kLe = TextEncoding::kUtf16Le;
const auto kBe = TextEncoding::kUtf16Be;
const auto kBytes = TextEncoding::kBytes;
const std::string kReplaced = "\xEF\xBF\xBD";  // U+FFFD

TEST_P(EncodedFiles, AreReadAsTheirText) {
    const EncodedCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "a.gcode", c.bytes);
    // Whole, and (where reads can be made short) in pieces of one byte and of an odd size, so
    // that a byte-order mark, a character and the first 64 KB are split between reads.
    std::vector<std::size_t> pieces = {0};
#ifndef _WIN32
    // Small files are read byte by byte. For the 64 KB cases a piece of 4093 bytes does not divide
    // the block: 16 reads reach 65,488, and the 17th runs across byte 65,536.
    pieces.push_back(c.bytes.size() < 1000 ? 1 : 4093);
    pieces.push_back(3);
#endif
    for (const std::size_t piece : pieces) {
        SCOPED_TRACE("reads of at most " + std::to_string(piece) + " bytes (0: any)");
#ifndef _WIN32
        // Three-byte pieces would take more than 21,000 reads for a 64 KB file, so they are kept
        // to the small cases.
        if (piece == 3 && c.bytes.size() >= 1000) continue;
        readAtMost = piece;
#endif
        const ReadResult result = ReadGCodeFile(dir / "a.gcode");
#ifndef _WIN32
        // Reset before the assertions, because a failing ASSERT leaves the test at once and would
        // leave the short reads on for later tests.
        readAtMost = 0;
#endif
        ASSERT_FALSE(result.error) << *result.error;
        EXPECT_EQ(result.bytes, c.text);
        EXPECT_EQ(result.encoding, c.encoding);
        EXPECT_EQ(result.ctrlZ, c.ctrlZ);
        EXPECT_EQ(result.textAfterCtrlZ.count, c.textAfterCtrlZ.count);
        EXPECT_EQ(result.textAfterCtrlZ.firstLine, c.textAfterCtrlZ.firstLine);
        EXPECT_EQ(result.undecodable.count, c.undecodable.count);
        EXPECT_EQ(result.undecodable.firstLine, c.undecodable.firstLine);
        EXPECT_EQ(result.nulBytes, c.nulBytes);
    }
}

// Exactly 65,536 blanks. Dropping one and adding two NUL bytes puts the first NUL at offset
// 65,535, the last that is checked, and the second just beyond it, so 1 is expected.
const std::string kFirst64KB(64 << 10, ' ');

// A byte left over at the end of a UTF-16 file becomes one U+FFFD and is counted on its line, as
// is each unpaired surrogate. NUL bytes are counted for files read as bytes, also behind a Ctrl-Z,
// but not for UTF-16, where they are ordinary halves of characters.
INSTANTIATE_TEST_SUITE_P(
    Files, EncodedFiles,
    ::testing::Values(
        EncodedCase{"Utf16LittleEndian",
                    Le(u"G1 X1\r\nG1 X2\r\n"),
                    "G1 X1\r\nG1 X2\r\n",
                    kLe,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"Utf16BigEndian", Be(u"G1 X1\rG1 Y2"), "G1 X1\rG1 Y2", kBe, false, {}, {}, 0},
        EncodedCase{"MarkOnlyLittleEndian", "\xFF\xFE", "", kLe, false, {}, {}, 0},
        EncodedCase{"MarkOnlyBigEndian", "\xFE\xFF", "", kBe, false, {}, {}, 0},
        // U+011A is 1A 01 in little-endian, U+1A00 1A 00 in big-endian: no Ctrl-Z.
        EncodedCase{"A1AByteInACharacterLittleEndian",
                    Le(u"G1 X1 (\u011A\u1A00)\nG1 X2\n"),
                    "G1 X1 (\xC4\x9A\xE1\xA8\x80)\nG1 X2\n",
                    kLe,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"A1AByteInACharacterBigEndian",
                    Be(u"G1 X1 (\u011A\u1A00)\nG1 X2\n"),
                    "G1 X1 (\xC4\x9A\xE1\xA8\x80)\nG1 X2\n",
                    kBe,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"ACtrlZCharacterEndsTheText",
                    Le(u"G1 X1\nG1 X2\x1A\nG1 X3\n"),
                    "G1 X1\nG1 X2",
                    kLe,
                    true,
                    {1, 2},
                    {},
                    0},
        EncodedCase{"ACtrlZCharacterThatOnlyEndsIt",
                    Be(u"G1 X1\r\n\x1A\r\n \x1A"),
                    "G1 X1\r\n",
                    kBe,
                    true,
                    {},
                    {},
                    0},
        EncodedCase{"NonBmpCharacters",
                    Le(u"G1 X1 (\U0001F600 \U00010348)\n"),
                    "G1 X1 (\xF0\x9F\x98\x80 \xF0\x90\x8D\x88)\n",
                    kLe,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{
            "AnOddLength", Le(u"G1 X1\n") + "G", "G1 X1\n" + kReplaced, kLe, false, {}, {1, 2}, 0},
        EncodedCase{"UnpairedSurrogates",
                    Be(std::u16string{u'G', 0xD800, u'\n', 0xDC00, u'X', u'\n', 0xD83D}),
                    "G" + kReplaced + "\n" + kReplaced + "X\n" + kReplaced,
                    kBe,
                    false,
                    {},
                    {3, 1},
                    0},
        // Only what stands before the Ctrl-Z is read, and told.
        EncodedCase{"UnpairedSurrogateAfterACtrlZ",
                    Le(std::u16string{u'a', u'\n', 0x1A, 0xD800}) + "x",
                    "a\n",
                    kLe,
                    true,
                    {1, 2},
                    {},
                    0},
        EncodedCase{"NulCharactersInUtf16AreText",
                    Le(std::u16string{u'G', 0, u'1'}),
                    std::string("G\0"
                                "1",
                                3),
                    kLe,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"Utf8ByteOrderMarkUnchanged",
                    "\xEF\xBB\xBFG1 X1\n",
                    "\xEF\xBB\xBFG1 X1\n",
                    kBytes,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"OneByteOfAMark", "\xFF", "\xFF", kBytes, false, {}, {}, 0},
        EncodedCase{"AMarkTurnedAround",
                    "\xFE\xFE"
                    "G1 X1\n",
                    "\xFE\xFE"
                    "G1 X1\n",
                    kBytes,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"NulBytesInTheFirst64KB",
                    std::string("G1 X1\n\0\0\0G1 X2", 14),
                    std::string("G1 X1\n\0\0\0G1 X2", 14),
                    kBytes,
                    false,
                    {},
                    {},
                    3},
        EncodedCase{"NulBytesAfterACtrlZ",
                    std::string("G1 X1\n\x1A\0\0", 9),
                    "G1 X1\n",
                    kBytes,
                    true,
                    {},
                    {},
                    2},
        EncodedCase{"NulBytesOnlyAfterTheFirst64KB",
                    kFirst64KB + std::string("\0\0", 2),
                    kFirst64KB + std::string("\0\0", 2),
                    kBytes,
                    false,
                    {},
                    {},
                    0},
        EncodedCase{"ANulByteAtTheEndOfTheFirst64KB",
                    kFirst64KB.substr(1) + std::string("\0\0", 2),
                    kFirst64KB.substr(1) + std::string("\0\0", 2),
                    kBytes,
                    false,
                    {},
                    {},
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// The G-code text encoded again gives the file's bytes back; text that is no UTF-8 cannot be.
TEST(Utf16, EncodesTheTextDecodedBackToItsBytes) {
    for (const TextEncoding encoding : {kLe, kBe}) {
        const std::string bytes =
            Utf16(encoding, u"G1 X1 (\u00E9\u011A\u1A00\u20AC\U0001F600)\r\nG1 X2\r");
        std::string text;
        // The decoder is given the bytes without the mark, so the mark is skipped here and put
        // back by hand before encoding, which appends to what the string already holds.
        const Utf16Decoding decoding =
            DecodeUtf16(std::string_view(bytes).substr(kUtf16MarkSize), encoding, text);
        EXPECT_EQ(decoding.replaced, 0u);
        std::string again(ByteOrderMark(encoding));
        ASSERT_TRUE(EncodeUtf16(text, encoding, again));
        EXPECT_EQ(again, bytes);
    }
    // In turn: a byte that UTF-8 never uses, a character cut short, an overlong form, an encoded
    // surrogate, a value above U+10FFFF and a lone continuation byte.
    for (const std::string_view notUtf8 :
         {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
        std::string out = "kept";
        EXPECT_FALSE(EncodeUtf16(notUtf8, kLe, out)) << ::testing::PrintToString(notUtf8);
        // A refusal must leave the output as it was, even for "a\xC3", whose first character could
        // have been encoded.
        EXPECT_EQ(out, "kept");
    }
}

TEST(Loader, ALargeFileComesWhole) {
    TempDir dir;
    std::string bytes;
    // The lines add up to 3,188,890 bytes, so the load goes well past the first megabyte. Since
    // each line differs, a piece lost, doubled or out of order would show.
    for (int i = 0; i < 300000; ++i) bytes += "G1 X" + std::to_string(i) + "\n";
    WriteFile(dir / "big.gcode", bytes);
    EXPECT_EQ(ReadGCodeFile(dir / "big.gcode").bytes, bytes);
}

// Loads a path that is expected to fail before any text is read. If the load succeeds, a made-up
// error comes back, so the caller's comparison fails with a readable value and no empty optional
// is dereferenced.
FileError Error(const std::string& path) {
    const ReadResult result = ReadGCodeFile(path);
    EXPECT_EQ(result.bytes, "");
    return result.error.value_or(FileError{"(no error)", "", false});
}

// Windows' codes: 2 ERROR_FILE_NOT_FOUND, 3 ERROR_PATH_NOT_FOUND, 5 ERROR_ACCESS_DENIED.
TEST(Loader, AMissingFileIsFileNotFound) {
    TempDir dir;
    EXPECT_EQ(Error(dir / "missing.gcode"), Failure("File not found", ENOENT, 2));
    // A bare name has no folder part that could be missing, so the file itself is what was not
    // found.
    EXPECT_EQ(Error("missing-in-current-folder.gcode"), Failure("File not found", ENOENT, 2));
}

TEST(Loader, AMissingFolderIsInvalidFilename) {
    TempDir dir;
    // The system's code is ENOENT here as for a missing file; what makes the text differ is that
    // the folder does not exist.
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
    // The last argument is the Windows code, which plays no part in a POSIX-only test and is given
    // as 0.
    EXPECT_EQ(Error(dir / "a.gcode"), Failure("Access denied", EACCES, 0));
}

TEST(Loader, TooManyOpenFiles) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\n");
    // The guard lives only inside the lambda, so descriptors are free again before the comparison
    // and before the temporary folder is removed.
    const auto result = [&] {
        const testing::NoFreeDescriptors exhausted;
        return ReadGCodeFile(dir / "a.gcode");
    }();
    EXPECT_EQ(result.error, Failure("Too many open files", EMFILE, 0));
}

TEST(Loader, AReadFailingMidwayKeepsTheWholeLinesReadBefore) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    // Nine bytes are the first line with its line end (6) and "G1 " of the second. The unfinished
    // line is dropped, so a cut-off move cannot pass for a whole one.
    failReadAfter = 9;  // into the second line
    const ReadResult result = ReadGCodeFile(dir / "a.gcode");
    failReadAfter = -1;
    EXPECT_EQ(result.error, Failure("Unknown Run-Time error : 005", EIO, 0));
    EXPECT_EQ(result.bytes, "G1 X1\n");
}

// A UTF-16 file read up to a failure: the whole lines decoded before it, or the whole text when
// a Ctrl-Z character came before it.
TEST(Loader, AUtf16FileReadUpToAFailure) {
    struct Case {
        const char* name;
        std::string bytes;
        long failAfter;
        std::string text;
        bool failed;
    };
    // The byte counts are 2 for the mark plus 2 for each UTF-16 unit. In the first case 11 units
    // end between the two halves of the surrogate pair; in the second, 10 units and one byte end
    // inside its second half. In the last, 9 units reach two characters beyond the Ctrl-Z, where
    // the text is already complete and the failure is no longer an error.
    const Case cases[] = {
        {"in a line", Le(u"G1 X1\r\nG1 \U0001F600\r\nG1 X3\n"), 2 + 2 * 11, "G1 X1\r\n", true},
        {"in the second half of a character", Le(u"G1 X1\nG1 \U0001F600\n"), 2 + 2 * 10 + 1,
         "G1 X1\n", true},
        {"before any line end", Le(u"G1 X1\n"), 2 + 2 * 3, "", true},
        {"after a Ctrl-Z", Le(u"G1 X1\n\x1AG1 X2\n"), 2 + 2 * 9, "G1 X1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "a.gcode", c.bytes);
        failReadAfter = c.failAfter;
        const ReadResult result = ReadGCodeFile(dir / "a.gcode");
        failReadAfter = -1;
        EXPECT_EQ(result.bytes, c.text);
        EXPECT_EQ(result.encoding, kLe);
        EXPECT_EQ(result.undecodable.count, 0u) << "the half character read is not told";
        EXPECT_EQ(result.error, c.failed
                                    ? std::optional(Failure("Unknown Run-Time error : 005", EIO, 0))
                                    : std::nullopt);
    }
}

TEST(Loader, AReadErrorAfterACtrlZLeavesTheTextWhole) {
    TempDir dir;
    WriteFile(dir / "a.gcode", "G1 X1\n\x1A" + std::string(3 << 20, 'x'));
    // The Ctrl-Z is the seventh byte, so the failure at two megabytes falls among the x characters
    // that are merely looked through.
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

// Each case loads an input in one of three ways and expects either the refusal or the text's exact
// length.
class Sizes : public ::testing::TestWithParam<SizeCase> {};

// Small enough for the tests to write and read quickly; in the message it appears as "over 3 MB".
constexpr std::uint64_t kLimit = 3 << 20;

#ifndef _WIN32
// Feeds the bytes through a pipe from a second thread, because a pipe holds far less than these
// inputs and writing them all before reading would block for good.
ReadResult ReadThroughAPipe(std::string_view bytes, std::uint64_t limit) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {{}, FileError{"no pipe", "", false}};
    // The writer learns from a failed write (EPIPE) that the reader has stopped.
    const auto oldHandler = ::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        for (std::string_view rest = bytes; !rest.empty();) {
            const ssize_t put = ::write(pipe[1], rest.data(), rest.size());
            if (put <= 0) break;
            // A write to a pipe may take only part of the bytes, so the rest is offered again
            // until it is empty or the reader has gone.
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        ::close(pipe[1]);
    });
    ReadResult result = ReadGCodeDescriptor(pipe[0], limit);
    ::close(pipe[0]);
    // The read end has to be closed before this join. When the loader stops early, the writer may
    // be blocked on a full pipe, and only the close makes its write fail and the thread end.
    // SIGPIPE stays ignored until then, as it would otherwise end the whole program.
    writer.join();
    ::signal(SIGPIPE, oldHandler);
    return result;
}
#endif

TEST_P(Sizes, AboveTheLimitAreRefused) {
    const SizeCase& c = GetParam();
    TempDir dir;
    std::string path = c.path;
    std::string bytes(static_cast<std::size_t>(c.size), 'G');
    if (c.ctrlZ != std::string::npos) bytes[c.ctrlZ] = '\x1A';
    // A device provides its own bytes, so nothing is written and its size of 0 in the table is not
    // used.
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
    if (c.given == Given::ThroughAPipe) result = ReadThroughAPipe(bytes, kLimit);
#endif
    if (c.tooLarge) {
        // The extra parentheses are needed because the preprocessor would take the commas inside
        // the braces as separators of macro arguments.
        EXPECT_EQ(result.error, (FileError{"too large to read", "over 3 MB", true}));
        EXPECT_EQ(result.bytes.size(), 0u);
    } else {
        EXPECT_FALSE(result.error) << *result.error;
        // Without a Ctrl-Z the position is npos, larger than any size here, so the minimum is the
        // full size; otherwise the text is as long as the Ctrl-Z's offset.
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

// A UTF-16 input is read whole before its Ctrl-Z is looked for: above the limit, it is refused
// unless a Ctrl-Z character came before.
TEST(Loader, AUtf16InputAboveTheLimitIsRefusedUnlessItsTextEndedBefore) {
    // Half the limit in two-byte characters fills the limit exactly, and the mark puts the input 2
    // bytes above it.
    const std::string above = Le(std::u16string(kLimit / 2, u'G'));
    const FileError tooLarge{"too large to read", "over 3 MB", true};
    TempDir dir;
    WriteFile(dir / "above.gcode", above);
    EXPECT_EQ(ReadGCodeFile(dir / "above.gcode", kLimit).error, tooLarge);
#ifndef _WIN32
    const ReadResult refused = ReadThroughAPipe(above, kLimit);
    EXPECT_EQ(refused.error, tooLarge);
    EXPECT_EQ(refused.bytes, "");
    // This input is above the limit too, but the Ctrl-Z is its seventh character, so the text
    // before it is accepted and the rest is told as one line.
    const std::string cut = Le(u"G1 X1\n\x1A" + std::u16string(kLimit / 2, u'G'));
    const ReadResult ended = ReadThroughAPipe(cut, kLimit);
    EXPECT_FALSE(ended.error) << *ended.error;
    EXPECT_EQ(ended.bytes, "G1 X1\n");
    EXPECT_EQ(ended.textAfterCtrlZ.count, 1u);
#endif
}

TEST(Loader, TheLimitIsHalfTheMemoryAtMostOneGiB) {
#ifdef _WIN32
    EXPECT_LE(MaxInputSize(), std::uint64_t{1} << 30);
    EXPECT_GE(MaxInputSize(), std::uint64_t{64} << 20) << "no machine this runs on has less";
#else
    const std::uint64_t memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                                 static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
    EXPECT_EQ(MaxInputSize(), std::min(memory / 2, std::uint64_t{1} << 30));
#endif
}

// The empty text of a failed load still translates, into a table that reports itself translated
// with no rows. The table therefore does not show the failure; a caller has to look at the
// result's error.
TEST(Loader, AFailedLoadLeavesATextWithoutMoves) {
    TempDir dir;
    const ReadResult result = ReadGCodeFile(dir / "missing.gcode");
    MoveTable table;
    TranslateIntoTable(result.bytes, "100", "40", table);
    EXPECT_TRUE(table.Translated());
    EXPECT_EQ(table.Rows(), 0u);
}

// The last line, when no line end ends it, is told with its line: a file still being written
// stops so. Not when a Ctrl-Z ends the text, nor after a failure (whole lines only then).
struct UnterminatedCase {
    const char* name;
    std::string bytes;
    LineTally last;
};

void PrintTo(const UnterminatedCase& c, std::ostream* out) { *out << c.name; }

class LastLines : public ::testing::TestWithParam<UnterminatedCase> {};

TEST_P(LastLines, WithoutALineEndAreTold) {
    const UnterminatedCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "a.gcode", c.bytes);
    const ReadResult read = ReadGCodeFile(dir / "a.gcode");
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.unterminated.count, c.last.count);
    EXPECT_EQ(read.unterminated.firstLine, c.last.firstLine);
    EXPECT_FALSE(read.changed);
#ifndef _WIN32
    const ReadResult piped = ReadThroughAPipe(c.bytes, MaxInputSize());
    EXPECT_EQ(piped.unterminated.count, c.last.count) << "through a pipe";
    EXPECT_EQ(piped.unterminated.firstLine, c.last.firstLine) << "through a pipe";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Files, LastLines,
    ::testing::Values(UnterminatedCase{"CutShort", "G1 X1\nG1 Z1.98", {1, 2}},
                      UnterminatedCase{"OneLine", "G1 X1", {1, 1}},
                      UnterminatedCase{"CrLfThenCut", "G1 X1\r\nG1 X2\r\nG1", {1, 3}},
                      UnterminatedCase{"CrThenCut", "a\rb\rc", {1, 3}},
                      UnterminatedCase{"EmptyLinesBefore", "\n\n\nM30", {1, 4}},
                      UnterminatedCase{"EndsInLf", "G1 X1\nG1 X2\n", {}},
                      UnterminatedCase{"EndsInCr", "G1 X1\r", {}},
                      UnterminatedCase{"EndsInCrLf", "G1 X1\r\n", {}},
                      UnterminatedCase{"Empty", "", {}},
                      UnterminatedCase{"EndedByCtrlZ", "G1 X1\nG1 X2\x1A", {}},
                      UnterminatedCase{"Utf16CutShort", Le(u"G1 X1\nG1 X2"), {1, 2}},
                      UnterminatedCase{"Utf16EndsInLf", Be(u"G1 X1\n"), {}},
                      UnterminatedCase{"Utf16EndedByCtrlZ", Le(u"G1 X1\nG1\x1A"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An input whose size is not known beforehand is read no further than one byte beyond the
// limit: an endless one holds no more memory than that, in bytes or UTF-16.
TEST(Loader, AnEndlessInputIsReadOneBytePastTheLimitAndNoFurther) {
    for (const std::string& start : {std::string("G1 X1\n"), Le(u"G1 X1\n")}) {
        std::uint64_t given = 0;
        const ReadResult read =
            ReadUntilCtrlZ(0, kLimit, [&](char* into, std::size_t size, FileError&) {
                for (std::size_t i = 0; i < size; ++i, ++given)
                    into[i] = given < start.size() ? start[given] : 'G';
                return static_cast<long long>(size);
            });
        EXPECT_EQ(read.error, (FileError{"too large to read", "over 3 MB", true}));
        EXPECT_EQ(given, kLimit + 1);
    }
}

#ifndef _WIN32
// A regular file whose size or modification time changes while it is read is told, whether
// it grows (a slicer still writing it), is cut or is written over; given by name or as
// standard input.
enum class Change { None, Grow, Cut, Touch };

struct ChangeCase {
    const char* name;
    Change change;
    Given given;
    std::string bytes;  // what the reading gives
    bool changed;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangingFiles : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangingFiles, AreToldWhenTheyChangeWhileRead) {
    const ChangeCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "a.gcode";
    WriteFile(path, "G1 X1\nG1 Z1.984\n");
    readAtMost = 4;
    afterNextRead = [&] {
        if (c.change == Change::Grow) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "G1 X3\n", 6), 6);
            ::close(fd);
        } else if (c.change == Change::Cut) {
            ASSERT_EQ(::truncate(path.c_str(), 13), 0);
        } else if (c.change == Change::Touch) {
            const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    };
    ReadResult read;
    if (c.given == Given::ByName) {
        read = ReadGCodeFile(path);
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        read = ReadGCodeDescriptor(fd);
        ::close(fd);
    }
    readAtMost = 0;
    afterNextRead = nullptr;
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(read.changed, c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangingFiles,
    ::testing::Values(
        ChangeCase{"Unchanged", Change::None, Given::ByName, "G1 X1\nG1 Z1.984\n", false},
        ChangeCase{"Grown", Change::Grow, Given::ByName, "G1 X1\nG1 Z1.984\nG1 X3\n", true},
        ChangeCase{"Cut", Change::Cut, Given::ByName, "G1 X1\nG1 Z1.9", true},
        ChangeCase{"WrittenOver", Change::Touch, Given::ByName, "G1 X1\nG1 Z1.984\n", true},
        ChangeCase{"UnchangedAsStandardInput", Change::None, Given::AsDescriptor,
                   "G1 X1\nG1 Z1.984\n", false},
        ChangeCase{"GrownAsStandardInput", Change::Grow, Given::AsDescriptor,
                   "G1 X1\nG1 Z1.984\nG1 X3\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, APipeIsNeverToldAsChanged) {
    const ReadResult read = ReadThroughAPipe("G1 X1\n", kLimit);
    EXPECT_FALSE(read.changed);
}

// A FIFO is read as cat reads one: the open waits for a writer, the reads for its bytes, until
// it closes. Given a way to give up, the reading waits only until told to stop.
TEST(Fifo, IsReadUntilItsWriterClosesIt) {
    TempDir dir;
    const std::string fifo = dir / "in.fifo";
    ASSERT_TRUE(testing::MakeFifo(fifo));
    for (const bool mayStop : {false, true}) {
        SCOPED_TRACE(mayStop ? "with a way to give up" : "without");
        const testing::FifoWatchdog watchdog(fifo);
        std::atomic<bool> stop = false;
        ReadResult read;
        std::thread reader(
            [&] { read = mayStop ? ReadGCodeFile(fifo, kLimit, stop) : ReadGCodeFile(fifo); });
        // The writer's open waits for the reader's.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "G1 X1\n", 6), 6);
        ASSERT_EQ(::write(fd, "G1 X2\n", 6), 6);
        ::close(fd);
        reader.join();
        EXPECT_FALSE(read.error) << *read.error;
        EXPECT_EQ(read.bytes, "G1 X1\nG1 X2\n");
        EXPECT_FALSE(read.changed);
    }
}

TEST(Fifo, WithoutAWriterIsGivenUpWhenTold) {
    TempDir dir;
    const std::string fifo = dir / "in.fifo";
    ASSERT_TRUE(testing::MakeFifo(fifo));
    const testing::FifoWatchdog watchdog(fifo);
    std::atomic<bool> stop = false;
    ReadResult read;
    std::thread reader([&] { read = ReadGCodeFile(fifo, kLimit, stop); });
    testing::AwaitOpened(fifo, std::chrono::seconds(20));
    stop = true;
    reader.join();
    EXPECT_EQ(read.error, ReadStoppedError());
    EXPECT_EQ(read.bytes, "");
    EXPECT_EQ(DescribeInputFailure("in.fifo", *read.error),
              "in.fifo: reading given up (a pipe or device that had not ended)");
}
#endif

// What the loader found at the file's end is told by every translation of its text: a change
// while it was read as a warning (first, on no line: --strict refuses the file), a last line
// without a line end as a note on that line (--strict writes it).
TEST(Loader, AChangeWhileReadIsWarnedOfAndAnUnendedLastLineNoted) {
    ReadResult read;
    read.bytes = "G1 X1 Y1 Z1\nG1 Z1.98";
    read.changed = true;
    read.unterminated = {.count = 1, .firstLine = 2};
    TranslationNotes loaded;
    AddFileNotes(read, loaded);
    TranslationNotes notes;
    CopyFileNotes(loaded, notes);
    MoveTable table;
    TranslateIntoTable(read.bytes, "100", "40", table, &notes);
    const std::vector<NoteLine> lines = DescribeNotes(notes);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].line, 0u);
    EXPECT_EQ(lines[0].kind, NoteKind::kWarning);
    EXPECT_EQ(lines[0].text,
              "the file changed while it was read (its size or modification time): the text may "
              "be cut short or mixed; convert it again once it is complete");
    EXPECT_EQ(lines[1].line, 2u);
    EXPECT_EQ(lines[1].count, 1u);
    EXPECT_EQ(lines[1].kind, NoteKind::kNote);
    EXPECT_EQ(lines[1].text,
              "the last line has no line end: check that it is whole (a file still being written "
              "ends so)");
    EXPECT_EQ(lines[2].text, "about 0 s at the programmed speeds");
    EXPECT_TRUE(HasWarnings(notes));
    read.changed = false;
    TranslationNotes unchanged;
    AddFileNotes(read, unchanged);
    TranslateIntoTable(read.bytes, "100", "40", table, &unchanged);
    EXPECT_FALSE(HasWarnings(unchanged)) << "a note alone";
}

#ifndef _WIN32
// What may wait for good is told without opening it (an open may wait too): a FIFO, a device,
// a kernel's file that tells no size; not a file on a disk, also an empty one.
TEST(Loader, TellsWhatMayWaitForGoodWithoutOpeningIt) {
    TempDir dir;
    WriteFile(dir / "empty.gcode", "");
    WriteFile(dir / "part.gcode", "G1 X1\n");
    ASSERT_TRUE(testing::MakeFifo(dir / "in.fifo"));
    const struct {
        std::string path;
        bool mayWait;
    } cases[] = {
        {dir / "in.fifo", true},
        {"/dev/null", true},
        {dir / "empty.gcode", false},
        {dir / "part.gcode", false},
        {dir.path(), false},
        {dir / "missing.gcode", false},
        {"", false},
#ifdef __linux__
        {"/proc/kmsg", true},
        {"/proc/self/status", true},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(MayWaitForInput(c.path), c.mayWait) << c.path;
}

#ifdef __linux__
TEST(Loader, AKernelsFileIsReadWhenTheReadingMayBeGivenUp) {
    const std::atomic<bool> stop = false;
    const ReadResult read = ReadGCodeFile("/proc/self/status", kLimit, stop);
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_TRUE(read.bytes.starts_with("Name:\t")) << read.bytes;
}
#endif
#endif

}  // namespace
}  // namespace gcode2xml
