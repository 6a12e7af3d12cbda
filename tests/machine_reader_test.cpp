// Machine reading: hand-computed cases, arcs checked against their geometry with random arcs,
// and the shared corpus.
#include "core/gcode/machine_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/files/gcode_file.h"
#include "core/gcode/arc.h"
#include "core/gcode/translator.h"
#include "core/text/lengths.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace gcode2xml {
namespace {

namespace fs = std::filesystem;

// A row as "x y z velocity", with the line it came from.
struct Row {
    // Position and velocity are kept as the exact text handed to the sink, so "0.5" against ".5"
    // or "0" against "-0" counts as a difference that comparing numbers would hide.
    std::string text;
    // Counted from 1. An arc gives several rows that share the line of its G2 or G3 word.
    std::size_t line;
    // Both members take part, so a row with the right position but the wrong source line fails the
    // comparison.
    bool operator==(const Row&) const = default;
};

// GoogleTest prints rows through this when a comparison fails. The form is that of the tables
// below, so a printed row can be held against its expected entry directly.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{\"" << row.text << "\", " << row.line << "}";
}

// Collects what the translator hands on, one Row per AddMove call, in call order. The fields are
// copied into strings owned by the row, so the rows stay readable after the translation has
// returned, whatever the Move's fields refer to.
struct RowSink final : MoveSink {
    std::vector<Row> rows;
    void AddMove(const Move& move, std::size_t line) override {
        // Each test that uses this sink passes "40" as the acceleration, so this one check covers
        // that it reaches every row, the chords of an arc included. It is an EXPECT, so the row is
        // still recorded when it fails. A new test that passes another acceleration needs its own
        // sink.
        EXPECT_EQ(move.acceleration, "40");
        rows.push_back({std::string(move.x) + " " + std::string(move.y) + " " +
                            std::string(move.z) + " " + std::string(move.velocity),
                        line});
    }
};

// The machine reading's tallies as "name count@firstLine".
std::vector<std::string> Tallies(const TranslationNotes& notes) {
    const std::pair<const char*, const LineTally*> all[] = {
        {"expressions", &notes.expressionsSkipped},
        {"subroutines", &notes.subroutinesSkipped},
        {"afterEnd", &notes.afterEndSkipped},
        {"conflicts", &notes.modalConflicts},
        {"repeated", &notes.repeatedWords},
        {"bareG92", &notes.bareOffsetSkipped},
        {"feedsNotTaken", &notes.feedsNotTaken},
        {"commas", &notes.decimalCommas},
        {"unclosedComments", &notes.unclosedComments},
        {"noCentre", &notes.arcsWithoutCentre},
        {"longArcs", &notes.longArcs},
        {"rowLimit", &notes.rowLimitReached},
        {"blockDelete", &notes.blockDelete},
        {"unreadable", &notes.unreadableSkipped},
        {"unknownPosition", &notes.unknownPositionSkipped},
        {"notFollowed", &notes.motionNotFollowed},
        {"noMotionMode", &notes.noMotionMode},
        {"notApplied", &notes.notApplied},
        {"toolLength", &notes.toolLengthIgnored},
        {"systemsNotSet", &notes.systemsNotSet},
        {"unknownCodes", &notes.unknownCodes},
        {"feedModes", &notes.feedModes},
        {"badArcs", &notes.badArcs},
        {"mixedArcs", &notes.mixedArcs},
        {"arcsLimited", &notes.arcsLimited},
        {"otherAxes", &notes.otherAxes},
        // Told by both readings.
        {"axesNotGiven", &notes.axesNotGiven},
        // The default reading's notes: machine reading must leave them alone.
        {"default.arcsSkipped", &notes.arcsSkipped},
        {"default.numbered", &notes.numberedSkipped},
        {"default.coordinates", &notes.coordinateSkipped},
        {"default.otherG", &notes.otherGSkipped},
        {"default.afterEnd", &notes.convertedAfterEnd},
        {"default.nonPositiveFeeds", &notes.nonPositiveFeeds},
        {"default.inches", &notes.inches},
        {"default.relative", &notes.relative},
    };
    // Tallies that convert to false are left out. A case therefore fails on a note it did not
    // expect as well as on one that is missing.
    std::vector<std::string> tallies;
    for (const auto& [name, tally] : all)
        if (*tally)
            tallies.push_back(std::string(name) + " " + std::to_string(tally->count) + "@" +
                              std::to_string(tally->firstLine));
    return tallies;
}

// One entry of the kCases table, filled in by position. The last two members have defaults, but a
// case that sets the tolerance must spell out its tallies too, as they come first.
struct Case {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // just letters, digits and underscores.
    const char* name;
    std::vector<std::string> lines;
    // Velocities here are in mm/s as the reader writes them: F1200 in millimetres per minute gives
    // 1200 / 60 = 20, and F600 under G20 gives 600 * 25.4 / 60 = 254. Until an F word is taken
    // they are the "100" the test passes in.
    std::vector<Row> rows;
    // Left empty, it says that none of the tallies listed in Tallies may be raised, the default
    // reading's included.
    std::vector<std::string> tallies = {};
    // Matters for arcs alone. The arc cases choose it so that the chords end at angles worked out
    // by hand: with a radius of 25.4 and tolerance 5 a chord may span 2 acos(20.4 / 25.4) = 73.1
    // degrees, so a quarter takes two chords and its middle row lies at 25.4 cos 45 =
    // 17.960512242.
    double tolerance = 0.01;
};

// Without this GoogleTest would describe the parameter of a failing test by its raw bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Holds no state; it ties the parameter type to the test below and to the table that supplies the
// values.
class MachineCases : public ::testing::TestWithParam<Case> {};

// Translates each case twice, with and without the line end after the last line, and expects the
// same rows and tallies both times. Each pass has its own sink and notes, so that nothing from the
// first can make the second look right.
TEST_P(MachineCases, GiveTheMovesAMachineMakes) {
    const Case& c = GetParam();
    RowSink sink;
    TranslationNotes notes;
    // The "100" is the velocity rows carry before the program's first usable F word. Machine
    // reading must be asked for in the options; without it TranslateGCode uses the default
    // reading, which takes the same text quite differently.
    TranslateGCode(testing::JoinLines(c.lines), "100", "40", sink, &notes,
                   {.machine = true, .arcTolerance = c.tolerance});
    // EXPECT rather than ASSERT, so that one failing case shows its rows, its tallies and its move
    // count together.
    EXPECT_EQ(sink.rows, c.rows);
    EXPECT_EQ(Tallies(notes), c.tallies);
    // The count is of rows, not of G-code lines: a quarter arc drawn as two chords adds two.
    EXPECT_EQ(notes.moves, c.rows.size());

    // The same without the last line's end: a number at the very end of the text.
    std::string unterminated = testing::JoinLines(c.lines);
    // Takes off exactly one character, the line end JoinLines put after the last line. A reader
    // that needed a character after a number to finish it would lose the last word here.
    unterminated.pop_back();
    RowSink lastSink;
    TranslationNotes lastNotes;
    TranslateGCode(unterminated, "100", "40", lastSink, &lastNotes,
                   {.machine = true, .arcTolerance = c.tolerance});
    // The same expectations hold as for the terminated text, the line numbers included: the last
    // line still counts as a line without its line end.
    EXPECT_EQ(lastSink.rows, c.rows);
    EXPECT_EQ(Tallies(lastNotes), c.tallies);
}

// The arcs below have radius 10 about the origin. At tolerance 3 a chord may span up to
// 2 acos(0.7) = 91.1 degrees, so a quarter is one chord, a half two and a whole turn four; at
// tolerance 1, 2 acos(0.9) = 51.7 degrees: a quarter is two chords, with a row at 45 degrees,
// where 10 cos 45 = 7.0710678118... (rounded to the nanometre).
const Case kCases[] = {
    // Words as a machine reads them.
    {"GluedWords",
     {"G0Z5", "G1X0Y.5"},
     {{"0 0 5 100", 1}, {"0 0.5 5 100", 2}},
     {"axesNotGiven 1@1"}},
    {"BlanksInsideAndBetween",
     {"G1 X  0.0238", "G 1 X 1 2.5 Y - 3"},
     {{"0.0238 0 0 100", 1}, {"12.5 -3 0 100", 2}},
     {"axesNotGiven 2@1"}},
    {"SignsAndPoints",
     {"G1 X+1.5 Y5. Z-.25", "G1 X-0 Y-0.000"},
     {{"1.5 5 -0.25 100", 1}, {"0 0 -0.25 100", 2}}},
    {"LowerCase", {"g1 x1 y2 z3"}, {{"1 2 3 100", 1}}},
    {"CommentsAndChecksums",
     {"G1 X1 (Y2) Z3 ; Y4", "(G1 X9)", "; G1 X9", "N3 G1 X3.0*30", "G1 X4 (open comment Y5"},
     {{"1 0 3 100", 1}, {"3 0 3 100", 4}, {"4 0 3 100", 5}},
     {"unclosedComments 1@5", "axesNotGiven 3@1"}},
    {"LineNumbersPercentAndBlockDelete",
     {"%", "N0110 G00 X14.7", "n20 g1 y2", "/G1 Z3", "%"},
     {{"14.7 0 0 100", 2}, {"14.7 2 0 100", 3}, {"14.7 2 3 100", 4}},
     {"blockDelete 1@4", "axesNotGiven 2@2"}},
    {"MoreDigitsThanADoubleHolds",
     {"G1 X1.1234567890123"},
     {{"1.123456789 0 0 100", 1}},
     {"axesNotGiven 1@1"}},
    // Modal motion.
    {"CoordinatesAloneMoveInTheModeInForce",
     {"G1 X1", "X2 Y3", "Y4", "G0 Z1", "X5"},
     {{"1 0 0 100", 1}, {"2 3 0 100", 2}, {"2 4 0 100", 3}, {"2 4 1 100", 4}, {"5 4 1 100", 5}},
     {"axesNotGiven 3@1"}},
    {"NoModeBeforeTheFirstMotionCodeNorAfterG80",
     {"X1", "G1 X2", "G80", "X3 Y3", "G0 X4"},
     {{"2 0 0 100", 2}, {"4 0 0 100", 5}},
     {"noMotionMode 2@1", "axesNotGiven 2@2"}},
    {"LinesWithoutXYZMoveNothing",
     {"G1 F1200", "G1 E5", "G0", "M3 S1000", "G4 P1", "G1 X1"},
     {{"1 0 0 20", 6}},
     {"axesNotGiven 1@6"}},
    {"MCodesTakeAxisLettersAsSettings",
     {"G1 X1", "M201 X500 Y500", "M73 P0 R74", "X2"},
     {{"1 0 0 100", 1}, {"2 0 0 100", 4}},
     {"axesNotGiven 2@1"}},
    {"MessagesAfterMCodesAreText",
     {"M117 Printing X5", "G1 X1"},
     {{"1 0 0 100", 2}},
     {"axesNotGiven 1@2"}},
    // Units, distance modes, offsets.
    {"InchesBecomeMillimetres",
     {"G20", "G0 X1 Y0.5 Z-.001", "G21", "X1"},
     {{"25.4 12.7 -0.0254 100", 2}, {"1 12.7 -0.0254 100", 4}}},
    {"RelativeMovesAddUpExactly",
     {"G91", "G1 X0.1", "X0.2", "Y-1 Z2", "G90 X1"},
     {{"0.1 0 0 100", 2}, {"0.3 0 0 100", 3}, {"0.3 -1 2 100", 4}, {"1 -1 2 100", 5}},
     {"axesNotGiven 4@2"}},
    {"RelativeInches",
     {"G20 G91", "G1 X1", "X1"},
     {{"25.4 0 0 100", 2}, {"50.8 0 0 100", 3}},
     {"axesNotGiven 2@2"}},
    {"G92ShiftsLaterPositionsAndG92_1ClearsIt",
     {"G0 X10 Y5", "G92 X0", "G1 X5", "Y1", "G92.1", "G1 X5"},
     {{"10 5 0 100", 1}, {"15 5 0 100", 3}, {"15 1 0 100", 4}, {"5 1 0 100", 6}},
     {"axesNotGiven 4@1"}},
    {"G92InInches",
     {"G20", "G0 X1", "G92 X0 E0", "G1 X1"},
     {{"25.4 0 0 100", 2}, {"50.8 0 0 100", 4}},
     {"axesNotGiven 2@2"}},
    // Velocity: F in units per minute, written in mm/s.
    {"FeedInMillimetresPerMinute",
     {"G1 X1", "G1 X2 F1200", "X3 F1000", "F90", "X4"},
     {{"1 0 0 100", 1}, {"2 0 0 20", 2}, {"3 0 0 16.666666666666668", 3}, {"4 0 0 1.5", 5}},
     {"axesNotGiven 4@1"}},
    {"FeedInInches", {"G20 G1 X1 F600"}, {{"25.4 0 0 254", 1}}, {"axesNotGiven 1@1"}},
    {"InverseTimeAndPerRevolutionKeepTheLastVelocity",
     {"G1 X1 F600", "G93 G1 X2 F5", "G95 X3 F0.2", "G94 X4 F1200"},
     {{"1 0 0 10", 1}, {"2 0 0 10", 2}, {"3 0 0 10", 3}, {"4 0 0 20", 4}},
     {"feedModes 2@2", "axesNotGiven 4@1"}},
    // Arcs, in each form and plane.
    {"QuarterCounterClockwise",
     {"G0 X10", "G3 X0 Y10 I-10 J0"},
     {{"10 0 0 100", 1}, {"7.071067812 7.071067812 0 100", 2}, {"0 10 0 100", 2}},
     {"axesNotGiven 2@1"},
     1},
    {"HalfClockwise",
     {"G0 X10", "G2 X-10 Y0 I-10"},
     {{"10 0 0 100", 1}, {"0 -10 0 100", 2}, {"-10 0 0 100", 2}},
     {"axesNotGiven 2@1"},
     3},
    {"FullCircleAndModalArc",
     {"G0 X10", "G3 X10 Y0 I-10 J0", "X0 Y10 I-10"},
     {{"10 0 0 100", 1},
      {"0 10 0 100", 2},
      {"-10 0 0 100", 2},
      {"0 -10 0 100", 2},
      {"10 0 0 100", 2},
      {"0 10 0 100", 3}},
     {"axesNotGiven 3@1"},
     3},
    {"Helix",
     {"G0 X10", "G3 I-10 Z10"},
     {{"10 0 0 100", 1},
      {"0 10 2.5 100", 2},
      {"-10 0 5 100", 2},
      {"0 -10 7.5 100", 2},
      {"10 0 10 100", 2}},
     {"axesNotGiven 2@1"},
     3},
    {"RadiusShortWay",
     {"G0 X10", "G3 X0 Y10 R10"},
     {{"10 0 0 100", 1}, {"7.071067812 7.071067812 0 100", 2}, {"0 10 0 100", 2}},
     {"axesNotGiven 2@1"},
     1},
    // Centre (10, 10): from -90 degrees counter-clockwise through 0 and 90 to 180.
    {"NegativeRadiusLongWay",
     {"G0 X10", "G3 X0 Y10 R-10"},
     {{"10 0 0 100", 1}, {"20 10 0 100", 2}, {"10 20 0 100", 2}, {"0 10 0 100", 2}},
     {"axesNotGiven 2@1"},
     3},
    {"AbsoluteCentreG90_1",
     {"G0 X10", "G90.1", "G3 X0 Y10 I0 J0", "G91.1 G0 X10 Y0", "G3 X0 Y10 I-10 J0"},
     {{"10 0 0 100", 1},
      {"7.071067812 7.071067812 0 100", 3},
      {"0 10 0 100", 3},
      {"10 0 0 100", 4},
      {"7.071067812 7.071067812 0 100", 5},
      {"0 10 0 100", 5}},
     {"axesNotGiven 4@1"},
     1},
    {"AbsoluteCentreIsShiftedByG92",
     {"G0 X20", "G92 X10", "G90.1 G3 X0 Y10 I0 J0"},
     {{"20 0 0 100", 1}, {"17.071067812 7.071067812 0 100", 3}, {"10 10 0 100", 3}},
     {"axesNotGiven 2@1"},
     1},
    // G18: the plane Z X, clockwise as seen from +Y.
    {"PlaneG18",
     {"G0 Z10", "G18 G2 Z-10 K-10", "G3 Z10 K10"},
     {{"0 0 10 100", 1},
      {"-10 0 0 100", 2},
      {"0 0 -10 100", 2},
      {"-10 0 0 100", 3},
      {"0 0 10 100", 3}},
     {"axesNotGiven 3@1"},
     3},
    {"PlaneG19",
     {"G0 Y10", "G19 G3 Y0 Z10 J-10 K0"},
     {{"0 10 0 100", 1}, {"0 7.071067812 7.071067812 100", 2}, {"0 0 10 100", 2}},
     {"axesNotGiven 2@1"},
     1},
    {"ArcInInchesRelative",
     {"G20 G91 G0 X1", "G3 X-1 Y1 I-1"},
     {{"25.4 0 0 100", 1}, {"17.960512242 17.960512242 0 100", 2}, {"0 25.4 0 100", 2}},
     {"axesNotGiven 2@1"},
     5},
    {"RadiusThatDoesNotFitIsDrawnStraight",
     {"G0 X0", "G2 X10 Y0 R2", "G2 X20 I1 J0", "G3 X20 Y0 R5", "G2 X30"},
     {{"0 0 0 100", 1}, {"10 0 0 100", 2}, {"20 0 0 100", 3}, {"20 0 0 100", 4}, {"30 0 0 100", 5}},
     {"noCentre 1@5", "badArcs 3@2", "axesNotGiven 5@1"}},
    {"ArcEndsWithinRoundingStillAnArc",
     {"G0 X10", "G3 X0 Y10.015 I-10 J0"},
     {{"10 0 0 100", 1}, {"0 10.015 0 100", 2}},
     {"axesNotGiven 2@1"},
     3},
    // What it cannot follow: skipped, and told.
    // Parameters and expressions are worked out; a name never set cannot be.
    {"ParametersExpressionsAndSubroutines",
     {"#1=5", "G1 X#1", "G1 X[1+2]", "G1 X#<unset>", "G1 X1"},
     {{"5 0 0 100", 2}, {"3 0 0 100", 3}, {"1 0 0 100", 5}},
     {"expressions 1@4", "axesNotGiven 3@2"}},
    {"HomeProbeAndMachineCoordinates",
     {"G0 X1", "G28", "G28 X0", "G53 G0 Z0", "G38.2 Z-5", "G31 Z-5", "G53", "G28.1", "X2"},
     {{"1 0 0 100", 1}, {"2 0 0 100", 9}},
     {"unknownPosition 5@2", "axesNotGiven 2@1"}},
    {"OffsetsAndCompensationAreNotAppliedButTheLineIsRead",
     {"G43 H1 G20", "G0 X1", "G41 D1 G1 X2", "G55 G0 X3", "G40 G49 G54 X4"},
     {{"25.4 0 0 100", 2}, {"50.8 0 0 100", 3}, {"76.2 0 0 100", 4}, {"101.6 0 0 100", 5}},
     {"notApplied 1@3", "toolLength 1@1", "systemsNotSet 1@4", "axesNotGiven 4@2"}},
    // Drilling cycles are followed (tests/machine_language_test.cpp); G87 and G88 are not.
    {"CannedCyclesAndTheirModalLines",
     {"G0 X1", "G87 X5 Y5 Z-1 R1", "X6", "G80", "G0 X7"},
     {{"1 0 0 100", 1}, {"7 0 0 100", 5}},
     {"notFollowed 2@2", "axesNotGiven 2@1"}},
    {"UnknownGCodesSkipTheLine",
     {"G29 P9 X208 Y-2.5", "G1 X1", "G29"},
     {{"1 0 0 100", 2}},
     {"unknownCodes 2@1", "axesNotGiven 1@2"}},
    {"NotGCode",
     {"$H", "G1 X1 !", "G1 X", "G1 X99999999999999999", "G1 X1"},
     {{"1 0 0 100", 5}},
     {"unreadable 4@1", "axesNotGiven 1@5"}},
    {"BeyondTheRangeOfPositions",
     {"G91 G0 X900000000", "X900000000", "X1"},
     {{"900000000 0 0 100", 1}, {"900000001 0 0 100", 3}},
     {"unreadable 1@2", "axesNotGiven 2@1"}},
    {"NumbersGoOnAfterBlanks",
     {"G0 1 X 1", "X1\t 2 Y3 .5", "N1 0 G1 Z 2 5", "G 0 1 X5"},
     {{"1 0 0 100", 1}, {"12 3.5 0 100", 2}, {"12 3.5 25 100", 3}, {"5 3.5 25 100", 4}},
     {"axesNotGiven 2@1"}},
    {"NumbersEndAtCommentsAndSecondPoints",
     {"G1 X1 (c) 2", "G1 X1.5 .5", "G1 X1.5.5", "G1 X2"},
     {{"2 0 0 100", 4}},
     {"unreadable 3@1", "axesNotGiven 1@4"}},
    {"WordsWhoseNumbersAreNotUsedMustStillBeNumbers",
     {"G1 X1 E1 2 S3", "G1 X2 E1.2.3", "G1 X3 E", "G1 X4 E-.5 T1", "G1 X5 E99999999999999999"},
     {{"1 0 0 100", 1}, {"4 0 0 100", 4}, {"5 0 0 100", 5}},
     {"unreadable 2@2", "axesNotGiven 3@1"}},
    {"OtherAxesAreLeftOut",
     {"G1 X1 A90", "G1 B5", "G1 E2"},
     {{"1 0 0 100", 1}},
     {"otherAxes 2@1", "axesNotGiven 1@1"}},
    {"ArcWithTurns",
     {"G0 X10", "G3 X10 Y0 I-10 P2"},
     {{"10 0 0 100", 1}},
     {"notFollowed 1@2", "axesNotGiven 1@1"}},
};

// The generator takes the whole table, so a new entry in kCases is a new test with no further
// registration. The lambda replaces GoogleTest's running index by the case's name, which lets a
// single case be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Machine, MachineCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inputs that a machine would refuse, stop at, or read in a way of its own: each either does what
// a machine does or is told, with its first line and count, and --strict then refuses the file
// (a note alone it does not). The bytes go through the loader, as a dropped or named file does.
struct GuardCase {
    // Unique in kGuards, and made of letters and digits, for the same reason as in Case.
    const char* name;
    // A std::string and not a list of lines, because the cases care about bytes that lines would
    // hide: a byte order mark, Ctrl-Z, zero bytes. A literal with zeros in it has to be given its
    // length, as in the Ctrl-Z case with 9 bytes, since construction from a plain literal stops at
    // the first zero.
    std::string bytes;
    // The rows also show what a refused word left in force: after F600 the velocity is 600 / 60 =
    // 10, and it is still 10 on the lines with F-600, F0 and an F too large to read.
    std::vector<Row> rows;
    // What the user reads: "line: kind: text".
    std::vector<std::string> told;
    // What the default reading tells of the same bytes, where it tells the same kind of thing.
    std::optional<std::vector<std::string>> defaultTold = std::nullopt;
    // An arc that would pass the limit is refused whole and ends the reading. With a limit of
    // 100000, the case with the huge circle keeps just its first row: it gets no part of the
    // circle and nothing of the G0 after it.
    std::size_t rowLimit = kDefaultRowLimit;
    // For arcs of too many rows to list: their count, `rows` then holding the last one alone.
    std::size_t rowCount = 0;
};

// Keeps the bytes of a case, control characters included, out of GoogleTest's messages.
std::ostream& operator<<(std::ostream& out, const GuardCase& c) { return out << c.name; }

// Flattens the notes into one string each, in the order DescribeNotes returns them. Wording,
// severity, line and order are thus all part of what the guard cases pin down, and a reworded
// message has to be changed in the table as well.
std::vector<std::string> Told(const TranslationNotes& notes) {
    std::vector<std::string> told;
    for (const NoteLine& note : DescribeNotes(notes)) {
        // A kind that is neither a note nor an error is written as a warning, so a kind added
        // later would show up here under that word.
        const char* kind = note.kind == NoteKind::kNote    ? "note"
                           : note.kind == NoteKind::kError ? "error"
                                                           : "warning";
        told.push_back(std::to_string(note.line) + ": " + kind + ": " + note.text);
    }
    return told;
}

// Stateless, like MachineCases; the cases come from kGuards.
class MachineGuards : public ::testing::TestWithParam<GuardCase> {};

// Takes each case along the path of a real file: the bytes are written to disk, loaded, translated
// and described. Then it compares the rows, the told texts and the strictness that follows from
// them. Cases that give defaultTold run the same loaded bytes through the default reading too.
TEST_P(MachineGuards, DoWhatAMachineDoesOrTell) {
    const GuardCase& c = GetParam();
    testing::TempDir folder;
    // Writing the bytes out and loading them again is what brings the loader's part into the test:
    // the byte order mark and the Ctrl-Z are dealt with on the way from the file to file.bytes.
    testing::WriteFile(folder / "part.nc", c.bytes);
    const ReadResult file = ReadGCodeFile(folder / "part.nc");
    // Stops here if loading failed, since the bytes would mean nothing. The error is dereferenced
    // just on failure, as GoogleTest evaluates the streamed message only then.
    ASSERT_FALSE(file.error) << *file.error;

    RowSink sink;
    TranslationNotes notes;
    // What followed a Ctrl-Z is known to the loader, not to the translator, so its tally has to be
    // carried into the notes by hand. Without this line the warning about text after a Ctrl-Z
    // would be absent from Told.
    notes.textAfterCtrlZ = file.textAfterCtrlZ;
    // The arc tolerance is left at its default, on which the row count of the huge circle in
    // kGuards depends.
    TranslateGCode(file.bytes, "100", "40", sink, &notes,
                   {.machine = true, .rowLimit = c.rowLimit});
    // Zero stands for "compare every row", which also serves a case that expects no rows at all. A
    // case with a rowCount must give at least one entry in rows, because its last one is read
    // below.
    if (c.rowCount == 0) {
        EXPECT_EQ(sink.rows, c.rows);
    } else {
        // For the circle of radius 999999999 the count can be worked out: at a tolerance of 0.01 a
        // chord spans about 2 sqrt(2 * 0.01 / r) radians, so a whole turn needs pi * sqrt(r /
        // 0.02) = 702481.5, rounded up to 702482 chords. With the row of the opening G0 that makes
        // 702483.
        EXPECT_EQ(sink.rows.size(), c.rowCount);
        // Calling back() on an empty vector is undefined, so the test must leave here rather than
        // go on.
        ASSERT_FALSE(sink.rows.empty());
        // The end of a long arc must be the programmed end point, with no error added up over its
        // many chords.
        EXPECT_EQ(sink.rows.back(), c.rows.back());
    }
    EXPECT_EQ(Told(notes), c.told);
    // Derives the strictness from the expected texts instead of asking each case for it: one line
    // that is not a note, be it a warning or an error, is enough. An empty list, or one of notes
    // alone, means that --strict lets the file pass.
    const bool warned = std::any_of(c.told.begin(), c.told.end(), [](const std::string& line) {
        return line.find(": note: ") == std::string::npos;
    });
    EXPECT_EQ(HasWarnings(notes), warned) << "what --strict refuses";

    // An optional keeps two things apart: no value skips the default reading, while an empty list
    // would demand that it tells nothing.
    if (c.defaultTold) {
        TranslationNotes defaultNotes;
        // The second notes object starts empty, so the loader's tally is copied again.
        defaultNotes.textAfterCtrlZ = file.textAfterCtrlZ;
        MoveTable table;
        // No options are passed, which selects the default reading. Its expected texts differ from
        // the machine's for the same bytes: a move after M30 is left out by one and converted with
        // a warning by the other.
        TranslateIntoTable(file.bytes, "100", "40", table, &defaultNotes);
        EXPECT_EQ(Told(defaultNotes), *c.defaultTold);
        EXPECT_EQ(
            HasWarnings(defaultNotes),
            std::any_of(c.defaultTold->begin(), c.defaultTold->end(), [](const std::string& line) {
                // The same rule as for the machine reading: whatever is not marked as a note
                // counts as a warning.
                return line.find(": note: ") == std::string::npos;
            }));
    }
}

const std::string kStart = "G0 X0 Y0 Z0\n";

const GuardCase kGuards[] = {
    {"M30EndsTheProgram",
     kStart + "G0 X1\nM30\nG0 X999\n",
     {{"0 0 0 100", 1}, {"1 0 0 100", 2}},
     {"4: warning: 1 move line after the end of the program (M2, M30 or the closing %) not read"},
     std::vector<std::string>{"4: warning: 1 move line after the end of the program (M2, M30 or "
                              "the closing %) converted all the same; a machine stops at the end",
                              // 998 mm at 100 mm/s after the M30.
                              "0: note: about 10 s at the programmed speeds"}},
    {"M02EndsItTooAndPausesDoNot",
     kStart + "M0\nG0 X1\nM1\nM60 (pallet)\nG0 X2\nG1 X3 M02\nX4\nG1 Y5\n%\n",
     {{"0 0 0 100", 1}, {"1 0 0 100", 3}, {"2 0 0 100", 6}, {"3 0 0 100", 7}},
     {"8: warning: 2 move lines after the end of the program (M2, M30 or the closing %) not "
      "read"},
     std::vector<std::string>{
         "8: warning: 1 line with coordinates but no G word skipped: modal moves are not "
         "converted",
         "9: warning: 1 move line after the end of the program (M2, M30 or the closing %) "
         "converted all the same; a machine stops at the end",
         "0: note: about 0 s at the programmed speeds",
         "0: note: the default reading leaves out motion in this file (lines without a G word) "
         "that machine reading follows"}},
    {"AFileOpenedWithPercentEndsAtTheNext",
     "\n%\n" + kStart + "%\nG0 X5\n%\n",
     {{"0 0 0 100", 3}},
     {"5: warning: 1 move line after the end of the program (M2, M30 or the closing %) not "
      "read"}},
    {"APercentNotFirstIsPassedOver",
     "(x)\n%\n" + kStart + "%\nG0 X5\n",
     {{"0 0 0 100", 3}, {"5 0 0 100", 5}},
     {}},
    {"CtrlZEndsTheFileAndTextAfterItIsTold",
     kStart + "(note \x1A)\nG0 X5\n\x1A",
     {{"0 0 0 100", 1}},
     {"2: warning: 2 lines of text after a Ctrl-Z (0x1A) not read: the Ctrl-Z ends the file",
      // The Ctrl-Z cut the comment short, too.
      "2: warning: 1 line with a comment that is not closed: what follows its \"(\" is not "
      "read"},
     std::vector<std::string>{
         "2: warning: 2 lines of text after a Ctrl-Z (0x1A) not read: the Ctrl-Z ends the file",
         "0: note: about 0 s at the programmed speeds"}},
    {"CtrlZWithBlanksAfterItIsNotTold",
     kStart + std::string("\x1A\r\n\x1A \t\0\n\0", 9),
     {{"0 0 0 100", 1}},
     {}},
    // O-word flow is followed (tests/machine_language_test.cpp); a block that does not close
    // ends the reading there, told.
    {"OWordBlocksThatCannotBeFollowed",
     kStart + "G1 X2\nO100 sub\nG0 X7\nG1 X5\n",
     {{"0 0 0 100", 1}, {"2 0 0 100", 2}},
     {"3: warning: 1 line of subroutines or control blocks that cannot be followed (an O word "
      "that cannot be read, a block that does not close, a break outside a while or do loop, an "
      "M99 outside a subprogram): the program is not read beyond it"}},
    {"TwoCodesOfOneGroupOrTwoAxisWordUsers",
     kStart + "G20 G21 G0 X1\nG90 G91 X1\nG0 G1 X1\nG92 X0 G0 Y3\nM3 M5\nG17 G90 G21 G1 X3 M7 M8\n",
     {{"0 0 0 100", 1}, {"3 0 0 100", 7}},
     {"2: warning: 5 lines with two codes of one modal group, or two codes that both use the "
      "axis words (such as G20 G21, G0 G1, G92 X0 G0 Y3), skipped"}},
    {"ALetterGivenTwice",
     kStart + "G0 X1 X2\nG1 F100 F6000\nN1 N2 G1 X3\nG1 X4\n",
     {{"0 0 0 100", 1}, {"4 0 0 100", 5}},
     {"2: warning: 3 lines with a word given twice (such as X1 X2, F100 F6000) skipped"}},
    {"BareG92IsNotFollowed",
     kStart + "G0 X5\nG92\nG92 E0\nG1 X6\n",
     {{"0 0 0 100", 1}, {"5 0 0 100", 2}, {"6 0 0 100", 5}},
     {"3: warning: 1 line with G92 but no axis words skipped: what it does differs between "
      "controllers"}},
    {"AFeedOfZeroOrBelowOrBeyondReadingIsNotTaken",
     "G0 X0 Y0 Z0 F600\nG1 X1 F-600\nG1 X2 F0\nG1 X3 F12345678901234567890\n",
     {{"0 0 0 10", 1}, {"1 0 0 10", 2}, {"2 0 0 10", 3}, {"3 0 0 10", 4}},
     {"2: warning: 3 F words of zero or below, or too large to read, not taken; the last "
      "velocity stays"},
     std::vector<std::string>{
         "1: warning: 4 F words written as vel unchanged, up to vel=\"12345678901234567890\": "
         "G-code F is mm/min, vel is mm/s, so the robot would go 60 times faster than the file "
         "means; machine reading or feed_units = \"mm/min\" in a robot setup converts it",
         "2: warning: 2 F words of zero or below written as they stand; the robot needs a "
         "velocity above 0",
         "0: note: about 0 s at the programmed speeds; 2 rows whose vel or acc is no number left "
         "out"}},
    {"AByteOrderMarkIsDropped", "\xEF\xBB\xBFG20\nG0 X1 Y0 Z0\n", {{"25.4 0 0 100", 2}}, {}},
    {"DecimalCommasAreReadAsPoints",
     kStart + "G0 X1,5\nG1 Y-0,25 Z 1,\n",
     {{"0 0 0 100", 1}, {"1.5 0 0 100", 2}, {"1.5 -0.25 1 100", 3}},
     {"2: warning: 2 lines with decimal commas (such as X1,5) read as points"}},
    {"AnArcOfTooManyRowsIsTold",
     kStart + "G2 X0 Y0 I999999999 J0\n",
     {{"0 0 0 100", 2}},
     {"2: warning: 1 arc of more than 100000 rows each (check the radius and the arc "
      "tolerance)"},
     std::nullopt,
     kDefaultRowLimit,
     702483},
    {"ArcsBeyondTheRowLimitStopTheReading",
     kStart + "G2 X0 Y0 I999999999 J0\nG0 X5\n",
     {{"0 0 0 100", 1}},
     {"2: error: reading stopped: this arc would take the program beyond 100000 rows (the row "
      "limit)"},
     std::nullopt,
     100000},
    {"AnArcWithoutCentreOrRadius",
     kStart + "G0 X1\nG2 X3 Y0\n",
     {{"0 0 0 100", 1}, {"1 0 0 100", 2}, {"3 0 0 100", 3}},
     {"3: warning: 1 arc without I, J, K or R drawn as straight moves"}},
    {"AnUnclosedComment",
     kStart + "G0 X2 (unclosed Y5\nM117 Printing (50%\n",
     {{"0 0 0 100", 1}, {"2 0 0 100", 2}},
     {"2: warning: 1 line with a comment that is not closed: what follows its \"(\" is not "
      "read"}},
    {"MovesBeforeEveryAxisIsKnown",
     "G0 Z2\nG91 X1 Y1\nG90 X2 Y2\nG92 X0 Y0 Z0\nG0 Z1\n",
     {{"0 0 2 100", 1}, {"1 1 2 100", 2}, {"2 2 2 100", 3}, {"2 2 3 100", 5}},
     {"1: warning: 2 moves written before X, Y and Z had each been given; the axes not given "
      "yet are counted from 0"}},
    {"G92SaysWhereTheToolIs",
     "G92 X0 Y0 Z0\nG0 Z2\nG92 X10\nG1 X15\n",
     {{"0 0 2 100", 2}, {"5 0 2 100", 4}},
     {}},
    {"BlockDeleteIsReadWithANote",
     kStart + "/G0 X50\n/ G0 Y5\n",
     {{"0 0 0 100", 1}, {"50 0 0 100", 2}, {"50 5 0 100", 3}},
     {"2: note: 2 lines with a block delete \"/\" read, as with the block delete switch off"}},
};

// Registers one test per entry, named Machine/MachineGuards.DoWhatAMachineDoesOrTell/ followed by
// the entry's name.
INSTANTIATE_TEST_SUITE_P(Machine, MachineGuards, ::testing::ValuesIn(kGuards),
                         [](const auto& info) { return std::string(info.param.name); });

// Called without options, TranslateGCode must keep its older way of reading. The numbered line and
// the bare X2 give no row, X3 stays 3 in spite of G20, and F60 is written as it stands. Machine
// reading would give 76.2 and a velocity of 60 * 25.4 / 60 = 25.4 for that last line.
TEST(MachineReading, IsOptInTheDefaultStaysAsItWas) {
    const std::string gcode = "G20\nN1 G1 X1\nX2\nG1 X3 F60\n";
    RowSink sink;
    TranslateGCode(gcode, "100", "40", sink);
    EXPECT_EQ(sink.rows, (std::vector<Row>{{"3 0 0 60", 4}}));
}

// The velocity field's text must be passed through untouched, blanks and decimal comma included,
// until an F word replaces it. The reader may therefore not parse and rewrite it. F60 then gives
// 60 / 60 = 1, while the acceleration has no G-code word that changes it here.
TEST(MachineReading, StartsWithTheVelocityFieldsTextAndTakesTheAccelerationField) {
    MoveTable table;
    TranslateIntoTable("G1 X1\nG1 X2 F60\n", " 1,5 ", "7", table, nullptr, {.machine = true});
    // The cells below are read by row number, so the test ends here if a row is missing.
    ASSERT_EQ(table.Rows(), 2u);
    EXPECT_EQ(table.Cell(0, kVel), " 1,5 ");
    EXPECT_EQ(table.Cell(1, kVel), "1");
    EXPECT_EQ(table.Cell(0, kAcc), "7");
    EXPECT_EQ(table.Cell(1, kAcc), "7");
}

// Checks the rapid flag of each row: set by G0, kept by the line with X alone, cleared by G1 and
// by every chord of the arc, and set again by the other spelling, G00.
TEST(MachineReading, RapidMovesAreToldFromFeedMovesAndStayModal) {
    MoveTable table;
    TranslateIntoTable("G0 X1\nX2\nG1 X3\nG2 X5 R1\nG00 Y1\n", "100", "40", table, nullptr,
                       {.machine = true});
    // Two rapid moves, one feed move, at least one chord and the closing rapid make five rows. How
    // many chords the half circle takes depends on the default tolerance, so the test sets a lower
    // bound. It also keeps the subtraction below from wrapping round on an empty table.
    ASSERT_GT(table.Rows(), 4u);
    const std::size_t last = table.Rows() - 1;
    EXPECT_TRUE(table.Rapid(0));
    EXPECT_TRUE(table.Rapid(1));
    // Everything between the two leading rapids and the last row belongs to the G1 or the G2 line,
    // however many chords there are.
    for (std::size_t row = 2; row < last; ++row) EXPECT_FALSE(table.Rapid(row)) << "row " << row;
    EXPECT_TRUE(table.Rapid(last));
}

// A tool length offset is left out on purpose (the robot's tool frame ends at the tip): a note,
// which --strict does not refuse; the rest of its line is read.
TEST(MachineReading, AToolLengthOffsetIsANoteNotAWarning) {
    // The program puts G20 on the G43 line, so the row's 25.4 proves that the rest of that line
    // took effect. The Z2 on the G43.1 line is an offset and not a move, so Z must still be 0 at
    // the end.
    TranslationNotes notes;
    RowSink sink;
    ReadAsMachine("G0 X0 Y0 Z0\nG43 H1 G20\nG43.1 Z2\nG0 X1\n", "100", "40", {.machine = true},
                  sink, &notes);
    ASSERT_FALSE(sink.rows.empty());
    EXPECT_EQ(sink.rows.back().text, "25.4 0 0 100") << "G20 on the G43 line is read";
    EXPECT_FALSE(HasWarnings(notes));
    const std::vector<NoteLine> lines = DescribeNotes(notes);
    // Looked up by its wording rather than by position, so that the test does not depend on which
    // other notes are told.
    const auto note = std::find_if(lines.begin(), lines.end(), [](const NoteLine& line) {
        return line.text.find("tool length") != std::string::npos;
    });
    // The iterator is dereferenced next, which end() would not allow.
    ASSERT_NE(note, lines.end());
    EXPECT_EQ(note->kind, NoteKind::kNote);
    // Both G43 and G43.1 fall under one note; it carries the first of their lines, 2, and a count
    // of 2.
    EXPECT_EQ(note->line, 2u);
    EXPECT_EQ(note->text,
              "2 lines with a tool length offset (G43, G43.1, G43.2) read without applying it: the "
              "robot's tool frame already ends at the tool's tip");
}

TEST(MachineReading, NotesReadAsTheUserIsTold) {
    TranslationNotes notes;
    RowSink sink;
    ReadAsMachine(
        "G0 X1 Y0 Z0\nG0 X#<unset>\nG28\nG2 X5 R1\nG93\nG1 X7 A1\nG81 X1\nG41 G1 X2\nG29\n", "100",
        "40", {.machine = true}, sink, &notes);
    // In the order of their first lines.
    std::vector<std::string> texts;
    // The severity is left out here, as the guard cases compare it for many of the same kinds.
    for (const NoteLine& note : DescribeNotes(notes))
        texts.push_back(std::to_string(note.line) + ": " + note.text);
    // Compares the list as a whole, so an extra note or a change of order fails as well as a
    // changed word.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "2: 1 line whose parameters or expressions cannot be worked out (a named "
                  "parameter not set, a division by zero, a number out of range, a syntax "
                  "error) skipped",
                  "3: 1 move to a position not known here (G28, G30, G31, G38, G53) skipped; "
                  "later relative moves start from the last known position",
                  "4: 1 arc whose radius does not fit its end points drawn as straight moves",
                  "5: the file switches to inverse-time or per-revolution feed (G93/G95); its F "
                  "words are not converted and the last velocity stays",
                  "6: 1 line moving other axes (A, B, C, U, V, W): only X, Y and Z are written",
                  "7: 1 line of motion that is not followed (canned cycles G73-G89, NURBS G5.2, "
                  "threads G33/G76, arcs with turns P) skipped",
                  "8: 1 line with offsets or compensation that are not applied (cutter "
                  "compensation G41/G42, G10 other than L2 and L20); coordinates are taken as "
                  "written",
                  "9: 1 line with G codes that are not known here (such as G29) skipped",
              }));
}

// FormatMillimetres writes integers directly; it must agree with std::to_chars of the double.
TEST(MachineReading, MillimetresAreWrittenAsToCharsWritesTheirDouble) {
    // A fixed seed makes the engine give the same numbers on every run. The values are taken from
    // it with plain remainders and not with a standard distribution, whose results may differ
    // between libraries.
    std::mt19937_64 random(7);
    // Values in nanometres at the edges: zero, both signs, either side of one millimetre, and 15
    // digits against 16. The last one is far beyond 2^53, where a double no longer holds every
    // integer, so digits taken straight from the integer would differ from those of the double.
    std::vector<std::int64_t> values = {0,
                                        1,
                                        -1,
                                        999'999'999,
                                        1'000'000'000,
                                        -2'500'000'000,
                                        999'999'999'999'999,
                                        -999'999'999'999'999,
                                        1'000'000'000'000'000,
                                        -3'000'000'000'000'000'001};
    for (int i = 0; i < 100000; ++i) {
        // Picks how many digits the value may have, 0 to 18, before the value itself. Drawn
        // directly, nearly all values would have 17 or 18 digits and short ones would hardly be
        // tried.
        const int digits = static_cast<int>(random() % 19);
        std::int64_t value = static_cast<std::int64_t>(random() % 1'000'000'000'000'000'000);
        // Divides 18 - digits times, which leaves at most that many digits: with digits = 3 a
        // value below 10^18 ends up below 1000.
        for (int d = 18; d > digits; --d) value /= 10;
        values.push_back(random() % 2 ? value : -value);
    }
    for (const std::int64_t value : values) {
        char ours[kMillimetreChars];
        char theirs[64];
        // The text is not terminated; the returned length is what says where it ends. The buffer
        // must have kMillimetreChars characters, as the function is given no size to check
        // against.
        const std::size_t length = FormatMillimetres(value, ours);
        const double millimetres = static_cast<double>(value) / 1e9;
        // Fixed format without a precision gives the shortest text that reads back as the same
        // double, with no exponent. That is the rule the integer formatter has to reproduce.
        const auto result =
            std::to_chars(theirs, theirs + sizeof theirs, millimetres, std::chars_format::fixed);
        // ASSERT ends the test at the first wrong value, which spares the output up to 100000
        // similar failures.
        ASSERT_EQ(std::string(ours, length), std::string(theirs, result.ptr)) << value << " nm";
    }
}

// FormatMicrometres, the extruder axis' quicker way, writes what FormatMillimetres writes.
TEST(MachineReading, MicrometresAreWrittenAsMillimetresAre) {
    // Uses FormatMillimetres as the reference, so this test says something only as long as the one
    // above passes.
    std::mt19937_64 random(11);
    // The edges are those of the test above divided by 1000: 999'999'999'999 micrometres are 15
    // digits of nanometres, and the next value up has 16.
    std::vector<std::int64_t> values = {0,
                                        1,
                                        -1,
                                        10,
                                        -500'000,
                                        999'999,
                                        1'000'000,
                                        -1'000'001,
                                        120'000'000,
                                        999'999'999'999,
                                        -999'999'999'999,
                                        1'000'000'000'000,
                                        -2'000'000'000'000'000};
    for (int i = 0; i < 100000; ++i) {
        // At most 15 digits, because the value is multiplied by 1000 for the reference: below
        // 10^18 it still fits in 64 signed bits, whose limit is about 9.2 * 10^18.
        const int digits = static_cast<int>(random() % 16);
        std::int64_t value = static_cast<std::int64_t>(random() % 1'000'000'000'000'000);
        for (int d = 15; d > digits; --d) value /= 10;
        values.push_back(random() % 2 ? value : -value);
    }
    for (const std::int64_t value : values) {
        char quick[kMillimetreChars];
        char whole[kMillimetreChars];
        // Each formatter is called as the length argument of the string's constructor, so its
        // buffer is filled before the constructor copies from it.
        ASSERT_EQ(std::string(quick, FormatMicrometres(value, quick)),
                  std::string(whole, FormatMillimetres(value * 1000, whole)))
            << value << " um";
    }
}

// A coordinate is handed on as written when that is the text FormatMillimetres would give it,
// and formatted otherwise: every way of writing a value must come out as std::to_chars writes
// its double. Values repeat with different writings, as the last text of an axis is kept.
TEST(MachineReading, CoordinatesComeOutAsToCharsHoweverTheyAreWritten) {
    // Builds each coordinate twice from the same digits, as text in one of many spellings and as
    // an integer number of nanometres. The reader gets the text and the expected output comes from
    // the integer, so the check does not rest on the code under test.
    std::mt19937_64 random(11);
    std::vector<std::pair<std::int64_t, std::string>> words;  // nanometres, as written
    for (int i = 0; i < 20000; ++i) {
        const int decimals = static_cast<int>(random() % 11);    // 10: beyond a nanometre
        const int wholeDigits = static_cast<int>(random() % 7);  // with 10 decimals: 16 digits
        // Cut down to at most wholeDigits digits, six at the most, and to 0 when wholeDigits is 0,
        // which is what makes words like ".5" possible below.
        std::uint64_t whole = random() % 10'000'000;
        for (int d = 7; d > wholeDigits; --d) whole /= 10;
        // At most as many digits as there are decimals; with no decimals ten divisions leave 0.
        std::uint64_t fraction = random() % 10'000'000'000;
        for (int d = 10; d > decimals; --d) fraction /= 10;
        // A text such as "1.50" must not be handed on as written, because the double's text is
        // "1.5".
        if (random() % 4 == 0) fraction -= fraction % 10;  // a trailing zero
        // The sign is drawn without regard to the value, so "-0" and "-0.00" occur; they must come
        // out as "0".
        const bool negative = random() % 3 == 0;
        // Leading zeros of the fraction are lost in the number and put back here: 7 with three
        // decimals has to become "007" to mean .007.
        std::string digits = std::to_string(fraction);
        if (digits.size() < static_cast<std::size_t>(decimals))
            digits = std::string(static_cast<std::size_t>(decimals) - digits.size(), '0') + digits;
        const std::string wholeText = std::to_string(whole);
        std::string text;
        if (negative)
            text.push_back('-');
        else if (random() % 8 == 0)
            text.push_back('+');
        // Half of the draws fall to the default and write the whole part plainly; the others try
        // one odd spelling each.
        switch (random() % 8) {
            case 0: text += "0" + wholeText; break;  // a leading zero
            case 1:
                // A zero before the point may be dropped, but with no decimals it has to stay, or
                // the word would have no digits at all.
                if (whole != 0 || decimals == 0) text += wholeText;  // else ".5"
                break;
            case 2:  // a blank inside
                // Splits after the first digit, so 125 becomes "1 25". With a single digit the
                // blank falls before the point or at the end of the word, and the number must
                // still be read whole.
                text += wholeText.substr(0, 1);
                text += ' ';
                text += wholeText.substr(1);
                break;
            default: text += wholeText; break;
        }
        if (decimals > 0) {
            text += '.';
            text += digits;
        } else if (random() % 4 == 0) {
            // A point with nothing after it is valid and must vanish from the output: "5." gives
            // "5".
            text += '.';  // "5."
        }
        // Worked out in integers, so that the expected value has no rounding of its own before the
        // final division.
        std::int64_t nanometres = static_cast<std::int64_t>(whole) * 1'000'000'000;
        if (decimals > 0) {
            std::int64_t scaled = static_cast<std::int64_t>(fraction);
            // Brings the fraction to nine decimals, a nanometre being 10^-9 of a metre's
            // thousandfold-smaller millimetre unit here: 7 with three decimals is scaled by 10^6
            // to 7'000'000.
            for (int d = decimals; d < 9; ++d) scaled *= 10;
            // The tenth decimal is rounded, a half going up: 15 becomes (15 + 5) / 10 = 2. The
            // sign is applied afterwards, so a negative half is rounded away from zero too.
            if (decimals == 10) scaled = (scaled + 5) / 10;  // to the nearest nanometre
            nanometres += scaled;
        }
        words.emplace_back(negative ? -nanometres : nanometres, text);
        // Repeats about a quarter of the words unchanged right after themselves, which is when
        // text kept from the move before could be used again.
        if (random() % 4 == 0) words.push_back(words.back());
    }
    // Keeps the X text alone; the other axes never get a word in this program.
    struct XSink final : MoveSink {
        std::vector<std::string> xs;
        void AddMove(const Move& move, std::size_t) override { xs.emplace_back(move.x); }
    } sink;
    // One G1 stands at the start and every later line is a bare X word, so the test leans on the
    // motion mode staying in force.
    std::string gcode = "G1";
    for (const auto& word : words) gcode += " X" + word.second + "\n";
    // ReadAsMachine is called directly here, so the default options are enough and no machine flag
    // is set.
    ReadAsMachine(gcode, "100", "40", {}, sink);
    // Moves to where the tool already stands are handed on too.
    ASSERT_EQ(sink.xs.size(), words.size());
    // Rows and words can be paired by index because the sizes were found equal: one word is one
    // line and one row.
    for (std::size_t i = 0; i < words.size(); ++i) {
        char expected[64];
        const double millimetres = static_cast<double>(words[i].first) / 1e9 + 0.0;
        const auto end = std::to_chars(expected, expected + sizeof expected, millimetres,
                                       std::chars_format::fixed)
                             .ptr;
        // The failure message shows the word as it was written, which is what tells the spellings
        // apart.
        ASSERT_EQ(sink.xs[i], std::string(expected, end)) << "X" << words[i].second;
    }
}

// Random arcs in every plane and direction: every row lies on the arc, no chord leaves it by
// more than the tolerance or is longer than the tolerance allows, no more rows than needed,
// and the last row is the end point as written.
TEST(MachineReadingProperty, ArcRowsStayWithinTheTolerance) {
    // Each trial draws an arc, writes it as G-code with four decimals, and checks the rows against
    // the geometry of the words as written. The ideal values serve just to make the words, since
    // rounding moves the points by far more than the checks allow.
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto text = [](double value) {
        char buffer[64];
        const int n = std::snprintf(buffer, sizeof buffer, "%.4f", value);
        return std::string(buffer, static_cast<std::size_t>(n));
    };
    // Reads a word back, so that the checks work with the same numbers the reader is given.
    const auto read = [](const std::string& word) {
        double value = 0;
        std::from_chars(word.data(), word.data() + word.size(), value);
        return value;
    };
    // For each plane the two axes it spans and then the axis across it: G17 has X Y and Z, G18 has
    // Z X and Y, G19 has Y Z and X. The cyclic order makes an angle from the first axis towards
    // the second grow counter-clockwise in all three; X before Z in the second entry would swap G2
    // and G3.
    static constexpr int kAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    static constexpr char kLetters[] = "XYZ";
    static constexpr char kCentreLetters[] = "IJK";
    for (int trial = 0; trial < 3000; ++trial) {
        // The remainders by 3 and by 2 run through all six pairs of plane and direction, 500
        // trials each.
        const int plane = trial % 3;
        const bool clockwise = trial % 2 == 0;
        // The exponent is drawn evenly, so fine tolerances are tried as often as coarse ones; the
        // radius below is drawn the same way.
        const double tolerance = std::pow(10.0, -3 + 3 * unit(random));  // 0.001 to 1 mm
        // 0.1 to 1000 mm, and at least 4 tolerances, so that a chord spans less than half a turn
        // and the turning can be followed from row to row.
        const double radius = std::max(std::pow(10.0, -1 + 4 * unit(random)), 4 * tolerance);
        const double startAngle = 2 * std::numbers::pi * unit(random);
        const double sweep = 2 * std::numbers::pi * unit(random);
        std::array<std::string, 3> start, end, centreOffset;
        const int a = kAxes[plane][0], b = kAxes[plane][1], c = kAxes[plane][2];
        const double centreA = 200 * unit(random) - 100, centreB = 200 * unit(random) - 100;
        const double endAngle = startAngle + (clockwise ? -sweep : sweep);
        start[a] = text(centreA + radius * std::cos(startAngle));
        start[b] = text(centreB + radius * std::sin(startAngle));
        // Start and end across the plane are drawn independently, so the arcs are helices,
        // climbing or descending.
        start[c] = text(50 * unit(random) - 25);
        end[a] = text(centreA + radius * std::cos(endAngle));
        end[b] = text(centreB + radius * std::sin(endAngle));
        end[c] = text(50 * unit(random) - 25);
        // Measured from the start as written rather than from the ideal start, so the rounding of
        // the start word does not shift the centre as well.
        centreOffset[a] = text(centreA - read(start[a]));
        centreOffset[b] = text(centreB - read(start[b]));
        // The letter across the plane is written too, with 0, so every arc line carries I, J and K
        // whatever its plane.
        centreOffset[c] = "0";
        std::string gcode = std::string("G") +
                            (plane == 0   ? "17"
                             : plane == 1 ? "18"
                                          : "19") +
                            " G0 X" + start[0] + " Y" + start[1] + " Z" + start[2] + "\n" +
                            (clockwise ? "G2" : "G3");
        for (int axis = 0; axis < 3; ++axis)
            gcode += std::string(" ") + kLetters[axis] + end[axis] + " " + kCentreLetters[axis] +
                     centreOffset[axis];
        gcode += "\n";
        // Adds the program and the tolerance to any failure message in this trial; the random
        // numbers alone would not show which arc failed.
        SCOPED_TRACE(gcode + "tolerance " + std::to_string(tolerance));

        // Keeps each row both as numbers, for the geometry, and as text, for the exact comparison
        // of the end point.
        struct PointSink final : MoveSink {
            std::vector<std::array<double, 3>> points;
            std::vector<std::string> texts;
            void AddMove(const Move& move, std::size_t) override {
                std::array<double, 3> point{};
                const std::string_view values[3] = {move.x, move.y, move.z};
                for (int axis = 0; axis < 3; ++axis) {
                    std::from_chars(values[axis].data(), values[axis].data() + values[axis].size(),
                                    point[axis]);
                }
                points.push_back(point);
                texts.push_back(std::string(move.x) + " " + std::string(move.y) + " " +
                                std::string(move.z));
            }
        } sink;
        TranslationNotes notes;
        ReadAsMachine(gcode, "100", "40", {.machine = true, .arcTolerance = tolerance}, sink,
                      &notes);
        // The radii at start and end differ by the rounding of the words, and that must not make
        // the reader take the arc for a bad one.
        ASSERT_FALSE(notes.badArcs);
        // The start row of the G0 and at least one row of the arc; the code below uses the first
        // as the beginning of the first chord.
        ASSERT_GE(sink.points.size(), 2u);

        // The exact end: the words' own values, to the nanometre.
        std::string expectedEnd;
        for (int axis = 0; axis < 3; ++axis) {
            char buffer[64];
            // Adding 0.0 turns a negative zero into a plain one: the word "-0.0000" reads back as
            // -0.0, which would be written "-0".
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, read(end[axis]) + 0.0,
                                         std::chars_format::fixed);
            expectedEnd += (axis ? " " : "") + std::string(buffer, r.ptr);
        }
        // Compared as text, so the last row must be the programmed end itself and not a point
        // computed from an angle.
        EXPECT_EQ(sink.texts.back(), expectedEnd);

        // The arc as written: about its centre, from the start's radius to the end's (they
        // differ by the words' rounding, under 0.0001 mm), turning by its sweep.
        const double cA = read(start[a]) + read(centreOffset[a]);
        const double cB = read(start[b]) + read(centreOffset[b]);
        const double r0 = std::hypot(read(start[a]) - cA, read(start[b]) - cB);
        const double r1 = std::hypot(read(end[a]) - cA, read(end[b]) - cB);
        const double rMax = std::max(r0, r1), rMin = std::min(r0, r1);
        const double slack = 1e-6;  // rounding to the nanometre, and the doubles
        // The longest chord whose middle stays within the tolerance of a circle of radius r is 2
        // sqrt(t (2r - t)): for r = 10 and t = 1 that is 2 sqrt(19) = 8.72. The larger radius is
        // used because it allows the longer chord.
        const double maxChord = 2 * std::sqrt(tolerance * (2 * rMax - tolerance));
        double turned = 0;
        // Taken from the start as written. The loop begins at row 1, since row 0 is the G0 to that
        // start.
        double previousAngle = std::atan2(read(start[b]) - cB, read(start[a]) - cA);
        std::array<double, 3> previous = sink.points.front();
        for (std::size_t i = 1; i < sink.points.size(); ++i) {
            const auto& p = sink.points[i];
            const double pa = p[a] - cA, pb = p[b] - cB;
            const double distance = std::hypot(pa, pb);
            // The radius may run from r0 to r1 along the arc, so each row has to lie between the
            // two and not at one exact distance.
            ASSERT_GE(distance, rMin - slack) << "row " << i;
            ASSERT_LE(distance, rMax + slack) << "row " << i;
            // The chord's middle is where it is farthest from the arc.
            const double middle =
                std::hypot((p[a] + previous[a]) / 2 - cA, (p[b] + previous[b]) / 2 - cB);
            // A chord lies inside the circle, so its middle falls short of the radius; by how much
            // is the error the tolerance limits.
            ASSERT_GE(middle, rMin - tolerance - slack) << "chord to row " << i;
            ASSERT_LE(std::hypot(p[a] - previous[a], p[b] - previous[b]), maxChord + slack)
                << "chord to row " << i;
            // The angle from atan2 jumps by a whole turn at half a turn, and the two loops below
            // bring the difference back within half a turn either way. That is unambiguous because
            // a radius of at least 4 tolerances limits a chord to about 2 acos(0.75) = 82.8
            // degrees.
            double step = std::atan2(pb, pa) - previousAngle;
            while (step > std::numbers::pi) step -= 2 * std::numbers::pi;
            while (step < -std::numbers::pi) step += 2 * std::numbers::pi;
            // No step may go against the programmed direction; the small allowance is for steps of
            // almost nothing, where rounding decides the sign.
            ASSERT_TRUE(clockwise ? step <= 1e-9 : step >= -1e-9) << "turns back at row " << i;
            turned += step;
            previousAngle = std::atan2(pb, pa);
            previous = p;
        }
        // The third axis moves evenly with the angle: a helix.
        const double expectedSweep = ArcSweep({.startA = read(start[a]),
                                               .startB = read(start[b]),
                                               .endA = read(end[a]),
                                               .endB = read(end[b]),
                                               .centreA = cA,
                                               .centreB = cB,
                                               .clockwise = clockwise});
        // The sum of the steps is signed, negative for clockwise, and so is the sweep it is
        // compared with. The sweep comes from the words and not from the angle drawn above, as
        // rounding the words changes it slightly. Taking the short way where the long one was
        // programmed fails here, even if every row lies on the circle.
        EXPECT_NEAR(turned, expectedSweep, 1e-6);
        for (std::size_t i = 1; i < sink.points.size(); ++i) {
            // The chords span equal angles, so the row's index gives its share of the turn and
            // with it the height the third axis must have reached.
            const double t = static_cast<double>(i) / static_cast<double>(sink.points.size() - 1);
            EXPECT_NEAR(sink.points[i][c], read(start[c]) + (read(end[c]) - read(start[c])) * t,
                        slack);
        }
        // No more rows than the tolerance needs at the larger radius.
        const double needed = std::ceil(std::fabs(expectedSweep) / MaxChordAngle(rMax, tolerance));
        // The arc's rows are all but the first. A quarter turn at radius 10 and tolerance 1 needs
        // 90 / 51.7 = 1.74, so 2; even a sweep of almost nothing takes one row to reach its end.
        EXPECT_LE(static_cast<double>(sink.points.size() - 1), std::max(needed, 1.0));
    }
}

// A machine takes a line's words in any order: random programs read the same, rows and notes,
// with the words of every line shuffled. Codes of one group, repeated letters and the program's
// end come up often, so that the checks for them are shuffled too.
TEST(MachineReadingProperty, WordOrderOnALineChangesNothing) {
    // Each program is written twice from the same words, the second time with every line shuffled,
    // and both are read with the same options. Most lines make little sense as G-code, which is
    // intended: skipping a line, and the reason told for it, must not depend on word order either.
    std::mt19937_64 random(21);
    // Codes listed twice are drawn twice as often. Several share a modal group, so conflicts
    // occur, and M30 makes the lines after it count as text after the end.
    const std::vector<std::string> codes = {
        "G0",  "G1",  "G1",  "G2",    "G3",    "G17", "G18", "G19", "G20", "G21", "G90",
        "G91", "G92", "G80", "G90.1", "G91.1", "G53", "G4",  "M3",  "M5",  "M8",  "M30"};
    const std::vector<std::string> numbers = {"0", "1", "-2.5", "10", "3.25", ".5", "-7", "4,5"};
    // X, Y and Z are repeated to make moves, and words given twice, frequent. F, N, E and P bring
    // in words that are not coordinates.
    const std::string letters = "XXXYYYZZIJKRFNEP";
    const auto pick = [&](const auto& from) { return from[random() % from.size()]; };
    for (int program = 0; program < 400; ++program) {
        std::string inOrder, shuffled;
        for (int line = 0; line < 25; ++line) {
            std::vector<std::string> words;
            // No code to two codes and no word to four words per line, so empty lines and lines
            // that rely on the mode in force are drawn too.
            for (auto count = random() % 3; count > 0; --count) words.push_back(pick(codes));
            for (auto count = random() % 5; count > 0; --count) {
                std::string word(1, pick(letters));
                word.append(pick(numbers));
                words.push_back(word);
            }
            // Captures the words by reference, so the same call writes whatever order they are in
            // at that moment.
            const auto join = [&](std::string& text) {
                for (const std::string& word : words) text.append(word).push_back(' ');
                text.push_back('\n');
            };
            // Has to run before the shuffle, which reorders the words in place.
            join(inOrder);
            std::shuffle(words.begin(), words.end(), random);
            join(shuffled);
        }
        RowSink inOrderRows, shuffledRows;
        TranslationNotes inOrderNotes, shuffledNotes;
        // Coarser than the 0.01 of the cases above, which gives fewer chords per arc over the 400
        // programs. Both readings must share it, or their rows would differ for that reason alone.
        const ReadingOptions options{.machine = true, .arcTolerance = 0.1};
        ReadAsMachine(inOrder, "100", "40", options, inOrderRows, &inOrderNotes);
        ReadAsMachine(shuffled, "100", "40", options, shuffledRows, &shuffledNotes);
        ASSERT_EQ(shuffledRows.rows, inOrderRows.rows) << inOrder << "shuffled:\n" << shuffled;
        // Tallies hold counts and first lines, so a line skipped in both orders but for different
        // reasons is caught here though the rows agree.
        ASSERT_EQ(Tallies(shuffledNotes), Tallies(inOrderNotes)) << inOrder << "shuffled:\n"
                                                                 << shuffled;
    }
}

// The corpus beside the repository, read as a machine.
std::vector<std::string> CorpusFiles() {
    // Called while GoogleTest registers its tests, before one of them runs, so it cannot skip or
    // fail by itself. It returns a placeholder name instead when there is nothing to read.
    std::vector<std::string> names;
    if (fs::exists(GCODE2XML_CORPUS))
        for (const auto& entry : fs::directory_iterator(GCODE2XML_CORPUS)) {
            const std::string name = entry.path().filename().string();
            // Files ending in .tsv or .XML, in exactly that case, are not taken as G-code; every
            // other entry becomes a test of its own.
            if (!name.ends_with(".tsv") && !name.ends_with(".XML")) names.push_back(name);
        }
    // A directory is listed in no particular order; sorting gives the tests the same order on
    // every machine.
    std::sort(names.begin(), names.end());
    // An empty list would leave no test to run. This entry gives one that reports itself as
    // skipped, with the path it looked at.
    if (names.empty()) names.push_back("(none)");
    return names;
}

// Whether a line holds an X, Y or Z word outside comments, as a machine would take a move:
// not on a line that sets offsets or stores positions (G10, G92, G28.1, G30.1), nor on a
// printer's M line, whose axis letters are settings.
bool HasCoordinates(std::string line) {
    // The cast matters: std::toupper is undefined for negative values, which bytes above 127 have
    // where char is signed.
    for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The line without comments and blanks, so that "G 28.1" and "X 1" are found as "G28.1" and
    // "X1".
    std::string code;
    bool inComment = false;
    for (const char ch : line) {
        // Checked before the semicolon, so a ";" inside parentheses does not end the line. A
        // comment that is not closed swallows the rest, as it does in the reader.
        if (inComment) {
            inComment = ch != ')';
            continue;
        }
        if (ch == ';') break;
        if (ch == '(') {
            inComment = true;
            continue;
        }
        if (ch != ' ' && ch != '\t') code += ch;
    }
    for (const char* setting : {"G10", "G92", "G28.1", "G30.1"})
        if (code.find(setting) != std::string::npos) return false;
    // A line with both an M and a G code can still be a move, so it is left to the check below.
    if (code.find('M') != std::string::npos && code.find('G') == std::string::npos) return false;
    // A letter counts when a number starts right after it. A parameter or an expression, as in X#1
    // or X[1+2], is not counted. The bound is written as i + 1 < size so that an empty line does
    // not wrap round.
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        const char next = code[i + 1];
        if ((code[i] == 'X' || code[i] == 'Y' || code[i] == 'Z') &&
            (std::isdigit(static_cast<unsigned char>(next)) || next == '-' || next == '+' ||
             next == '.'))
            return true;
    }
    return false;
}

// Final positions worked out by hand from the files' last moves, in mm.
const std::map<std::string, std::string> kFinalPositions = {
    // "n3460 g1 x+3.625", "n3480 g1 y+4.0 z+1.37", "n3490 g0 z+3.0", in inches (G20).
    {"LinuxCNC__linuxcnc__cds.ngc", "92.075 101.6 76.2"},
    // G20 G91: Z-0.6533, then X and Y of eleven moves and ten arcs of Z0.0179 add up to
    // X0.0244 Y0.0974 Z-0.4743 (inches).
    {"cncjs__cncjs__helical-thread-milling.gcode", "0.61976 2.47396 -12.04722"},
    // G20; "N8 G1 X3.0 Y3.0*30" after the checksummed lines; F3000 in/min is 1270 mm/s.
    {"cncjs__gcode-parser__special-fields.gcode", "76.2 76.2 0 1270"},
    // "G0 Z0.2500", "G0 X0 Y0 (home)" in inches.
    {"winder__Universal-G-Code-Sender__arc_rword_test.gcode", "0 0 6.35"},
};

// One test per file of the corpus, the parameter being the bare file name.
class MachineCorpus : public ::testing::TestWithParam<std::string> {};

// Reads a real file and holds it against a much simpler scan of the same lines: a line that seems
// to move but gave no row must be accounted for by one of the tallies for skipped lines. For a few
// files the final position is also known and compared.
TEST_P(MachineCorpus, LeavesOutOnlyWhatItTells) {
    if (GetParam() == "(none)")
        GTEST_SKIP() << "no corpus beside the repository at " << GCODE2XML_CORPUS;
    const ReadResult file = ReadGCodeFile((fs::path(GCODE2XML_CORPUS) / GetParam()).string());
    ASSERT_FALSE(file.error) << *file.error;
    RowSink sink;
    TranslationNotes notes;
    ReadAsMachine(file.bytes, "100", "40", {.machine = true}, sink, &notes);

    // A set, because an arc gives many rows for one line and the question is just whether a line
    // gave any.
    std::set<std::size_t> rowLines;
    for (const Row& row : sink.rows) {
        rowLines.insert(row.line);
        // A negative zero in X, Y or Z would show as "-0 ", since each of them is followed by a
        // blank; "-10 " and "-0.5 " do not match.
        ASSERT_EQ(row.text.find("-0 "), std::string::npos) << row;
        // Numbers must be written out in full, with no exponent.
        ASSERT_EQ(row.text.find_first_of("eE"), std::string::npos) << row;
    }
    std::size_t missing = 0, firstMissing = 0, lineNumber = 0;
    ForEachLine(file.bytes, [&](std::string_view line) {
        ++lineNumber;
        // Counts the lines without a row and remembers the first of them, so that the message
        // below gives a place to start looking.
        if (HasCoordinates(std::string(line)) && !rowLines.contains(lineNumber))
            if (missing++ == 0) firstMissing = lineNumber;
    });
    // Just the tallies that stand for lines giving no move. Arcs drawn straight, for instance,
    // still give rows and would loosen the check if they were added.
    const std::size_t skipped = notes.expressionsSkipped.count + notes.unreadableSkipped.count +
                                notes.unknownPositionSkipped.count + notes.motionNotFollowed.count +
                                notes.noMotionMode.count + notes.unknownCodes.count +
                                notes.subroutinesSkipped.count + notes.afterEndSkipped.count +
                                notes.modalConflicts.count + notes.repeatedWords.count;
    // Reading that stopped at the limit would leave every later line without a row.
    EXPECT_FALSE(notes.rowLimitReached);
    // Totals are compared, not single lines, and the skipped side may be larger: a G29 without
    // coordinates is tallied but is not a line the scan expects a move from.
    EXPECT_LE(missing, skipped) << "first line without its move: " << firstMissing;

    // Files without an entry in kFinalPositions end their test here.
    if (const auto expected = kFinalPositions.find(GetParam()); expected != kFinalPositions.end()) {
        ASSERT_FALSE(sink.rows.empty());
        const std::string& last = sink.rows.back().text;
        // Three blanks mean four fields, the last being the velocity, as in "76.2 76.2 0 1270".
        // With two blanks the entry gives the position alone.
        const bool withVelocity =
            std::count(expected->second.begin(), expected->second.end(), ' ') == 3;
        // Cuts the row at its last blank, which takes off the velocity, when the entry does not
        // state one.
        EXPECT_EQ(withVelocity ? last : last.substr(0, last.rfind(' ')), expected->second);
    }
}

// The list of files is made when the tests are registered, so a file added to the corpus becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(Files, MachineCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) {
                             // A copy, as the parameter itself must keep the real file name for
                             // opening the file.
                             std::string name = info.param;
                             // GoogleTest accepts letters, digits and underscores in a name, so
                             // the rest becomes "_" and "(none)" turns into "_none_". Two files
                             // whose names differ just in such characters would get the same test
                             // name, which GoogleTest rejects.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace gcode2xml
