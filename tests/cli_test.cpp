// The command line, run as a program: golden cases, and every file of the shared corpus.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/conversion.h"
#include "core/files/gcode_file.h"
#include "core/gcode/translator.h"
#include "core/program/xml_writer.h"
#include "core/text/lines.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif
#include "tests/support/files.h"
#include "tests/support/move_lines.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"
#include "tests/support/trap_cases.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WithoutWindowsReasons;

// Runs the command-line program as a child process in a temporary folder and compares its exit
// status, its messages and the files it leaves with what is expected. The cases come from folders
// on disk, from tables written here, from shared trap cases and from a corpus folder;
// parameterised tests set up the input, run the program and then check. The corpus test also calls
// the conversion library directly and holds its output against the program's. Cases that need
// devices, FIFOs or control characters in names are compiled on POSIX systems only.
std::vector<std::string> Lines(const std::string& text) { return testing::SplitLines(text); }

// Names of the folder's direct entries, files and folders alike. The directory iterator gives no
// fixed order, so they are sorted to keep the lists of cases stable. A missing folder gives an
// empty list instead of an exception: a golden case without `expected/` then simply expects no new
// files, and an absent corpus is noticed by CorpusFiles.
std::vector<std::string> SortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder per case: `args` (one argument a line), the input files, optionally `stdin`, and
// what must come out: `expected.status`, `expected.stderr`, optionally `expected.stdout`,
// and `expected/` with every file the run must leave in the folder beside the inputs.
class GoldenCases : public ::testing::TestWithParam<std::string> {};

// Only copies are converted, so a run cannot alter the case folder itself. The order matters: the
// inputs are noted while they are copied, the program runs, and then the folder's listing is
// compared with the inputs plus the expected files.
TEST_P(GoldenCases, MatchExactly) {
    const fs::path source = fs::path(GCODE2XML_CLI_CASES) / GetParam();
    TempDir work;
    std::set<std::string> inputs;
    for (const auto& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        // Every name that begins with "expected" is kept back, not just the four in use. An input
        // file must therefore not be named so: it would never reach the working folder.
        if (name == "args" || name == "stdin" || name.starts_with("expected")) continue;
        // Recursive, so that an input may be a whole folder. Only its top name is noted, and the
        // final listing does not look inside it.
        fs::copy(entry.path(), work / name, fs::copy_options::recursive);
        inputs.insert(name);
    }
    const std::string input = fs::exists(source / "stdin") ? ReadFile(source / "stdin") : "";
    const auto result =
        RunProcess(testing::CliProgram(), Lines(ReadFile(source / "args")), work.path(), input);

    // The status is compared as text with the first line of the file. at() throws when there is no
    // such line, so an empty status file fails the case instead of reading past the end.
    EXPECT_EQ(std::to_string(result.status), Lines(ReadFile(source / "expected.status")).at(0));
    // Both sides pass through WithoutWindowsReasons, so what it changes cannot make a difference
    // between them. Only the expected text gets native line ends, because the program's own output
    // already has them.
    EXPECT_EQ(WithoutWindowsReasons(result.err),
              WithoutWindowsReasons(testing::NativeLineEnds(ReadFile(source / "expected.stderr"))));
    // A case without `expected.stdout` is still checked: the program must then print nothing on
    // standard output.
    const std::string expectedOut =
        fs::exists(source / "expected.stdout") ? ReadFile(source / "expected.stdout") : "";
    EXPECT_EQ(result.out, testing::NativeLineEnds(expectedOut));

    // The inputs must still be there after the run. An input may also be listed in `expected/`;
    // the set then holds its name once and its content is compared as well.
    std::set<std::string> expectedNames = inputs;
    for (const auto& name : SortedNames(source / "expected")) {
        expectedNames.insert(name);
        EXPECT_EQ(ReadFile(work / name), ReadFile(source / "expected" / name)) << name;
    }
    // The whole listing is compared, so a stray temporary file fails the case just as a missing
    // output does. With the input a.gcode and the expected a.XML, exactly these two names must
    // remain.
    const auto names = SortedNames(work.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames)
        << "files left in the folder";
}

// Read from the folder when the test program starts, so a new case folder becomes a test without a
// change here.
std::vector<std::string> CaseNames() { return SortedNames(GCODE2XML_CLI_CASES); }

// GoogleTest takes only letters, digits and underscores in a test's name, so "row-limit" becomes
// "row_limit". Only "-" is replaced: a folder name with a dot or a blank would be refused, and two
// folders that differ only in "-" and "_" would clash.
INSTANTIATE_TEST_SUITE_P(Cli, GoldenCases, ::testing::ValuesIn(CaseNames()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// The default reading's warnings of values not written as the G-code means them, and its note
// when machine reading would follow what it leaves out: a file "a.gcode" run with `args`.
struct WarningCase {
    // Becomes part of the test's name: letters and digits only, and unique within one
    // instantiation.
    const char* name;
    // What comes before the file name; the test appends "a.gcode" itself.
    std::vector<std::string> args;
    std::string gcode;
    int status;
    // Every line of standard error in order, compared whole, so an extra message fails the case as
    // much as a missing one.
    std::vector<std::string> err;
};

// The middle of a message: the caller puts the file, line and count before it and the quoted text
// after it, as in "a.gcode:2: warning: 2 move lines" + kBlankWarning + "\"X  0.0238\"".
const std::string kBlankWarning =
    " with a blank between X, Y, Z or F and its number: the number is not read, the last value "
    "stays; the first: ";
const std::string kValueWarning =
    " with an X, Y, Z or F value that is not a number, written as it stands; the first: ";
// Follows the count of F words. In the cases below, F100.0(Penetrate) and F7200;_wipe bring this
// note, while the plain number F1380.000 brings a warning that ends in testing::kFastFeed instead.
const std::string kFeedNote =
    " written as vel unchanged: G-code F is mm/min, vel is mm/s; machine reading or feed_units = "
    "\"mm/min\" in a robot setup converts it";
// The cases add the reason in brackets, "(blanks after letters)" or "(arcs)", and then the option
// that follows it.
const std::string kMachineNote =
    "a.gcode: note: the default reading leaves out motion in this file";
// Takes the place of the "wrote" line as the last message when --strict refuses a file.
const std::string kStrictRefusal =
    "a.gcode: No XML file written: the conversion has warnings (--strict)";
// The time estimate's note of these programs: a few mm at 100 mm/s.
const std::string kTimeNote = "a.gcode: note: about 0 s at the programmed speeds";

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class DefaultReadingWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(DefaultReadingWarnings, NameTheFirstLineCountAndQuoteTheFirstText) {
    const WarningCase& c = GetParam();
    TempDir work;
    testing::WriteFile(work / "a.gcode", c.gcode);
    std::vector<std::string> args = c.args;
    args.push_back("a.gcode");
    const auto result = RunProcess(testing::CliProgram(), args, work.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(Lines(result.err), c.err);
    // The file exists exactly when the run succeeds: a refusal must not leave a partly written
    // program behind.
    EXPECT_EQ(fs::exists(work / "a.XML"), c.status == 0);
}

// A warning is told once, with the line of its first occurrence, the count of lines, and the first
// text. In BlankAfterAxisLetters the second and third lines have blanks, so it reads "a.gcode:2"
// and "2 move lines" and quotes the first X; all three lines still become moves. Only the value
// that stands at the end of a line counts: "Xabc X5" brings no warning. A long value is cut: of Z
// and sixty letters, Z and 39 letters are quoted, then "...".
INSTANTIATE_TEST_SUITE_P(
    Cli, DefaultReadingWarnings,
    ::testing::Values(
        WarningCase{
            "BlankAfterAxisLetters",
            {},
            "G0 X0 Y0 Z0\nG0 X  0.0238 Y  0.0918\nG0 X  1 Y  2\n",
            0,
            {"a.gcode:2: warning: 2 move lines" + kBlankWarning + "\"X  0.0238\"", kTimeNote,
             kMachineNote + " (blanks after letters) that machine reading follows "
                            "(--machine)",
             "a.gcode: wrote a.XML with 3 moves"}},
        WarningCase{"LetterGluedToTheGWord",
                    {},
                    "G0 X0 Y0 Z0\nG0Z  0.1000 \n",
                    0,
                    {"a.gcode:2: warning: 1 move line" + kBlankWarning + "\"Z  0.1000\"", kTimeNote,
                     kMachineNote + " (blanks after letters) that machine reading follows "
                                    "(--machine)",
                     "a.gcode: wrote a.XML with 2 moves"}},
        WarningCase{"BlankAfterF",
                    {},
                    "G1 X0 Y0 Z0 F -1500\n",
                    0,
                    {"a.gcode:1: warning: 1 move line" + kBlankWarning + "\"F -1500\"", kTimeNote,
                     kMachineNote + " (blanks after letters) that machine reading follows "
                                    "(--machine)",
                     "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"LoneLetterAtTheLineEnd",
                    {},
                    "G1 X0 Y0 Z0\nG1 X10 Y\n",
                    0,
                    {kTimeNote, "a.gcode: wrote a.XML with 2 moves"}},
        WarningCase{"LoneLetterBeforeAComment",
                    {},
                    "G1 X0 Y0 Z0\nG1 X (10)\n",
                    0,
                    {kTimeNote, "a.gcode: wrote a.XML with 2 moves"}},
        WarningCase{
            "CommentGluedToF",
            {},
            "G1 X0 Y0 Z0\nG01 Z-0.125000 F100.0(Penetrate)\nG01 Z-0.125 F100.0(Penetrate)\n",
            0,
            {"a.gcode:2: warning: 2 move lines" + kValueWarning +
                 "\"F100.0(Penetrate)\" gives vel=\"100.0(penetrate)\"",
             "a.gcode:2: note: 2 F words" + kFeedNote,
             kTimeNote + "; 2 rows whose vel or acc is no number left out",
             "a.gcode: wrote a.XML with 3 moves"}},
        WarningCase{"CommentAfterABlank",
                    {},
                    "G1 X0 Y0 Z0.000 F1380.000 (move Z)\n",
                    0,
                    {"a.gcode:1: warning: 1 move line" + kValueWarning + "\"Z)\" gives z=\")\"",
                     "a.gcode:1: warning: 1 F word written as vel unchanged, up to "
                     "vel=\"1380.000\"" +
                         testing::kFastFeed,
                     kTimeNote + "; 1 row whose vel or acc is no number left out",
                     "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"SemicolonGluedToF",
                    {},
                    "G1 X0 Y0 Z0\nG1 X1 F7200;_wipe\n",
                    0,
                    {"a.gcode:2: warning: 1 move line" + kValueWarning +
                         "\"F7200;_wipe\" gives vel=\"7200;_wipe\"",
                     "a.gcode:2: note: 1 F word" + kFeedNote,
                     kTimeNote + "; 1 row whose vel or acc is no number left out",
                     "a.gcode: wrote a.XML with 2 moves"}},
        WarningCase{"Exponent",
                    {},
                    "G1 X1E3 Y0 Z0\n",
                    0,
                    {"a.gcode:1: warning: 1 move line" + kValueWarning + "\"X1E3\" gives x=\"1e3\"",
                     kTimeNote + "; 1 row whose vel or acc is no number left out",
                     "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"TheFirstOfSeveralLines",
                    {},
                    "G1 X0 Y0 Z0\nG1 Xa\nG1 Yb Xc\n",
                    0,
                    {"a.gcode:2: warning: 2 move lines" + kValueWarning + "\"Xa\" gives x=\"a\"",
                     kTimeNote + "; 2 rows whose vel or acc is no number left out",
                     "a.gcode: wrote a.XML with 3 moves"}},
        WarningCase{"AValueReplacedOnItsLine",
                    {},
                    "G1 X0 Y0 Z0 Xabc X5\n",
                    0,
                    {kTimeNote, "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"NumbersInEveryForm",
                    {},
                    "G1 X1,5 Y-0,5 Z+2\nG1 X.5 Y5. Z-.25\n",
                    0,
                    {kTimeNote, "a.gcode: wrote a.XML with 2 moves"}},
        WarningCase{
            "ControlCharactersQuoted",
            {},
            "G1 X0 Y0 Z0 F1\t2\n",
            0,
            {"a.gcode:1: warning: 1 move line" + kValueWarning + "\"F1\\t2\" gives vel=\"1\\t2\"",
             "a.gcode:1: note: 1 F word" + kFeedNote,
             kTimeNote + "; 1 row whose vel or acc is no number left out",
             "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"ALongValueQuotedShort",
                    {},
                    "G1 X0 Y0 Z" + std::string(60, 'a') + "\n",
                    0,
                    {"a.gcode:1: warning: 1 move line" + kValueWarning + "\"Z" +
                         std::string(39, 'a') + "...\" gives z=\"" + std::string(39, 'a') + "...\"",
                     kTimeNote + "; 1 row whose vel or acc is no number left out",
                     "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"ArcsAloneOfferMachineReading",
                    {},
                    "G0 X0 Y0 Z0\nG2 X1 Y1 I1\n",
                    0,
                    {"a.gcode:2: warning: 1 arc line (G2/G3, G02/G03) skipped: arcs are not "
                     "converted",
                     kTimeNote, kMachineNote + " (arcs) that machine reading follows (--machine)",
                     "a.gcode: wrote a.XML with 1 move"}},
        WarningCase{"MachineReadingReadsBlanksAfterLetters",
                    {"--machine"},
                    "G0 X0 Y0 Z0\nG0 X  0.0238 Y  0.0918\nG0Z  0.1000\n",
                    0,
                    {kTimeNote, "a.gcode: wrote a.XML with 3 moves"}},
        WarningCase{"StrictRefusesABlank",
                    {"--strict"},
                    "G0 X0 Y0 Z0\nG0Z  0.1000\n",
                    1,
                    {"a.gcode:2: warning: 1 move line" + kBlankWarning + "\"Z  0.1000\"", kTimeNote,
                     kMachineNote + " (blanks after letters) that machine reading follows "
                                    "(--machine)",
                     kStrictRefusal}},
        WarningCase{"StrictRefusesAValue",
                    {"--strict"},
                    "G1 X0 Y0 Z0 F7200;_wipe\n",
                    1,
                    {"a.gcode:1: warning: 1 move line" + kValueWarning +
                         "\"F7200;_wipe\" gives vel=\"7200;_wipe\"",
                     "a.gcode:1: note: 1 F word" + kFeedNote,
                     kTimeNote + "; 1 row whose vel or acc is no number left out", kStrictRefusal}},
        WarningCase{"StrictTakesCommaDecimals",
                    {"--strict"},
                    "G1 X1,5 Y-0,5 Z+2\n",
                    0,
                    {kTimeNote, "a.gcode: wrote a.XML with 1 move"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The moves of a program as "x y z vel", one a Linear element.
std::vector<std::string> ProgramRows(const std::string& xml) {
    // Relies on the writer putting each Linear element on one line with vel before x, y and z; the
    // first group is vel, so it is moved to the end. An element with vel="100" x="1" y="2" z="3"
    // gives "1 2 3 100". The blank before x= keeps the pattern off an attribute whose name merely
    // ends in x. A line that does not match is passed over, so a changed attribute order shows up
    // as missing rows.
    static const std::regex kLinear(
        R"re(<Linear .* vel="([^"]*)" .* x="([^"]*)" y="([^"]*)" z="([^"]*)")re");
    std::vector<std::string> rows;
    for (const std::string& line : Lines(xml))
        if (std::smatch m; std::regex_search(line, m, kLinear))
            rows.push_back(m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[1].str());
    return rows;
}

// Inputs of real CAM and slicer files that mislead a reading (tests/support/trap_cases.h): the
// rows written and every message, each once; with --strict, a file with a warning is refused and
// one with notes alone (a Klipper print read as a machine) written.
class RealFileTraps : public ::testing::TestWithParam<testing::TrapCase> {};

// Runs the same input twice in one folder, first plainly and then with --strict. The expected
// messages are built from the trap's notes, so that both runs are held against the same list and
// differ only in how it may end.
TEST_P(RealFileTraps, GiveTheirRowsAndTellWhatMisleads) {
    const testing::TrapCase& c = GetParam();
    std::vector<std::string> told;
    bool warned = false;
    for (const testing::TrapNote& note : c.told) {
        // One note of any kind but kNote is enough for --strict to refuse the file.
        warned |= note.kind != NoteKind::kNote;
        std::string line = "a.gcode";
        if (note.line) line.append(":").append(std::to_string(note.line));
        line.append(note.kind == NoteKind::kNote ? ": note: " : ": warning: ").append(note.text);
        if (note.offersMachine) line.append(" (--machine)");
        told.push_back(std::move(line));
    }
    std::vector<std::string> args;
    if (c.machine) args.push_back("--machine");
    args.push_back("a.gcode");

    TempDir work;
    testing::WriteFile(work / "a.gcode", c.gcode);
    const auto result = RunProcess(testing::CliProgram(), args, work.path());
    EXPECT_EQ(result.status, 0);
    // A copy, because `told` is needed again without the closing "wrote" line if the strict run is
    // refused.
    std::vector<std::string> expected = told;
    expected.push_back("a.gcode: wrote a.XML with " + std::to_string(c.rows.size()) +
                       (c.rows.size() == 1 ? " move" : " moves"));
    EXPECT_EQ(Lines(result.err), expected);
    EXPECT_EQ(ProgramRows(ReadFile(work / "a.XML")), c.rows);

    // Without this the program written by the first run would still lie there, and the last check
    // could not tell whether the strict run wrote one.
    fs::remove(work / "a.XML");
    args.insert(args.begin(), "--strict");
    const auto strict = RunProcess(testing::CliProgram(), args, work.path());
    EXPECT_EQ(strict.status, warned ? 1 : 0);
    // With notes alone, `expected` still ends in the first run's "wrote" line, so the strict run
    // must say exactly the same. With a warning, that line gives way to the refusal.
    if (warned) {
        expected = told;
        expected.push_back(kStrictRefusal);
    }
    EXPECT_EQ(Lines(strict.err), expected);
    EXPECT_EQ(fs::exists(work / "a.XML"), !warned);
}

INSTANTIATE_TEST_SUITE_P(Cli, RealFileTraps, ::testing::ValuesIn(testing::TrapCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Options read from the one list the usage text is made of: a value after the option or after
// "=", names the usage text does not list (--output, --quiet), and each usage error word for
// word, followed by the usage text. The first problem in the arguments' order is the one told;
// -h and -V end the reading.
struct UsageCase {
    const char* name;
    // The whole command line, including the file name; nothing is appended, since the position of
    // the file is part of some cases.
    std::vector<std::string> args;
    int status;
    // Without the leading "gcode2xml: ", which the test puts before it.
    std::string problem;  // the usage error; empty when there is none
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ErrorsAreToldWithTheUsageText) {
    const UsageCase& c = GetParam();
    // The usage text is taken from the golden case "help", so it is kept in one place. Renaming
    // that case folder breaks these tests too.
    const std::string usage = ReadFile(fs::path(GCODE2XML_CLI_CASES) / "help" / "expected.stdout");
    TempDir work;
    testing::WriteFile(work / "a.gcode", "G1 X1 Y2 Z3\n");
    const auto result = RunProcess(testing::CliProgram(), c.args, work.path());
    EXPECT_EQ(result.status, c.status);
    // Other messages begin with a file's name, so the absence of "gcode2xml: " shows that no usage
    // error was told. This holds for failing runs as well: a file that is not there ends with
    // status 1 and its own message, without the usage text.
    if (c.problem.empty()) {
        EXPECT_EQ(result.err.find("gcode2xml: "), std::string::npos) << result.err;
    } else {
        EXPECT_EQ(result.err, testing::NativeLineEnds("gcode2xml: " + c.problem + "\n" + usage));
    }
}

// The order of the arguments decides. "-h --bogus" ends at -h with status 0, while "--bogus -h"
// meets the unknown option first and gives 2. In "--velocity --strict a.gcode" the word --strict
// is taken as the value of --velocity, so strict mode is not on. After "--", --strict is a file
// name; no such file exists here, hence status 1. In "--row-limit=x --bogus" only the first
// problem is told.
INSTANTIATE_TEST_SUITE_P(
    Cli, Usage,
    ::testing::Values(
        UsageCase{"ValueAfterEquals", {"--velocity=7", "--output=b.XML", "a.gcode"}, 0, ""},
        UsageCase{"EmptyValueAfterEquals", {"--velocity=", "--quiet", "a.gcode"}, 0, ""},
        UsageCase{"ValueMissingAtTheEnd", {"a.gcode", "--velocity"}, 2, "--velocity needs a value"},
        UsageCase{"ShortNameMissingItsValue", {"a.gcode", "-o"}, 2, "-o needs a value"},
        UsageCase{"LongNameMissingItsValue", {"a.gcode", "--output"}, 2, "--output needs a value"},
        UsageCase{"ASwitchTakesNoValue", {"--quiet=1", "a.gcode"}, 2, "unknown option --quiet=1"},
        UsageCase{"AShortNameTakesNoEquals", {"-o=b.XML", "a.gcode"}, 2, "unknown option -o=b.XML"},
        UsageCase{"ALongerName", {"--velocityX", "a.gcode"}, 2, "unknown option --velocityX"},
        UsageCase{"TheFirstProblemIsTold",
                  {"--row-limit=x", "--bogus", "a.gcode"},
                  2,
                  "--row-limit takes a whole number of rows (0 for no limit), not \"x\""},
        UsageCase{"HelpEndsTheReading", {"-h", "--bogus"}, 0, ""},
        UsageCase{"AProblemBeforeHelp", {"--bogus", "-h"}, 2, "unknown option --bogus"},
        UsageCase{"AfterTwoDashesAFile", {"--", "--strict"}, 1, ""},
        UsageCase{"AValueMayLookLikeAnOption", {"--velocity", "--strict", "a.gcode"}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows has no character device to make in a folder (its NUL is no file of a folder), nor
// users to switch to: this runs on POSIX systems only.
#ifndef _WIN32
// "-o /dev/null", the usual dry run, on a stand-in made here: it must work for root, whom a
// rename would let replace the device, and for other users, whom a temporary file beside it
// would be denied.
class DryRun : public ::testing::TestWithParam<bool> {};

// Everything that the machine may not allow skips the test instead of failing it: not being root,
// not being able to make a device, or having no tool to change users. What follows the run checks
// that the device itself survived, not only that the command reported success.
TEST_P(DryRun, WritesIntoANullDeviceAndLeavesItADevice) {
    const bool asOtherUser = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "making a device, and changing users, needs root";
    TempDir work;
    // The other user must be able to enter the folder and read the input, but not write in the
    // folder. This is what makes a temporary file beside the device fail for that user.
    ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
    testing::WriteFile(work / "part.gcode", "G1 X1 Y2 Z3\n");
    ASSERT_EQ(::chmod((work / "part.gcode").c_str(), 0644), 0);
    // Device 1, 3 is the null device on Linux. Even root may be refused here, for example in a
    // container without the right to make devices, so a failure skips the test.
    if (::mknod((work / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a character device here: " << std::strerror(errno);
    // The mode given to mknod is reduced by the umask: with 022, 0666 would become 0644, and the
    // other user could not open the device for writing. chmod is not subject to the umask.
    ASSERT_EQ(::chmod((work / "null").c_str(), 0666), 0);

    std::vector<std::string> args = {"-o", "null", "part.gcode"};
    std::string program = testing::CliProgram();
    if (asOtherUser) {
        // setpriv changes the user and group and then runs the command that follows its options,
        // so the converter becomes one of its arguments: setpriv, its three options, the
        // converter, "-o", "null", "part.gcode". `program` has to be inserted here before it is
        // set to setpriv's path.
        args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
        program = "/usr/bin/setpriv";
        if (!fs::exists(program)) GTEST_SKIP() << "no setpriv to change users";
    }
    const auto result = RunProcess(program, args, work.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "part.gcode: note: about 0 s at the programmed speeds\npart.gcode: wrote null with 1 "
              "move\n");
    struct stat st {};
    // Success alone would not prove much: had the output been renamed over the device, a regular
    // file would now stand under the same name. So the type and the device number are both
    // checked.
    ASSERT_EQ(::stat((work / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    // No temporary file may be left beside the device.
    EXPECT_EQ(SortedNames(work.path()), (std::vector<std::string>{"null", "part.gcode"}));
}

INSTANTIATE_TEST_SUITE_P(Users, DryRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OtherUser" : "Root"; });
#endif

// The corpus: real files from slicers, CAM and laser tools, beside this repository.
std::vector<std::string> CorpusFiles() {
    // Tables and programs lying in the corpus folder are not inputs. The endings are compared with
    // case, so ".xml" in small letters would be taken as an input.
    std::vector<std::string> names;
    for (const auto& name : SortedNames(GCODE2XML_CORPUS))
        if (!name.ends_with(".tsv") && !name.ends_with(".XML")) names.push_back(name);
    // Stands in for an absent or empty corpus: the suite keeps one test, which skips itself and
    // says where the corpus was looked for, instead of vanishing without a word.
    if (names.empty()) names.push_back("(none)");
    return names;
}

// The warnings that corpus files must bring, by a phrase of each (and the note that machine
// reading follows what the default reading leaves out). A file that is not listed here is
// converted and checked all the same, only its warnings are not compared.
const std::map<std::string, std::set<std::string>> kCorpusWarnings = {
    {"CauldronDevelopmentLLC__CAMotics__vcarve.ngc",
     {"inches", "blank between X", "glued to the G word", "leaves out motion"}},
    {"LinuxCNC__linuxcnc__3D_Chips.ngc",
     {"line number", "no G word", "no linear move (G0/G1)", "leaves out motion"}},
    {"LinuxCNC__linuxcnc__cds.ngc",
     {"inches", "arc line", "line number", "no linear move (G0/G1)", "leaves out motion"}},
    {"LinuxCNC__linuxcnc__plasmatest.ngc",
     {"arc line", "line number", "no G word", "no linear move (G0/G1)", "leaves out motion"}},
    {"Ultimaker__CuraEngine__ctrlV_3D_test_no_support.gcode",
     {"no move (such as", "60 times faster"}},
    {"cncjs__cncjs__helical-thread-milling.gcode",
     {"inches", "relative", "arc line", "no move (such as", "before X, Y and Z",
      "leaves out motion"}},
    {"cncjs__cncjs__sample.gcode", {"before X, Y and Z", "60 times faster"}},
    {"cncjs__gcode-parser__special-fields.gcode",
     {"inches", "line number", "no linear move (G0/G1)", "leaves out motion"}},
    {"kliment__Printrun__testgeometry.gcode",
     {"arc line", "before X, Y and Z", "60 times faster", "leaves out motion"}},
    {"marcio-pessoa__Escriba__calibration.gcode",
     {"arc line", "before X, Y and Z", "not a number", "leaves out motion"}},
    {"mtconnect__makerbot_agent__miracle_grue_single_extrusion_20_mm_box.gcode",
     {"before X, Y and Z", "not a number", "60 times faster"}},
    {"mtconnect__makerbot_agent__skeinforge_single_extrusion_20mm_box.gcode", {"60 times faster"}},
    {"pete-restall__KitchenLedStrips__back-plate-holes.nc",
     {"arc line", "before X, Y and Z", "60 times faster", "leaves out motion"}},
    {"petrilakm__Sablik_kolejova_deska__RPi_SPI_inputs_v03.bot.drill.nc",
     {"no move (such as", "before X, Y and Z"}},
    {"petrilakm__Sablik_kolejova_deska__inputs_v04_drill_mill.nc",
     {"no move (such as", "before X, Y and Z"}},
    {"shooshx__led_floor__1117_wall_28bit.nc",
     {"arc line", "no G word", "no move (such as", "before X, Y and Z", "60 times faster",
      "leaves out motion"}},
    {"svenhb__GRBL-Plotter__lastProcessed.nc",
     {"no move (such as", "before X, Y and Z", "glued to the G word", "leaves out motion"}},
    {"universalbit-dev__cnc-router-machines__btc_laser_qr_unbt_0001.gcode",
     {"before X, Y and Z", "60 times faster"}},
    {"winder__Universal-G-Code-Sender__ShapeOko_Calibration_Pattern_01b.ngc",
     {"no G word", "no move (such as", "before X, Y and Z", "leaves out motion"}},
    {"winder__Universal-G-Code-Sender__arc_rword_test.gcode",
     {"inches", "arc line", "no G word", "no move (such as", "before X, Y and Z",
      "leaves out motion"}},
    {"winder__Universal-G-Code-Sender__no_spaces.gcode",
     {"inches", "no G word", "no move (such as", "before X, Y and Z", "glued to the G word",
      "leaves out motion"}},
    {"winder__Universal-G-Code-Sender__shapeoko.txt",
     {"inches", "arc line", "no move (such as", "before X, Y and Z", "leaves out motion"}},
    {"xyz-tools__gcode-preview__mach3.gcode",
     {"inches", "arc line", "no move (such as", "before X, Y and Z", "not a number",
      "leaves out motion"}},
    {"xyz-tools__gcode-preview__vase.gcode",
     {"before X, Y and Z", "not a number", "60 times faster"}},
};

// Only these phrases are looked for, so a phrase used in kCorpusWarnings must also stand here, or
// its file can never match. The reverse is useful: "inside a ( ) comment" is expected of no listed
// file, so a listed file that brings it fails.
const std::vector<std::string> kWarningPhrases = {"inches",
                                                  "relative",
                                                  "arc line",
                                                  "line number",
                                                  "no G word",
                                                  "no move (such as",
                                                  "before X, Y and Z",
                                                  "no linear move (G0/G1)",
                                                  "blank between X",
                                                  "not a number",
                                                  "leaves out motion",
                                                  "glued to the G word",
                                                  "inside a ( ) comment",
                                                  "60 times faster"};

// xmlGetProp returns a string of its own that the caller must free, so the text is copied first. A
// missing attribute gives "(missing)", which differs from an empty one and can equal no number.
std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "(missing)";
    xmlFree(value);
    return text;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, ConvertsToAWellFormedProgramWithTheExpectedWarnings) {
    // Must come before the name is used, since the placeholder is no file that could be copied.
    if (GetParam() == "(none)")
        GTEST_SKIP() << "no corpus beside the repository at " << GCODE2XML_CORPUS;
    const std::string name = GetParam();

    // The corpus folder may be read-only and must stay untouched: convert a copy.
    TempDir work;
    fs::copy_file(fs::path(GCODE2XML_CORPUS) / name, work / name);
    const auto result = RunProcess(testing::CliProgram(), {name}, work.path());
    // Stops here on failure, because the checks below read the XML file that only a successful run
    // is sure to leave.
    ASSERT_EQ(result.status, 0) << result.err;

    std::set<std::string> warned;
    for (const auto& phrase : kWarningPhrases)
        if (result.err.find(phrase) != std::string::npos) warned.insert(phrase);
    // The sets must be equal, so a new phrase fails a listed file as much as a lost one.
    if (const auto expected = kCorpusWarnings.find(name); expected != kCorpusWarnings.end()) {
        EXPECT_EQ(warned, expected->second) << result.err;
    }

    const std::string gcode = ReadFile(work / name);
    // stem() drops only the last extension: "part.bot.drill.nc" becomes "part.bot.drill.XML".
    const std::string xmlPath = work / (fs::path(name).stem().string() + ".XML");
    const std::string xml = ReadFile(xmlPath);

    // Nothing is fetched from the network while parsing, and the parser prints no errors of its
    // own; a null document is then the only sign of malformed XML.
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "program.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << "not well-formed XML";
    xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "Program");
    std::size_t linear = 0;
    // Only the direct children of the root are walked. Line ends and indentation between elements
    // are text nodes and are passed over; of the elements, only Header and Linear are accepted.
    for (xmlNode* node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string element = reinterpret_cast<const char*>(node->name);
        if (element != "Linear") {
            EXPECT_EQ(element, "Header");
            continue;
        }
        ++linear;
        // Nr must count from 1 without a gap or a repeat. The first mismatch ends the test, since
        // one missing number would otherwise bring a failure for every later move.
        ASSERT_EQ(Attribute(node, "Nr"), std::to_string(linear));
    }
    xmlFreeDoc(doc);
    // Three counts must agree: the elements in the XML, the move lines counted in the G-code, and
    // the number in the message. "with 5 move" fits both "move" and "moves" and is not found in
    // "with 15 moves".
    EXPECT_EQ(linear, testing::CountMoveLines(gcode));
    EXPECT_NE(result.err.find("with " + std::to_string(linear) + " move"), std::string::npos);

    // The command line streams; the window writes from its table. Both write the same bytes.
    MoveTable table;
    // The run above had no options, so these two values must be those that the program uses when
    // none are given; otherwise the bytes compared below would differ.
    TranslateIntoTable(ReadGCodeFile(work / name).bytes, "100", "40", table);
    const WriteResult fromTable = WriteProgramFile(work / "from-table.XML", table);
    ASSERT_FALSE(fromTable.error);
    EXPECT_EQ(fromTable.count, linear);
    // Compared inside EXPECT_TRUE so that a difference does not print two whole programs, which
    // can be very long.
    EXPECT_TRUE(ReadFile(work / "from-table.XML") == xml) << "bytes differ from the table's";
}

// Every character but letters and digits becomes "_", so "vase.gcode" is named "vase_gcode". The
// cast is needed because isalnum is undefined for a negative char, as bytes above 127 can be.
// Files that differ only in punctuation would get the same name and clash.
INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(CorpusFiles()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// What the loader finds at a file's end: a last line without a line end is noted (a file still
// being written stops so), and --strict writes it all the same; a Ctrl-Z that ends it is no cut.
const std::string kUnterminatedNote =
    ": note: the last line has no line end: check that it is whole (a file still being written "
    "ends so)";

// Uses the body of DefaultReadingWarnings again. The prefix keeps these tests apart from the "Cli"
// ones, so case names need to be unique only within this list. The strict cases end with status 0
// because a note, unlike a warning, does not make --strict refuse the file.
INSTANTIATE_TEST_SUITE_P(LoaderNotes, DefaultReadingWarnings,
                         ::testing::Values(WarningCase{"LastLineWithoutALineEnd",
                                                       {},
                                                       "G1 X1 Y1 Z1\nG1 Z1.98",
                                                       0,
                                                       {"a.gcode:2" + kUnterminatedNote, kTimeNote,
                                                        "a.gcode: wrote a.XML with 2 moves"}},
                                           WarningCase{"StrictWritesALastLineWithoutALineEnd",
                                                       {"--strict"},
                                                       "G1 X1 Y1 Z1\r\nG1 Z1.98",
                                                       0,
                                                       {"a.gcode:2" + kUnterminatedNote, kTimeNote,
                                                        "a.gcode: wrote a.XML with 2 moves"}},
                                           WarningCase{
                                               "ACtrlZEndsTheLastLine",
                                               {"--strict"},
                                               "G1 X1 Y1 Z1\x1A",
                                               0,
                                               {kTimeNote, "a.gcode: wrote a.XML with 1 move"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// POSIX names may hold any byte but "/" and NUL; Windows refuses control characters in names.
#ifndef _WIN32
// A file's name is shown with its control characters escaped in every message, so that no name
// can break a line or fake one; the files keep their names.
struct NameCase {
    const char* name;
    // Left empty for the cases whose named input must not exist.
    std::string file;  // made with one move, unless empty
    std::vector<std::string> args;
    int status;
    // The whole text, not a list of lines: splitting would lose the difference between a line feed
    // in a name and one that ends a message.
    std::string err;
    // Holds the raw name with its control characters, since escaping is for messages only. Empty
    // means that nothing is looked for, not that no file may exist.
    std::string written;  // the program's file, if one is written
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EscapedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EscapedNames, InEveryMessage) {
    const NameCase& c = GetParam();
    TempDir work;
    if (!c.file.empty()) testing::WriteFile(work / c.file, "G1 X1 Y1 Z1\n");
    const auto result = RunProcess(testing::CliProgram(), c.args, work.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (!c.written.empty()) {
        EXPECT_TRUE(fs::exists(work / c.written)) << "named as asked";
    }
}

const std::string kNotFound =
    "File handling error occurred. Details: EInOutError/File not found (No such file or "
    "directory)";

// Some literals are split because a hex escape in C++ takes every hex digit that follows: "\x9B1m"
// would read 9B1 as one value. Escaping goes byte by byte: the control character C2 9B shows as
// \xC2\x9B and the line separator E2 80 A8 likewise, as does the lone E9, which is not valid
// UTF-8, while the letters in Utf8Stays are left alone. In TerminalEscape, -q drops the "wrote"
// line but not the note, and the second, missing file makes the status 1.
INSTANTIATE_TEST_SUITE_P(
    Cli, EscapedNames,
    ::testing::Values(
        NameCase{"LineFeed",
                 "a\nb.gcode",
                 {"a\nb.gcode"},
                 0,
                 "a\\nb.gcode: note: about 0 s at the programmed speeds\na\\nb.gcode: wrote "
                 "a\\nb.XML with 1 move\n",
                 "a\nb.XML"},
        NameCase{"AFakedMessageLine",
                 "x\rx.gcode: wrote x.XML with 9 moves\n.gcode",
                 {"x\rx.gcode: wrote x.XML with 9 moves\n.gcode"},
                 0,
                 "x\\rx.gcode: wrote x.XML with 9 moves\\n.gcode: note: about 0 s at the "
                 "programmed speeds\n"
                 "x\\rx.gcode: wrote x.XML with 9 moves\\n.gcode: wrote x\\rx.gcode: wrote "
                 "x.XML with 9 moves\\n.XML with 1 move\n",
                 "x\rx.gcode: wrote x.XML with 9 moves\n.XML"},
        NameCase{"TerminalEscape",
                 "\x1B[2J.gcode",
                 {"-q", "\x1B[2J.gcode", "missing\x7F"},
                 1,
                 "\\x1B[2J.gcode: note: about 0 s at the programmed speeds\nmissing\\x7F: " +
                     kNotFound + "\n",
                 "\x1B[2J.XML"},
        NameCase{"TabAndNotUtf8",
                 "",
                 {"gone\t\xE9.gcode"},
                 1,
                 "gone\\t\\xE9.gcode: " + kNotFound + "\n",
                 ""},
        NameCase{"C1ControlAndLineSeparator",
                 "",
                 {"\xC2\x9B"
                  "1m\xE2\x80\xA8.gcode"},
                 1,
                 "\\xC2\\x9B1m\\xE2\\x80\\xA8.gcode: " + kNotFound + "\n",
                 ""},
        NameCase{"Utf8Stays",
                 "gr\xC3\xB6\xC3\x9F"
                 "e.gcode",
                 {"gr\xC3\xB6\xC3\x9F"
                  "e.gcode"},
                 0,
                 "gr\xC3\xB6\xC3\x9F"
                 "e.gcode: note: about 0 s at the programmed speeds\ngr\xC3\xB6\xC3\x9F"
                 "e.gcode: wrote gr\xC3\xB6\xC3\x9F"
                 "e.XML with 1 move\n",
                 "gr\xC3\xB6\xC3\x9F"
                 "e.XML"},
        NameCase{"AnOutputThatIsTheSource",
                 "s\n.gcode",
                 {"-o", "s\n.gcode", "s\n.gcode"},
                 1,
                 "s\\n.gcode: No XML file written: it would overwrite the source file "
                 "s\\n.gcode\n",
                 ""},
        NameCase{"AnOutputTakenBefore",
                 "a.gcode",
                 {"a.gcode", "a\n/../a.nc"},
                 1,
                 "a.gcode: note: about 0 s at the programmed speeds\na.gcode: wrote a.XML with 1 "
                 "move\na\\n/../a.nc: No XML "
                 "file written: "
                 "a\\n/../a.XML is already the output of a.gcode\n",
                 "a.XML"},
        NameCase{"AnOutputInAMissingFolder",
                 "a.gcode",
                 {"-o", "gone\r/a.XML", "a.gcode"},
                 1,
                 "a.gcode: gone\\r/a.XML: File handling error occurred. Details: "
                 "EInOutError/Invalid filename (No such file or directory)\n",
                 ""},
        NameCase{"ARobotSetup",
                 "a.gcode",
                 {"--robot", "r\n.toml", "a.gcode"},
                 2,
                 "gcode2xml: r\\n.toml: cannot be opened (No such file or directory)\n",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO as FILE is read as cat reads one: the command waits for its writer, however long, and
// reads until the writer closes it.
TEST(Fifos, AnInputFifoIsWaitedForAndReadToItsEnd) {
    TempDir work;
    const std::string fifo = work / "in.fifo";
    ASSERT_TRUE(testing::MakeFifo(fifo));
    // Set up before either end is opened, because opening one end of a FIFO waits until the other
    // is opened too.
    const testing::FifoWatchdog watchdog(fifo);
    testing::ProcessResult result;
    // The command runs on a thread of its own, since RunProcess returns only when the command has
    // ended, and the command cannot end before this thread has written and closed the FIFO.
    // `result` belongs to that thread until the join.
    std::thread command([&] {
        result = RunProcess(testing::CliProgram(), {"-o", "out.XML", "in.fifo"}, work.path());
    });
    // Opened once the command has opened it for reading.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    // Not an ASSERT: returning from here would destroy a thread that is still joinable, which ends
    // the whole test program.
    EXPECT_GE(fd, 0);
    // Two writes, so that a command which stops after its first read is found out. Only closing
    // the FIFO marks the end of the input.
    EXPECT_EQ(::write(fd, "G1 X1 Y2 Z3\n", 12), 12);
    EXPECT_EQ(::write(fd, "G1 X4\n", 6), 6);
    ::close(fd);
    command.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.err,
        "in.fifo: note: about 0 s at the programmed speeds\nin.fifo: wrote out.XML with 2 moves\n");
    // The second move comes from the second write, so its presence shows that the reading went on.
    EXPECT_NE(ReadFile(work / "out.XML").find("Nr=\"2\""), std::string::npos);
}

// A FIFO as the output is written as it goes: when the reading stops at the row limit, its
// reader has the moves before the arc, and the message says that the program is cut short, as
// on standard output.
TEST(Fifos, AnOutputFifoCutShortAtTheRowLimitIsToldSo) {
    TempDir work;
    std::string gcode = "G0 X0 Y0 Z0\n";
    for (int i = 0; i < 100000; ++i) gcode += "G1 X" + std::to_string(i % 100) + "\n";
    gcode += "G2 X0 Y0 I999999999 J0\n";
    testing::WriteFile(work / "arc.nc", gcode);
    const std::string fifo = work / "out.fifo";
    ASSERT_TRUE(testing::MakeFifo(fifo));
    const testing::FifoWatchdog watchdog(fifo);
    std::string received;
    // Started before the command, whose opening of the FIFO for writing waits for a reader. It
    // must also keep reading while the command runs: a pipe holds only a limited amount, and the
    // command would block once it was full.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[1 << 16];
        // read gives 0 once the writer has closed the FIFO, and a negative value on an error; both
        // end the loop.
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
    });
    const auto result =
        RunProcess(testing::CliProgram(),
                   {"--machine", "--row-limit", "200000", "-o", "out.fifo", "arc.nc"}, work.path());
    // Joined before `received` is looked at, so that everything written has arrived and the two
    // threads do not touch the string at once.
    reader.join();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "arc.nc:100002: error: reading stopped: this arc would take the program beyond "
              "200000 rows (the row limit)\n"
              "arc.nc: the program on out.fifo is cut short, without its closing tag: the machine "
              "reading stopped at the row limit (--row-limit N raises it, 0 for none)\n");
    // (What the writer held when the reading stopped is not written.)
    EXPECT_NE(received.find("<Linear AbortCondition=\"False\" Nr=\"1\" "), std::string::npos)
        << "the moves before the arc";
    // The output must not look complete: a reader of the FIFO can tell from the absent closing tag
    // that the program was cut short.
    EXPECT_EQ(received.find("</Program>"), std::string::npos);
}
#endif

}  // namespace
}  // namespace gcode2xml
