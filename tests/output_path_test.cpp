/*
 * Tests how an output path is derived from its source, and which outputs are refused because they
 * would overwrite an input or an output already claimed. XmlPathFor is checked on strings alone,
 * while RefuseOutput and OutputPlan also meet real files in a temporary folder, since two
 * different spellings can lead to one file. The plan cases are rows of a table: each makes its
 * files, builds one plan from all its inputs, then claims its outputs in index order. A granted
 * claim stays in the plan, so the results expected in a row depend on that order.
 */
#include "core/program/output_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

struct PathCase {
    std::string source;
    std::string output;
};

class XmlPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(XmlPaths, ReplaceOrAppendTheExtension) {
    EXPECT_EQ(XmlPathFor(GetParam().source), GetParam().output);
}

// Only a dot in the last path component can start an extension, and not when it is that
// component's first character. So the dot in "C:\\parts.old\\bracket" is left alone and ".nc"
// becomes ".nc.XML". A drive's colon ends a component too: "C:a.b" gives "C:a.XML", but "C:.b"
// gives "C:.b.XML".
INSTANTIATE_TEST_SUITE_P(
    Sources, XmlPaths,
    ::testing::Values(PathCase{"C:\\parts\\bracket.gcode", "C:\\parts\\bracket.XML"},
                      PathCase{"C:\\parts\\bracket", "C:\\parts\\bracket.XML"},
                      PathCase{"C:\\parts.old\\bracket", "C:\\parts.old\\bracket.XML"},
                      PathCase{"C:\\parts\\.nc", "C:\\parts\\.nc.XML"},
                      PathCase{"/home/u/jobs/part.tar.gcode", "/home/u/jobs/part.tar.XML"},
                      PathCase{"/home/u/jobs.v2/part", "/home/u/jobs.v2/part.XML"},
                      PathCase{"part.", "part.XML"}, PathCase{"C:a.b", "C:a.XML"},
                      PathCase{"C:.b", "C:.b.XML"}, PathCase{"part.xml", "part.XML"},
                      PathCase{"", ".XML"}));

// ".XML" is what XmlPathFor gives for an empty source, so this is the pair a missing source name
// leads to.
TEST(RefuseOutput, AnEmptySourceIsRefused) {
    EXPECT_EQ(RefuseOutput("", ".XML"), "No XML file written: no source file is given.");
}

// The test makes no job.XML, so equal names must be enough for a refusal.
TEST(RefuseOutput, TheSourceItselfIsRefused) {
    EXPECT_EQ(RefuseOutput("job.XML", "job.XML"),
              "No XML file written: it would overwrite the source file job.XML");
}

TEST(RefuseOutput, TheSourceUnderAnotherNameIsRefused) {
    testing::TempDir dir;
    testing::WriteFile(dir / "job.XML", "G1 X1\n");
    // The / binds before the +, so this builds the folder's path with "/./job.XML" or its Windows
    // form: other text, same file.
    EXPECT_TRUE(RefuseOutput(dir / "job.XML", dir / "." + testing::kSeparator + "job.XML"));
    std::error_code error;
    // The link's relative target is resolved from the link's own folder, not from the working
    // directory.
    std::filesystem::create_symlink("job.XML", dir / "alias.XML", error);
    // Windows lets only administrators and developer mode make links.
    if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
    EXPECT_TRUE(RefuseOutput(dir / "alias.XML", dir / "job.XML"));
}

TEST(RefuseOutput, AnotherFileIsAllowed) {
    testing::TempDir dir;
    testing::WriteFile(dir / "job.gcode", "G1 X1\n");
    // An output that exists already is no reason to refuse; only being the source is.
    testing::WriteFile(dir / "job.XML", "old");
    EXPECT_EQ(RefuseOutput(dir / "job.gcode", dir / "job.XML"), std::nullopt);
    // Neither file exists, and that must not make them count as the same file.
    EXPECT_EQ(RefuseOutput(dir / "missing.gcode", dir / "missing.XML"), std::nullopt);
}

// A command's inputs and, for each, the output it would write: which outputs the plan refuses.
struct PlanCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Makes the case's files in `dir`; false when the file system cannot (links on Windows).
    bool (*setUp)(const testing::TempDir& dir);
    std::vector<std::string> inputs;   // names in the case's folder, or "-"
    std::vector<std::string> outputs;  // one for each input
    // "" for an output allowed; else the refusal, with {0}, {1}... for the inputs' paths and
    // {o} for the output's.
    std::vector<std::string> refusals;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

// "-" and device paths pass through unchanged; joined to the folder they would name ordinary
// files.
std::string InFolder(const testing::TempDir& dir, const std::string& name) {
    return name == "-" || name.starts_with("/dev/") ? name : dir / name;
}

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, RefuseOutputsThatAreInputsOrClaimedBefore) {
    const PlanCase& c = GetParam();
    testing::TempDir dir;
    if (!c.setUp(dir)) GTEST_SKIP() << "cannot make links here";
    std::vector<std::string> inputs;
    for (const std::string& input : c.inputs) inputs.push_back(InFolder(dir, input));
    // Built after setUp, so the files and links are there whenever the plan looks at them.
    OutputPlan plan(inputs);
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
        SCOPED_TRACE(c.outputs[i]);
        const std::string output = InFolder(dir, c.outputs[i]);
        // The refusal with its marks filled in.
        std::string expected;
        const std::string& refusal = c.refusals[i];
        for (std::size_t at = 0; at < refusal.size(); ++at) {
            if (refusal[at] != '{') {
                expected += refusal[at];
                continue;
            }
            // A mark is one character, so only inputs 0 to 9 can be named. The at() calls throw on
            // a cut-off mark or an index with no input, instead of reading out of range.
            const char mark = refusal.at(at + 1);
            expected += mark == 'o' ? output : inputs.at(static_cast<std::size_t>(mark - '0'));
            // With the loop's own step this passes all three characters of a mark: for "{1}" at
            // position 56, the next one read is at 59.
            at += 2;
        }
        // An allowed claim returns nullopt, which value_or turns into the "" used in the table.
        EXPECT_EQ(plan.Claim(i, output).value_or(""), expected);
    }
}

// "folder/name" with the platform's separator.
std::string Under(const char* folder, const char* name) {
    std::string path = folder;
    path += testing::kSeparator;
    path += name;
    return path;
}

// Returns true so that a setUp without links can return the call directly; those that make links
// return their own result.
bool Files(const testing::TempDir& dir, std::initializer_list<const char*> names) {
    for (const char* name : names) testing::WriteFile(dir / name, "G1 X1\n");
    return true;
}

// Must stay above kPlans, whose rows copy it while they are initialized in order of definition.
const std::string kSource = "No XML file written: it would overwrite the source file ";

const PlanCase kPlans[] = {
    {"DistinctFiles",
     [](const auto& dir) {
         return Files(dir, {"a.gcode", "b.gcode"});
     },
     {"a.gcode", "b.gcode"},
     {"a.XML", "b.XML"},
     {"", ""}},
    {"AnOutputThatIsAnotherInputEitherWay",
     [](const auto& dir) {
         // x.XML is input 1, so both claims are refused with {1}: the first would overwrite
         // another input, the second its own.
         return Files(dir, {"x.gcode", "x.XML"});
     },
     {"x.gcode", "x.XML"},
     {"x.XML", "x.XML"},
     {kSource + "{1}", kSource + "{1}"}},
    {"AnInputThroughDot",
     [](const auto& dir) {
         return Files(dir, {"a.gcode", "b.gcode"});
     },
     {"a.gcode", "b.gcode"},
     {Under(".", "b.gcode"), "b.XML"},
     {kSource + "{1}", ""}},
    {"AnInputNotThereYetByItsPath",
     [](const auto& dir) { return Files(dir, {"a.gcode"}); },
     {"a.gcode", "missing.gcode"},
     {"missing.gcode", "missing.XML"},
     {kSource + "{1}", ""}},
    {"AnInputThroughASymbolicLink",
     [](const auto& dir) {
         Files(dir, {"a.gcode", "b.gcode"});
         std::error_code error;
         std::filesystem::create_symlink("b.gcode", dir / "link.XML", error);
         return !error;
     },
     {"a.gcode", "b.gcode"},
     {"link.XML", "b.XML"},
     {kSource + "{1}", ""}},
    {"AnInputThroughAHardLink",
     [](const auto& dir) {
         Files(dir, {"a.gcode", "b.gcode"});
         std::error_code error;
         // A hard link has no target to follow, so the match with b.gcode has to come from the
         // file's identity, not from a resolved path.
         std::filesystem::create_hard_link(dir / "b.gcode", dir / "hard.XML", error);
         return !error;
     },
     {"a.gcode", "b.gcode"},
     {"hard.XML", "b.XML"},
     {kSource + "{1}", ""}},
    {"TwoInputsOneOutput",
     [](const auto& dir) {
         // The third input repeats the first, yet its claim is refused as well: an output belongs
         // to the claim that took it. No z.XML is ever made, so "./z.XML" must match without a
         // file to compare.
         return Files(dir, {"z.ngc", "z.nc"});
     },
     {"z.ngc", "z.nc", "z.ngc"},
     {"z.XML", Under(".", "z.XML"), "z.XML"},
     {"", "No XML file written: {o} is already the output of {0}",
      "No XML file written: {o} is already the output of {0}"}},
    {"OneOutputThroughAFoldersLink",
     [](const auto& dir) {
         Files(dir, {"a.gcode", "b.gcode"});
         // p.XML does not exist under either name; only resolving the folder shows that the two
         // outputs are one.
         std::filesystem::create_directory(dir / "real");
         std::error_code error;
         std::filesystem::create_directory_symlink("real", dir / "alias", error);
         return !error;
     },
     {"a.gcode", "b.gcode"},
     {Under("real", "p.XML"), Under("alias", "p.XML")},
     {"", "No XML file written: {o} is already the output of {0}"}},
    {"StandardOutputTwice",
     [](const auto& dir) { return Files(dir, {"a.gcode"}); },
     {"-", "a.gcode"},
     {"-", "-"},
     {"", ""}},
#ifndef _WIN32
    {"ADeviceTwice",
     [](const auto& dir) {
         // Claiming a device does not reserve it, so the second input may write there too.
         return Files(dir, {"a.gcode", "b.gcode"});
     },
     {"a.gcode", "b.gcode"},
     {"/dev/null", "/dev/null"},
     {"", ""}},
#endif
};

// The parts of one program are claimed together: all of them, or none.
TEST(OutputPlan, ClaimsAProgramsPartsAllOrNone) {
    testing::TempDir dir;
    Files(dir, {"a.gcode", "a-002.gcode"});
    // b.gcode is never made: an input need not exist to take part in the plan.
    OutputPlan plan({dir / "a.gcode", dir / "a-002.gcode", dir / "b.gcode"});
    ASSERT_EQ(plan.Claim(1, dir / "a-002.XML"), std::nullopt);
    // a-001.XML is free, but a-002.XML already belongs to input 1, so the whole list is refused.
    EXPECT_EQ(plan.Claim(0, std::vector<std::string>{dir / "a-001.XML", dir / "a-002.XML"}),
              "No XML file written: " + (dir / "a-002.XML") + " is already the output of " +
                  (dir / "a-002.gcode"));
    EXPECT_EQ(plan.Claim(2, dir / "a-001.XML"), std::nullopt) << "a refused claim takes nothing";
    // Parts are checked against the inputs too, not just against earlier claims.
    EXPECT_EQ(plan.Claim(0, std::vector<std::string>{dir / "x-001.XML", dir / "a-002.gcode"}),
              kSource + (dir / "a-002.gcode"));
    // A list that repeats a name collides with itself, and the refusal names the claiming input,
    // a.gcode, as the holder.
    EXPECT_EQ(plan.Claim(0, std::vector<std::string>{dir / "y-001.XML", dir / "y-001.XML"}),
              "No XML file written: " + (dir / "y-001.XML") + " is already the output of " +
                  (dir / "a.gcode"));
    // Input 2 took a-001.XML above, after the refused claim had left it free.
    EXPECT_EQ(plan.Claim(0, std::vector<std::string>{dir / "a-001.XML"}),
              "No XML file written: " + (dir / "a-001.XML") + " is already the output of " +
                  (dir / "b.gcode"));
    // y-001.XML is still free although the refused list above held it twice.
    EXPECT_EQ(plan.Claim(0, std::vector<std::string>{dir / "y-001.XML", dir / "y-002.XML"}),
              std::nullopt);
}

// Names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(Commands, Plans, ::testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gcode2xml
