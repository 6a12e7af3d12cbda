// Thinning a program's path within motion.tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/files/gcode_file.h"
#include "core/program/move_table.h"

namespace gcode2xml {
namespace {

struct Row {
    std::array<double, 3> at;
    std::string text;  // "x y z", and the extrusion's text after a blank where there is one
    std::size_t line;
    std::string run;  // what must be the same along a run
    bool rapid;
    bool extrudes;
};

std::vector<Row> Rows(const std::string& gcode, const RobotSetup& setup,
                      TranslationNotes* notes = nullptr) {
    ConversionSettings settings{.reading = {.machine = true, .arcTolerance = 0.01}, .setup = setup};
    MoveTable table;
    const auto error = Translate(gcode, settings, table, notes);
    EXPECT_FALSE(error) << error->text;
    std::vector<Row> rows;
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const Move move = table.MoveAt(row);
        std::string text(move.x);
        text.append(" ").append(move.y).append(" ").append(move.z);
        if (!move.extrusion.empty()) text.append(" ").append(move.extrusion);
        std::string run(move.velocity);
        run.append("/").append(move.acceleration).append("/");
        if (move.extrudes)
            run.append("+");
        else
            run.append("-").append(move.extrusion);
        if (move.travel) run.append("t");
        Row out{{std::stod(std::string(move.x)), std::stod(std::string(move.y)),
                 std::stod(std::string(move.z))},
                text,
                table.LineOf(row),
                run,
                move.rapid,
                move.extrudes};
        rows.push_back(std::move(out));
    }
    return rows;
}

std::vector<std::string> Texts(const std::vector<Row>& rows) {
    std::vector<std::string> texts;
    for (const Row& row : rows) texts.push_back(row.text);
    return texts;
}

std::string ThinningNote(const TranslationNotes& notes) {
    for (const NoteLine& line : DescribeNotes(notes))
        if (line.text.find("left out within") != std::string::npos) {
            EXPECT_EQ(line.kind, NoteKind::kNote);
            return line.text;
        }
    return "";
}

double SegmentDistance(const std::array<double, 3>& p, const std::array<double, 3>& a,
                       const std::array<double, 3>& b) {
    double ab = 0, ap = 0;
    for (int i = 0; i < 3; ++i) {
        ab += (b[i] - a[i]) * (b[i] - a[i]);
        ap += (p[i] - a[i]) * (b[i] - a[i]);
    }
    const double t = ab > 0 ? std::clamp(ap / ab, 0.0, 1.0) : 0.0;
    double squared = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = p[i] - (a[i] + t * (b[i] - a[i]));
        squared += d * d;
    }
    return std::sqrt(squared);
}

std::string Grouped(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

const RobotSetup kThin{.tolerance = 0.05};

// A slicer's file and a CAM file, checked against their programs without thinning: every row
// left out lies within the tolerance of the written segment that replaces it, inside one run,
// and the note counts them and names the largest distance.
class CorpusThinning : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusThinning, LeavesOutOnlyPointsWithinTolerance) {
    const std::string path = std::string(GCODE2XML_CORPUS) + "/" + GetParam();
    const ReadResult read = ReadGCodeFile(path);
    if (read.error) GTEST_SKIP() << "no corpus file " << path;
    RobotSetup setup{.offset = Point3{400, -50, 20}, .rotateZ = 30};
    const std::vector<Row> all = Rows(read.bytes, setup);
    setup.tolerance = 0.05;
    TranslationNotes notes;
    const std::vector<Row> thinned = Rows(read.bytes, setup, &notes);
    ASSERT_LT(thinned.size(), all.size());

    std::size_t kept = 0;  // rows of `all` matched so far
    std::vector<std::size_t> keptAt;
    for (const Row& row : thinned) {
        while (kept < all.size() && !(all[kept].line == row.line && all[kept].text == row.text))
            ++kept;
        ASSERT_LT(kept, all.size()) << "row of line " << row.line << " is not in the program";
        keptAt.push_back(kept++);
    }
    ASSERT_EQ(keptAt.front(), 0u);
    ASSERT_EQ(keptAt.back(), all.size() - 1);
    double largest = 0;
    std::size_t leftOut = 0;
    for (std::size_t k = 1; k < keptAt.size(); ++k) {
        const std::size_t from = keptAt[k - 1], to = keptAt[k];
        for (std::size_t i = from + 1; i < to; ++i) {
            const Row& row = all[i];
            // Left out inside a run: the rows on either side belong to it.
            ASSERT_FALSE(row.rapid) << "line " << row.line;
            ASSERT_FALSE(all[i - 1].rapid || all[i + 1].rapid) << "line " << row.line;
            ASSERT_EQ(all[i - 1].run, row.run) << "line " << row.line;
            ASSERT_EQ(all[i + 1].run, row.run) << "line " << row.line;
            const double d = SegmentDistance(row.at, all[from].at, all[to].at);
            ASSERT_LE(d, 0.05 + 1e-9) << "line " << row.line;
            largest = std::max(largest, d);
            ++leftOut;
        }
    }
    EXPECT_GT(leftOut, all.size() / 20);
    char distance[32];
    const auto end = std::to_chars(distance, distance + sizeof distance,
                                   std::round(largest * 1e4) / 1e4, std::chars_format::fixed);
    EXPECT_EQ(ThinningNote(notes), Grouped(leftOut) + " of " + Grouped(all.size()) +
                                       " points left out within 0.05 mm; the largest distance " +
                                       std::string(distance, end.ptr) + " mm");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusThinning,
                         ::testing::Values("Ultimaker__CuraEngine__ctrlV_3D_test_no_support.gcode",
                                           "CauldronDevelopmentLLC__CAMotics__vcarve.ngc"));

struct HandCase {
    std::string name;
    std::string gcode;
    RobotSetup setup;
    std::vector<std::string> rows;
};

class HandThinning : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandThinning, KeepsTheseRows) {
    EXPECT_EQ(Texts(Rows(GetParam().gcode, GetParam().setup)), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandThinning,
    ::testing::Values(
        HandCase{"StraightLineToItsEnds",
                 "G1 X0 Y0 Z0 F600\nX1\nX2\nX3\nX4 Y0.0001\nX5 Y0\n",
                 kThin,
                 {"0 0 0", "5 0 0"}},
        HandCase{
            "CornerKept", "G1 X0 Y0 Z0 F600\nX1\nX2\nY1\nY2\n", kThin, {"0 0 0", "2 0 0", "2 2 0"}},
        // 0.06 from the segment is kept; then (1, 0.04) and (2, 0) lie within 0.05 of the
        // segment to it.
        HandCase{"WithinToleranceOnly",
                 "G1 X0 Y0 Z0 F600\nX1 Y0.04\nX2 Y0\nX3 Y0.06\nX4 Y0\n",
                 kThin,
                 {"0 0 0", "3 0.06 0", "4 0 0"}},
        // In 3D: Z counts.
        HandCase{"ZCounts",
                 "G1 X0 Y0 Z0 F600\nX1 Z0.06\nX2 Z0\n",
                 kThin,
                 {"0 0 0", "1 0 0.06", "2 0 0"}},
        // A change of velocity ends a run, and so does a rapid move: both ends kept.
        HandCase{"RunEndsKept",
                 "G1 X0 Y0 Z0 F600\nX1\nX2\nX3 F1200\nX4\nX5\nG0 X6\nG1 X7\nX8\nX9\n",
                 kThin,
                 {"0 0 0", "2 0 0", "3 0 0", "5 0 0", "6 0 0", "7 0 0", "9 0 0"}},
        // Extruding and travelling are runs of their own; a retraction is a point of its own,
        // and the written point carries all the extrusion up to it.
        HandCase{"ExtrusionRuns",
                 "G1 X0 Y0 Z0 F600\nX1 E1\nX2 E2\nX3 E3\nX4\nX5\nX6\nE2.2\nX7\nX8\nX9\n",
                 {.tolerance = 0.05, .extruderAxis = ExtruderAxis::kE1},
                 {"0 0 0 0", "1 0 0 1", "3 0 0 3", "4 0 0 3", "6 0 0 3", "6 0 0 2.2", "7 0 0 2.2",
                  "9 0 0 2.2"}},
        // Placed: thinned in the robot's frame, written as placed.
        HandCase{"Placed",
                 "G1 X0 Y0 Z0 F600\nX1\nX2\n",
                 {.offset = Point3{100, 0, 0}, .rotateZ = 90, .tolerance = 0.05},
                 {"100 0 0", "100 2 0"}}),
    [](const auto& info) { return info.param.name; });

TEST(ThinningNote, CountsAllRowsAndTheLargestDistance) {
    TranslationNotes notes;
    Rows("G1 X0 Y0 Z0 F600\nX1 Y0.03\nX2 Y0\nG0 X3\nX4\n", kThin, &notes);
    EXPECT_EQ(ThinningNote(notes),
              "1 of 5 points left out within 0.05 mm; the largest distance 0.03 mm");
    TranslationNotes none;
    Rows("G1 X0 Y0 Z0 F600\nX1 Y1\n", kThin, &none);
    EXPECT_EQ(ThinningNote(none), "0 of 2 points left out within 0.05 mm");
}

// The default reading's text must read as numbers to be thinned.
TEST(Thinning, ADefaultReadingCoordinateThatIsNoNumberIsAnError) {
    MoveTable table;
    const auto error = Translate("G1 X0 Y0\nG1 Xabc Y1\n", {.setup = kThin}, table);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 2u);
    EXPECT_EQ(error->text, "x \"abc\" is no number, so it cannot be thinned");
}

}  // namespace
}  // namespace gcode2xml
