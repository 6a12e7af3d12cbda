/*
 * Drives the table that keeps translated moves as rows of text cells, and checks what comes back
 * after filling, editing and resizing it. Rows arrive between Start and Finish, either by AddMove
 * directly or by translating G-code into the table. They are then read as cells, as numbers, as
 * whole moves or by source line. Rows share storage for equal values, so many tests write one cell
 * or change the row count and then look at the neighbours. The last part counts page faults to see
 * how the buffer underneath grows.
 */
#include "core/program/move_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/gcode/translator.h"

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace gcode2xml {
namespace {

using Row = std::vector<std::string>;

// The cells come in the order of Column: command, x, y, z, acceleration, velocity. Acceleration
// stands before velocity here, the other way round from the fields as the tests write them in a
// Move. The texts are copied, so a row can still be compared after the table changes.
Row RowOf(const MoveTable& table, std::size_t row) {
    Row cells;
    for (int column = 0; column < kColCount; ++column)
        cells.emplace_back(table.Cell(row, static_cast<Column>(column)));
    return cells;
}

// The fixed fields all differ, so a mixed-up column shows: MoveOf("1") reads back as "G0/G1", "1",
// "2", "3", "5", "4". The Move holds views, so the texts passed in must outlive it; the tests pass
// literals.
Move MoveOf(std::string_view x, std::string_view z = "3", bool rapid = false) {
    return Move{.x = x, .y = "2", .z = z, .velocity = "4", .acceleration = "5", .rapid = rapid};
}

TEST(MoveTable, ANewTableHasNoRowsAndNoTranslation) {
    const MoveTable table;
    EXPECT_EQ(table.Rows(), 0u);
    // Translated tells a table that was never filled from one whose translation found no move;
    // both have zero rows.
    EXPECT_FALSE(table.Translated());
    EXPECT_EQ(table.RowOfLine(1), std::nullopt);
}

TEST(MoveTable, MovesAreRowsFromZero) {
    MoveTable table;
    table.Start();
    table.AddMove(Move{.x = "10", .y = "20", .z = "5", .velocity = "1500", .acceleration = "40"},
                  2);
    table.AddMove(Move{.x = "15", .y = "20", .z = "5", .velocity = "1500", .acceleration = "40"},
                  3);
    // The texts must come back as given: "1e3" is not rewritten as 1000. The source line jumps
    // from 3 to 5, but the row still follows directly as row 2.
    table.AddMove(Move{.x = "1e3", .y = "-2", .z = "0", .velocity = "90", .acceleration = "40"}, 5);
    table.Finish();
    EXPECT_TRUE(table.Translated());
    ASSERT_EQ(table.Rows(), 3u);
    EXPECT_EQ(RowOf(table, 0), (Row{"G0/G1", "10", "20", "5", "40", "1500"}));
    EXPECT_EQ(RowOf(table, 1), (Row{"G0/G1", "15", "20", "5", "40", "1500"}));
    EXPECT_EQ(RowOf(table, 2), (Row{"G0/G1", "1e3", "-2", "0", "40", "90"}));
    const Move move = table.MoveAt(2);
    EXPECT_EQ(Row({std::string(move.x), std::string(move.y), std::string(move.z),
                   std::string(move.acceleration), std::string(move.velocity)}),
              (Row{"1e3", "-2", "0", "40", "90"}));
}

TEST(MoveTable, ATranslationWithoutMovesLeavesNoRowsAndNothingOfAnEarlierOne) {
    MoveTable table;
    table.Start();
    table.AddMove(MoveOf("1"), 1);
    table.AddMove(MoveOf("6"), 2);
    table.Finish();
    // Start alone must drop the two earlier rows and their lines, since no new move comes to
    // overwrite them.
    table.Start();
    table.Finish();
    EXPECT_TRUE(table.Translated());
    EXPECT_EQ(table.Rows(), 0u);
    EXPECT_EQ(table.RowOfLine(1), std::nullopt);
}

// `use` is one call that must throw on a table of three rows, and `message` the whole text the
// exception must carry.
struct OutsideCase {
    const char* name;
    std::function<void(MoveTable&)> use;
    std::string message;
};

class MoveTableOutside : public ::testing::TestWithParam<OutsideCase> {};

// A table of three rows.
TEST_P(MoveTableOutside, IsAnError) {
    MoveTable table;
    table.Start();
    // The rows are 0 to 2, so row 3 is the first one outside.
    for (const std::size_t line : {1, 2, 3}) table.AddMove(MoveOf("1"), line);
    table.Finish();
    // Caught by hand because the text is checked as well as the type; an exception of another type
    // passes this handler and fails the test.
    try {
        GetParam().use(table);
        FAIL() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), GetParam().message.c_str());
    }
}

// Cell is tried on kX, which has an entry per row, and on kVel, which is kept as runs of equal
// values, as the two are looked up differently. The columns are 0 to 5, so 6 is just past the end
// and -1 just before the start.
INSTANTIATE_TEST_SUITE_P(
    Uses, MoveTableOutside,
    ::testing::Values(OutsideCase{"Cell", [](MoveTable& t) { t.Cell(3, kX); },
                                  "Row 3 outside the move table's 3 rows"},
                      OutsideCase{"RunCell", [](MoveTable& t) { t.Cell(7, kVel); },
                                  "Row 7 outside the move table's 3 rows"},
                      OutsideCase{"Column", [](MoveTable& t) { t.Cell(0, static_cast<Column>(6)); },
                                  "Column 6 outside the move table"},
                      OutsideCase{"Number", [](MoveTable& t) { t.Number(3, kZ); },
                                  "Row 3 outside the move table's 3 rows"},
                      OutsideCase{"MoveAt", [](MoveTable& t) { t.MoveAt(3); },
                                  "Row 3 outside the move table's 3 rows"},
                      OutsideCase{"Rapid", [](MoveTable& t) { t.Rapid(3); },
                                  "Row 3 outside the move table's 3 rows"},
                      OutsideCase{"LineOf", [](MoveTable& t) { t.LineOf(3); },
                                  "Row 3 outside the move table's 3 rows"},
                      OutsideCase{"SetCell", [](MoveTable& t) { t.SetCell(3, kY, "x"); },
                                  "Row 3 outside the move table's 3 rows"},
                      OutsideCase{"SetCellColumn",
                                  [](MoveTable& t) { t.SetCell(0, static_cast<Column>(-1), ""); },
                                  "Column -1 outside the move table"}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });

// A decimal comma, blanks around the number, a leading sign and a missing digit before the point
// are all accepted. An empty cell, an exponent and the command's text give no number rather than
// zero.
TEST(MoveTable, NumberReadsACellAsADecimalOfACell) {
    MoveTable table;
    table.Start();
    table.AddMove(Move{.x = "12,5", .y = " -3 ", .z = "", .velocity = "1e3", .acceleration = "+.5"},
                  1);
    table.Finish();
    EXPECT_EQ(table.Number(0, kX), 12.5);
    EXPECT_EQ(table.Number(0, kY), -3.0);
    EXPECT_EQ(table.Number(0, kZ), std::nullopt);
    EXPECT_EQ(table.Number(0, kVel), std::nullopt) << "no exponent";
    EXPECT_EQ(table.Number(0, kAcc), 0.5);
    EXPECT_EQ(table.Number(0, kCmd), std::nullopt);
}

TEST(MoveTable, SetRowsLowersAndRaises) {
    MoveTable table;
    table.Start();
    table.AddMove(MoveOf("1"), 1);
    table.AddMove(MoveOf("6", "8"), 2);
    table.Finish();
    // Drops the row of "6" and "8". Raising the count to 3 must then give rows 1 and 2 six empty
    // cells each, even if the old texts are still in memory.
    table.SetRows(1);
    EXPECT_EQ(table.Rows(), 1u);
    table.SetRows(3);
    EXPECT_EQ(RowOf(table, 0), (Row{"G0/G1", "1", "2", "3", "5", "4"}));
    EXPECT_EQ(RowOf(table, 1), Row(6)) << "a raised count must not bring back dropped rows";
    EXPECT_EQ(RowOf(table, 2), Row(6));
    table.SetRows(0);
    EXPECT_EQ(table.Rows(), 0u);
    EXPECT_TRUE(table.Translated()) << "rows set by hand are no translation, nor undo one";
}

TEST(MoveTable, WritingOneCellLeavesEqualCellsOfOtherRowsAlone) {
    // Equal values of neighbouring rows share their text; a write must not reach through.
    MoveTable table;
    table.Start();
    table.AddMove(MoveOf("1"), 1);
    table.AddMove(MoveOf("1"), 2);
    table.Finish();
    table.SetCell(1, kX, "99");
    EXPECT_EQ(table.Cell(0, kX), "1");
    EXPECT_EQ(table.Cell(1, kX), "99");
}

TEST(MoveTable, LongAndOddTextsComeBackWhole) {
    // Longer than 65,535, the most a 16-bit length could hold.
    const std::string longText(70000, 'x');
    // The length is given because a string built from the pointer alone would end at the NUL,
    // after "a".
    const std::string withNul("a\0b", 3);
    MoveTable table;
    table.Start();
    table.AddMove(
        Move{.x = longText, .y = withNul, .z = "", .velocity = "\xC3\xA9", .acceleration = "0,5"},
        1);
    table.Finish();
    EXPECT_EQ(table.Cell(0, kX), longText);
    EXPECT_EQ(table.Cell(0, kY), withNul);
    EXPECT_EQ(table.Cell(0, kZ), "");
    EXPECT_EQ(table.Cell(0, kVel), "\xC3\xA9");
    EXPECT_EQ(table.Cell(0, kAcc), "0,5");
}

// The rows' rapid bits as translated from `gcode`.
std::vector<bool> RapidBits(std::string_view gcode) {
    MoveTable table;
    TranslateIntoTable(gcode, "1000", "10", table);
    std::vector<bool> bits;
    for (std::size_t row = 0; row < table.Rows(); ++row) bits.push_back(table.Rapid(row));
    return bits;
}

TEST(MoveTable, RapidBitFollowsTheLinesGWord) {
    // The G word counts by its value, not its spelling: G00, G0.0, a small g and a word with no
    // blank after it are all rapid.
    EXPECT_EQ(RapidBits("G0 X1\nG1 X2\nG00 X3\nG01 X4\nG0X5\ng0 Y1\nG1 Y2\nG0.0 Y3\n"),
              (std::vector<bool>{true, false, true, false, true, true, false, true}));
    // The last of many rows keeps its bit: the bits grow only on a rapid move.
    std::string many;
    // Rows 0 to 99 are not rapid and row 100 is, so its bit must land in the right place although
    // no earlier row set one.
    for (int i = 0; i < 100; ++i) many += "G1 X" + std::to_string(i) + "\n";
    many += "G0 X0\n";
    const std::vector<bool> bits = RapidBits(many);
    ASSERT_EQ(bits.size(), 101u);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 1);
    EXPECT_TRUE(bits.back());
}

TEST(MoveTable, RapidBitIsCountedAndGoneAfterRetranslation) {
    MoveTable table;
    table.Start();
    table.AddMove(MoveOf("1", "3", true), 1);
    table.AddMove(MoveOf("2", "3", false), 2);
    table.Finish();
    EXPECT_TRUE(table.Rapid(0));
    EXPECT_FALSE(table.Rapid(1));
    EXPECT_TRUE(table.MoveAt(0).rapid);
    // Taken while a rapid bit is held, to compare with the table after a translation that has
    // none.
    const std::size_t withBits = table.MemoryBytes();

    table.Start();
    table.AddMove(MoveOf("1", "3", false), 1);
    table.Finish();
    EXPECT_FALSE(table.Rapid(0));
    EXPECT_LT(table.MemoryBytes(), withBits);
    // Rows raised by hand must start without the bit, also where an earlier translation had rows.
    table.SetRows(0);
    table.SetRows(2);
    EXPECT_FALSE(table.Rapid(1));
}

struct LineCase {
    const char* name;
    std::string gcode;
    std::vector<std::size_t> lines;  // of rows 0 and on
};

class MoveTableLines : public ::testing::TestWithParam<LineCase> {};

// Each row keeps the line its move came from, and a line finds its row, after lines that give
// no row, across CR LF and blank lines, and in a file without moves.
TEST_P(MoveTableLines, EachRowKeepsItsSourceLine) {
    const LineCase& c = GetParam();
    MoveTable table;
    TranslateIntoTable(c.gcode, "100", "40", table);
    std::vector<std::size_t> lines;
    for (std::size_t row = 0; row < table.Rows(); ++row) lines.push_back(table.LineOf(row));
    EXPECT_EQ(lines, c.lines);
    for (std::size_t row = 0; row < c.lines.size(); ++row)
        EXPECT_EQ(table.RowOfLine(c.lines[row]), row);
    for (std::size_t line = 0; line <= 12; ++line) {
        if (std::find(c.lines.begin(), c.lines.end(), line) == c.lines.end()) {
            EXPECT_EQ(table.RowOfLine(line), std::nullopt) << "line " << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MoveTableLines,
    ::testing::Values(
        LineCase{"moves_only", "G1 X1\nG1 X2\nG0 X3\n", {1, 2, 3}},
        LineCase{"mixed", "G21\r\n(c)\r\n\r\nG1 X1\r\nG2 X1 I1\r\nM3\r\nG0 Z5\r\n", {4, 7}},
        LineCase{"last_line_unterminated", "M3\nG1 X1\nM5\nG1 X9", {2, 4}},
        LineCase{"no_moves", "M3\nM5\n", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(MoveTable, RowsAddedOrWrittenByHandComeFromNoLine) {
    MoveTable table;
    // No Start comes first: rows can be set and written on a table that was never translated.
    table.SetRows(7);
    table.SetCell(6, kX, "5");
    EXPECT_EQ(table.LineOf(6), 0u);
    EXPECT_EQ(table.LineOf(0), 0u);
    EXPECT_FALSE(table.Rapid(6));
    EXPECT_EQ(table.RowOfLine(1), std::nullopt);
    EXPECT_FALSE(table.Translated());
}

TEST(MoveTable, MemoryCountsTheLineOfEachRow) {
    MoveTable table;
    table.Start();
    // All the moves are equal, so their texts are shared and what grows is the bookkeeping per
    // row.
    for (int i = 0; i < 1000; ++i) table.AddMove(MoveOf("1"), static_cast<std::size_t>(i) + 1);
    table.Finish();
    // The X and Y offsets and a line per row, and the few texts and runs of the other columns:
    // nothing else grows with the rows.
    EXPECT_GE(table.MemoryBytes(), 1000 * (2 * 4 + 4));
    // Two offsets and a line of 4 bytes each make 12,000 bytes for 1000 rows. The 512 bytes left
    // over are less than one more byte per row would take.
    EXPECT_LT(table.MemoryBytes(), 1000 * (2 * 4 + 4) + 512);
}

TEST(MoveTable, AWriteSplitsARunAndTheRowsAroundKeepTheirValues) {
    MoveTable table;
    table.Start();
    for (std::size_t line = 1; line <= 4; ++line)
        table.AddMove(Move{.x = "1", .y = "2", .z = "5", .velocity = "100", .acceleration = "40"},
                      line);
    table.Finish();
    // The four equal values form one run, and this write falls inside it: "5" for row 0, "9" for
    // row 1, "5" for rows 2 and 3. The next two writes take the last row and the first row of a
    // run.
    table.SetCell(1, kZ, "9");
    table.SetCell(3, kVel, "7");
    table.SetCell(0, kCmd, "");
    std::vector<std::string> z, vel, cmd;
    for (std::size_t row = 0; row < 4; ++row) {
        z.emplace_back(table.Cell(row, kZ));
        vel.emplace_back(table.Cell(row, kVel));
        cmd.emplace_back(table.Cell(row, kCmd));
    }
    EXPECT_EQ(z, (std::vector<std::string>{"5", "9", "5", "5"}));
    EXPECT_EQ(vel, (std::vector<std::string>{"100", "100", "100", "7"}));
    EXPECT_EQ(cmd, (std::vector<std::string>{"", "G0/G1", "G0/G1", "G0/G1"}));
    // Writing the old value back makes row 1 equal to its neighbours again, which must leave row 2
    // as it was.
    table.SetCell(1, kZ, "5");
    EXPECT_EQ(table.Cell(1, kZ), "5");
    EXPECT_EQ(table.Cell(2, kZ), "5");
}

// A move added after a write by hand holds its own values, whatever the rows above hold, and the
// rows above keep theirs.
TEST(MoveTable, MovesAddedAfterAWriteByHandKeepTheirOwnValues) {
    MoveTable table;
    table.Start();
    table.AddMove(MoveOf("1", "5"), 1);
    table.SetCell(0, kZ, "9");
    table.SetCell(0, kCmd, "");
    // The same values as the move before, but the row above now holds "9" and an empty command.
    // Taking "unchanged since the last move" to mean "same as the row above" would give this row
    // the values written by hand.
    table.AddMove(MoveOf("1", "5"), 2);
    table.SetRows(3);  // a row added by hand, then a move after it
    // Follows an empty row, so none of its cells may be taken from the row above.
    table.AddMove(MoveOf("2", "9"), 4);
    table.Finish();
    ASSERT_EQ(table.Rows(), 4u);
    EXPECT_EQ(RowOf(table, 0), (Row{"", "1", "2", "9", "5", "4"}));
    EXPECT_EQ(RowOf(table, 1), (Row{"G0/G1", "1", "2", "5", "5", "4"}));
    EXPECT_EQ(RowOf(table, 2), Row(6));
    EXPECT_EQ(RowOf(table, 3), (Row{"G0/G1", "2", "2", "9", "5", "4"}));
    EXPECT_EQ(table.LineOf(3), 4u);
}

// AddressSanitizer's realloc always copies.
#if defined(__SANITIZE_ADDRESS__)
#define GCODE2XML_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a compiler without __has_feature could not parse its call in the
// same condition as the test for it.
#define GCODE2XML_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef __linux__
// The count covers the whole process since its start, so only the difference between two calls
// says anything.
long MinorPageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
#endif

// The table's buffers grow by realloc, which moves a large block's pages to a larger mapping
// instead of copying them; asking for huge pages must not keep it from doing so (a table of ten
// million moves translated again copied its 140 MB of cell text into fresh pages).
TEST(PlainBuffer, GrowingALargeBufferMovesItsPagesInsteadOfCopyingThem) {
#if !defined(__linux__)
    GTEST_SKIP() << "counts the page faults that Linux reports";
#elif defined(GCODE2XML_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer's realloc copies every block";
#else
    // 64 MiB, which is 16,384 pages of 4 KiB.
    constexpr std::size_t kBytes = std::size_t{64} << 20;
    detail::PlainBuffer<char> buffer;
    buffer.resize(kBytes);
    // Writing every byte puts real memory behind the pages before the count starts, so the faults
    // counted later come from the growth.
    std::memset(buffer.data(), 'x', kBytes);
    const long before = MinorPageFaults();
    // Asks for 256 MiB, more than the block can hold, which forces a realloc; the size must stay
    // as it was.
    buffer.reserve(4 * kBytes);
    const long faults = MinorPageFaults() - before;
    ASSERT_EQ(buffer.size(), kBytes);
    // The first and last bytes show that the contents came along to the larger block.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[kBytes - 1], 'x');
    // Copied, its 16,384 small pages would each be written afresh.
    EXPECT_LT(faults, 1000);
#endif
}

}  // namespace
}  // namespace gcode2xml
