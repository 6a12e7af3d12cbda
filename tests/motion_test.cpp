// Motion a robot runs well: the extruder axis as the machine reading follows E.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/files/byte_output.h"
#include "core/gcode/translator.h"
#include "core/program/move_table.h"
#include "core/program/program_parts.h"
#include "core/program/time_estimate.h"
#include "core/program/xml_writer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace gcode2xml {
namespace {

// Each row as "x y z extrusion", and whether it extrudes ("+") or travels ("t").
std::vector<std::string> Rows(const std::string& gcode, const RobotSetup& setup,
                              TranslationNotes* notes = nullptr) {
    ConversionSettings settings{.reading = {.machine = true, .arcTolerance = 1}, .setup = setup};
    MoveTable table;
    const auto error = Translate(gcode, settings, table, notes);
    EXPECT_FALSE(error) << error->text;
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const Move move = table.MoveAt(row);
        rows.push_back(std::string(move.x) + " " + std::string(move.y) + " " + std::string(move.z) +
                       (move.extrusion.empty() ? "" : " ") + std::string(move.extrusion) +
                       (move.extrudes ? " +" : "") + (move.travel ? " t" : ""));
    }
    return rows;
}

const RobotSetup kExtruder{.extruderAxis = ExtruderAxis::kE1};

struct ExtrusionCase {
    std::string name;
    std::string gcode;
    RobotSetup setup;
    std::vector<std::string> rows;
};

class Extrusion : public ::testing::TestWithParam<ExtrusionCase> {};

TEST_P(Extrusion, FollowsTheMachinesE) {
    EXPECT_EQ(Rows(GetParam().gcode, GetParam().setup), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Extrusion,
    ::testing::Values(
        // Absolute E (M82, the default): a retraction of E alone is a row at the same point;
        // G92 E0 does not jump back; a move that feeds nothing after one that fed is a travel.
        ExtrusionCase{"AbsoluteRetractionAndReset",
                      "G1 X0 Y0 Z0\nG1 X10 E1.5\nG1 E0.7\nG1 X20\nG1 E1.5\nG92 E0\nG1 X30 E0.25\n",
                      kExtruder,
                      {"0 0 0 0", "10 0 0 1.5 +", "10 0 0 0.7", "20 0 0 0.7 t", "20 0 0 1.5",
                       "30 0 0 1.75 +"}},
        ExtrusionCase{"RelativeScaledOnE3",
                      "M83\nG1 X0 Y0 Z0\nG1 X10 E1\nG1 E-0.8\nM82\nG92 E5\nG1 X0 E5.1\n",
                      {.extruderAxis = ExtruderAxis::kE3, .extruderScale = 0.5},
                      {"0 0 0 0", "10 0 0 0.5 +", "10 0 0 0.1", "0 0 0 0.15 +"}},
        // Inches: E0.1 in is 2.54 mm.
        ExtrusionCase{"Inches",
                      "G20\nG1 X0 Y0 Z0\nG1 X1 E0.1\nG1 E0.05\nG21\nG1 X0 E1.27\n",
                      kExtruder,
                      {"0 0 0 0", "25.4 0 0 2.54 +", "25.4 0 0 1.27", "0 0 0 1.27 t"}},
        // Rounded to 0.000001, never "-0".
        ExtrusionCase{"RoundedNeverNegativeZero",
                      "M83\nG1 X0 Y0 Z0\nG1 E-0.0000004\nG1 E0.0000011\n",
                      kExtruder,
                      {"0 0 0 0", "0 0 0 0", "0 0 0 0.000001"}},
        // The arc's E shared among its chords by their lengths: a half circle of 4 equal
        // chords at a coarse tolerance gets a quarter at each.
        ExtrusionCase{"ArcSharesEByLength",
                      "G1 X0 Y0 Z0\nG2 X20 Y0 I10 J0 E4\n",
                      kExtruder,
                      {"0 0 0 0", "2.928932188 7.071067812 0 1 +", "10 10 0 2 +",
                       "17.071067812 7.071067812 0 3 +", "20 0 0 4 +"}},
        // Without [extruder]: no axis text, no row for E alone, but travels told apart.
        ExtrusionCase{"WithoutExtruderOnlyTravels",
                      "G1 X0 Y0 Z0\nG1 X10 E1\nG1 E0.2\nG1 X20\nG0 X0\n",
                      {.smooth = 0},
                      {"0 0 0", "10 0 0 +", "20 0 0 t", "0 0 0"}}),
    [](const auto& info) { return info.param.name; });

TEST(Extrusion, TheDefaultReadingRefusesAnExtruder) {
    const ConversionSettings settings{.setup = kExtruder};
    const std::string message =
        "the robot setup's [extruder] needs the machine reading (--machine, \"Read as a "
        "machine\"): the default reading does not read E";
    EXPECT_EQ(SettingsError(settings), message);
    MoveTable table;
    const std::optional<MoveError> error = Translate("G1 X1 E1\n", settings, table);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, message);
    EXPECT_EQ(table.Rows(), 0u);
    EXPECT_EQ(RefusalOf(error, {})->Line("part.gcode"),
              "part.gcode: error: " + message + "; no XML file written");
}

// Where nothing asks whether moves extrude (no parts, no thinning, no extruder), E's numbers go
// unread: the moves and the notes are the same as when they are read, a G92 E beyond reading
// skipped and warned all the same.
TEST(Extrusion, ENotFollowedGivesTheSameMovesAndNotes) {
    class Points final : public MoveSink {
    public:
        void AddMove(const Move& move, std::size_t line) override {
            rows.push_back(std::to_string(line) + ": " + std::string(move.x) + " " +
                           std::string(move.y) + " " + std::string(move.z));
        }
        std::vector<std::string> rows;
    };
    const std::string gcode =
        "M83\nG1 X0 Y0 Z0 F600\nG1 X10 E1.5\nG1 E-0.8\nG92 E12345678901234.5\nG1 X20 "
        "E99999999999999999\nG2 X30 Y0 I5 J0 E2\n#1 = 3\nG1 X[#1] E[#1]\nG92 E0 X5\nG1 X6 "
        "E,5\n";
    std::vector<std::vector<std::string>> told;
    std::vector<std::vector<std::string>> rows;
    for (const bool travels : {false, true}) {
        Points sink;
        TranslationNotes notes;
        TranslateGCode(gcode, "100", "40", sink, &notes, {.machine = true, .travels = travels});
        rows.push_back(sink.rows);
        told.emplace_back();
        for (const NoteLine& note : DescribeNotes(notes))
            told.back().push_back(std::to_string(note.line) + ": " + note.text);
    }
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(told[0], told[1]);
    ASSERT_FALSE(told[0].empty());
    EXPECT_EQ(told[0][0],
              "5: 1 line that cannot be read as G-code (or with a number beyond 1000 km) skipped");
}

TEST(Extrusion, FirmwareRetractionsAreCountedInANote) {
    TranslationNotes notes;
    Rows("G1 X0 Y0 Z0\nG10\nG11\n", kExtruder, &notes);
    ASSERT_EQ(notes.firmwareRetractions.count, 2u);
    EXPECT_EQ(notes.firmwareRetractions.firstLine, 2u);
    EXPECT_FALSE(HasWarnings(notes));
}

}  // namespace
}  // namespace gcode2xml

namespace gcode2xml {
namespace {

TEST(Extrusion, TheWriterPutsItOnTheSetupsAxis) {
    StringOutput out;
    const ProgramStyle style =
        StyleOf({.extruderAxis = ExtruderAxis::kE2, .describe = Describe::kLine});
    XmlProgramWriter writer(out, style);
    writer.AddMove(
        {.x = "1", .y = "2", .z = "3", .velocity = "10", .acceleration = "40", .extrusion = "0.25"},
        7);
    writer.AddMove({.x = "1", .y = "2", .z = "3", .velocity = "10", .acceleration = "40"}, 8);
    ASSERT_TRUE(writer.Finish());
    const std::string text = out.text;
    EXPECT_NE(
        text.find("a=\"0\" b=\"0\" c=\"0\" e1=\"0\" e2=\"0.25\" e3=\"0\" Descr=\"line 7\" />"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("e1=\"0\" e2=\"0\" e3=\"0\" Descr=\"line 8\" />"), std::string::npos)
        << text;
}

// A slicer's file without G0 (as OrcaSlicer, Bambu Studio and Creality Print write them): it
// travels with G1 moves that do not extrude. Rows (from 0): 0 the first point, 1-3 extruding,
// 4 a travel, 5-12 extruding.
constexpr std::string_view kTravelsWithG1 =
    "G1 X0 Y0 Z0 F600\nG1 X1 E1\nG1 X2 E2\nG1 X3 E3\nG1 X4 Y1\nG1 X5 E4\nG1 X6 E5\n"
    "G1 X7 E6\nG1 X8 E7\nG1 X9 E8\nG1 X10 E9\nG1 X11 E10\nG1 X12 E11\n";

class TravelSplit : public ::testing::TestWithParam<bool> {};

// Parts of 5, the last row of each looked at: the first part ends before the travel (row 4);
// the second finds none and is cut at 5 moves, in the middle of a path, which is told.
TEST_P(TravelSplit, PartsEndAtTravelsAndAForcedCutIsTold) {
    const RobotSetup setup{.maxMoves = 5};
    testing::TempDir dir;
    TranslationNotes notes;
    const std::string path = dir.path() + "/p.XML";
    const PartsResult result =
        Convert(kTravelsWithG1, {.reading = {.machine = true}, .setup = setup}, {.path = path},
                notes, GetParam());
    if (GetParam()) {
        // --strict writes nothing with the warning.
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.cutMidPath.count, 1u);
        EXPECT_EQ(result.cutMidPath.firstPart, PartPath(path, 2));
        EXPECT_EQ(result.cutMidPath.firstLine, 9u);
        return;
    }
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.parts.size(), 3u);
    EXPECT_EQ(result.parts[0].count, 4u);
    EXPECT_EQ(result.parts[1].count, 5u);
    EXPECT_EQ(result.parts[2].count, 4u);
    EXPECT_NE(testing::ReadFile(result.parts[1].path)
                  .find("Nr=\"1\" Source=\"Numerical\" vel=\"10\""
                        " acc=\"40\" smooth=\"0\" x=\"4\" y=\"1\""),
              std::string::npos);
    EXPECT_EQ(result.cutMidPath.count, 1u);
    EXPECT_EQ(result.cutMidPath.firstLine, 9u);
    EXPECT_EQ(MidPathWarning(result.cutMidPath, 5),
              "1 part cut in the middle of a path at max_moves: no travel (a G0 move, or a move "
              "that does not extrude) in its last 1 move; the first is " +
                  PartPath(path, 2) + ", ending at this line");
    // What a strict conversion counts before it writes anything agrees.
    MoveTable table;
    Translate(kTravelsWithG1, {.reading = {.machine = true}, .setup = setup}, table);
    MidPathCuts cuts;
    EXPECT_EQ(PartCount(table, setup, &cuts, path), 3u);
    EXPECT_EQ(cuts.count, 1u);
    EXPECT_EQ(cuts.firstPart, PartPath(path, 2));
    EXPECT_EQ(cuts.firstLine, 9u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TravelSplit, ::testing::Bool());

// Without E words the same moves split at max_moves as they always did, without a word.
TEST(TravelSplit, AFileWithoutEWordsSplitsAsBefore) {
    std::string gcode(kTravelsWithG1);
    for (std::size_t at; (at = gcode.find(" E")) != std::string::npos;)
        gcode.erase(at, gcode.find('\n', at) - at);
    testing::TempDir dir;
    TranslationNotes notes;
    const PartsResult result =
        Convert(gcode, {.reading = {.machine = true}, .setup = {.maxMoves = 5}},
                {.path = dir.path() + "/p.XML"}, notes);
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.parts.size(), 3u);
    EXPECT_EQ(result.parts[0].count, 5u);
    EXPECT_EQ(result.parts[1].count, 5u);
    EXPECT_EQ(result.cutMidPath.count, 0u);
}

// By hand, acc 40 % of 1000 mm/s² = 400 mm/s², F600 = 10 mm/s, so reaching vel takes 0.025 s
// over 0.125 mm, and stopping again as much: a move of 100 mm takes 10 s at vel and 10.025 s
// from rest to rest; of 0.5 mm 0.05 s and 0.075 s; of 0.1 mm (too short to reach vel)
// 0.01 s and 2 sqrt(0.1 / 400) s. The first move and the move of no length take none.
TEST(TimeEstimate, AgreesWithAHandComputation) {
    TranslationNotes notes;
    Rows("G1 X0 Y0 Z0 F600\nG1 X100\nG1 X100.5\nG1 X100.6\nG1 X100.6\n", {.maxAcceleration = 1000},
         &notes);
    ASSERT_TRUE(notes.estimate.done);
    EXPECT_NEAR(notes.estimate.programmed, 10 + 0.05 + 0.01, 1e-9);
    EXPECT_NEAR(notes.estimate.stopping, 10.025 + 0.075 + 2 * std::sqrt(0.1 / 400), 1e-9);
    EXPECT_EQ(notes.estimate.shortMoves, 1u);
    EXPECT_EQ(notes.estimate.leftOut, 0u);
    // Placed, the moves are as long.
    TranslationNotes placed;
    Rows("G1 X0 Y0 Z0 F600\nG1 X100\nG1 X100.5\nG1 X100.6\nG1 X100.6\n",
         {.offset = Point3{400, 30, 0}, .rotateZ = 90, .maxAcceleration = 1000}, &placed);
    EXPECT_NEAR(placed.estimate.programmed, notes.estimate.programmed, 1e-9);
    EXPECT_NEAR(placed.estimate.stopping, notes.estimate.stopping, 1e-9);
}

// The default reading copies the velocity field's text: rows whose vel is no number are left
// out and counted; the next move starts where they ended.
TEST(TimeEstimate, RowsOfNoNumberAreLeftOutAndCounted) {
    ConversionSettings settings{.velocity = "fast", .setup = {.maxAcceleration = 1000}};
    MoveTable table;
    TranslationNotes notes;
    ASSERT_FALSE(Translate("G1 X0 Y0\nG1 X10\nG1 X20 F5\n", settings, table, &notes));
    EXPECT_EQ(notes.estimate.leftOut, 2u);
    EXPECT_NEAR(notes.estimate.programmed, 2, 1e-9);
    EXPECT_NEAR(notes.estimate.stopping, 2 + 5 / 400.0, 1e-9);
}

TEST(TimeEstimate, TheNote) {
    struct Case {
        double programmed, stopping;
        std::size_t shortMoves, leftOut;
        bool accelerated;
        std::string text;
    };
    const Case cases[] = {
        {3900, 6000, 1234, 2, true,
         "about 1 h 05 min at the programmed speeds and 1 h 40 min stopping at every point "
         "(1,234 moves too short to reach their vel); 2 rows whose vel or acc is no number left "
         "out"},
        {45.4, 200, 1, 0, true,
         "about 45 s at the programmed speeds and 3 min 20 s stopping at every point (1 move "
         "too short to reach their vel)"},
        {719.6, 3599, 0, 1, true,
         "about 12 min at the programmed speeds and 1 h 00 min stopping at every point (0 moves "
         "too "
         "short to reach their vel); 1 row whose vel or acc is no number left out"},
        // Without max_acceleration, the programmed speeds alone.
        {3900, 0, 0, 0, false, "about 1 h 05 min at the programmed speeds"},
        {599.4, 0, 0, 3, false,
         "about 9 min 59 s at the programmed speeds; 3 rows whose vel or acc is no number left "
         "out"},
    };
    for (const Case& c : cases) {
        TranslationNotes notes;
        notes.moves = 1;
        notes.estimate = {c.programmed, c.stopping, c.shortMoves, c.leftOut, true, c.accelerated};
        const std::vector<NoteLine> lines = DescribeNotes(notes);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_EQ(lines[0].kind, NoteKind::kNote);
    }
}

// Every conversion is timed at the programmed speeds, in both readings. By hand: 50 mm (X30 Y40)
// at 5 mm/s take 10 s, 12 mm of Z 2.4 s, and 50 mm back 10 s: 22.4 s; the first move none.
struct ProgrammedCase {
    std::string name;
    std::string gcode;
    ReadingOptions reading;
};

void PrintTo(const ProgrammedCase& c, std::ostream* os) { *os << c.name; }

class ProgrammedSpeeds : public ::testing::TestWithParam<ProgrammedCase> {};

TEST_P(ProgrammedSpeeds, AreTimedWithoutMaxAcceleration) {
    for (const RobotSetup& setup : {RobotSetup{}, RobotSetup{.offset = Point3{400, 0, 0}}}) {
        MoveTable table;
        TranslationNotes notes;
        ASSERT_FALSE(Translate(GetParam().gcode, {.reading = GetParam().reading, .setup = setup},
                               table, &notes));
        EXPECT_TRUE(notes.estimate.done);
        EXPECT_FALSE(notes.estimate.accelerated);
        EXPECT_NEAR(notes.estimate.programmed, 22.4, 1e-9);
        EXPECT_EQ(notes.estimate.stopping, 0);
        EXPECT_EQ(notes.estimate.shortMoves, 0u);
        EXPECT_EQ(notes.estimate.leftOut, 0u);
        // After the notes of lines (the default reading's of F words).
        const std::vector<NoteLine> lines = DescribeNotes(notes);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, "about 22 s at the programmed speeds");
        EXPECT_EQ(lines.back().kind, NoteKind::kNote);
        EXPECT_EQ(lines.back().line, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ProgrammedSpeeds,
    ::testing::Values(
        // The default reading writes F as vel as it stands.
        ProgrammedCase{"Default", "G1 X0 Y0 Z0 F5\nG1 X30 Y40\nG1 Z12\nG0 X0 Y0\n", {}},
        // F300 mm/min is 5 mm/s.
        ProgrammedCase{
            "Machine", "G1 X0 Y0 Z0 F300\nG1 X30 Y40\nG1 Z12\nG0 X0 Y0\n", {.machine = true}}),
    [](const auto& info) { return info.param.name; });

// A program of no move is not timed; one stopped at the row limit neither.
TEST(TimeEstimate, NoProgramNoTime) {
    MoveTable table;
    TranslationNotes empty;
    Translate("M3\n", {}, table, &empty);
    EXPECT_FALSE(empty.estimate.done);
    TranslationNotes cut;
    Translate("G1 X0 Y0 Z0 F600\nG2 X20 Y0 I10 J0\n", {.reading = {.machine = true, .rowLimit = 3}},
              table, &cut);
    ASSERT_TRUE(cut.rowLimitReached);
    EXPECT_FALSE(cut.estimate.done);
    for (const NoteLine& line : DescribeNotes(cut))
        EXPECT_FALSE(line.text.starts_with("about")) << line.text;
}

// Each part of a split program is timed from where the part before ended: the parts add up to
// the whole.
TEST(TimeEstimate, EachPartIsTimed) {
    testing::TempDir dir;
    TranslationNotes notes;
    const PartsResult result =
        Convert("G1 X0 Y0 Z0 F600\nG1 X10\nG1 X20\nG1 X30\n",
                {.reading = {.machine = true},
                 .setup = {.offset = Point3{5, 0, 0}, .maxAcceleration = 1000, .maxMoves = 2}},
                {.path = dir.path() + "/p.XML"}, notes);
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.parts.size(), 2u);
    ASSERT_TRUE(result.parts[0].time && result.parts[1].time);
    EXPECT_NEAR(result.parts[0].time->programmed, 1, 1e-9);
    EXPECT_NEAR(result.parts[1].time->programmed, 2, 1e-9);
    EXPECT_NEAR(result.parts[0].time->stopping, 1.025, 1e-9);
    EXPECT_NEAR(result.parts[1].time->stopping, 2.05, 1e-9);
    EXPECT_NEAR(notes.estimate.programmed, 3, 1e-9);
    EXPECT_EQ(PartTime(*result.parts[1].time),
              "about 2 s at the programmed speeds, 2 s stopping at every point");
}

// Without max_acceleration the parts are timed at the programmed speeds alone: 10 mm and 20 mm
// at 10 mm/s.
TEST(TimeEstimate, EachPartIsTimedWithoutMaxAcceleration) {
    testing::TempDir dir;
    TranslationNotes notes;
    const PartsResult result = Convert("G1 X0 Y0 Z0 F600\nG1 X10\nG1 X20\nG1 X40\n",
                                       {.reading = {.machine = true}, .setup = {.maxMoves = 2}},
                                       {.path = dir.path() + "/p.XML"}, notes);
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.parts.size(), 2u);
    ASSERT_TRUE(result.parts[0].time && result.parts[1].time);
    EXPECT_NEAR(result.parts[0].time->programmed, 1, 1e-9);
    EXPECT_NEAR(result.parts[1].time->programmed, 3, 1e-9);
    EXPECT_EQ(PartTime(*result.parts[0].time), "about 1 s at the programmed speeds");
    EXPECT_EQ(PartTime(*result.parts[1].time), "about 3 s at the programmed speeds");
    EXPECT_NEAR(notes.estimate.programmed, 4, 1e-9);
}

// Times each move twice: with the numbers the reading hands on, and from its text alone, as
// the estimate read every move before the reading handed numbers on.
class BothWays final : public MoveSink {
public:
    void AddMove(const Move& move, std::size_t) override {
        numbered += move.numbers && (move.numbers->read & 7) == 7 ? 1 : 0;
        withNumbers.Add(move);
        Move text = move;
        text.numbers = nullptr;
        fromText.Add(text);
    }
    MoveTimes withNumbers{1000}, fromText{1000};
    std::size_t numbered = 0;
};

void ExpectTheSameTimes(const std::string& gcode, const ReadingOptions& reading,
                        const std::string& name, std::size_t* numbered = nullptr) {
    BothWays both;
    TranslateGCode(gcode, "100", "40", both, nullptr, reading);
    const TranslationNotes::Estimated& with = both.withNumbers.Estimate();
    const TranslationNotes::Estimated& text = both.fromText.Estimate();
    // Equal to the last bit: the notes must not change by a second's rounding.
    EXPECT_EQ(with.programmed, text.programmed) << name;
    EXPECT_EQ(with.stopping, text.stopping) << name;
    EXPECT_EQ(with.shortMoves, text.shortMoves) << name;
    EXPECT_EQ(with.leftOut, text.leftOut) << name;
    if (numbered) *numbered += both.numbered;
}

// Values the quick reading of a word does not take: a decimal comma, a plus sign, more digits
// than a double holds, sixteen digits above 2^53 and below, a blank between letter and number.
// By hand (vel 10, then F+5 = 5 mm/s): 2.5 mm, 5 mm and 5 mm take 0.25 s, 0.5 s and 1 s; the
// last two moves are of no length.
TEST(TimeEstimate, TheDefaultReadingsNumbersAreItsTexts) {
    const std::string gcode =
        "G1 X0 Y0 Z0 F10\n"
        "G1 X1,5 Y+2\n"
        "G1 X4.5 Y6.00000000000000000001\n"
        "G1 X+7.5 Y10 F+5\n"
        "G1 X7.500000000000000 Y9.999999999999999999\n"
        "G1 X7.5 Y10.00000000000000\n";
    ExpectTheSameTimes(gcode, {}, "by hand");
    TranslationNotes notes;
    MoveTable table;
    ASSERT_FALSE(Translate(gcode, {.velocity = "10"}, table, &notes));
    EXPECT_NEAR(notes.estimate.programmed, 1.75, 1e-12);
    EXPECT_EQ(notes.estimate.leftOut, 0u);
    // Sixteen digits: 9999999999999999 is above 2^53 (as a double it is 10^16) and read from
    // the text, a move of 2e-15 mm from X10; 1234567890123456 below and handed on; a Z word of
    // many digits.
    ExpectTheSameTimes(
        "G1 X10 Y1.234567890123456 Z0 F10\nG1 X9.999999999999999\n"
        "G1 Z0.1000000000000001 X-0.000000000000001\nG1 X-0 Y-.5 Z5.\n",
        {}, "sixteen digits");
}

// On every golden case's input and every corpus file, in both readings, the times with the
// reading's numbers are the times from the text.
TEST(TimeEstimate, TheReadingsNumbersTimeAsTheTextOnEveryFile) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (const auto& folder : fs::directory_iterator(GCODE2XML_CLI_CASES))
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "args" && !name.starts_with("expected") &&
                !name.ends_with(".toml"))
                inputs.push_back(entry.path());
        }
    if (fs::is_directory(GCODE2XML_CORPUS))
        for (const auto& entry : fs::directory_iterator(GCODE2XML_CORPUS))
            if (entry.is_regular_file() && entry.path().extension() != ".tsv")
                inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GT(inputs.size(), 10u);
    std::size_t numbered = 0;
    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::string gcode{std::istreambuf_iterator<char>(file), {}};
        ExpectTheSameTimes(gcode, {}, input.string(), &numbered);
        ExpectTheSameTimes(gcode, {.machine = true}, input.string() + " (machine)");
    }
    // The default reading did hand its numbers on.
    EXPECT_GT(numbered, 1000u);
}

}  // namespace
}  // namespace gcode2xml
