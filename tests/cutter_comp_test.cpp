// Machine reading: cutter radius compensation (G41/G42, G41.1/G42.1, G40) as LinuxCNC 2.9 makes
// it, case by case with the points rs274 printed for the same lines (to its 4 decimals), and
// what the reading skips and tells where LinuxCNC refuses a line and stops.
#include "core/gcode/cutter_comp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/gcode/machine_reader.h"
#include "core/gcode/translation_notes.h"

namespace gcode2xml {
namespace {

struct PointSink final : MoveSink {
    std::vector<std::string> points;  // "x y z", to 4 decimals as rs274 prints them
    void AddMove(const Move& move, std::size_t) override {
        const auto shown = [](double v) { return std::fabs(v) < 5e-5 ? 0.0 : v; };
        char text[100];
        std::snprintf(text, sizeof text, "%.4f %.4f %.4f", shown((*move.position)[0]),
                      shown((*move.position)[1]), shown((*move.position)[2]));
        points.push_back(text);
    }
};

struct CompCase {
    const char* name;
    std::string gcode;
    std::vector<std::string> points;
    std::vector<std::string> told = {};  // "line: kind: text"
};

std::ostream& operator<<(std::ostream& out, const CompCase& c) { return out << c.name; }

class CutterCompensation : public ::testing::TestWithParam<CompCase> {};

// Tools 1 and 3 are 1/8 inch across (3 a lathe tool of orientation 2), tool 2 1/4 inch, as in
// the tool table rs274 read; tool 7 is not there.
TEST_P(CutterCompensation, OffsetsThePathAsLinuxCncDoes) {
    const CompCase& c = GetParam();
    const std::vector<CutterTool> tools = {{1, 3.175, 0}, {2, 6.35, 0}, {3, 3.175, 2}};
    PointSink sink;
    TranslationNotes notes;
    // One row an arc: its end, as rs274 prints it.
    ReadAsMachine(c.gcode, "100", "40", {.machine = true, .arcTolerance = 1000, .tools = &tools},
                  sink, &notes);
    EXPECT_EQ(sink.points, c.points);
    std::vector<std::string> told;
    for (const NoteLine& note : DescribeNotes(notes))
        told.push_back(std::to_string(note.line) + ": " +
                       (note.kind == NoteKind::kNote ? "note" : "warning") + ": " + note.text);
    EXPECT_EQ(told, c.told);
}

const CompCase kCases[] = {
    {"InsideSquareLeft",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x20 y0\ng1 x20 y20\ng1 x0 y20\ng1 x0 y0\ng40\ng0 x-10 "
     "y-10\nm2\n",
     {"0.0000 0.0000 0.0000", "18.4125 1.5875 0.0000", "18.4125 18.4125 0.0000",
      "1.5875 18.4125 0.0000", "1.5875 0.0000 0.0000", "-10.0000 -10.0000 0.0000"}},
    {"OutsideSquareRight",
     "g21 g17 f600\ng0 x0 y0 z0\ng42 d1\ng1 x20 y0\ng1 x20 y20\ng1 x0 y20\ng40\ng0 x-10 y-10\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 -1.5875 0.0000", "21.5875 0.0000 0.0000",
      "21.5875 20.0000 0.0000", "20.0000 21.5875 0.0000", "0.0000 21.5875 0.0000",
      "-10.0000 -10.0000 0.0000"}},
    {"RapidAcrossConvexCorner",
     "g21 g17 f600\ng0 x0 y0 z0\ng42 d2\ng0 x20 y0\ng0 x20 y20\ng40\ng0 x30 y30\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 -3.1750 0.0000", "23.1750 0.0000 0.0000",
      "23.1750 20.0000 0.0000", "30.0000 30.0000 0.0000"}},
    {"EntryArc",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1 g3 x10 y0 r10\ng1 x30 y0\ng40\ng0 x30 y-10\nm2\n",
     {"0.0000 0.0000 0.0000", "9.2063 1.3748 0.0000", "10.0000 1.5875 0.0000",
      "30.0000 1.5875 0.0000", "30.0000 -10.0000 0.0000"}},
    {"LineIntoArcConvexAndConcave",
     "g21 g17 f600\ng0 x-10 y0 z0\ng41 d1\ng1 x0 y0\ng3 x20 y0 i10 j0\ng1 x20 y-10\ng2 x0 y-10 "
     "i-10 j0\ng1 x-10 y-10\ng40\ng0 x-20 y-20\nm2\n",
     {"-10.0000 0.0000 0.0000", "0.0000 1.5875 0.0000", "1.5875 0.0000 0.0000",
      "18.4125 0.0000 0.0000", "21.5875 0.0000 0.0000", "21.5875 -10.0000 0.0000",
      "-1.4782 -11.5875 0.0000", "-10.0000 -11.5875 0.0000", "-20.0000 -20.0000 0.0000"}},
    {"ArcIntoArc",
     "g21 g17 f600\ng0 x-10 y0 z0\ng42 d2\ng1 x0 y0\ng2 x20 y0 r10\ng2 x40 y0 r10\ng3 x60 y0 "
     "r10\ng1 x70 y0\ng40\ng0 x80 y10\nm2\n",
     {"-10.0000 0.0000 0.0000", "0.0000 -3.1750 0.0000", "3.1750 0.0000 0.0000",
      "16.8250 0.0000 0.0000", "23.1750 0.0000 0.0000", "36.8250 0.0000 0.0000",
      "62.7867 -3.1750 0.0000", "70.0000 -3.1750 0.0000", "80.0000 10.0000 0.0000"}},
    {"ArcIntoLineConcave",
     "g21 g17 f600\ng0 x0 y-10 z0\ng41 d1\ng1 x0 y0\ng3 x20 y0 i10\ng1 x0 y5\ng40\ng0 x-5 "
     "y10\nm2\n",
     {"0.0000 -10.0000 0.0000", "-1.5875 0.0000 0.0000", "1.5875 0.0000 0.0000",
      "18.3240 -1.2173 0.0000", "-0.3850 3.4599 0.0000", "-5.0000 10.0000 0.0000"}},
    {"ZMovesInAConcaveCorner",
     "g21 g17 f600\ng0 x0 y0 z5\ng41 d1\ng1 x20 y0\ng1 z-1\ng0 z2\ng1 x20 y20\ng40\ng0 x0 y0\nm2\n",
     {"0.0000 0.0000 5.0000", "18.4125 1.5875 5.0000", "18.4125 1.5875 -1.0000",
      "18.4125 1.5875 2.0000", "18.4125 20.0000 2.0000", "0.0000 0.0000 2.0000"}},
    {"LatheOrientation",
     "g21 g18 f100\ng0 x10 y0 z5\ng42.1 d1 l2\ng1 x0 z5\ng1 x0 z-10\ng2 x5 z-15 r5\ng1 "
     "x10\ng40\ng0 x20 z10\nm2\n",
     {"10.0000 0.0000 5.0000", "0.0000 0.0000 4.0000", "0.0000 0.0000 -10.5000",
      "4.5000 0.0000 -15.0000", "9.5000 0.0000 -15.0000", "20.0000 0.0000 10.0000"}},
    {"LatheToolFromTable",
     "g21 g18 f100\nt3 m6\ng0 x10 y0 z5\ng42\ng1 x0 z5\ng1 x0 z-10\ng1 x10\ng40\ng0 x20 z10\nm2\n",
     {"10.0000 0.0000 5.0000", "0.0000 0.0000 1.8250", "0.0000 0.0000 -10.0000",
      "8.4125 0.0000 -10.0000", "20.0000 0.0000 10.0000"}},
    {"DiameterGivenNegative",
     "g21 g17 f600\ng0 x0 y0 z0\ng41.1 d-4\ng1 x20 y0\ng1 x20 y20\ng40\ng0 x0 y30\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 -2.0000 0.0000", "22.0000 0.0000 0.0000",
      "22.0000 20.0000 0.0000", "0.0000 30.0000 0.0000"}},
    {"ToolLoadedByM6",
     "g21 g17 f600\nt2 m6\ng0 x0 y0 z0\ng41\ng1 x20 y0\ng1 x20 y20\ng40\ng0 x0 y30\nm2\n",
     {"0.0000 0.0000 0.0000", "16.8250 3.1750 0.0000", "16.8250 20.0000 0.0000",
      "0.0000 30.0000 0.0000"}},
    {"EntryTooShort",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x1 y0\ng1 x20 y0\ng40\nm2\n",
     {"0.0000 0.0000 0.0000"},
     {"4: warning: 1 move that the compensated tool cannot make (an entry move not longer than the "
      "tool radius, an arc smaller than the tool, or a corner it cannot reach without gouging): a "
      "machine stops there, and so does the reading; the lines after it are not read"}},
    {"ArcTooSmall",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d2\ng1 x10 y0\ng3 x12 y0 r1\ng40\nm2\n",
     {"0.0000 0.0000 0.0000"},
     {"5: warning: 1 move that the compensated tool cannot make (an entry move not longer than the "
      "tool radius, an arc smaller than the tool, or a corner it cannot reach without gouging): a "
      "machine stops there, and so does the reading; the lines after it are not read"}},
    {"GougingCorner",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d2\ng1 x20 y0\ng1 x20 y1\ng1 x0 y1\ng40\nm2\n",
     {"0.0000 0.0000 0.0000", "16.8250 3.1750 0.0000"},
     {"6: warning: 1 move that the compensated tool cannot make (an entry move not longer than the "
      "tool radius, an arc smaller than the tool, or a corner it cannot reach without gouging): a "
      "machine stops there, and so does the reading; the lines after it are not read"}},
    {"OffsetRefused",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x20 y0\ng92 x0\ng1 x20 y20\ng40\nm2\n",
     {"0.0000 0.0000 0.0000", "18.4125 1.5875 0.0000", "18.4125 20.0000 0.0000"},
     {"5: warning: 1 line skipped that a machine refuses with cutter compensation (G41/G42) on, or "
      "takes its own way there: "
      "another plane or units, offsets, coordinate systems, G28/G30, G53, cycles, G43, a tool "
      "change, G41/G42 again, G41/G42 in G19, an arc without a centre that fits, or an arc just "
      "after G40"}},
    {"ArcAfterExitRefused",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x20 y0\ng40\ng2 x0 y0 r10\ng1 x0 y10\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 1.5875 0.0000", "0.0000 10.0000 0.0000"},
     {"6: warning: 1 line skipped that a machine refuses with cutter compensation (G41/G42) on, or "
      "takes its own way there: "
      "another plane or units, offsets, coordinate systems, G28/G30, G53, cycles, G43, a tool "
      "change, G41/G42 again, G41/G42 in G19, an arc without a centre that fits, or an arc just "
      "after G40"}},
    {"ToolNotInTable",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d7\ng1 x20 y0\ng40\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 0.0000 0.0000"},
     {"3: warning: 1 line with offsets or compensation that are not applied (cutter "
      "compensation G41/G42, G10 other than L2 and L20); coordinates are taken as written"}},
    {"RelativeMovesFromTheProgrammedPoint",
     "g21 g17 f600\ng0 x0 y0 z0\ng91\ng42 d1\ng1 x10\ng3 x10 y10 r10\ng1 y10\ng40\ng1 "
     "x5\ng90\nm2\n",
     {"0.0000 0.0000 0.0000", "10.0000 -1.5875 0.0000", "21.5875 10.0000 0.0000",
      "21.5875 20.0000 0.0000", "25.0000 20.0000 0.0000"}},
    {"EndOnTheLastMovesLine",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x20 y0\ng1 x20 y20 m2\n",
     {"0.0000 0.0000 0.0000", "18.4125 1.5875 0.0000", "18.4125 20.0000 0.0000"}},
    {"SecondG41Refused",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x20 y0\ng42 d1 g1 x20 y20\ng40\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 1.5875 0.0000"},
     {"5: warning: 1 line skipped that a machine refuses with cutter compensation (G41/G42) on, or "
      "takes its own way there: "
      "another plane or units, offsets, coordinate systems, G28/G30, G53, cycles, G43, a tool "
      "change, G41/G42 again, G41/G42 in G19, an arc without a centre that fits, or an arc just "
      "after G40"}},
    {"CompensationInG19Refused",
     "g21 g19 f600\ng0 x0 y0 z0\ng41.1 d2 g1 y20 z0\ng1 y20 z20\nm2\n",
     {"0.0000 0.0000 0.0000", "0.0000 20.0000 20.0000"},
     {"3: warning: 1 line skipped that a machine refuses with cutter compensation (G41/G42) on, or "
      "takes its own way there: "
      "another plane or units, offsets, coordinate systems, G28/G30, G53, cycles, G43, a tool "
      "change, G41/G42 again, G41/G42 in G19, an arc without a centre that fits, or an arc just "
      "after G40"}},
    {"NoEndLeavesTheLastMove",
     "g21 g17 f600\ng0 x0 y0 z0\ng41 d1\ng1 x20 y0\ng1 x20 y20\n",
     {"0.0000 0.0000 0.0000", "18.4125 1.5875 0.0000"},
     {"5: warning: 1 move left out at the end of the text: cutter compensation (G41/G42) holds a "
      "move until the next one, and the program ends with neither G40 nor M2/M30 after it, as a "
      "machine leaves it"}},
    {"HShape",
     "g21 g17 f100\ng0 x30 y-10 z0\ng42 d1\ng1 x30 y0\ng3 x10 y0 r10\ng1 x10 y20\ng40\ng0 x0 "
     "y30\nm2\n",
     {"30.0000 -10.0000 0.0000", "31.5875 0.0000 0.0000", "11.5875 7.9687 0.0000",
      "11.5875 20.0000 0.0000", "0.0000 30.0000 0.0000"}},
    {"MShape",
     "g21 g17 f100\ng0 x-10 y0 z0\ng41 d1\ng1 x0 y0\ng2 x20 y0 r10\ng2 x40 y0 r10\ng1 x50 "
     "y0\ng40\ng0 x60 y-10\nm2\n",
     {"-10.0000 0.0000 0.0000", "-1.4782 1.5875 0.0000", "20.0000 5.8541 0.0000",
      "41.4782 1.5875 0.0000", "50.0000 1.5875 0.0000", "60.0000 -10.0000 0.0000"}},
    {"FullCircleInside",
     "g21 g17 f100\ng0 x0 y0 z0\ng41 d2\ng1 x10 y0\ng3 x10 y0 i-10 j0\ng1 x10 y-5\ng40\ng0 x0 "
     "y0\nm2\n",
     {"0.0000 0.0000 0.0000", "6.0415 3.1750 0.0000", "6.8250 0.0000 0.0000",
      "13.1750 0.0000 0.0000", "13.1750 -5.0000 0.0000", "0.0000 0.0000 0.0000"}},
    {"FullCircleOutside",
     "g21 g17 f100\ng0 x30 y0 z0\ng42 d2\ng1 x10 y0\ng3 x10 y0 i-10 j0\ng1 x10 y5\ng40\ng0 x0 "
     "y0\nm2\n",
     {"30.0000 0.0000 0.0000", "12.7867 3.1750 0.0000", "13.1750 0.0000 0.0000",
      "13.1750 5.0000 0.0000", "0.0000 0.0000 0.0000"}},
    {"Helix",
     "g21 g17 f100\ng0 x0 y0 z0\ng41 d1\ng1 x10 y0\ng3 x10 y0 z-2 i-10 j0\ng3 x10 y0 z-4 i-10 "
     "j0\ng1 x10 y-5\ng40\ng0 z5\nm2\n",
     {"0.0000 0.0000 0.0000", "8.2614 1.5875 0.0000", "8.4125 0.0000 -2.0000",
      "8.4125 0.0000 -4.0000", "11.5875 0.0000 -4.0000", "11.5875 -5.0000 -4.0000",
      "10.0000 -5.0000 5.0000"}},
    {"TriangleObtuse",
     "g21 g17 f100\ng0 x0 y0 z0\ng42 d2\ng1 x20 y0\ng1 x40 y5\ng1 x60 y-20\ng1 x0 y0\ng40\ng0 x0 "
     "y-30\nm2\n",
     {"0.0000 0.0000 0.0000", "20.0000 -3.1750 0.0000", "20.7701 -3.0802 0.0000",
      "38.7935 1.4257 0.0000", "50.8045 -13.5881 0.0000", "1.0040 3.0121 0.0000",
      "0.0000 -30.0000 0.0000"}},
    {"RapidsThenFeeds",
     "g21 g17 f100\ng0 x0 y0 z5\ng41 d1 g0 x10 y0\ng0 z0\ng1 x10 y10\ng1 x0 y10\ng0 z5\ng40\ng0 x0 "
     "y0\nm2\n",
     {"0.0000 0.0000 5.0000", "8.4125 1.5875 5.0000", "8.4125 1.5875 0.0000",
      "8.4125 8.4125 0.0000", "0.0000 8.4125 0.0000", "0.0000 8.4125 5.0000",
      "0.0000 0.0000 5.0000"}},
    {"CompensationAgainAfterG40",
     "g21 g17 f100\ng0 x0 y0 z0\ng41 d1\ng1 x10 y0\ng40\ng41 d1\ng1 x10 y10\ng3 x0 y20 "
     "r10\ng40\ng0 z1\nm2\n",
     {"0.0000 0.0000 0.0000", "10.0000 1.5875 0.0000", "8.4125 10.0000 0.0000",
      "0.0000 18.4125 0.0000", "0.0000 20.0000 1.0000"}},
    {"ArcAfterAZMoveAfterG40",
     "g21 g17 f100\ng0 x0 y0 z0\ng41 d1\ng1 x10 y0\ng40\ng0 z1\ng2 x0 y0 r10\nm2\n",
     {"0.0000 0.0000 0.0000", "10.0000 1.5875 0.0000", "10.0000 0.0000 1.0000",
      "0.0000 0.0000 1.0000"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CutterCompensation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without tools in the options, G41 and G42 are not applied; G41.1 carries its own diameter.
TEST(CutterCompensationTools, WithoutATableOnlyTheGivenDiameter) {
    PointSink sink;
    TranslationNotes notes;
    ReadAsMachine("G21 G0 X0 Y0 Z0\nG41 D1 G1 X20 F600\nG40\nG41.1 D2 G1 X40\nG1 Y20\nM2\n", "100",
                  "40", {.machine = true}, sink, &notes);
    EXPECT_EQ(sink.points,
              (std::vector<std::string>{"0.0000 0.0000 0.0000", "20.0000 0.0000 0.0000",
                                        "39.0000 1.0000 0.0000", "39.0000 20.0000 0.0000"}));
    EXPECT_EQ(notes.notApplied.firstLine, 2u);
}

// The sweep of an arc as the queue keeps it: signed, a whole turn between the same points.
TEST(CutterCompensationSweep, SignedAndWhole) {
    using machine::SweepOf;
    EXPECT_NEAR(SweepOf(1, 0, 0, 0, 1, 0, 1), std::acos(-1.0) / 2, 1e-12);
    EXPECT_NEAR(SweepOf(1, 0, 0, 0, -1, 0, 1), -3 * std::acos(-1.0) / 2, 1e-12);
    EXPECT_NEAR(SweepOf(1, 0, 0, 0, 1, 1, 0), 2 * std::acos(-1.0), 1e-12);
    EXPECT_EQ(SweepOf(1, 0, 0, 0, 0, 0, 1), 0);
}

}  // namespace
}  // namespace gcode2xml
