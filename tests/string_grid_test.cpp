/*
 * Checks that a grid of texts laid over a table of moves shows the right rows through every change
 * of size and content. Grid row 0 holds the titles and grid row n shows table row n - 1; rows the
 * table does not hold read as empty. A translation runs as start, any number of moves, end, and
 * keeps one empty spare row last while it runs. The fixed cases pin down single rules with literal
 * rows. The seeded test then drives the grid and a simple model of it through the same steps and
 * compares the two after each one.
 */
#include "tests/support/string_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/gcode/translator.h"

namespace gcode2xml {
namespace {

using Row = std::vector<std::string>;
// ACC stands before VEL here, while a Move names velocity before acceleration. Expected rows
// therefore end in acceleration, velocity: 40 and then 1500 for a velocity of 1500.
const Row kTitles = {"CMD", "X", "Y", "Z", "ACC", "VEL"};

// Copies the cells into strings of its own, so a row can be compared whole. An empty row equals
// Row(6), six empty strings.
Row RowOf(const StringGrid& grid, int row) {
    Row cells;
    for (int column = 0; column < kColCount; ++column) cells.emplace_back(grid.Cells(column, row));
    return cells;
}

// Each field gets a different text, so that two swapped columns show up: MoveOf("1") must read as
// G0/G1, 1, 2, 3, 5, 4.
Move MoveOf(std::string_view x, std::string_view z = "3") {
    return Move{.x = x, .y = "2", .z = z, .velocity = "4", .acceleration = "5"};
}

// Translates `gcode` into the grid as the window's first form did.
void Translate(StringGrid& grid, std::string_view gcode, std::string_view velocity,
               std::string_view acceleration) {
    // The start drops the rows of an earlier translation and lays out the spare row that the first
    // move takes; the end removes the spare left over. The translator only adds moves in between.
    grid.StartTranslation();
    TranslateGCode(gcode, velocity, acceleration, grid);
    grid.EndTranslation();
}

TEST(StringGrid, BeforeAnyTranslationShowsTitlesAndFourEmptyRows) {
    StringGrid grid;
    EXPECT_EQ(RowOf(grid, 0), Row(6)) << "no titles before they are written";
    grid.WriteTitles();
    ASSERT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.ColCount(), 6);
    EXPECT_EQ(RowOf(grid, 0), kTitles);
    for (int row = 1; row < 5; ++row) EXPECT_EQ(RowOf(grid, row), Row(6)) << "row " << row;
    // A new grid counts five rows while its table holds none, so code that walks the table must
    // not take its length from RowCount().
    EXPECT_EQ(grid.Table().Rows(), 0u) << "the empty rows are the grid's";
}

TEST(StringGrid, ThreeMovesFillRowsOneToThreeWithoutSpareRow) {
    StringGrid grid;
    grid.WriteTitles();
    grid.StartTranslation();
    grid.AddMove(Move{.x = "10", .y = "20", .z = "5", .velocity = "1500", .acceleration = "40"}, 1);
    grid.AddMove(Move{.x = "15", .y = "20", .z = "5", .velocity = "1500", .acceleration = "40"}, 2);
    grid.AddMove(Move{.x = "1e3", .y = "-2", .z = "0", .velocity = "90", .acceleration = "40"}, 3);
    grid.EndTranslation();
    // Two rows after the start, one more for each of three moves makes five, and the end takes the
    // spare away: four.
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(RowOf(grid, 0), kTitles);
    EXPECT_EQ(RowOf(grid, 1), (Row{"G0/G1", "10", "20", "5", "40", "1500"}));
    EXPECT_EQ(RowOf(grid, 2), (Row{"G0/G1", "15", "20", "5", "40", "1500"}));
    EXPECT_EQ(RowOf(grid, 3), (Row{"G0/G1", "1e3", "-2", "0", "40", "90"}));
    EXPECT_EQ(grid.Table().Rows(), 3u);
}

TEST(StringGrid, DuringTranslationTheLastRowIsAnEmptySpare) {
    StringGrid grid;
    grid.StartTranslation();
    EXPECT_EQ(grid.RowCount(), 2);
    grid.AddMove(MoveOf("1"), 1);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(RowOf(grid, 2), Row(6));
}

TEST(StringGrid, AMoveTakesTheSpareRowWhateverWasWrittenIntoIt) {
    StringGrid grid;
    grid.StartTranslation();
    grid.AddMove(MoveOf("1"), 1);
    // Row 2 is the spare here. The next move must replace the whole row, not just fill its empty
    // cells, and the new spare in row 3 must start empty.
    grid.SetCell(kX, 2, "written");
    grid.AddMove(MoveOf("6"), 2);
    EXPECT_EQ(RowOf(grid, 2), (Row{"G0/G1", "6", "2", "3", "5", "4"}));
    EXPECT_EQ(RowOf(grid, 3), Row(6));
    grid.SetCell(kZ, 3, "written");
    grid.EndTranslation();
    EXPECT_EQ(grid.RowCount(), 3) << "the spare row goes, written or not";
}

TEST(StringGrid, NoMovesLeaveOneEmptyRowAndNothingOfAnEarlierTranslation) {
    StringGrid grid;
    grid.WriteTitles();
    grid.StartTranslation();
    grid.AddMove(MoveOf("1"), 1);
    grid.AddMove(MoveOf("6"), 2);
    grid.EndTranslation();

    // With no moves the count stays at two: the end removes the spare only when a move row stands
    // above it, so something is left to show below the titles.
    grid.StartTranslation();
    grid.EndTranslation();
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(RowOf(grid, 0), kTitles);
    EXPECT_EQ(RowOf(grid, 1), Row(6));
}

// The row count alone cannot tell one move from none, since both end at two; only the content of
// row 1 does.
TEST(StringGrid, OneMoveAndNoMoveHaveTheSameRowCount) {
    StringGrid grid;
    grid.StartTranslation();
    grid.AddMove(MoveOf("1"), 1);
    grid.EndTranslation();
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(RowOf(grid, 1), (Row{"G0/G1", "1", "2", "3", "5", "4"}));
}

TEST(StringGrid, RowCountLowersAndRaises) {
    StringGrid grid;
    grid.WriteTitles();
    grid.StartTranslation();
    grid.AddMove(MoveOf("1"), 1);
    grid.AddMove(MoveOf("6", "8"), 2);
    grid.EndTranslation();
    // Keeps the titles and the first move and drops the second. Raising the count to four must
    // then make rows 2 and 3 anew, without the 6 and 8 of the dropped move.
    grid.SetRowCount(2);
    EXPECT_EQ(grid.RowCount(), 2);
    grid.SetRowCount(4);
    EXPECT_EQ(RowOf(grid, 1), (Row{"G0/G1", "1", "2", "3", "5", "4"}));
    EXPECT_EQ(RowOf(grid, 2), Row(6)) << "a raised count must not bring back dropped rows";
    EXPECT_EQ(RowOf(grid, 3), Row(6));

    grid.SetRowCount(0);
    EXPECT_EQ(grid.RowCount(), 0);
    grid.SetRowCount(1);
    EXPECT_EQ(RowOf(grid, 0), Row(6)) << "the titles went with their row";
    grid.SetRowCount(0);
    // With no row at all, writing the titles has to create row 0 first, which is why the count
    // becomes one.
    grid.WriteTitles();
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(RowOf(grid, 0), kTitles);
}

struct IndexCase {
    int column;
    int row;
    // The whole text of the exception, compared exactly, so a change of wording or of the order
    // Col, Row fails the test.
    std::string message;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter of a failing case.
void PrintTo(const IndexCase& c, std::ostream* out) {
    *out << "Cell[" << c.column << "," << c.row << "]";
}

class StringGridIndex : public ::testing::TestWithParam<IndexCase> {};

// Outside the grid of five rows, reading and writing are an index error.
TEST_P(StringGridIndex, OutsideTheGridIsAnIndexError) {
    const IndexCase& c = GetParam();
    StringGrid grid;
    const std::function<void()> uses[] = {[&] { grid.Cells(c.column, c.row); },
                                          [&] { grid.SetCell(c.column, c.row, "x"); }};
    // A missing exception is recorded without leaving the loop, so writing is still tried when
    // reading did not throw. An exception of another type is not caught here and fails the test.
    for (const auto& use : uses) {
        try {
            use();
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// The grid has columns 0 to 5 and rows 0 to 4. The cases step just past each of the four edges
// while the other index stays valid.
INSTANTIATE_TEST_SUITE_P(
    Cells, StringGridIndex,
    ::testing::Values(IndexCase{2, 5, "Index Out of range Cell[Col=2 Row=5]"},
                      IndexCase{6, 0, "Index Out of range Cell[Col=6 Row=0]"},
                      IndexCase{0, -1, "Index Out of range Cell[Col=0 Row=-1]"},
                      IndexCase{-1, 4, "Index Out of range Cell[Col=-1 Row=4]"}));

TEST(StringGrid, AnEmptyRowWrittenIntoBecomesARowOfTheTableFromNoLine) {
    StringGrid grid;
    grid.SetCell(kX, 3, "5");
    EXPECT_EQ(grid.RowCount(), 5);
    ASSERT_EQ(grid.Table().Rows(), 3u);
    EXPECT_EQ(grid.Table().Cell(2, kX), "5");
    EXPECT_EQ(grid.Table().LineOf(2), 0u);
    EXPECT_EQ(grid.Table().LineOf(0), 0u);
    EXPECT_EQ(RowOf(grid, 4), Row(6));
    grid.SetCell(kY, 4, "");
    EXPECT_EQ(grid.Table().Rows(), 3u) << "an empty text leaves an empty row as it is";
}

struct OverTableCase {
    const char* name;
    std::function<MoveTable()> make;
    int rowCount;
    // Must hold rowCount - 1 rows, because the test indexes it by grid row less one.
    std::vector<Row> rows;  // below the titles
};

class StringGridOverTable : public ::testing::TestWithParam<OverTableCase> {};

TEST_P(StringGridOverTable, ShowsTheTableAsTheWindowDoes) {
    const OverTableCase& c = GetParam();
    const StringGrid grid(c.make());
    // Has to stop the test on a mismatch: with more rows than expected, the loop below would index
    // past the end of the case's rows.
    ASSERT_EQ(grid.RowCount(), c.rowCount);
    EXPECT_EQ(RowOf(grid, 0), Row(6));
    for (int row = 1; row < grid.RowCount(); ++row)
        EXPECT_EQ(RowOf(grid, row), c.rows[static_cast<std::size_t>(row - 1)]) << "row " << row;
}

// The velocity 100 and acceleration 40 given here are what the expected rows end in, as 40, 100,
// when the program sets no F.
MoveTable Translated(std::string_view gcode) {
    MoveTable table;
    TranslateIntoTable(gcode, "100", "40", table);
    return table;
}

// "new" and "no_moves" both show no move, yet give five rows and two: a table that went through a
// translation is shown at its own length, one that did not is filled up to four rows below the
// titles. "rows_by_hand" holds two rows but was never translated, so it is filled up as well.
INSTANTIATE_TEST_SUITE_P(
    Tables, StringGridOverTable,
    ::testing::Values(OverTableCase{"new", [] { return MoveTable(); }, 5,
                                    std::vector<Row>(4, Row(6))},
                      OverTableCase{"no_moves", [] { return Translated("M3\n"); }, 2, {Row(6)}},
                      OverTableCase{"two_moves",
                                    [] { return Translated("G1 X1\nG0 Y2\n"); },
                                    3,
                                    {Row{"G0/G1", "1", "0", "0", "40", "100"},
                                     Row{"G0/G1", "1", "2", "0", "40", "100"}}},
                      OverTableCase{"rows_by_hand",
                                    [] {
                                        // Table row 0 shows as grid row 1. Its command cell stays
                                        // empty, since only Z was written and no move was added.
                                        MoveTable table;
                                        table.SetRows(2);
                                        table.SetCell(0, kZ, "7");
                                        return table;
                                    },
                                    5,
                                    {Row{"", "", "", "7", "", ""}, Row(6), Row(6), Row(6)}}),
    [](const ::testing::TestParamInfo<OverTableCase>& info) {
        return std::string(info.param.name);
    });

TEST(StringGrid, RowsAddedAfterATranslationAreEmptyAndASecondKeepsNothingOfTheFirst) {
    StringGrid grid;
    grid.WriteTitles();
    // The second line gives only X, so it keeps Y2 and Z3, and F50 replaces the starting velocity
    // of 100 for both moves.
    Translate(grid, "G1 X1 Y2 Z3 F50\nG0 X4\n", "100", "40");
    grid.SetRowCount(5);
    EXPECT_EQ(RowOf(grid, 2), (Row{"G0/G1", "4", "2", "3", "40", "50"}));
    EXPECT_EQ(RowOf(grid, 3), Row(6));
    EXPECT_EQ(RowOf(grid, 4), Row(6));

    // Y and Z are back at 0 and the velocity is 60, not 50: position and feed do not carry over
    // from one translation to the next.
    Translate(grid, "G1 X7\n", "60", "30");
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(RowOf(grid, 0), kTitles);
    EXPECT_EQ(RowOf(grid, 1), (Row{"G0/G1", "7", "0", "0", "30", "60"}));
    // Row 2 held the move to X4 before; raising the count must not show it again.
    grid.SetRowCount(3);
    EXPECT_EQ(RowOf(grid, 2), Row(6));
}

// The grid as plain strings, changed by the same steps, to hold the grid and the table's runs
// and shared texts against.
class PlainGrid {
public:
    // Starts like a new grid, with five empty rows. The three vectors always have the same length,
    // and index 0 in each belongs to the titles.
    PlainGrid() : cells_(5, Row(kColCount)), lines_(5, 0), rapid_(5, false) {}

    void SetRowCount(int count) {
        cells_.resize(static_cast<std::size_t>(count), Row(kColCount));
        lines_.resize(cells_.size(), 0);
        rapid_.resize(cells_.size(), false);
    }
    // Leaves line and rapid bit alone: a move whose cell is overwritten still belongs to its line.
    // The indices are not checked, so callers must stay inside the grid.
    void SetCell(int column, int row, const std::string& text) {
        cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
    void StartTranslation() {
        // Copied before the assignment below destroys the old rows. When the count was lowered to
        // zero there are no titles to keep, and row 0 starts empty.
        const Row titles = cells_.empty() ? Row(kColCount) : cells_.front();
        cells_.assign({titles, Row(kColCount)});
        lines_.assign(2, 0);
        rapid_.assign(2, false);
    }
    // Needs StartTranslation() first, since it fills the last row, taken to be the spare, and then
    // appends a new one.
    void AddMove(const Move& move, std::size_t line) {
        cells_.back() = Row{std::string(kMoveCommand),
                            std::string(move.x),
                            std::string(move.y),
                            std::string(move.z),
                            std::string(move.acceleration),
                            std::string(move.velocity)};
        lines_.back() = line;
        rapid_.back() = move.rapid;
        cells_.emplace_back(kColCount);
        lines_.push_back(0);
        rapid_.push_back(false);
    }
    void EndTranslation() {
        // Three rows become two, but two stay two, so a translation without moves keeps its empty
        // row.
        if (cells_.size() > 2) SetRowCount(static_cast<int>(cells_.size()) - 1);
    }

    // The first difference from `grid`, or "" when there is none. Below the titles, the rows the
    // table holds must give the same moves, lines and rapid bits; the rows after them must be
    // empty.
    std::string DifferenceFrom(const StringGrid& grid) const {
        // Compared first, because the loop below reads the grid by this object's row count and
        // would otherwise ask for rows the grid does not have.
        if (grid.RowCount() != static_cast<int>(cells_.size()))
            return "row count " + std::to_string(grid.RowCount()) + " for " +
                   std::to_string(cells_.size());
        const MoveTable& table = grid.Table();
        for (std::size_t row = 0; row < cells_.size(); ++row) {
            const int r = static_cast<int>(row);
            for (int column = 0; column < kColCount; ++column) {
                const std::string& want = cells_[row][static_cast<std::size_t>(column)];
                if (grid.Cells(column, r) != want)
                    return "cell " + std::to_string(column) + "," + std::to_string(row) + " is \"" +
                           std::string(grid.Cells(column, r)) + "\" for \"" + want + "\"";
            }
            if (row == 0) continue;
            const Row& cells = cells_[row];
            // With three rows in the table, grid rows 1 to 3 are compared with it and row 4 is the
            // first to come here. A line or rapid bit set in such a row means that the table lost
            // a move.
            if (row - 1 >= table.Rows()) {
                if (cells != Row(kColCount) || lines_[row] != 0 || rapid_[row])
                    return "row " + std::to_string(row) + " is not in the table";
                continue;
            }
            // The same texts as above, read by the table's other path, as a whole move instead of
            // cell by cell. The command is no part of a move, so only the cell comparison covers
            // it.
            const Move move = table.MoveAt(row - 1);
            if (move.x != cells[kX] || move.y != cells[kY] || move.z != cells[kZ] ||
                move.acceleration != cells[kAcc] || move.velocity != cells[kVel] ||
                move.rapid != rapid_[row])
                return "move of row " + std::to_string(row);
            if (table.LineOf(row - 1) != lines_[row]) return "line of row " + std::to_string(row);
            if (table.Rapid(row - 1) != rapid_[row])
                return "rapid bit of row " + std::to_string(row);
        }
        return "";
    }

private:
    std::vector<Row> cells_;
    // The program line each row came from, 0 for rows that no move filled.
    std::vector<std::size_t> lines_;
    std::vector<bool> rapid_;
};

// Few values, so that runs form, break and join; "G0/G1" and "CMD" as the texts the table and the
// grid keep of their own.
const std::vector<std::string> kValues = {"", "1", "2", "-0.5", "G0/G1", "CMD", "1e3"};

struct StepsCase {
    const char* name;
    std::uint32_t seed;
    int moveBatch;  // at most this many moves at a time
    int steps;
};

void PrintTo(const StepsCase& c, std::ostream* out) { *out << c.name; }

class StringGridSteps : public ::testing::TestWithParam<StepsCase> {};

// Translations, writes to any cell (the spare row during a translation too), and row counts
// lowered and raised, in an order drawn from the seed: after each step the grid reads as the
// plain grid. Batches of hundreds of moves reach past the blocks the runs are indexed in.
TEST_P(StringGridSteps, ReadsAsAPlainGrid) {
    const StepsCase& c = GetParam();
    std::uint32_t state = c.seed;
    // A linear congruential generator, so a seed gives the same steps on every platform; the
    // unsigned product wraps by definition. The shift drops the low bits, which repeat in short
    // cycles. `below` must not be 0. Seed 1 gives state 1015568748, shifted 3967065, so the first
    // draw below 10 is 5 and the first step sets the row count.
    const auto next = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    const auto value = [&] { return kValues[next(static_cast<std::uint32_t>(kValues.size()))]; };
    StringGrid grid;
    PlainGrid plain;
    grid.WriteTitles();
    for (int column = 0; column < kColCount; ++column)
        plain.SetCell(column, 0, std::string(kColumnTitles[static_cast<std::size_t>(column)]));
    // Decides what a draw means. While translating, 0 to 2 add moves, 5 ends and the rest write a
    // cell; otherwise 0 to 4 start, 5 and 6 set the row count and 7 to 9 write. So moves always
    // find a spare row, and the count never changes under a running translation.
    bool translating = false;
    std::size_t line = 0;
    // X, Y, Z, VEL and ACC of the last move.
    std::array<std::string, 5> last = {"0", "0", "0", "100", "40"};
    for (int step = 0; step < c.steps; ++step) {
        const std::uint32_t kind = next(10);
        std::string what;
        if (kind < 3 && translating) {
            // Modal values: most moves change X and Y, few change the rest.
            const auto count = next(static_cast<std::uint32_t>(c.moveBatch)) + 1;
            for (std::uint32_t i = 0; i < count; ++i) {
                // X is drawn for every move and Y for three in four, while Z, velocity and
                // acceleration change about once in 40, 60 and 200 moves, which leaves long runs
                // of equal values. `last` is overwritten on the next turn, so the grid has to keep
                // texts of its own.
                last[0] = std::to_string(next(50));
                if (next(4) != 0) last[1] = std::to_string(next(50));
                if (next(40) == 0) last[2] = value();
                if (next(60) == 0) last[3] = value();
                if (next(200) == 0) last[4] = value();
                const Move move{.x = last[0],
                                .y = last[1],
                                .z = last[2],
                                .velocity = last[3],
                                .acceleration = last[4],
                                .rapid = next(3) == 0};
                line += 1 + next(3);
                grid.AddMove(move, line);
                plain.AddMove(move, line);
            }
            what = "adding moves";
        } else if (kind < 5 && !translating) {
            grid.StartTranslation();
            plain.StartTranslation();
            translating = true;
            line = 0;
            what = "starting a translation";
        } else if (kind < 6 && translating) {
            grid.EndTranslation();
            plain.EndTranslation();
            translating = false;
            what = "ending a translation";
        } else if (kind < 7 && !translating) {
            // From 0 to three more than now: five rows give 0 to 8, so the grid is emptied, cut,
            // left alone or extended.
            const int count =
                static_cast<int>(next(static_cast<std::uint32_t>(grid.RowCount()) + 4));
            grid.SetRowCount(count);
            plain.SetRowCount(count);
            what = "setting the row count to " + std::to_string(count);
        } else if (grid.RowCount() > 0) {
            // Without any rows there is no cell to write, and the step only compares again.
            const int column = static_cast<int>(next(kColCount));
            // Near the end half the time: the spare row, the last rows of a run.
            const auto rows = static_cast<std::uint32_t>(grid.RowCount());
            // The minimum keeps the unsigned subtraction from going below zero: ten rows give 9, 8
            // or 7, a single row gives 0.
            const int row =
                static_cast<int>(next(2) == 0 ? rows - 1 - next(std::min(rows, 3u)) : next(rows));
            const std::string text = value();
            grid.SetCell(column, row, text);
            plain.SetCell(column, row, text);
            what = "writing \"" + text + "\" to cell " + std::to_string(column) + "," +
                   std::to_string(row);
        }
        // Stops at the first difference, so the message names the step that caused it. Each
        // comparison reads the whole grid, so the time grows with rows times steps.
        const std::string difference = plain.DifferenceFrom(grid);
        ASSERT_EQ(difference, "") << "step " << step << ", after " << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StringGridSteps,
                         ::testing::Values(StepsCase{"few_rows", 1, 4, 3000},
                                           StepsCase{"few_rows_again", 77, 3, 3000},
                                           StepsCase{"many_rows", 5, 700, 60},
                                           StepsCase{"many_rows_again", 2024, 1500, 40}),
                         [](const ::testing::TestParamInfo<StepsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace gcode2xml
