#include "core/move_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/translator.h"

namespace gcode2xml {
namespace {

using Row = std::vector<std::string>;

Row RowOf(const MoveTable& table, int row) {
    Row cells;
    for (int column = 0; column < kColCount; ++column) cells.emplace_back(table.Cells(column, row));
    return cells;
}

TEST(MoveTable, BeforeAnyTranslationShowsTitlesAndFourEmptyRows) {
    MoveTable table;
    table.WriteTitles();
    ASSERT_EQ(table.RowCount(), 5);
    EXPECT_EQ(table.ColCount(), 6);
    EXPECT_EQ(RowOf(table, 0), (Row{"CMD", "X", "Y", "Z", "ACC", "VEL"}));
    for (int row = 1; row < 5; ++row) EXPECT_EQ(RowOf(table, row), Row(6)) << "row " << row;
}

TEST(MoveTable, ThreeMovesFillRowsOneToThreeWithoutSpareRow) {
    MoveTable table;
    table.WriteTitles();
    table.StartTranslation();
    table.AddMove(Move{.x = "10", .y = "20", .z = "5", .velocity = "1500", .acceleration = "40"});
    table.AddMove(Move{.x = "15", .y = "20", .z = "5", .velocity = "1500", .acceleration = "40"});
    table.AddMove(Move{.x = "1e3", .y = "-2", .z = "0", .velocity = "90", .acceleration = "40"});
    table.EndTranslation();
    ASSERT_EQ(table.RowCount(), 4);
    EXPECT_EQ(RowOf(table, 0), (Row{"CMD", "X", "Y", "Z", "ACC", "VEL"}));
    EXPECT_EQ(RowOf(table, 1), (Row{"G0/G1", "10", "20", "5", "40", "1500"}));
    EXPECT_EQ(RowOf(table, 2), (Row{"G0/G1", "15", "20", "5", "40", "1500"}));
    EXPECT_EQ(RowOf(table, 3), (Row{"G0/G1", "1e3", "-2", "0", "40", "90"}));
}

TEST(MoveTable, DuringTranslationTheLastRowIsAnEmptySpare) {
    MoveTable table;
    table.StartTranslation();
    EXPECT_EQ(table.RowCount(), 2);
    table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"});
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(RowOf(table, 2), Row(6));
}

TEST(MoveTable, NoMovesLeaveOneEmptyRowAndNothingOfAnEarlierTranslation) {
    MoveTable table;
    table.WriteTitles();
    table.StartTranslation();
    table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"});
    table.AddMove(Move{.x = "6", .y = "7", .z = "8", .velocity = "9", .acceleration = "10"});
    table.EndTranslation();

    table.StartTranslation();
    table.EndTranslation();
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(RowOf(table, 0), (Row{"CMD", "X", "Y", "Z", "ACC", "VEL"}));
    EXPECT_EQ(RowOf(table, 1), Row(6));
}

TEST(MoveTable, OneMoveAndNoMoveHaveTheSameRowCount) {
    MoveTable table;
    table.StartTranslation();
    table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"});
    table.EndTranslation();
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(RowOf(table, 1), (Row{"G0/G1", "1", "2", "3", "5", "4"}));
}

TEST(MoveTable, RowCountLowersAndRaises) {
    MoveTable table;
    table.StartTranslation();
    table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"});
    table.AddMove(Move{.x = "6", .y = "7", .z = "8", .velocity = "9", .acceleration = "10"});
    table.EndTranslation();
    table.SetRowCount(2);
    EXPECT_EQ(table.RowCount(), 2);
    table.SetRowCount(4);
    EXPECT_EQ(RowOf(table, 1), (Row{"G0/G1", "1", "2", "3", "5", "4"}));
    EXPECT_EQ(RowOf(table, 2), Row(6)) << "a raised count must not bring back dropped rows";
    EXPECT_EQ(RowOf(table, 3), Row(6));
}

TEST(MoveTable, WritingOneCellLeavesEqualCellsOfOtherRowsAlone) {
    // Equal values of neighbouring rows share their text; a write must not reach through.
    MoveTable table;
    table.StartTranslation();
    table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"});
    table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"});
    table.EndTranslation();
    table.SetCell(kX, 2, "99");
    EXPECT_EQ(table.Cells(kX, 1), "1");
    EXPECT_EQ(table.Cells(kX, 2), "99");
}

TEST(MoveTable, LongAndOddTextsComeBackWhole) {
    const std::string longText(70000, 'x');
    const std::string withNul("a\0b", 3);
    MoveTable table;
    table.StartTranslation();
    table.AddMove(
        Move{.x = longText, .y = withNul, .z = "", .velocity = "\xC3\xA9", .acceleration = "0,5"});
    table.EndTranslation();
    EXPECT_EQ(table.Cells(kX, 1), longText);
    EXPECT_EQ(table.Cells(kY, 1), withNul);
    EXPECT_EQ(table.Cells(kZ, 1), "");
    EXPECT_EQ(table.Cells(kVel, 1), "\xC3\xA9");
    EXPECT_EQ(table.Cells(kAcc, 1), "0,5");
}

TEST(MoveTable, OutsideTheGridIsAnIndexError) {
    MoveTable table;
    try {
        table.SetCell(2, 5, "x");
        FAIL() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Index Out of range Cell[Col=2 Row=5]");
    }
    EXPECT_THROW(table.Cells(6, 0), std::out_of_range);
    EXPECT_THROW(table.Cells(0, -1), std::out_of_range);
}

Move MoveTo(std::string_view x, bool rapid) {
    return Move{.x = x, .y = "0", .z = "0", .velocity = "1", .acceleration = "1", .rapid = rapid};
}

// The rows' rapid bits as translated from `gcode`, rows 1 on.
std::vector<bool> RapidBits(std::string_view gcode) {
    MoveTable table;
    TranslateIntoTable(gcode, "1000", "10", table);
    std::vector<bool> bits;
    for (int row = 1; row < table.RowCount(); ++row) bits.push_back(table.Rapid(row));
    return bits;
}

TEST(MoveTable, RapidBitFollowsTheLinesGWord) {
    EXPECT_EQ(RapidBits("G0 X1\nG1 X2\nG00 X3\nG01 X4\nG0X5\ng0 Y1\nG1 Y2\nG0.0 Y3\n"),
              (std::vector<bool>{true, false, true, false, true, true, false, true}));
    // The last of many rows keeps its bit: the bits grow only on a rapid move.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "G1 X" + std::to_string(i) + "\n";
    many += "G0 X0\n";
    const std::vector<bool> bits = RapidBits(many);
    ASSERT_EQ(bits.size(), 101u);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 1);
    EXPECT_TRUE(bits.back());
}

TEST(MoveTable, RapidBitIsCountedGoneAfterRetranslationAndCheckedForRange) {
    MoveTable table;
    table.StartTranslation();
    table.AddMove(MoveTo("1", true), 1);
    table.AddMove(MoveTo("2", false), 2);
    table.EndTranslation();
    EXPECT_TRUE(table.Rapid(1));
    EXPECT_FALSE(table.Rapid(2));
    EXPECT_TRUE(table.MoveAt(1).rapid);
    EXPECT_THROW(table.Rapid(3), std::out_of_range);
    const std::size_t withBits = table.MemoryBytes();

    table.StartTranslation();
    table.AddMove(MoveTo("1", false), 1);
    table.EndTranslation();
    EXPECT_FALSE(table.Rapid(1));
    EXPECT_LT(table.MemoryBytes(), withBits);
    table.SetRowCount(1);
    table.SetRowCount(3);
    EXPECT_FALSE(table.Rapid(2));
}

struct LineCase {
    const char* name;
    std::string gcode;
    std::vector<std::size_t> lines;  // of rows 1 and on
};

class MoveTableLines : public ::testing::TestWithParam<LineCase> {};

// Each row keeps the line its move came from, and a line finds its row, after lines that give
// no row, across CR LF and blank lines, and in a file without moves.
TEST_P(MoveTableLines, EachRowKeepsItsSourceLine) {
    const LineCase& c = GetParam();
    MoveTable table;
    table.WriteTitles();
    TranslateIntoTable(c.gcode, "100", "40", table);
    std::vector<std::size_t> lines;
    for (int row = 1; row < table.RowCount(); ++row) lines.push_back(table.LineOf(row));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(table.LineOf(0), 0u) << "the titles come from no line";
    for (std::size_t row = 0; row < c.lines.size(); ++row) {
        if (c.lines[row] != 0) {
            EXPECT_EQ(table.RowOfLine(c.lines[row]), static_cast<int>(row) + 1);
        }
    }
    for (std::size_t line = 0; line <= 12; ++line) {
        const bool gaveRow =
            line != 0 && std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
        if (!gaveRow) {
            EXPECT_EQ(table.RowOfLine(line), -1) << "line " << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MoveTableLines,
    ::testing::Values(
        LineCase{"moves_only", "G1 X1\nG1 X2\nG0 X3\n", {1, 2, 3}},
        LineCase{"mixed", "G21\r\n(c)\r\n\r\nG1 X1\r\nG2 X1 I1\r\nM3\r\nG0 Z5\r\n", {4, 7}},
        LineCase{"last_line_unterminated", "M3\nG1 X1\nM5\nG1 X9", {2, 4}},
        LineCase{"no_moves", "M3\nM5\n", {0}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(MoveTable, RowsAddedOrWrittenByHandComeFromNoLine) {
    MoveTable table;
    EXPECT_EQ(table.LineOf(4), 0u);
    table.SetRowCount(7);
    table.SetCell(kX, 6, "5");
    EXPECT_EQ(table.LineOf(6), 0u);
    EXPECT_EQ(table.RowOfLine(1), -1);
    EXPECT_THROW(table.LineOf(7), std::out_of_range);
}

TEST(MoveTable, MemoryCountsTheLineOfEachRow) {
    MoveTable table;
    table.StartTranslation();
    for (int i = 0; i < 1000; ++i)
        table.AddMove(Move{.x = "1", .y = "2", .z = "3", .velocity = "4", .acceleration = "5"},
                      static_cast<std::size_t>(i) + 1);
    table.EndTranslation();
    // The X and Y offsets and a line per row, and the few texts and runs of the other columns:
    // nothing else grows with the rows.
    EXPECT_GE(table.MemoryBytes(), 1001 * (2 * 4 + 4));
    EXPECT_LT(table.MemoryBytes(), 1001 * (2 * 4 + 4) + 512);
}

TEST(MoveTable, AWriteSplitsARunAndTheRowsAroundKeepTheirValues) {
    MoveTable table;
    table.StartTranslation();
    for (int i = 0; i < 4; ++i)
        table.AddMove(Move{.x = "1", .y = "2", .z = "5", .velocity = "100", .acceleration = "40"});
    table.EndTranslation();
    table.SetCell(kZ, 2, "9");
    table.SetCell(kVel, 4, "7");
    table.SetCell(kCmd, 1, "");
    std::vector<std::string> z, vel, cmd;
    for (int row = 1; row <= 4; ++row) {
        z.emplace_back(table.Cells(kZ, row));
        vel.emplace_back(table.Cells(kVel, row));
        cmd.emplace_back(table.Cells(kCmd, row));
    }
    EXPECT_EQ(z, (std::vector<std::string>{"5", "9", "5", "5"}));
    EXPECT_EQ(vel, (std::vector<std::string>{"100", "100", "100", "7"}));
    EXPECT_EQ(cmd, (std::vector<std::string>{"", "G0/G1", "G0/G1", "G0/G1"}));
    table.SetCell(kZ, 2, "5");
    EXPECT_EQ(table.Cells(kZ, 2), "5");
    EXPECT_EQ(table.Cells(kZ, 3), "5");
}

TEST(MoveTable, RowsAddedAfterATranslationAreEmptyAndASecondKeepsNothingOfTheFirst) {
    MoveTable table;
    table.WriteTitles();
    TranslateIntoTable("G1 X1 Y2 Z3 F50\nG0 X4\n", "100", "40", table);
    table.SetRowCount(5);
    EXPECT_EQ(RowOf(table, 2), (Row{"G0/G1", "4", "2", "3", "40", "50"}));
    EXPECT_EQ(RowOf(table, 3), Row(6));
    EXPECT_EQ(RowOf(table, 4), Row(6));

    TranslateIntoTable("G1 X7\n", "60", "30", table);
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(RowOf(table, 0), (Row{"CMD", "X", "Y", "Z", "ACC", "VEL"}));
    EXPECT_EQ(RowOf(table, 1), (Row{"G0/G1", "7", "0", "0", "30", "60"}));
    table.SetRowCount(3);
    EXPECT_EQ(RowOf(table, 2), Row(6));
}

// The table as a plain grid of strings, changed by the same steps, to hold the table's runs and
// shared texts against.
class PlainGrid {
public:
    PlainGrid() : cells_(5, Row(kColCount)), lines_(5, 0), rapid_(5, false) {}

    void SetRowCount(int count) {
        cells_.resize(static_cast<std::size_t>(count), Row(kColCount));
        lines_.resize(cells_.size(), 0);
        rapid_.resize(cells_.size(), false);
    }
    void SetCell(int column, int row, const std::string& text) {
        cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
    void StartTranslation() {
        const Row titles = cells_.empty() ? Row(kColCount) : cells_.front();
        cells_.assign({titles, Row(kColCount)});
        lines_.assign(2, 0);
        rapid_.assign(2, false);
    }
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
        if (cells_.size() > 2) SetRowCount(static_cast<int>(cells_.size()) - 1);
    }

    // The first difference from `table`, or "" when there is none.
    std::string DifferenceFrom(const MoveTable& table) const {
        if (table.RowCount() != static_cast<int>(cells_.size()))
            return "row count " + std::to_string(table.RowCount()) + " for " +
                   std::to_string(cells_.size());
        for (std::size_t row = 0; row < cells_.size(); ++row) {
            const int r = static_cast<int>(row);
            for (int column = 0; column < kColCount; ++column) {
                const std::string& want = cells_[row][static_cast<std::size_t>(column)];
                if (table.Cells(column, r) != want)
                    return "cell " + std::to_string(column) + "," + std::to_string(row) + " is \"" +
                           std::string(table.Cells(column, r)) + "\" for \"" + want + "\"";
            }
            const Move move = table.MoveAt(r);
            const Row& cells = cells_[row];
            if (move.x != cells[kX] || move.y != cells[kY] || move.z != cells[kZ] ||
                move.acceleration != cells[kAcc] || move.velocity != cells[kVel] ||
                move.rapid != rapid_[row])
                return "move of row " + std::to_string(row);
            if (table.LineOf(r) != lines_[row]) return "line of row " + std::to_string(row);
            if (table.Rapid(r) != rapid_[row]) return "rapid bit of row " + std::to_string(row);
        }
        return "";
    }

private:
    std::vector<Row> cells_;
    std::vector<std::size_t> lines_;
    std::vector<bool> rapid_;
};

// Few values, so that runs form, break and join; "G0/G1" and "CMD" as the texts the table keeps
// of its own.
const std::vector<std::string> kValues = {"", "1", "2", "-0.5", "G0/G1", "CMD", "1e3"};

struct StepsCase {
    const char* name;
    std::uint32_t seed;
    int moveBatch;  // at most this many moves at a time
    int steps;
};

void PrintTo(const StepsCase& c, std::ostream* out) { *out << c.name; }

class MoveTableSteps : public ::testing::TestWithParam<StepsCase> {};

// Translations, writes to any cell (the spare row during a translation too), and row counts
// lowered and raised, in an order drawn from the seed: after each step the table reads as the
// plain grid. Batches of hundreds of moves reach past the blocks the runs are indexed in.
TEST_P(MoveTableSteps, ReadsAsAPlainGrid) {
    const StepsCase& c = GetParam();
    std::uint32_t state = c.seed;
    const auto next = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    const auto value = [&] { return kValues[next(static_cast<std::uint32_t>(kValues.size()))]; };
    MoveTable table;
    PlainGrid grid;
    table.WriteTitles();
    for (int column = 0; column < kColCount; ++column)
        grid.SetCell(column, 0, std::string(kColumnTitles[static_cast<std::size_t>(column)]));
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
                table.AddMove(move, line);
                grid.AddMove(move, line);
            }
            what = "adding moves";
        } else if (kind < 5 && !translating) {
            table.StartTranslation();
            grid.StartTranslation();
            translating = true;
            line = 0;
            what = "starting a translation";
        } else if (kind < 6 && translating) {
            table.EndTranslation();
            grid.EndTranslation();
            translating = false;
            what = "ending a translation";
        } else if (kind < 7 && !translating) {
            const int count =
                static_cast<int>(next(static_cast<std::uint32_t>(table.RowCount()) + 4));
            table.SetRowCount(count);
            grid.SetRowCount(count);
            what = "setting the row count to " + std::to_string(count);
        } else if (table.RowCount() > 0) {
            const int column = static_cast<int>(next(kColCount));
            // Near the end half the time: the spare row, the last rows of a run.
            const auto rows = static_cast<std::uint32_t>(table.RowCount());
            const int row =
                static_cast<int>(next(2) == 0 ? rows - 1 - next(std::min(rows, 3u)) : next(rows));
            const std::string text = value();
            table.SetCell(column, row, text);
            grid.SetCell(column, row, text);
            what = "writing \"" + text + "\" to cell " + std::to_string(column) + "," +
                   std::to_string(row);
        }
        const std::string difference = grid.DifferenceFrom(table);
        ASSERT_EQ(difference, "") << "step " << step << ", after " << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MoveTableSteps,
                         ::testing::Values(StepsCase{"few_rows", 1, 4, 3000},
                                           StepsCase{"few_rows_again", 77, 3, 3000},
                                           StepsCase{"many_rows", 5, 700, 60},
                                           StepsCase{"many_rows_again", 2024, 1500, 40}),
                         [](const ::testing::TestParamInfo<StepsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace gcode2xml
