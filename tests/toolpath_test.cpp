#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/program/move_table.h"
#include "preview/geometry.h"

namespace preview {
namespace {

// The cells are text, as in the table, so that a test can put in words, blanks or a decimal comma.
// A row written with three values is a feed move.
struct Row {
    std::string x, y, z;
    bool rapid = false;
};

// In the order of the coordinates in a world point, so one index serves for both the column and
// the coordinate.
constexpr std::array<gcode2xml::Column, 3> kAxes = {gcode2xml::kX, gcode2xml::kY, gcode2xml::kZ};

gcode2xml::MoveTable TableOf(const std::vector<Row>& rows) {
    gcode2xml::MoveTable table;
    table.Start();
    std::size_t line = 0;
    for (const Row& row : rows)
        table.AddMove(gcode2xml::Move{.x = row.x,
                                      .y = row.y,
                                      .z = row.z,
                                      .velocity = "1000",
                                      .acceleration = "10",
                                      .rapid = row.rapid},
                      ++line);
    table.Finish();
    return table;
}

TEST(ReadPath, BoundsCoverTheMovesAndBadValuesAreSkippedAndCounted) {
    const gcode2xml::MoveTable table = TableOf({{"10", "-5", "0", true},
                                                {"x1", "7", "?", false},
                                                {"110", "45,5", "2", false},
                                                {"60", "0", "oops", false},
                                                {"20", "20", "12", true}});
    const Path path = ReadPath(table);
    ASSERT_EQ(path.points.size(), 3u);
    // Values are counted, not rows: "x1" and "?" in row 1 and "oops" in row 3 make three, though
    // only two rows are left out.
    EXPECT_EQ(path.skippedValues, 3u);
    EXPECT_EQ(path.skippedRows, (std::vector<std::size_t>{1, 3}));
    // The 60 of row 3 and the 7 of row 1 are readable but must not count, because their rows give
    // no point. "45,5" is read with a decimal comma.
    EXPECT_EQ(path.bounds.min, (std::array<double, 3>{10, -5, 0}));
    EXPECT_EQ(path.bounds.max, (std::array<double, 3>{110, 45.5, 12}));
    EXPECT_EQ(path.RowOfPoint(0), 0u);
    EXPECT_EQ(path.RowOfPoint(1), 2u);
    EXPECT_EQ(path.RowOfPoint(2), 4u);
    EXPECT_EQ(path.PointOfRow(0), std::optional<std::size_t>(0));
    EXPECT_EQ(path.PointOfRow(4), std::optional<std::size_t>(2));
    EXPECT_EQ(path.PointOfRow(2), std::optional<std::size_t>(1));
    // A skipped row and a row past the end both have no point, rather than the nearest one.
    EXPECT_EQ(path.PointOfRow(3), std::nullopt);
    EXPECT_EQ(path.PointOfRow(5), std::nullopt);
    EXPECT_EQ(path.points[0].flags, kRapid);
    EXPECT_EQ(path.points[1].flags, 0);
    EXPECT_EQ(path.points[2].flags, kRapid);
    // Quantised to a step of 100 / 65535: each coordinate within half a step.
    const auto world = path.World(path.points[1]);
    EXPECT_NEAR(world[0], 110, path.step / 2);
    EXPECT_NEAR(world[1], 45.5, path.step / 2);
    EXPECT_NEAR(world[2], 2, path.step / 2);
}

// A large table is read in two halves at once: the path is the same as one read in order.
// A print's travels (feed moves that do not extrude after one that did) are drawn as rapid
// moves; moves that extrude, and the moves of a file without E, as feed moves.
TEST(ReadPath, TravelsAreDrawnAsRapidMoves) {
    gcode2xml::MoveTable table;
    table.Start();
    table.AddMove({.x = "0", .y = "0", .z = "0", .velocity = "10", .acceleration = "40"}, 1);
    table.AddMove(
        {.x = "1", .y = "0", .z = "0", .velocity = "10", .acceleration = "40", .extrudes = true},
        2);
    table.AddMove(
        {.x = "2", .y = "5", .z = "0", .velocity = "10", .acceleration = "40", .travel = true}, 3);
    table.AddMove(
        {.x = "3", .y = "5", .z = "0", .velocity = "10", .acceleration = "40", .extrudes = true},
        4);
    table.Finish();
    const Path path = ReadPath(table);
    ASSERT_EQ(path.points.size(), 4u);
    EXPECT_TRUE(path.travels);
    EXPECT_EQ(path.points[0].flags, 0);
    EXPECT_EQ(path.points[1].flags, 0);
    EXPECT_EQ(path.points[2].flags, kRapid);
    EXPECT_EQ(path.points[3].flags, 0);
    EXPECT_FALSE(ReadPath(TableOf({{"0", "0", "0", true}, {"1", "0", "0", false}})).travels);
}

// A large table is read in two halves at once: the path is the same as one read in order.
TEST(ReadPath, ALargeTableReadsAsOneReadInOrder) {
    std::vector<Row> rows;
    std::vector<std::size_t> bad;  // rows left out
    for (int i = 0; i < 250001; ++i) {
        // Leaves out rows 7, 50007, 100007, 150007 and 200007, so both halves have gaps and the
        // second half's points must be numbered after those of the first.
        const bool skip = i % 50000 == 7;
        if (skip) bad.push_back(static_cast<std::size_t>(i));
        rows.push_back({skip ? "no" : std::to_string(i % 1000), std::to_string(i / 1000),
                        std::to_string(i % 7), i % 3 == 0});
    }
    const gcode2xml::MoveTable table = TableOf(rows);
    const Path path = ReadPath(table);
    EXPECT_EQ(path.skippedRows, bad);
    EXPECT_EQ(path.skippedValues, bad.size());
    ASSERT_EQ(path.points.size(), rows.size() - bad.size());
    EXPECT_EQ(path.bounds.min, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(path.bounds.max, (std::array<double, 3>{999, 250, 6}));
    // The two middle points lie on either side of row 125000: three rows are missing before them,
    // so point 124990 is row 124993 and point 125010 is row 125013. A wrong join of the halves
    // would show here.
    for (const std::size_t index :
         {std::size_t{0}, std::size_t{124990}, std::size_t{125010}, path.points.size() - 1}) {
        const Row& source = rows[path.RowOfPoint(index)];
        const auto world = path.World(path.points[index]);
        EXPECT_NEAR(world[0], std::stod(source.x), path.step) << "point " << index;
        EXPECT_NEAR(world[1], std::stod(source.y), path.step) << "point " << index;
        EXPECT_NEAR(world[2], std::stod(source.z), path.step) << "point " << index;
        EXPECT_EQ((path.points[index].flags & kRapid) != 0, source.rapid) << "point " << index;
    }
}

TEST(ReadPath, EmptyRowsAreNoMovesAndNotCounted) {
    // A table that was never started or filled gives an empty path rather than an error.
    EXPECT_TRUE(ReadPath(gcode2xml::MoveTable()).points.empty());
    gcode2xml::MoveTable table = TableOf({{"1", "2", "3", false}});
    table.SetRows(4);  // three rows added by hand, empty
    table.SetCell(3, gcode2xml::kX, "5");
    const Path path = ReadPath(table);
    EXPECT_EQ(path.points.size(), 1u);
    // Rows without a point are listed even when they are wholly empty; only skippedValues tells
    // the empty row from the half-filled one.
    EXPECT_EQ(path.skippedRows, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(path.skippedValues, 2u) << "the empty Y and Z of the row with an X";
}

// The path reads each cell as MoveTable::Number does: a number the table reads is drawn where it
// says, whatever the text around it; any other text leaves its row out.
TEST(ReadPath, ReadsTheCellsAsTheTableReadsNumbers) {
    // Covers blanks around a number, a plus sign, a decimal comma and a point without digits on
    // one side. The exponent in "1e3" and the blank inside "1 2" make those cells unreadable.
    const std::vector<Row> rows = {{" 7\t", "+2", "-0,5", false},
                                   {"1e3", "0", "0", false},
                                   {"5.", ".25", "-.5", false},
                                   {"1 2", "0", "0", false}};
    const gcode2xml::MoveTable table = TableOf(rows);
    const Path path = ReadPath(table);
    EXPECT_EQ(path.skippedRows, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(path.skippedValues, 2u);
    EXPECT_EQ(path.bounds.min, (std::array<double, 3>{5, 0.25, -0.5}));
    EXPECT_EQ(path.bounds.max, (std::array<double, 3>{7, 2, -0.5}));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto point = path.PointOfRow(row);
        // Rows 1 and 3 have no point. The check also guards the dereference of Number below, which
        // needs a cell that can be read.
        if (!point) continue;
        const auto world = path.World(path.points[*point]);
        for (std::size_t axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(world[axis], *table.Number(row, kAxes[axis]), path.step / 2)
                << "row " << row << " axis " << axis;
    }
}

// The eight corners of a box as the view puts them in the window.
std::vector<std::array<double, 2>> Corners(const Bounds& b, const View& view, int w, int h) {
    const Affine a = WorldToWindow(view, w, h);
    std::vector<std::array<double, 2>> corners;
    // Each bit of c picks the far or near end of one axis: c = 5 is maximum X, minimum Y and
    // maximum Z.
    for (int c = 0; c < 8; ++c) {
        const double x = (c & 1) ? b.max[0] : b.min[0];
        const double y = (c & 2) ? b.max[1] : b.min[1];
        const double z = (c & 4) ? b.max[2] : b.min[2];
        corners.push_back({a.X(x, y, z), a.Y(x, y, z)});
    }
    return corners;
}

struct FacingCase {
    Facing facing;
    // Where a step along +X, +Y and +Z goes on the window: the sign of its x and y (y down).
    std::array<std::array<int, 2>, 3> directions;
};

class FacingViewTest : public testing::TestWithParam<FacingCase> {};

// An axis seen end-on may leave a tiny rounding remainder instead of 0, so steps below 1e-9 count
// as no movement.
int Sign(double v) { return v > 1e-9 ? 1 : v < -1e-9 ? -1 : 0; }

TEST_P(FacingViewTest, FitsTheBoundsAndTurnsTheAxesAsNamed) {
    // The sides are 100, 50 and 10 and no corner is at the origin, so swapped axes or a forgotten
    // offset would show. From the top, width decides: 592 / 100 = 5.92 pixels a unit against 352 /
    // 50 = 7.04 for the height.
    const Bounds bounds{{-20, 100, 5}, {80, 150, 15}};
    const int w = 640, h = 400;
    const View view = FacingView(GetParam().facing, bounds, w, h);
    // Starts inside out, so that the first corner replaces the values.
    double left = w, right = 0, top = h, bottom = 0;
    for (const auto& [x, y] : Corners(bounds, view, w, h)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    // Inside the 24 pixel margin, touching it on at least one side, and centred.
    EXPECT_GE(left, 24 - 1e-6);
    EXPECT_LE(right, w - 24 + 1e-6);
    EXPECT_GE(top, 24 - 1e-6);
    EXPECT_LE(bottom, h - 24 + 1e-6);
    EXPECT_TRUE(std::abs(left - 24) < 1e-6 || std::abs(top - 24) < 1e-6);
    // Equal margins on both sides make the two edges add up to the full width, and likewise for
    // the height.
    EXPECT_NEAR(left + right, w, 1e-6);
    EXPECT_NEAR(top + bottom, h, 1e-6);

    const Affine a = WorldToWindow(view, w, h);
    for (int axis = 0; axis < 3; ++axis) {
        const std::array<double, 3> d = {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0,
                                         axis == 2 ? 1.0 : 0.0};
        // Taking off the image of the origin removes the shift of the view and leaves only the
        // direction of the step.
        const double dx = a.X(d[0], d[1], d[2]) - a.X(0, 0, 0);
        const double dy = a.Y(d[0], d[1], d[2]) - a.Y(0, 0, 0);
        EXPECT_EQ((std::array<int, 2>{Sign(dx), Sign(dy)}), GetParam().directions[axis])
            << "axis " << axis;
    }
}

// Window y grows downwards, so an axis that points up has -1: in the top view +Y is {0, -1}, and
// +Z points at the viewer and does not move at all.
INSTANTIATE_TEST_SUITE_P(Views, FacingViewTest,
                         testing::Values(FacingCase{Facing::kTop, {{{1, 0}, {0, -1}, {0, 0}}}},
                                         FacingCase{Facing::kFront, {{{1, 0}, {0, 0}, {0, -1}}}},
                                         FacingCase{Facing::kSide, {{{0, 0}, {1, 0}, {0, -1}}}},
                                         FacingCase{Facing::kIso, {{{1, 1}, {1, -1}, {0, -1}}}}));

TEST(FitAll, KeepsTheTurnAndBringsAPannedZoomedViewBack) {
    const Bounds bounds{{0, 0, 0}, {100, 100, 0}};
    View view = FacingView(Facing::kTop, bounds, 300, 300);
    const View fitted = view;
    view.scale *= 7;
    view.panX = 500;
    view.yaw = 0.3;
    const View again = FitAll(view, bounds, 300, 300);
    EXPECT_EQ(again.yaw, 0.3);
    EXPECT_EQ(again.panX, 0);
    // At 0.3 radians the square of 100 is about 100 * (0.955 + 0.296) = 125 wide, so the scale
    // falls to roughly four fifths: below the fitted one but well above half of it.
    EXPECT_LT(again.scale, fitted.scale);  // the turned square reaches further
    EXPECT_GT(again.scale, fitted.scale / 2);
}

// The members are initialised in the order they are declared, and each builds on earlier ones: the
// path on the table, the view on the path's bounds, the two mappings on the view. Moving one up
// would read a member not yet made.
class PickTest : public testing::Test {
protected:
    // An L in the top view: (0,0) -> (100,0) rapid, -> (100,100) feed, -> (0,100) feed.
    gcode2xml::MoveTable table = TableOf({{"0", "0", "0", false},
                                          {"100", "0", "0", true},
                                          {"bad", "0", "0", false},
                                          {"100", "100", "0", false},
                                          {"0", "100", "0", false}});
    Path path = ReadPath(table);
    View view = FacingView(Facing::kTop, path.bounds, 248, 248);  // 2 pixels per unit
    // Maps the quantised points of the path to pixels, while world below maps plain coordinates;
    // for one place the two must agree.
    Affine quanta = QuantaToWindow(path, view, 248, 248);
    Affine world = WorldToWindow(view, 248, 248);

    // The place is given in world units, but dx and dy are pixels, so that a test can step off a
    // line by an exact distance. The 4 is the reach of the pick in pixels.
    std::optional<std::size_t> RowAt(double x, double y, double dx = 0, double dy = 0) {
        const auto point = PickMove(path, quanta, world.X(x, y, 0) + dx, world.Y(x, y, 0) + dy, 4);
        if (!point) return std::nullopt;
        return path.RowOfPoint(*point);
    }

    // Draws `drawn` in 248 by 248 pixels; the pixel a world point (x, y, 0) falls on.
    std::function<std::uint32_t(double, double)> Drawn(const Path& drawn, const Palette& palette) {
        auto pixels = std::make_shared<std::vector<std::uint32_t>>(248 * 248);
        std::vector<std::uint32_t> side;
        const Target target{pixels->data(), 248, 248, 248};
        DrawSplit(target, side, drawn.points.size(), palette.background,
                  [&](const Target& t, std::size_t b, std::size_t e) {
                      DrawPath(drawn, b, e, quanta, t, palette);
                  });
        // The shared pointer keeps the pixels alive after Drawn returns, and world is copied for
        // the same reason.
        return [pixels, world = world](double x, double y) {
            // Adding 0.5 rounds to the nearest pixel: world (50, 0) falls on 24 + 50 * 2 = 124
            // across and 224 down, as y grows downwards.
            const auto px = static_cast<int>(world.X(x, y, 0) + 0.5);
            const auto py = static_cast<int>(world.Y(x, y, 0) + 0.5);
            return (*pixels)[static_cast<std::size_t>(py * 248 + px)];
        };
    }
};

TEST_F(PickTest, TheNearestMoveWithinAFewPixelsGivesItsRow) {
    EXPECT_EQ(RowAt(50, 0, 0, 3), 1u);     // the rapid move, 3 pixels off
    // This is point 2 but row 3, because the row with "bad" gives no point.
    EXPECT_EQ(RowAt(100, 60, -2, 0), 3u);  // the feed up, past the skipped row
    EXPECT_EQ(RowAt(30, 100), 4u);
    // One unit left of the start is 2 pixels from both the start point and the rapid move that
    // begins there; the earlier one wins.
    EXPECT_EQ(RowAt(-1, 0), 0u);  // the start point: row 0, a move of no length
    EXPECT_EQ(RowAt(50, 50), std::nullopt);
    EXPECT_EQ(RowAt(50, 0, 0, 5), std::nullopt);  // 5 pixels is too far
}

TEST_F(PickTest, ViewShowsRapidAndFeedMovesInTheirColours) {
    const Palette palette;
    const auto at = Drawn(path, palette);
    EXPECT_EQ(at(50, 0), palette.rapid);
    // The path is flat, so its feed moves take the lowest shade.
    EXPECT_EQ(at(100, 50), palette.feed[0]);
    EXPECT_EQ(at(50, 100), palette.feed[0]);
    EXPECT_EQ(at(50, 50), palette.background);
    EXPECT_EQ(at(0, 50), palette.background);  // the path is not closed
}

TEST_F(PickTest, MovesOutsideTheWorkspaceAreMagentaAboveRapidAndFeed) {
    // The workspace holds x up to 60: the rapid move to (100,0) and the feed up to (100,100) end
    // outside; the last move ends at (0,100), inside.
    const gcode2xml::RobotSetup setup{.min = gcode2xml::Point3{-1, -1, -1},
                                      .max = gcode2xml::Point3{60, 200, 10}};
    // The setup is optional: given one, ReadPath marks the points outside its limits and leaves
    // none out.
    const Path marked = ReadPath(table, &setup);
    EXPECT_EQ(marked.outside, 2u);
    std::vector<std::uint16_t> flags;
    for (const PathPoint& point : marked.points) flags.push_back(point.flags);
    // Flags combine, so the rapid move keeps kRapid beside kOutside.
    EXPECT_EQ(flags, (std::vector<std::uint16_t>{0, kRapid | kOutside, kOutside, 0}));
    EXPECT_EQ(ReadPath(table, &setup).points.size(), path.points.size());
    EXPECT_EQ(ReadPath(table).outside, 0u) << "no setup, nothing outside";

    const Palette palette;
    const auto at = Drawn(marked, palette);
    // World (50, 0) itself lies within the limit of 60, yet it has the outside colour: a move is
    // drawn in one colour, decided by where it ends.
    EXPECT_EQ(at(50, 0), palette.outside);
    EXPECT_EQ(at(100, 50), palette.outside);
    EXPECT_EQ(at(50, 100), palette.feed[0]);
}

TEST(FeedColoursOf, SpanTheColoursTheFeedMovesAreDrawnIn) {
    const Palette palette;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::optional<std::pair<std::size_t, std::size_t>> shades;  // of palette.feed
    };
    // One step for all three axes: 100 mm across makes 10 mm of height shade 25 of 255.
    const Case cases[] = {
        {"flat", {{"0", "0", "0"}, {"100", "0", "0"}, {"100", "100", "0"}}, std::pair{0u, 0u}},
        {"rapids above",
         {{"0", "0", "0"}, {"0", "0", "10", true}, {"100", "0", "0"}},
         std::pair{0u, 0u}},
        {"feed at two heights",
         {{"0", "0", "0"}, {"100", "0", "0"}, {"100", "100", "10"}},
         std::pair{0u, 25u}},
        {"only rapids", {{"0", "0", "0", true}, {"100", "0", "0", true}}, std::nullopt},
    };
    // In "rapids above" the last feed starts at height 10 and ends at 0, and the expected shade is
    // 0 alone: the end of a move sets its shade, and the rapid's end does not count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gcode2xml::MoveTable table = TableOf(c.rows);
        const std::optional<FeedColours> colours = FeedColoursOf(ReadPath(table), palette);
        // Compared before either is read: a path of rapids alone has no feed colours, and the case
        // then ends at the continue below.
        ASSERT_EQ(colours.has_value(), c.shades.has_value());
        if (!colours) continue;
        EXPECT_EQ(colours->low, palette.feed[c.shades->first]);
        EXPECT_EQ(colours->high, palette.feed[c.shades->second]);
    }
}

TEST(BuildLod, KeepsWithinBudgetAndCollapsesRepeatedLayers) {
    // A square walked 1000 times over: 4000 moves, four distinct segments.
    std::vector<Row> rows;
    for (int lap = 0; lap < 1000; ++lap)
        for (const auto& [x, y] : {std::pair{"0", "0"}, {"50", "0"}, {"50", "50"}, {"0", "50"}})
            rows.push_back({x, y, "0", false});
    const gcode2xml::MoveTable table = TableOf(rows);
    const Path path = ReadPath(table);
    const Lod lod = BuildLod(path, 100);
    // Each lap repeats the same four sides, including the way back to (0, 0), so 4000 moves
    // collapse to four segments, far below the budget of 100.
    EXPECT_EQ(lod.segments.size(), 4u);
    EXPECT_EQ(lod.grid, 1024u);
    // Too small a budget even for the coarsest grid: no level of detail, the full path is drawn.
    EXPECT_TRUE(BuildLod(path, 3).segments.empty());
}

}  // namespace
}  // namespace preview
