// The robot setup: its file, and the programs written with it.
#include "core/robot/robot_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/files/byte_output.h"
#include "core/gcode/translator.h"
#include "core/program/program_parts.h"
#include "core/program/xml_writer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;

// Wraps a map from tool number to {diameter, orientation} as a ToolTable, so that an expected
// setup can name its tools inside a designated initializer.
ToolTable Tools(std::map<int, ToolSize> byNumber) {
    ToolTable table;
    table.byNumber = std::move(byNumber);
    return table;
}

// Parses a text that must be valid, under the file name robot.toml, and hands back its setup.
// EXPECT_FALSE is used because the ASSERT macros return nothing and so can't stand in a function
// with a result; after a failure the caller goes on with the setup it got. The message
// dereferences the error only when the expectation fails, so an empty optional is not read.
RobotSetup Read(const std::string& text, const std::vector<std::string>& settings = {}) {
    const SetupResult result = ReadRobotSetup(text, "robot.toml", settings);
    EXPECT_FALSE(result.error) << *result.error;
    return result.setup;
}

// Mixes the number forms on purpose: 5 and 90.0 both fill numeric fields. The keys tolerance and
// max_acceleration and the tables [extruder] and [tools] are not in this text; the cases of
// RobotSetupForms and SettingsGoOverTheFile cover them.
TEST(RobotSetupFile, EveryKeyOfTheSharedExample) {
    const RobotSetup setup = Read(R"(
[placement]                         # where the G-code's origin lies in the robot's frame
offset   = [400.0, -100.0, 50.0]    # mm
rotate_z = 90.0

[tool]
orientation = [180.0, 0.0, 180.0]

[motion]
smooth         = 5
max_velocity   = 200
rapid_velocity = 180
feed_units     = "mm/min"

[workspace]
min   = [100.0, -400.0, 0.0]
max   = [700.0,  400.0, 600.0]
reach = 850.0

[output]
describe  = "line"
max_moves = 5000
)");
    // The parentheses around Point3{...} are needed: the preprocessor doesn't see braces as
    // grouping, so the commas inside would split the macro's arguments.
    EXPECT_EQ(setup.offset, (Point3{400, -100, 50}));
    EXPECT_EQ(setup.rotateZ, 90);
    EXPECT_EQ(setup.orientation, (Point3{180, 0, 180}));
    EXPECT_EQ(setup.smooth, 5);
    EXPECT_EQ(setup.maxVelocity, 200);
    EXPECT_EQ(setup.rapidVelocity, 180);
    EXPECT_EQ(setup.feedUnits, FeedUnits::kPerMinute);
    EXPECT_EQ(setup.min, (Point3{100, -400, 0}));
    EXPECT_EQ(setup.max, (Point3{700, 400, 600}));
    EXPECT_EQ(setup.reach, 850);
    EXPECT_EQ(setup.describe, Describe::kLine);
    EXPECT_EQ(setup.maxMoves, 5000u);
    // What the window's Save as... writes reads back as the same setup.
    EXPECT_EQ(Read(WriteRobotSetup(setup)), setup);
}

// A text and the whole setup it must give. Fields left out of the initializer keep their defaults,
// so a value that lands in the wrong field fails the comparison just as a missing one does.
struct GoodSetup {
    std::string text;
    RobotSetup setup;
};

class RobotSetupForms : public ::testing::TestWithParam<GoodSetup> {};

// Compares whole setups instead of single fields, so a new form of writing a key needs just one
// more line in the list below.
TEST_P(RobotSetupForms, ReadAsTomlWritesThem) {
    EXPECT_EQ(Read(GetParam().text), GetParam().setup);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobotSetupForms,
    ::testing::Values(
        GoodSetup{"[placement]\nrotate_z = 90\n", {.rotateZ = 90}},
        GoodSetup{"[placement]\nrotate_z = -30.5\n", {.rotateZ = -30.5}},
        GoodSetup{"placement.rotate_z = 45\n", {.rotateZ = 45}},
        GoodSetup{"placement = { offset = [1, 2.5, -3] }\n", {.offset = Point3{1, 2.5, -3}}},
        GoodSetup{"[tool]\norientation = [ 180, 0 , 180 ]  # down\n",
                  {.orientation = Point3{180, 0, 180}}},
        GoodSetup{"[motion]\nsmooth = 0\nmax_velocity = 1e3\n", {.smooth = 0, .maxVelocity = 1000}},
        GoodSetup{"[motion]\nfeed_units = 'mm/min'\n", {.feedUnits = FeedUnits::kPerMinute}},
        GoodSetup{"[motion]\nfeed_units = \"as-is\"\n", {.feedUnits = FeedUnits::kAsIs}},
        GoodSetup{"[workspace]\nreach = 850\n", {.reach = 850}},
        GoodSetup{"[motion]\ntolerance = 0\nmax_acceleration = 4000\n",
                  {.tolerance = 0, .maxAcceleration = 4000}},
        GoodSetup{"[extruder]\naxis = \"e2\"\nscale = 0.5\n",
                  {.extruderAxis = ExtruderAxis::kE2, .extruderScale = 0.5}},
        GoodSetup{"[workspace]\nmin = [-1, -1, -1]\n", {.min = Point3{-1, -1, -1}}},
        GoodSetup{"[output]\ndescribe = \"none\"\nmax_moves = 5000.0\n",
                  {.describe = Describe::kNone, .maxMoves = 5000}},
        // Any UTF-8 in strings and comments, a byte-order mark first, brackets in comments.
        GoodSetup{"\xEF\xBB\xBF# Zelle 3, Roboter \xC3\xBC\n[output]\ndescribe = 'line'  # "
                  "Zeile \xE2\x80\xA6\n",
                  {.describe = Describe::kLine}},
        GoodSetup{"[output]\ndescribe = \"\"\"none\"\"\" # \"\"\" \xC3\xBC\n",
                  {.describe = Describe::kNone}},
        GoodSetup{"[output]\ndescribe = \"\"\"\\\n   line\"\"\" # \xC3\xBC\n",
                  {.describe = Describe::kLine}},
        GoodSetup{"[placement] # [[[ { \xC3\xBC\noffset = [\n  1, # x ]]\n  2,\n  3,\n]\n",
                  {.offset = Point3{1, 2, 3}}},
        // Cutter compensation's tools, by number: inline or as tables of their own.
        GoodSetup{"[tools]\n1 = { diameter = 3.175 }\n12 = { diameter = 6, orientation = 3 }\n",
                  {.tools = Tools({{1, {3.175, 0}}, {12, {6, 3}}})}},
        GoodSetup{"[tools.7]\ndiameter = 0\norientation = 9\n", {.tools = Tools({{7, {0, 9}}})}},
        GoodSetup{"tools = { 0 = { diameter = 1e1 } }\n", {.tools = Tools({{0, {10, 0}}})}}));

// A table header without keys sets nothing, so the setup still counts as empty. In the other
// direction an empty setup is written as an empty text, without headers for tables that hold
// nothing.
TEST(RobotSetupFile, EmptyAndCommentsOnlyAreNoSetup) {
    EXPECT_TRUE(Read("").Empty());
    EXPECT_TRUE(Read("# nothing yet\n\n[placement]\n").Empty());
    EXPECT_EQ(WriteRobotSetup(RobotSetup{}), "");
}

// Settings are applied after the file, key by key: rotate_z goes from 90 to -45 and describe from
// "line" to "none", while the other settings fill keys the file doesn't have. Words such as none,
// mm/min and e3 need no quotes here, though in the file they would; a value in brackets is read as
// a list.
TEST(RobotSetupFile, SettingsGoOverTheFile) {
    const RobotSetup setup =
        Read("[placement]\nrotate_z = 90\n[output]\ndescribe = \"line\"\n",
             {"placement.rotate_z=-45", "placement.offset=[400,0,50]", "output.describe=none",
              "motion.feed_units=mm/min", "motion.smooth=0.5", "motion.tolerance=0.05",
              "motion.max_acceleration=4000", "extruder.axis=e3", "extruder.scale=2"});
    EXPECT_EQ(setup.tolerance, 0.05);
    EXPECT_EQ(setup.maxAcceleration, 4000);
    EXPECT_EQ(setup.extruderAxis, ExtruderAxis::kE3);
    EXPECT_EQ(setup.extruderScale, 2);
    // Written and read again, since this setup holds tolerance, max_acceleration and the extruder
    // keys, which the round trip of the first test doesn't reach.
    EXPECT_EQ(Read(WriteRobotSetup(setup)), setup);
    EXPECT_EQ(setup.rotateZ, -45);
    EXPECT_EQ(setup.offset, (Point3{400, 0, 50}));
    EXPECT_EQ(setup.describe, Describe::kNone);
    EXPECT_EQ(setup.feedUnits, FeedUnits::kPerMinute);
    EXPECT_EQ(setup.smooth, 0.5);
    // A tool by --set, over the file's of the same number.
    const RobotSetup tools = Read("[tools]\n1 = { diameter = 3 }\n2 = { diameter = 4 }\n",
                                  {"tools.1={ diameter = 6.35, orientation = 2 }"});
    // Tool 1 takes both values from the setting, 6.35 and 2, and tool 2 keeps the file's diameter
    // of 4. Settings therefore go over single tools and don't replace the whole table.
    EXPECT_EQ(tools.tools, Tools({{1, {6.35, 2}}, {2, {4, 0}}}));
    EXPECT_EQ(Read(WriteRobotSetup(tools)), tools);
}

// A file's text, the settings laid over it and the complete message expected. Either input may be
// empty: with an empty text the fault lies in the setting, with no settings it lies in the file.
struct BadSetup {
    std::string text;
    std::vector<std::string> settings;
    std::string error;
};

class RobotSetupErrors : public ::testing::TestWithParam<BadSetup> {};

// The message is compared in full, so rewording one in the reader means changing it here.
// ASSERT_TRUE ends the test before the next line would dereference an empty optional. The setup
// must come back empty even where an earlier key was good, as with smooth = 1 before the unknown
// [robot], so a caller can't go on with half a setup.
TEST_P(RobotSetupErrors, NameFileLineAndKey) {
    const SetupResult result = ReadRobotSetup(GetParam().text, "robot.toml", GetParam().settings);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, GetParam().error);
    EXPECT_TRUE(result.setup.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobotSetupErrors,
    ::testing::Values(
        BadSetup{"[placement]\noffst = [1, 2, 3]\n",
                 {},
                 "robot.toml:2: placement.offst: unknown key (offset, rotate_z)"},
        BadSetup{"[motion]\nsmooth = 1\n[robot]\nname = \"r1\"\n",
                 {},
                 "robot.toml:4: [robot]: unknown table (placement, tool, motion, extruder, "
                 "workspace, output, tools)"},
        BadSetup{"[arm]\n",
                 {},
                 "robot.toml:1: [arm]: unknown table (placement, tool, motion, extruder, "
                 "workspace, output, tools)"},
        BadSetup{"smooth = 5\n",
                 {},
                 "robot.toml:1: smooth: unknown key; the keys go in the tables placement, tool, "
                 "motion, extruder, workspace, output, tools"},
        BadSetup{"[placement]\nrotate_z = \"90\"\n",
                 {},
                 "robot.toml:2: placement.rotate_z: takes a number, not text"},
        BadSetup{"[placement]\noffset = [1, 2]\n",
                 {},
                 "robot.toml:2: placement.offset: takes a list of 3 numbers, not 2"},
        BadSetup{"[tool]\norientation = 180\n",
                 {},
                 "robot.toml:2: tool.orientation: takes a list of 3 numbers, not a number"},
        BadSetup{"[tool]\norientation = [180, true, 0]\n",
                 {},
                 "robot.toml:2: tool.orientation: takes a number, not true or false"},
        BadSetup{"[placement]\nrotate_z = nan\n",
                 {},
                 "robot.toml:2: placement.rotate_z: takes a finite number, not nan"},
        BadSetup{"[workspace]\nreach = -inf\n",
                 {},
                 "robot.toml:2: workspace.reach: takes a finite number, not -inf"},
        BadSetup{"[workspace]\nmin = [0, 0, 0]\nmax = [700, 0, 600]\n",
                 {},
                 "robot.toml: workspace.min: must be below workspace.max in each axis, but y 0 "
                 "is not below 0"},
        BadSetup{"[motion]\nmax_velocity = 0\n",
                 {},
                 "robot.toml:2: motion.max_velocity: must be above 0, not 0"},
        BadSetup{"[motion]\nrapid_velocity = -180\n",
                 {},
                 "robot.toml:2: motion.rapid_velocity: must be above 0, not -180"},
        BadSetup{"[workspace]\nreach = 0.0\n",
                 {},
                 "robot.toml:2: workspace.reach: must be above 0, not 0"},
        BadSetup{"[motion]\nsmooth = -1\n",
                 {},
                 "robot.toml:2: motion.smooth: must be 0 or more, not -1"},
        BadSetup{"[motion]\nfeed_units = \"mm/s\"\n",
                 {},
                 "robot.toml:2: motion.feed_units: takes \"as-is\" or \"mm/min\", not \"mm/s\""},
        BadSetup{"[motion]\ntolerance = -0.01\n",
                 {},
                 "robot.toml:2: motion.tolerance: must be 0 or more, not -0.01"},
        BadSetup{"[motion]\nmax_acceleration = 0\n",
                 {},
                 "robot.toml:2: motion.max_acceleration: must be above 0, not 0"},
        BadSetup{"[extruder]\n\naxis = \"e4\"\n",
                 {},
                 "robot.toml:3: extruder.axis: takes \"e1\" or \"e2\" or \"e3\", not \"e4\""},
        BadSetup{"[extruder]\naxis = 1\n",
                 {},
                 "robot.toml:2: extruder.axis: takes \"e1\" or \"e2\" or \"e3\", not a number"},
        BadSetup{"[extruder]\nscale = -1\n",
                 {},
                 "robot.toml:2: extruder.scale: must be above 0, not -1"},
        BadSetup{"[extruder]\nfactor = 1\n",
                 {},
                 "robot.toml:2: extruder.factor: unknown key (axis, scale)"},
        BadSetup{"",
                 {"motion.tolerance=fine"},
                 "--set motion.tolerance=fine: motion.tolerance: takes a number, not text"},
        BadSetup{"",
                 {"extruder.axis=E1"},
                 "--set extruder.axis=E1: extruder.axis: takes \"e1\" or \"e2\" or \"e3\", not "
                 "\"E1\""},
        BadSetup{"[output]\ndescribe = 1\n",
                 {},
                 "robot.toml:2: output.describe: takes \"line\" or \"none\", not a number"},
        BadSetup{"[output]\nmax_moves = 2.5\n",
                 {},
                 "robot.toml:2: output.max_moves: takes a whole number of 1 or more, not 2.5"},
        BadSetup{"[placement]\noffset = [1e12, 0, 0]\n",
                 {},
                 "robot.toml:2: placement.offset: takes a number from -1000000000 to "
                 "1000000000, not 1e+12"},
        BadSetup{"[placement\nrotate_z = 90\n",
                 {},
                 "robot.toml:1:11: Error while parsing table header: expected ']', saw '\\n'"},
        BadSetup{"",
                 {"placement.rotate_z"},
                 "--set placement.rotate_z: takes TABLE.KEY=VALUE, "
                 "such as placement.rotate_z=90"},
        BadSetup{"",
                 {"rotate_z=90"},
                 "--set rotate_z=90: takes TABLE.KEY=VALUE, such as "
                 "placement.rotate_z=90"},
        BadSetup{"",
                 {"placement.offset=[400,0"},
                 "--set placement.offset=[400,0: Error while parsing array: encountered "
                 "end-of-file"},
        BadSetup{"",
                 {"motion.speed=3"},
                 "--set motion.speed=3: motion.speed: unknown key (smooth, max_velocity, "
                 "rapid_velocity, feed_units, tolerance, max_acceleration)"},
        BadSetup{"",
                 {"placement.rotate_z=ninety"},
                 "--set placement.rotate_z=ninety: placement.rotate_z: takes a number, not text"},
        BadSetup{"[tools]\nT1 = { diameter = 3 }\n",
                 {},
                 "robot.toml:2: tools.T1: unknown key: the keys of [tools] are tool numbers, "
                 "such as 1"},
        BadSetup{"[tools]\n1 = 3.175\n",
                 {},
                 "robot.toml:2: tools.1: takes a table such as { diameter = 3.175 }, not a "
                 "number"},
        BadSetup{"[tools]\n1 = { orientation = 2 }\n",
                 {},
                 "robot.toml:2: tools.1: takes a diameter, such as { diameter = 3.175 }"},
        BadSetup{"[tools.4]\n\ndiameter = -2\n",
                 {},
                 "robot.toml:3: tools.4.diameter: must be 0 or more, not -2"},
        BadSetup{"[tools]\n2 = { diameter = 3, orientation = 10 }\n",
                 {},
                 "robot.toml:2: tools.2.orientation: takes a whole number from 0 to 9, not 10"},
        BadSetup{"[tools]\n2 = { diameter = \"3\" }\n",
                 {},
                 "robot.toml:2: tools.2.diameter: takes a number, not text"},
        BadSetup{"[tools]\n2 = { diameter = 3, radius = 1.5 }\n",
                 {},
                 "robot.toml:2: tools.2.radius: unknown key (diameter, orientation)"},
        BadSetup{"",
                 {"tools.3=3.175"},
                 "--set tools.3=3.175: tools.3: takes a table such as { diameter = 3.175 }, not "
                 "a number"},
        BadSetup{"",
                 {"tools.3={diameter=-1}"},
                 "--set tools.3={diameter=-1}: tools.3.diameter: must be 0 or more, not -1"},
        BadSetup{"[workspace]\nmin = [0, 0, 0]\n",
                 {"workspace.max=[-1,5,5]"},
                 "robot.toml: workspace.min: must be below workspace.max in each axis, but x 0 "
                 "is not below -1"}));

// Builds nested brackets and long values from a short piece; zero times gives an empty string.
std::string Repeated(std::string_view text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// A name of `parts` parts: "a.a.a".
std::string Dotted(std::size_t parts, std::string_view part = "a") {
    // The name starts out with one part, so the loop begins at 1 and adds parts - 1 more, each
    // behind a dot. Dotted(3) gives "a.a.a"; 0 and 1 both give a single "a".
    std::string name(part);
    for (std::size_t i = 1; i < parts; ++i) name.append(".").append(part);
    return name;
}

// `text` as a message quotes it when it is over 200 bytes: its first 197 and "...".
std::string Cut(const std::string& text) { return text.substr(0, 197) + "..."; }

constexpr std::string_view kTables =
    "(placement, tool, motion, extruder, workspace, output, tools)";

// Texts that once crashed the program, exhausted its memory or its parser, or echoed megabytes:
// each is refused before the parser sees it, or its message quotes at most 200 bytes of it.
std::vector<BadSetup> HostileSetups() {
    // The three long names have 300 bytes, well over the 200 that a message quotes in full, and
    // differ in their letter so that a failure shows which one was quoted.
    const std::string longKey(300, 'k');
    const std::string longTable(300, 't');
    const std::string longText(300, 'y');
    // A setting may hold a line break. The first line here is a good setting and the second a
    // header of 300 parts, so the check for long names has to cover the whole text of the setting
    // and not just its first line.
    const std::string deepSetting = "placement.rotate_z=1\n[" + Dotted(300) + "]";
    // The value alone is 1 MB, 1048576 bytes, and the key before it takes the setting over the
    // limit.
    const std::string bigSetting = "output.describe=" + std::string(std::size_t{1} << 20, 'x');
    // Several limits are counted separately. A header of 256 parts and a key of 256 parts each
    // pass the limit on names, but together with the list they nest 256 + 256 + 1 = 513 deep, over
    // 512. Lists and inline tables share one count: 17 pairs of "[{" make 34, over 32, although
    // there are just 17 of either kind. A message cuts the full dotted name, so "placement." uses
    // up 10 of the 197 bytes kept. In the literals, the character after a hex escape must not be a
    // hex digit, as the compiler would take it into the escape.
    return {
        {"[" + Dotted(50000) + "]\n", {}, "robot.toml:1: a dotted name of more than 256 parts"},
        {"[placement]\n\n" + Dotted(257, "k") + " = 1\n",
         {},
         "robot.toml:3: a dotted name of more than 256 parts"},
        {"[output]\n" + Dotted(257, "'q'") + " = 1\n",
         {},
         "robot.toml:2: a dotted name of more than 256 parts"},
        {"[" + Dotted(256) + "]\n" + Dotted(256, "b") + " = [1]\n",
         {},
         "robot.toml:2: tables and lists nested more than 512 deep"},
        {"placement.offset = " + Repeated("[", 33) + Repeated("]", 33) + "\n",
         {},
         "robot.toml:1: lists and inline tables nested more than 32 deep"},
        // The 33rd list opens on line 34.
        {"[placement]\noffset = [\n" + Repeated("[\n", 40),
         {},
         "robot.toml:34: lists and inline tables nested more than 32 deep"},
        {"placement = " + Repeated("{ a = ", 33) + "1" + Repeated(" }", 33) + "\n",
         {},
         "robot.toml:1: lists and inline tables nested more than 32 deep"},
        {"x = " + Repeated("[{ y = ", 17) + "1" + Repeated("}]", 17) + "\n",
         {},
         "robot.toml:1: lists and inline tables nested more than 32 deep"},
        {"# " + std::string(std::size_t{1} << 20, 'c'),
         {},
         "robot.toml: is over 1 MB, too large for a robot setup"},
        {"[placement]\nrotate_z = 1\xC3\xBC\n",
         {},
         "robot.toml:2: a character that is not ASCII outside a string or comment"},
        {"[output]\ndescribe = \"line\"\nm\xC3\xA4x_moves = 3\n",
         {},
         "robot.toml:3: a character that is not ASCII outside a string or comment"},
        {"[output]\ndescribe = \"\"\"\nline \xC3\xBC\n\"\"\" \xC3\xBC\n",
         {},
         "robot.toml:4: a character that is not ASCII outside a string or comment"},
        // Where toml++ asks whether a character after a backslash is a blank.
        {"[output]\ndescribe = \"\"\"line \\  \n\n  \xC3\xBC\"\"\"\n",
         {},
         "robot.toml:4: a character that is not ASCII after a line-ending backslash"},
        {"[output]\ndescribe = \"\"\"\\\xC3\xBC\"\"\"\n",
         {},
         "robot.toml:2: a backslash before a character that is not ASCII"},
        // Where toml++ reads on after a date, a blank and a digit.
        {"[output]\nx = 1979-05-27 0#\xEF\xBB\xBD\n",
         {},
         "robot.toml:2: a character that is not ASCII right after a date"},
        {"[output]\nx = 19R=-0_5-27 0#a\xEF\xB1\xBF\n",
         {},
         "robot.toml:2: a character that is not ASCII right after a date"},
        {"[output]\nx = [1979-05-27 0\n\"\xC3\xBC\"]\n",
         {},
         "robot.toml:3: a character that is not ASCII right after a date"},
        {"[placement]\nrotate_z\xC2\xA0= 90\n",  // a no-break space
         {},
         "robot.toml:2: a character that is not ASCII outside a string or comment"},
        {"[output]\ndescribe = \"" + longText + "\"\n",
         {},
         "robot.toml:2: output.describe: takes \"line\" or \"none\", not \"" + Cut(longText) +
             "\""},
        // Cut after whole characters: 98 of 2 bytes.
        {"[output]\ndescribe = \"" + Repeated("\xC3\xBC", 150) + "\"\n",
         {},
         "robot.toml:2: output.describe: takes \"line\" or \"none\", not \"" +
             Repeated("\xC3\xBC", 98) + "...\""},
        {"[placement]\n" + longKey + " = 1\n",
         {},
         "robot.toml:2: " + Cut("placement." + longKey) + ": unknown key (offset, rotate_z)"},
        {"[" + longTable + "]\n",
         {},
         "robot.toml:1: [" + Cut(longTable) + "]: unknown table " + std::string(kTables)},
        {longKey + " = 1\n",
         {},
         "robot.toml:1: " + Cut(longKey) +
             ": unknown key; the keys go in the tables placement, tool, motion, extruder, "
             "workspace, output, tools"},
        // The parser's own quote.
        {"[" + longTable + "]\n[" + longTable + "]\n",
         {},
         "robot.toml:2:1: Error while parsing table header: cannot redefine existing table '" +
             Cut(longTable) + "'"},
        {"", {bigSetting}, "--set " + Cut(bigSetting) + ": is over 1 MB, too large for a setting"},
        {"",
         {"placement.offset=" + Repeated("[", 33)},
         "--set placement.offset=" + Repeated("[", 33) +
             ": lists and inline tables nested more than 32 deep"},
        {"", {deepSetting}, "--set " + Cut(deepSetting) + ": a dotted name of more than 256 parts"},
        {"",
         {"placement.offset=[1\xC3\xBC,2,3]"},
         "--set placement.offset=[1\xC3\xBC,2,3]: a character that is not ASCII outside a string "
         "or comment"},
        // A bare word is text, as it always was.
        {"",
         {"placement.rotate_z=1\xC3\xBC"},
         "--set placement.rotate_z=1\xC3\xBC: placement.rotate_z: takes a number, not text"},
        {"",
         {"output.describe=" + longText},
         "--set " + Cut("output.describe=" + longText) +
             ": output.describe: takes \"line\" or \"none\", not \"" + Cut(longText) + "\""},
        {"",
         {"placement." + longKey + "=1"},
         "--set " + Cut("placement." + longKey + "=1") + ": " + Cut("placement." + longKey) +
             ": unknown key (offset, rotate_z)"},
    };
}

// Runs the same checks as the list above, through a second instantiation of RobotSetupErrors. The
// prefix, Hostile here, has to differ between instantiations of one suite, since it is part of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Hostile, RobotSetupErrors, ::testing::ValuesIn(HostileSetups()));

// Right at each bound the text reaches the parser: these errors are the setup's own.
std::vector<BadSetup> SetupsAtTheBounds() {
    // The partners of the cases above, one step inside each limit: 256 + 255 + 1 = 512 levels
    // pass, as do 32 nested lists and a quoted value of exactly 200 bytes, which appears uncut.
    // They still fail, but with the reader's message about the keys, which proves that the earlier
    // checks let them through. A complete date and time may be followed directly by a comment with
    // UTF-8 in it. If a limit changes, both lists have to change.
    return {
        {"[" + Dotted(256) + "]\n", {}, "robot.toml:1: [a]: unknown table " + std::string(kTables)},
        {"[" + Dotted(256) + "]\n" + Dotted(255, "b") + " = [1]\n",
         {},
         "robot.toml:1: [a]: unknown table " + std::string(kTables)},
        {"placement.offset = " + Repeated("[", 32) + Repeated("]", 32) + "\n",
         {},
         "robot.toml:1: placement.offset: takes a list of 3 numbers, not 1"},
        {"[output]\nx = 1979-05-27 07:32:00#\xC3\xBC\n",
         {},
         "robot.toml:2: output.x: unknown key (describe, max_moves)"},
        {"[output]\ndescribe = \"" + std::string(200, 'y') + "\"\n",
         {},
         "robot.toml:2: output.describe: takes \"line\" or \"none\", not \"" +
             std::string(200, 'y') + "\""},
    };
}

// Kept apart from Hostile so that a failure shows which side of a limit moved: there a text got
// through that should be refused, here one was refused too early.
INSTANTIATE_TEST_SUITE_P(AtTheBounds, RobotSetupErrors, ::testing::ValuesIn(SetupsAtTheBounds()));

// Tests the size limit from both sides, once on a text in memory and then on files. The limit is
// 1048576 bytes, and a text of exactly that size is still accepted.
TEST(RobotSetupFile, OneMbReadsAndAFileOverItIsRefused) {
    constexpr std::size_t kMb = std::size_t{1} << 20;
    // Two bytes for "# ", kMb - 3 for the filling and one for the line break add up to exactly
    // kMb.
    const std::string comment = "# " + std::string(kMb - 3, 'c') + "\n";
    EXPECT_TRUE(Read(comment).Empty());
    testing::TempDir dir;
    const std::string file = dir.path() + "/big.toml";
    // Valid TOML apart from its size: the same comment was just accepted, and the 20 bytes after
    // it take the file over the limit.
    testing::WriteFile(file, comment + "[motion]\nsmooth = 2\n");
    const SetupResult result = LoadRobotSetup(file);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, file + ": is over 1 MB, too large for a robot setup");
    const std::string setup = "[motion]\nsmooth = 2\n";
    // Fills the file up to exactly kMb again: 20 bytes of setup, 2 for "# ", 1048553 of filling
    // and 1 for the line break make 1048576. With the key in front, the result shows that a file
    // at the limit is really read and not merely let through.
    testing::WriteFile(file, setup + "# " + std::string(kMb - setup.size() - 3, 'c') + "\n");
    EXPECT_EQ(LoadRobotSetup(file).setup, RobotSetup{.smooth = 2});
}

// The message starts with the path as the caller gave it and carries the system's own text for a
// missing file, so that part of the expectation depends on the platform's wording. The second half
// checks that settings reach the setup through LoadRobotSetup too, joined with what the file
// holds.
TEST(RobotSetupFile, LoadNamesAFileThatCannotBeRead) {
    testing::TempDir dir;
    const std::string missing = dir.path() + "/missing.toml";
    const SetupResult result = LoadRobotSetup(missing);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, missing + ": cannot be opened (No such file or directory)");
    const std::string file = dir.path() + "/robot.toml";
    testing::WriteFile(file, "[motion]\nsmooth = 2\n");
    EXPECT_EQ(LoadRobotSetup(file, {"motion.max_velocity=50"}).setup,
              (RobotSetup{.smooth = 2, .maxVelocity = 50}));
}

TEST(RobotSetupNumbers, RoundedShortestNeverNegativeZero) {
    const std::vector<std::pair<double, std::string>> cases = {
        {400, "400"},      {-90, "-90"}, {0.1 + 0.2, "0.3"},         {1000.0 / 60, "16.666667"},
        {-0.0000004, "0"}, {-0.0, "0"},  {123.4567896, "123.45679"}, {1e9, "1000000000"},
        {2.5e-7, "0"}};
    // The value is added to the message because a failure inside the loop would otherwise not tell
    // which case it came from.
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatRounded(value), text) << value;
}

// A translation written with a setup: the program's Linear lines, and the notes.
struct Written {
    // One entry for each Linear element, in the order of the output and without its line end.
    std::vector<std::string> lines;
    TranslationNotes notes;
    std::optional<MoveError> error;
};

// Translates a G-code text in memory and gathers what the tests look at. The setup goes in twice,
// as the style of the writer and as the setup of the translation, so the tests see the effect of
// both. The velocity and acceleration are texts, as they come from the fields, which lets a test
// pass a velocity such as "fast".
Written Convert(const std::string& gcode, const RobotSetup& setup, bool machine = false,
                std::string velocity = "100") {
    StringOutput out;
    Written written;
    XmlProgramWriter writer(out, StyleOf(setup));
    written.error = Translate(gcode,
                              {.velocity = std::move(velocity),
                               .acceleration = "40",
                               .reading = {.machine = machine},
                               .setup = setup},
                              writer, &written.notes);
    // Reached after an error as well. The lines written before the translation stopped are
    // therefore still gathered below, and a test can check how far it came.
    writer.Finish();
    std::string text = out.text;
    // Each round cuts from "<Linear" to the next CRLF and goes on searching from there, so no line
    // is found twice. If the last line had no CRLF, end would be npos, the rest of the text would
    // be taken and the next search would end the loop.
    for (std::size_t at = 0; (at = text.find("<Linear", at)) != std::string::npos;) {
        const std::size_t end = text.find("\r\n", at);
        written.lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return written;
}

// The value of attribute `name` in a Linear line.
std::string Attribute(const std::string& line, const std::string& name) {
    // The blank in front and the =" behind make the name match as a whole: a search for a finds
    // a="180" but not acc="40".
    const std::string key = " " + name + "=\"";
    const std::size_t at = line.find(key);
    // Distinguishes a missing attribute from an empty one, which comes back as "". The test of
    // describe = "none" depends on this difference.
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

// Joins the three coordinates into one string, so that a target is compared as a whole and a
// failure prints it whole.
std::string Point(const std::string& line) {
    return Attribute(line, "x") + " " + Attribute(line, "y") + " " + Attribute(line, "z");
}

// The name becomes part of the test's name, so it must be unique in its list and made of letters,
// digits and underscores.
struct PlacementCase {
    std::string name;
    RobotSetup setup;
    bool machine;
    std::string gcode;
    std::vector<std::string> points;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// An error ends the test here, with its text as the message, because the points after it would be
// missing and the comparison would hide the reason.
TEST_P(Placement, PointsInTheRobotsFrame) {
    const Written written = Convert(GetParam().gcode, GetParam().setup, GetParam().machine);
    ASSERT_FALSE(written.error) << written.error->text;
    std::vector<std::string> points;
    for (const auto& line : written.lines) points.push_back(Point(line));
    EXPECT_EQ(points, GetParam().points);
}

// A point is turned about z first and then moved by the offset. With -45 degrees, X10 Y10 turns to
// 14.142136 and 0, and the offset of 400 and -100 makes it 414.142136 -100. A coordinate left out
// keeps its value from the G-code, not the placed one: X-0.5 after Y20 gives 399.5 -80, where a
// placed y would be shifted twice. Inches become mm before the offset is added, so Z0 gives 100. A
// turn of 0 degrees still counts as a placement and rewrites 10,5 as 10.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlacementCase{"OffsetOnly",
                      {.offset = Point3{400, -100, 50}},
                      false,
                      "G1 X10 Y20 Z5\nG1 X-0.5\n",
                      {"410 -80 55", "399.5 -80 55"}},
        PlacementCase{"ZeroDegrees", {.rotateZ = 0}, false, "G1 X10,5 Y20 Z5\n", {"10.5 20 5"}},
        PlacementCase{"QuarterTurnIsExact",
                      {.offset = Point3{400, 0, 0}, .rotateZ = 90},
                      false,
                      "G1 X10 Y0 Z0\nG1 X0 Y10\n",
                      {"400 10 0", "390 0 0"}},
        PlacementCase{
            "ThreeQuarterTurnsBackwards", {.rotateZ = -270}, false, "G1 X10 Y0 Z0\n", {"0 10 0"}},
        PlacementCase{"ThirtyDegrees",
                      {.offset = Point3{100, 200, 0}, .rotateZ = 30},
                      false,
                      "G1 X10 Y0 Z1\nG1 X0 Y10\n",
                      // cos 30 = 0.8660254..., sin 30 = 0.5
                      {"108.660254 205 1", "95 208.660254 1"}},
        PlacementCase{"MinusFortyFiveMachineReading",
                      {.offset = Point3{400, -100, 50}, .rotateZ = -45},
                      true,
                      "G21 G90\nG0 X10 Y10 Z0\nG1 X20\n",
                      {"414.142136 -100 50", "421.213203 -107.071068 50"}},
        PlacementCase{"InchesReadAsAMachineArePlacedInMm",
                      {.offset = Point3{0, 0, 100}},
                      true,
                      "G20\nG0 X1 Y0 Z0\n",
                      {"25.4 0 100"}},
        PlacementCase{"NeverMinusZero",
                      {.offset = Point3{-10, 0, 0}, .rotateZ = 180},
                      false,
                      "G1 X-10 Y0 Z0\n",
                      {"0 0 0"}}),
    [](const auto& info) { return info.param.name; });

// Without a setup, the words pass through as they were written, even "1e3", ",5" and an "abc" that
// is no number. TranslateGCode is the reference, and its "100" and "40" have to match the velocity
// and acceleration in Convert. Since that gathers the lines without their CRLF, it is put back
// here, and the frame around them is compared byte by byte, including the blank after the Header
// element.
TEST(RobotPrograms, NoSetupWritesWhatItAlwaysWrote) {
    const std::string gcode = "G1 X1e3 Y,5 Z\tabc F1500\nG0 X7\n";
    StringOutput plain;
    XmlProgramWriter writer(plain);
    TranslateGCode(gcode, "100", "40", writer);
    writer.Finish();
    const Written written = Convert(gcode, RobotSetup{});
    std::string lines;
    for (const auto& line : written.lines) lines += line + "\r\n";
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Program>\r\n<Header /> \r\n" + lines +
                  "</Program>\r\n",
              plain.text);
}

TEST(RobotPrograms, ACoordinateThatIsNoNumberStopsThePlacement) {
    const Written written = Convert("G1 X1 Y2 Z3\nG1 X4 Yabc\nG1 X5\n", {.rotateZ = 10});
    ASSERT_TRUE(written.error);
    EXPECT_EQ(written.error->line, 2u);
    EXPECT_EQ(written.error->text, "y \"abc\" is no number, so it cannot be placed");
    EXPECT_EQ(written.lines.size(), 1u);
}

// In velocities stands the vel of each move in order, and in capped the number of moves that were
// lowered. A move exactly at the limit is not counted: F120 under a limit of 120 stays as it is.
struct VelocityCase {
    std::string name;
    RobotSetup setup;
    bool machine;
    std::string gcode;
    std::vector<std::string> velocities;
    std::size_t capped;
};

class Velocities : public ::testing::TestWithParam<VelocityCase> {};

// F carries over from a rapid: after G00 X3 F600 the rapid goes at 180, but the next G01 at 600.
// The conversion divides F by 60, 9000 to 150, and leaves the field's 100 alone because it is mm/s
// already. The limit comes after it, so F9000 becomes 150 and then 100; the other way round it
// would end near 1.67. Machine reading must divide just once: F3000 gives 50 although feed_units
// asks for the conversion too.
TEST_P(Velocities, RapidsUnitsAndCaps) {
    const Written written = Convert(GetParam().gcode, GetParam().setup, GetParam().machine);
    ASSERT_FALSE(written.error) << written.error->text;
    std::vector<std::string> velocities;
    for (const auto& line : written.lines) velocities.push_back(Attribute(line, "vel"));
    EXPECT_EQ(velocities, GetParam().velocities);
    EXPECT_EQ(written.notes.velocityCapped.count, GetParam().capped);
}

// The velocity field is 100 (mm/s) in every case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Velocities,
    ::testing::Values(
        VelocityCase{"RapidsOnlyG0AndG00",
                     {.rapidVelocity = 180},
                     false,
                     "G0 X1\nG1 X2\nG00 X3 F600\nG01 X4\nG1 X5 F9000\n",
                     {"180", "100", "180", "600", "9000"},
                     0},
        VelocityCase{"PerMinuteDividesFButNotTheField",
                     {.feedUnits = FeedUnits::kPerMinute},
                     false,
                     "G1 X1\nG1 X2 F9000\nG0 X3\nG1 X4 F1000\n",
                     {"100", "150", "150", "16.666667"},
                     0},
        VelocityCase{"CapsEveryVelRapidsIncluded",
                     {.maxVelocity = 120, .rapidVelocity = 180},
                     false,
                     "G0 X1\nG1 X2 F50\nG1 X3 F500,5\nG1 X4 F120\n",
                     {"120", "50", "120", "120"},
                     2},
        VelocityCase{"CapAfterConversion",
                     {.maxVelocity = 100, .feedUnits = FeedUnits::kPerMinute},
                     false,
                     "G1 X1 F9000\nG1 X2 F3000\n",
                     {"100", "50"},
                     1},
        VelocityCase{"MachineReadingConvertsFAlready",
                     {.maxVelocity = 100, .rapidVelocity = 250, .feedUnits = FeedUnits::kPerMinute},
                     true,
                     "G1 X1 F9000\nG1 X2 F3000\nX3\nG0 X4\nX5\n",
                     {"100", "50", "50", "100", "100"},
                     3}),
    [](const auto& info) { return info.param.name; });

// In this reading the bracketed comment stays part of the F word, so it can't be compared with the
// limit. The translation refuses it instead of writing a velocity that may lie above max_velocity,
// and no move is written.
TEST(RobotPrograms, AVelocityThatIsNoNumberCannotBeCapped) {
    const Written written = Convert("G1 X1 F100.0(fast)\n", {.maxVelocity = 200});
    ASSERT_TRUE(written.error);
    EXPECT_EQ(written.error->line, 1u);
    EXPECT_EQ(written.error->text,
              "vel \"100.0(fast)\" is no number, so it cannot be capped at max_velocity");
    EXPECT_TRUE(written.lines.empty());
}

// The text from the velocity field passes as it stands as long as nothing has to calculate with
// it. Once max_velocity is set it must be a number, just like an F word.
TEST(RobotPrograms, TheFieldsVelocityIsCheckedToo) {
    const Written written = Convert("G1 X1\n", {.feedUnits = FeedUnits::kPerMinute}, false, "fast");
    EXPECT_FALSE(written.error);  // the field's text is not converted: it is mm/s
    // at(0) throws if no line was written, which fails the test, where [0] would read past the
    // end.
    EXPECT_EQ(Attribute(written.lines.at(0), "vel"), "fast");
    const Written capped = Convert("G1 X1\n", {.maxVelocity = 5}, false, "fast");
    ASSERT_TRUE(capped.error);
    EXPECT_EQ(capped.error->text,
              "vel \"fast\" is no number, so it cannot be capped at max_velocity");
}

// Below kImplausibleVelocity; above it, the note is a warning (the table of real files' traps
// in cli_test.cpp), unless the setup says that F is written as it stands.
TEST(RobotPrograms, FWordsAreNotedUnlessConverted) {
    const std::string gcode = "G1 X1\nG1 X2 F900\nG0 X3 F600\nG2 X1 Y1 F5\n";
    const Written asIs = Convert(gcode, {});
    EXPECT_EQ(asIs.notes.feedWords.count, 2u);
    EXPECT_EQ(asIs.notes.feedWords.firstLine, 2u);
    const auto notes = DescribeNotes(asIs.notes);
    // Searched by the start of its text, since the list may hold other notes, such as the one
    // about the running time.
    const auto note = std::find_if(notes.begin(), notes.end(),
                                   [](const NoteLine& n) { return n.text.starts_with("2 F"); });
    ASSERT_NE(note, notes.end());
    EXPECT_EQ(note->kind, NoteKind::kNote);
    EXPECT_EQ(note->line, 2u);
    EXPECT_EQ(note->text,
              "2 F words written as vel unchanged: G-code F is mm/min, vel is mm/s; machine "
              "reading or feed_units = \"mm/min\" in a robot setup converts it");
    for (const NoteLine& line :
         DescribeNotes(Convert(gcode, {.feedUnits = FeedUnits::kPerMinute}).notes))
        EXPECT_FALSE(line.text.starts_with("2 F")) << line.text;
    // Machine reading converts F itself, so there is nothing left to note even without feed_units.
    EXPECT_FALSE(Convert(gcode, {}, true).notes.feedWords);

    // The same F words give a warning or a note depending on the setup. F9000 means 150 mm/s but
    // would be written as 9000, hence the 60 times in the text. An unset feed_units brings the
    // warning; kAsIs, set explicitly, says this is wanted and leaves a plain note. Unset and kAsIs
    // therefore have to remain two different states in the setup.
    const std::string fast = "G1 X1 Y1 Z1 F9000\nG1 X2 F600\n";
    // Reduces the notes to kind and text and keeps the order, so the comparisons below also fail
    // on an extra note or a changed order.
    const auto kinds = [](const TranslationNotes& notes) {
        std::vector<std::pair<NoteKind, std::string>> told;
        for (const NoteLine& line : DescribeNotes(notes)) told.emplace_back(line.kind, line.text);
        return told;
    };
    EXPECT_EQ(kinds(Convert(fast, {}).notes),
              (std::vector<std::pair<NoteKind, std::string>>{
                  {NoteKind::kWarning,
                   "2 F words written as vel unchanged, up to vel=\"9000\": G-code F is mm/min, "
                   "vel is mm/s, so the robot would go 60 times faster than the file means; "
                   "machine reading or feed_units = \"mm/min\" in a robot setup converts it"},
                  {NoteKind::kNote, "about 0 s at the programmed speeds"}}));
    EXPECT_EQ(kinds(Convert(fast, {.feedUnits = FeedUnits::kAsIs}).notes),
              (std::vector<std::pair<NoteKind, std::string>>{
                  {NoteKind::kNote,
                   "2 F words written as vel unchanged: G-code F is mm/min, vel is mm/s; machine "
                   "reading or feed_units = \"mm/min\" in a robot setup converts it"},
                  {NoteKind::kNote, "about 0 s at the programmed speeds"}}))
        << "feed_units = \"as-is\" says that vel is F as written";
}

TEST(RobotPrograms, ToolSmoothAndLineNumbersOnEveryLine) {
    const Written written =
        Convert("; head\nG0 X1 Y2 Z3\n\nG1 X4\n",
                {.orientation = Point3{180, -0.5, 90}, .smooth = 5, .describe = Describe::kLine});
    ASSERT_EQ(written.lines.size(), 2u);
    EXPECT_EQ(written.lines[1],
              "<Linear AbortCondition=\"False\" Nr=\"2\" Source=\"Numerical\" vel=\"100\" "
              "acc=\"40\" smooth=\"5\" x=\"4\" y=\"2\" z=\"3\" a=\"180\" b=\"-0.5\" c=\"90\" "
              "e1=\"0\" e2=\"0\" e3=\"0\" Descr=\"line 4\" />");
    EXPECT_EQ(Attribute(written.lines[0], "Descr"), "line 2");
    // With describe = "none" the attribute remains and is empty; if it were left out, Attribute
    // would give "(none)".
    EXPECT_EQ(Attribute(Convert("G1 X1\n", {.describe = Describe::kNone}).lines.at(0), "Descr"),
              "");
}

// Points outside are counted and reported, but the moves are still written, as the five lines in
// each case show.
TEST(RobotPrograms, WorkspaceCountsTheTargetsOutside) {
    struct Case {
        RobotSetup setup;
        std::size_t outside;
        std::size_t firstLine;
    };
    // Targets: (0 0 0), (100 0 0), (100 100 0), (100 100 50), (200 0 0).
    const std::string gcode = "G1 X0 Y0 Z0\nG1 X100\nG1 Y100\nG1 Z50\nG1 X200 Y0 Z0\n";
    const std::vector<Case> cases = {
        {{.min = Point3{0, 0, 0}, .max = Point3{100, 100, 50}}, 1, 5},  // boundary is inside
        {{.reach = 100}, 3, 3},
        {{.min = Point3{0, 0, 0}, .max = Point3{300, 300, 300}, .reach = 150}, 1, 5},
        {{.offset = Point3{-100, 0, 0}, .min = Point3{-100, 0, 0}, .max = Point3{0, 100, 50}},
         1,
         5},
        {{.min = Point3{-1, -1, -1}}, 0, 0},
    };
    for (const Case& c : cases) {
        const Written written = Convert(gcode, c.setup);
        EXPECT_EQ(written.notes.outsideWorkspace.count, c.outside);
        EXPECT_EQ(written.notes.outsideWorkspace.firstLine, c.firstLine);
        EXPECT_EQ(written.lines.size(), 5u);
    }
    // Three targets are outside this reach, yet they share one warning that carries the count.
    const auto notes = DescribeNotes(Convert(gcode, {.reach = 100}).notes);
    const auto warning = std::find_if(notes.begin(), notes.end(), [](const NoteLine& n) {
        return n.text.find("workspace") != std::string::npos;
    });
    ASSERT_NE(warning, notes.end());
    EXPECT_EQ(warning->kind, NoteKind::kWarning);
    EXPECT_EQ(warning->text, "3 moves go to a point outside the robot setup's workspace");
}

// Describes a program by its rows and gives the row at which each part must start, counted from 0;
// the first part starts at row 0.
struct SplitCase {
    std::string name;
    std::string rapids;  // a row a character: 'r' rapid, '.' feed
    std::size_t maxMoves;
    std::vector<std::size_t> starts;
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};

// SplitRows learns about the rows through the callback alone, so a string is enough here and no
// program has to be built. at() throws if it is asked for a row past the end, which a plain index
// would not report.
TEST_P(Splitting, PartsStartWithTheLastRunOfRapids) {
    const std::string& rows = GetParam().rapids;
    const auto starts = SplitRows(rows.size(), GetParam().maxMoves,
                                  [&](std::size_t row) { return rows.at(row) == 'r'; });
    EXPECT_EQ(starts, GetParam().starts);
}

// A part may be cut early, at a rapid within its last fifth of rows, rounded up. With 10 rows that
// means rows 8 and 9: rapids at 8 and 9 start the next part at 8, and its own last rows, 16 and
// 17, hold none, so the one after starts at the full 10, at 18. A run that begins at 7 is cut at
// 8, where the looked-at rows begin. With one row a part, a rapid in that row must not cut before
// it, or the split would not move on.
INSTANTIATE_TEST_SUITE_P(
    Cases, Splitting,
    ::testing::Values(
        // Parts of 10, the last 2 rows of each looked at.
        SplitCase{"NoRapidsCutAtTheMost", "........................", 10, {0, 10, 20}},
        SplitCase{"RapidRunInTheWindow", "........rr..........", 10, {0, 8, 18}},
        SplitCase{"RunReachingIntoTheWindowStartsThere", ".......rrr..........", 10, {0, 8, 18}},
        SplitCase{"RapidJustBeforeTheWindowIsNotTaken", "......rr............", 10, {0, 10}},
        SplitCase{"LastRunOfTwo", ".........r.r........", 10, {0, 9, 19}},
        SplitCase{"ExactlyFullIsOnePart", "..........", 10, {0}},
        SplitCase{"OnePerPart", "rr.", 1, {0, 1, 2}},
        // ceil(12 / 5) = 3 rows looked at: 9, 10 and 11.
        SplitCase{"WindowRoundsUp", ".........r....", 12, {0, 9}}),
    [](const auto& info) { return info.param.name; });

// The number goes before the extension, with at least three digits: 1234 is not shortened. A dot
// in a folder's name starts no extension, whether the folders are separated by / or by a
// backslash, and neither does a dot at the very start of the file name, so ".XML" gets its number
// at the end. The extension keeps its case.
TEST(RobotPrograms, PartNames) {
    EXPECT_EQ(PartPath("part.XML", 1), "part-001.XML");
    EXPECT_EQ(PartPath("out/part.old/out.xml", 12), "out/part.old/out-012.xml");
    EXPECT_EQ(PartPath("C:\\parts.old\\bracket", 3), "C:\\parts.old\\bracket-003");
    EXPECT_EQ(PartPath(".XML", 1), ".XML-001");
    EXPECT_EQ(PartPath("p.XML", 1234), "p-1234.XML");
}

}  // namespace
}  // namespace gcode2xml
