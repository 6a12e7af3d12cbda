/*
 * Checks the texts a user sees when a file cannot be read or written, and how they are built up. A
 * system error code and the step that failed give a short runtime text, which is wrapped into a
 * message. That message, a reason in the system's words and a too-large flag form the error, and
 * the describing functions put the file names before it. The Win32 and POSIX mappings are both
 * tested on every platform. Names are checked for the escaping of control characters and broken
 * UTF-8.
 */
#include "core/files/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "core/text/path_text.h"

namespace gcode2xml {
namespace {

TEST(FileError, MessageCarriesTheRuntimeText) {
    EXPECT_EQ(FileErrorMessage("File not found"),
              "File handling error occurred. Details: EInOutError/File not found");
}

// Codes 19 to 31 are raised by 131: 19 gives 150 and 31 gives 162. The cases stand on both sides
// of each edge, so 18 and 32 must come out unchanged. Shorter numbers are padded with zeros to
// three digits, and 1234 is not cut.
TEST(FileError, UnknownCodesHaveAtLeastThreeDigitsAndTheCriticalRangeIsRaised) {
    EXPECT_EQ(UnknownRuntimeErrorText(5), "Unknown Run-Time error : 005");
    EXPECT_EQ(UnknownRuntimeErrorText(18), "Unknown Run-Time error : 018");
    EXPECT_EQ(UnknownRuntimeErrorText(19), "Unknown Run-Time error : 150");
    EXPECT_EQ(UnknownRuntimeErrorText(31), "Unknown Run-Time error : 162");
    EXPECT_EQ(UnknownRuntimeErrorText(32), "Unknown Run-Time error : 032");
    EXPECT_EQ(UnknownRuntimeErrorText(1234), "Unknown Run-Time error : 1234");
}

// The step is part of the key, since one code can give different texts: 5 is "Access denied" when
// opening for writing but "Disk Full" when writing.
struct Win32Case {
    unsigned long code;
    IoStep step;
    const char* text;
};

class Win32Codes : public ::testing::TestWithParam<Win32Case> {};

TEST_P(Win32Codes, MapToTheRuntimeTexts) {
    EXPECT_EQ(Win32RuntimeText(GetParam().code, GetParam().step), GetParam().text);
}

// Codes with no text of their own end in the unknown form with its raised range: 21 gives 21 + 131
// = 152, while 6 lies below the range and stays 006.
INSTANTIATE_TEST_SUITE_P(
    Codes, Win32Codes,
    ::testing::Values(Win32Case{2, IoStep::OpenRead, "File not found"},
                      Win32Case{3, IoStep::OpenRead, "Invalid filename"},
                      Win32Case{123, IoStep::OpenWrite, "Invalid filename"},
                      Win32Case{5, IoStep::OpenWrite, "Access denied"},
                      Win32Case{32, IoStep::OpenRead, "Access denied"},
                      Win32Case{4, IoStep::OpenRead, "Too many open files"},
                      Win32Case{15, IoStep::OpenRead, "Invalid drive specified"},
                      Win32Case{112, IoStep::Write, "Disk Full"},
                      Win32Case{112, IoStep::OpenWrite, "Disk Full"},
                      Win32Case{39, IoStep::OpenWrite, "Disk Full"},
                      Win32Case{39, IoStep::Write, "Disk Full"},
                      Win32Case{5, IoStep::Write, "Disk Full"},
                      Win32Case{21, IoStep::Read, "Unknown Run-Time error : 152"},
                      Win32Case{6, IoStep::Read, "Unknown Run-Time error : 006"}));

struct PosixCase {
    int err;
    IoStep step;
    const char* text;
};

class PosixCodes : public ::testing::TestWithParam<PosixCase> {};

TEST_P(PosixCodes, MapToTheRuntimeTexts) {
    EXPECT_EQ(PosixRuntimeText(GetParam().err, GetParam().step), GetParam().text);
}

// A plain array can hold the #ifdef below; among a macro's arguments a preprocessor directive has
// undefined behaviour. EIO shows the step at work: a failed write is told as a full disk, a failed
// read as an unknown error. The 005 there is the number of EIO itself, so that case relies on EIO
// being 5.
const PosixCase kPosixCases[] = {PosixCase{ENOENT, IoStep::OpenWrite, "Invalid filename"},
                                 PosixCase{ENOTDIR, IoStep::OpenRead, "Invalid filename"},
                                 PosixCase{ENAMETOOLONG, IoStep::OpenRead, "Invalid filename"},
                                 PosixCase{EACCES, IoStep::OpenRead, "Access denied"},
                                 PosixCase{EISDIR, IoStep::Read, "Access denied"},
                                 PosixCase{EROFS, IoStep::OpenWrite, "Access denied"},
                                 PosixCase{EMFILE, IoStep::OpenRead, "Too many open files"},
                                 PosixCase{ENFILE, IoStep::OpenWrite, "Too many open files"},
                                 PosixCase{ENOSPC, IoStep::Write, "Disk Full"},
                                 // No free inode when the temporary file is created, no room in the
                                 // folder when it is renamed, a quota spent: each is a full disk.
                                 PosixCase{ENOSPC, IoStep::OpenWrite, "Disk Full"},
#ifdef EDQUOT  // no quotas in Windows' C library
                                 PosixCase{EDQUOT, IoStep::OpenWrite, "Disk Full"},
                                 PosixCase{EDQUOT, IoStep::Write, "Disk Full"},
#endif
                                 PosixCase{ENOSPC, IoStep::Read, "Disk Full"},
                                 PosixCase{EIO, IoStep::Write, "Disk Full"},
                                 PosixCase{EIO, IoStep::Read, "Unknown Run-Time error : 005"}};

INSTANTIATE_TEST_SUITE_P(Codes, PosixCodes, ::testing::ValuesIn(kPosixCases));

// The forms the command line prints and the window's notes show.
struct FormCase {
    // Serves as the test name's suffix and as the printed parameter, so it must be unique within
    // its instantiation and hold only letters, digits and underscores.
    const char* name;
    // Already the finished output: the function under test is called while the table is built, and
    // the test body only compares.
    std::string text;
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the value's raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class Forms : public ::testing::TestWithParam<FormCase> {};

TEST_P(Forms, ReadAsTheUserIsTold) { EXPECT_EQ(GetParam().text, GetParam().expected); }

// The parts are the message, the system's reason and the too-large flag; the forms below put the
// reason in brackets after the message.
const FileError kMissingFolder{FileErrorMessage("Invalid filename"), "No such file or directory",
                               false};

// With an empty reason the brackets are left out too, as NoReason expects. The limit is shown in
// units of 2^20 bytes, so 4 << 30 bytes reads as 4096 MB. The last case asks strerror for the
// expected text, because the wording for ELOOP varies between systems. The prefix Failures must
// differ from that of the suite's other instantiation.
INSTANTIATE_TEST_SUITE_P(
    Failures, Forms,
    ::testing::Values(
        FormCase{"AnInput", DescribeInputFailure("part.gcode", kMissingFolder),
                 "part.gcode: File handling error occurred. Details: EInOutError/Invalid "
                 "filename (No such file or directory)"},
        FormCase{"AnOutput", DescribeOutputFailure("part.gcode", "out/part.XML", kMissingFolder),
                 "part.gcode: out/part.XML: File handling error occurred. Details: "
                 "EInOutError/Invalid filename (No such file or directory)"},
        FormCase{"NoReason", Described({FileErrorMessage("Disk Full"), "", false}),
                 "File handling error occurred. Details: EInOutError/Disk Full"},
        FormCase{"TooLarge", DescribeInputFailure("/dev/zero", TooLargeError(4ull << 30)),
                 "/dev/zero: too large to read (over 4096 MB)"},
        FormCase{"OutOfMemory", DescribeInputFailure("<stdin>", OutOfMemoryError()),
                 "<stdin>: too large to read (out of memory)"},
        FormCase{"TheSystemsWords", PosixReason(ELOOP), std::strerror(ELOOP)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileError, OnlyTooLargeIsNoFileError) {
    EXPECT_TRUE(TooLargeError(1 << 20).tooLarge);
    // Running out of memory carries the same flag as passing the limit, so the flag alone does not
    // tell the two apart; the reason in the text does.
    EXPECT_TRUE(OutOfMemoryError().tooLarge);
    EXPECT_FALSE(kMissingFolder.tooLarge);
}

// A name is shown with its control characters escaped, in the failures too: it cannot end a
// line and fake another. Showing a shown name again changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, Forms,
    ::testing::Values(
        FormCase{"Plain", ShownName("out/part.XML"), "out/part.XML"},
        FormCase{"LineEnds", ShownName("a\nb\rc\r\n"), "a\\nb\\rc\\r\\n"},
        FormCase{"Tab", ShownName("a\tb"), "a\\tb"},
        FormCase{"OtherControls", ShownName(std::string("\0\x01\x1B[2J\x7F", 7)),
                 "\\x00\\x01\\x1B[2J\\x7F"},
        FormCase{"C1Controls", ShownName("\xC2\x85\xC2\x9B\xC2\x9F\xC2\xA0"),
                 "\\xC2\\x85\\xC2\\x9B\\xC2\\x9F\xC2\xA0"},
        FormCase{"LineAndParagraphSeparators",
                 ShownName("a\xE2\x80\xA8"
                           "b\xE2\x80\xA9"),
                 "a\\xE2\\x80\\xA8"
                 "b\\xE2\\x80\\xA9"},
        FormCase{"NoUtf8", ShownName("caf\xE9 \xC0\xAF \xED\xA0\x80 \xF0\x9F"),
                 "caf\\xE9 \\xC0\\xAF \\xED\\xA0\\x80 \\xF0\\x9F"},
        FormCase{"Utf8Stays",
                 ShownName("gr\xC3\xB6\xC3\x9F"
                           "e \xE2\x82\xAC \xF0\x9F\x98\x80"),
                 "gr\xC3\xB6\xC3\x9F"
                 "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        FormCase{"BackslashesStay", ShownName("C:\\jobs\\new.nc"), "C:\\jobs\\new.nc"},
        FormCase{"ShownAgainTheSame", ShownName(ShownName("a\n\xE9\xC2\x85")),
                 "a\\n\\xE9\\xC2\\x85"},
        FormCase{"AnInputFailure", DescribeInputFailure("a\nb.gcode: wrote b.XML", kMissingFolder),
                 "a\\nb.gcode: wrote b.XML: File handling error occurred. Details: "
                 "EInOutError/Invalid filename (No such file or directory)"},
        FormCase{"AnOutputFailure",
                 DescribeOutputFailure("a\r.gcode", "out\n/a.XML", kMissingFolder),
                 "a\\r.gcode: out\\n/a.XML: File handling error occurred. Details: "
                 "EInOutError/Invalid filename (No such file or directory)"},
        FormCase{"TheMostRead", DescribeInputFailure("/dev/zero", TooLargeError(1ull << 30)),
                 "/dev/zero: too large to read (over 1024 MB)"},
        FormCase{"AReadingGivenUp", DescribeInputFailure("in.fifo", ReadStoppedError()),
                 "in.fifo: reading given up (a pipe or device that had not ended)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gcode2xml
