#include "core/move_table.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace gcode2xml
