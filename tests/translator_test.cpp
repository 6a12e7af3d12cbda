/*
 * Small G-code texts go through TranslateIntoTable, and the cells of the resulting table are
 * compared as text with the rows written out in the cases. Positions and VEL are modal: a move
 * repeats what earlier moves set, starting from zero and the given velocity, while ACC stays as
 * given. A second set of cases passes a TranslationNotes along and checks what is tallied about
 * lines that yield no row or may be misread. The last tests fill the notes and a QuotedTally by
 * hand, to pin the order, wording and quoting of the messages without translating anything.
 */
#include "core/gcode/translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/conversion.h"
#include "tests/support/move_lines.h"
#include "tests/support/text_lines.h"

namespace gcode2xml {
namespace {

// A row as the table shows it: X, Y, Z, ACC, VEL (column 0 is always "G0/G1").
using Row = std::vector<std::string>;

// The moves of a translated table.
std::vector<Row> Rows(const MoveTable& table) {
    // Holds for a text without a single move too, so that an empty result can be told from a table
    // that was never filled. The check does not stop the helper; the rows are still collected and
    // compared.
    EXPECT_TRUE(table.Translated());
    std::vector<Row> rows;
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        EXPECT_EQ(table.Cell(row, kCmd), "G0/G1") << "row " << row;
        // ACC comes before VEL here, the reverse of the argument order of TranslateIntoTable: "G1
        // X10 Y20 Z5 F1500" with "100" and "40" ends in "40", "1500".
        rows.push_back({std::string(table.Cell(row, kX)), std::string(table.Cell(row, kY)),
                        std::string(table.Cell(row, kZ)), std::string(table.Cell(row, kAcc)),
                        std::string(table.Cell(row, kVel))});
    }
    return rows;
}

struct Case {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique among the cases.
    const char* name;
    std::vector<std::string> lines;
    std::vector<Row> rows;
    // VEL until the first F word of a move. In EmptyFields it is empty for the first row, then F5
    // sets it, and the bare G1 after that keeps "5".
    std::string velocity = "100";
    std::string acceleration = "40";
};

class TranslatorCases : public ::testing::TestWithParam<Case> {};

TEST_P(TranslatorCases, FillsTheTable) {
    const Case& c = GetParam();
    MoveTable table;
    const std::string gcode = testing::JoinLines(c.lines);
    // No notes are passed here, so these cases cover the translation without them.
    TranslateIntoTable(gcode, c.velocity, c.acceleration, table);
    EXPECT_EQ(Rows(table), c.rows);
    // The tests' own count of move lines, which the corpus and fuzz checks rely on, agrees.
    EXPECT_EQ(testing::CountMoveLines(gcode), c.rows.size());
}

// Expected rows list X, Y, Z, ACC, VEL, and values are text, never numbers. In
// OnlyTheBlankSeparatesWords a tab joins rather than splits: "G1\tX10" is a G1 without an X word
// of its own, so its row repeats X 1, and "X2\tY3" is one X word with the value "2\ty3", lowered,
// while Y stays 0. The tab after Z4 is at a word's end and is stripped.
const Case kCases[] = {
    {"FullMove", {"G1 X10 Y20 Z5 F1500"}, {{"10", "20", "5", "40", "1500"}}},
    {"ValuesCarryOver",
     {"G1 X10 Y20 Z5 F1500", "G0 X15"},
     {{"10", "20", "5", "40", "1500"}, {"15", "20", "5", "40", "1500"}}},
    {"FirstMoveWithoutWordsTakesZeroAndTheFields", {"G0"}, {{"0", "0", "0", "40", "100"}}},
    {"UpperAndLowerCaseAgreeAndValuesAreLowered",
     {"g1 x1E3 Y2 z-3", "G1 X1e3 Y2 Z-3"},
     {{"1e3", "2", "-3", "40", "100"}, {"1e3", "2", "-3", "40", "100"}}},
    {"OtherLinesYieldNoRow",
     {"G21", "G90", "M3", "T1", "N10 G1 X5", "; comment", "G2 X1 Y1 I1", "G3 X2", "(G1 X9)",
      "X7 Y7", ""},
     {}},
    // Only the numbers 0 and 1 are moves: the lines before G00 set nothing.
    {"OnlyG0AndG1AreMoves",
     {"G02 X1", "G03 Y2", "G04 P1", "G10 L2", "G11", "G17 Z3", "G18", "G19", "G1.5 X9", "G00 X1",
      "G01 Y2", "G001 Z3", "G1X10", "G0.0 Y5", "g1.", "G011 X7"},
     {{"1", "0", "0", "40", "100"},
      {"1", "2", "0", "40", "100"},
      {"1", "2", "3", "40", "100"},
      {"1", "2", "3", "40", "100"},
      {"1", "5", "3", "40", "100"},
      {"1", "5", "3", "40", "100"}}},
    {"BlanksAndTabsBeforeTheGWordDoNotMatter", {" \t G1 X4"}, {{"4", "0", "0", "40", "100"}}},
    {"CommentEndsTheScanWhereAWordWouldBegin",
     {"G1 X10 ; Y5 go right", "G1 X10;c Y7"},
     {{"10", "0", "0", "40", "100"}, {"10;c", "7", "0", "40", "100"}}},
    {"EmptyAndOneLetterWordsAreDropped",
     {"G1  X10", "G1 X11 Y", "G1 F"},
     {{"10", "0", "0", "40", "100"}, {"11", "0", "0", "40", "100"}, {"11", "0", "0", "40", "100"}}},
    {"OnlyTheBlankSeparatesWords",
     {"G1 X1", "G1\tX10", "G1 X2\tY3 Z4\t"},
     {{"1", "0", "0", "40", "100"},
      {"1", "0", "0", "40", "100"},
      {"2\ty3", "0", "4", "40", "100"}}},
    {"NoNumericCheck", {"G1 xabc Y1,5 F+"}, {{"abc", "1,5", "0", "40", "+"}}},
    {"NonMoveLinesLeaveNoGaps",
     {"G1 X1", "M5", "G1 X2", "", "G1 X3"},
     {{"1", "0", "0", "40", "100"}, {"2", "0", "0", "40", "100"}, {"3", "0", "0", "40", "100"}}},
    {"EmptyText", {}, {}},
    {"EmptyFields",
     {"G1 X1", "G1 F5", "G1"},
     {{"1", "0", "0", "", ""}, {"1", "0", "0", "", "5"}, {"1", "0", "0", "", "5"}},
     "",
     ""},
    {"FieldsAreTakenAsTheyStand", {"G1"}, {{"0", "0", "0", "  0,5", " 100 "}}, " 100 ", "  0,5"},
    {"ControlCharactersAtWordEndsAreStripped",
     {"G1 X1\x01 \x02Y2\r"},
     {{"1", "2", "0", "40", "100"}}},
    {"LaterWordsOfTheSameAxisWin", {"G1 X1 X2 x3"}, {{"3", "0", "0", "40", "100"}}},
    {"ByteOrderMarkHidesAMoveOnTheFirstLine",
     {"\xEF\xBB\xBFG1 X1", "G1 Y2"},
     {{"0", "2", "0", "40", "100"}}},
    {"NonAsciiBytesAreNotLowered", {"G1 X\xC3\x89"}, {{"\xC3\x89", "0", "0", "40", "100"}}},
};

INSTANTIATE_TEST_SUITE_P(Lines, TranslatorCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lone "\r" must end a line as well: otherwise X2 and X3 would share one line and only three
// rows would come out. The last line has no line end and still gives its row.
TEST(Translator, LineEndsOfEveryKindSeparateLines) {
    MoveTable table;
    TranslateIntoTable("G1 X1\r\nG1 X2\rG1 X3\nG1 X4", "100", "40", table);
    ASSERT_EQ(table.Rows(), 4u);
    EXPECT_EQ(table.Cell(3, kX), "4");
}

// The same table is filled three times. The second call must drop both the old row and the carried
// X10 Y20 Z5 F1500, leaving zeros with the new fields; the third finds no move and must leave no
// rows rather than the ones before.
TEST(Translator, NothingCarriesOverFromAnEarlierTranslation) {
    MoveTable table;
    TranslateIntoTable("G1 X10 Y20 Z5 F1500", "100", "40", table);
    TranslateIntoTable("G1", "7", "8", table);
    EXPECT_EQ(Rows(table), (std::vector<Row>{{"0", "0", "0", "8", "7"}}));
    TranslateIntoTable("M3", "7", "8", table);
    EXPECT_EQ(Rows(table), std::vector<Row>{});
}

TEST(Translator, AMillionWordsOnOneLineAreScannedInOnePass) {
    std::string line = "G1";
    // Words X0 to X199999, of which the last wins. A scan that began again at each word would take
    // time growing with the square of their number.
    for (int i = 0; i < 200000; ++i) line += " X" + std::to_string(i);
    MoveTable table;
    TranslateIntoTable(line, "100", "40", table);
    EXPECT_EQ(table.Cell(0, kX), "199999");
}

// What the notes tell; the rows stay the same with or without them.
struct NotesCase {
    const char* name;
    std::vector<std::string> lines;
    // Given by position in the cases, in the order in which the test below compares them. All but
    // moves are the counts of tallies, which also remember a first line.
    std::size_t moves, arcs, otherG, numbered, coordinates, axes, inches, relative;
    LineTally TranslationNotes::*about = nullptr;  // the tally whose first line is checked
    std::size_t firstLine = 0;
};

class TranslatorNotes : public ::testing::TestWithParam<NotesCase> {};

TEST_P(TranslatorNotes, CountsWhatTheRowsLeaveOut) {
    const NotesCase& c = GetParam();
    MoveTable table;
    TranslationNotes notes;
    TranslateIntoTable(testing::JoinLines(c.lines), "100", "40", table, &notes);
    EXPECT_EQ(notes.moves, c.moves);
    EXPECT_EQ(notes.arcsSkipped.count, c.arcs);
    EXPECT_EQ(notes.otherGSkipped.count, c.otherG);
    EXPECT_EQ(notes.numberedSkipped.count, c.numbered);
    EXPECT_EQ(notes.coordinateSkipped.count, c.coordinates);
    EXPECT_EQ(notes.axesNotGiven.count, c.axes);
    EXPECT_EQ(notes.inches.count, c.inches);
    EXPECT_EQ(notes.relative.count, c.relative);
    // Cases without a tally to look at skip this. convertedAfterEnd has no count among the fields,
    // so MWordsThatEndTheProgram checks it by its first line alone.
    if (c.about) {
        EXPECT_EQ((notes.*c.about).firstLine, c.firstLine);
    }
}

using N = TranslationNotes;

// The moves given X, Y and Z first, where a case is not about the axes.
const std::string kHome = "G0 X0 Y0 Z0";

const NotesCase kNotes[] = {
    {"PlainMoves",
     {"G21", "G90", kHome, "G1 X1", "G0 Y2 F100", "M3 S1000"},
     3,
     0,
     0,
     0,
     0,
     0,
     0,
     0},
    {"Arcs",
     {kHome, "G2 X1 Y2 I1 J0", "g3x1y2r5", "N5 G03 X1 R2", "G02 X1 Y1 I1", "g03"},
     1,
     5,
     0,
     0,
     0,
     0,
     0,
     0,
     &N::arcsSkipped,
     2},
    {"GCodesThatAreNoMove",
     {kHome, "M3", "G04 P2", "G17", "G01 X2", "G00 Z1", "G0.5", "G10 L2", "G11", "G19"},
     3,
     0,
     6,
     0,
     0,
     0,
     0,
     0,
     &N::otherGSkipped,
     3},
    {"NumberedMoves",
     {kHome, "M3", "N10 G1 X5", "N20G0Y5", "N30 M5"},
     1,
     0,
     0,
     2,
     0,
     0,
     0,
     0,
     &N::numberedSkipped,
     3},
    {"ModalCoordinates",
     {kHome, "G1 Y2", "X5 Y6", "N7 Z-1", "(X9)", "#1=2"},
     2,
     0,
     0,
     0,
     2,
     0,
     0,
     0,
     &N::coordinateSkipped,
     3},
    {"AxesNotGivenYet",
     {"G21", "G0 Z5", "G1 X1 Y", "G1 Y2", "G1 X3"},
     4,
     0,
     0,
     0,
     0,
     2,
     0,
     0,
     &N::axesNotGiven,
     2},
    {"AllAxesOnTheFirstMove",
     {"X1 Y1 Z1", "G1 X2 Y2 Z2", "G1 X3"},
     2,
     0,
     0,
     0,
     1,
     0,
     0,
     0,
     &N::axesNotGiven,
     0},
    {"InchesAnywhere",
     {kHome, "G90G20G17", "(G20 in a comment)", "; G20"},
     1,
     0,
     0,
     0,
     0,
     0,
     1,
     0,
     &N::inches,
     2},
    {"InchesOnAMoveLine", {"G0 G20 X1 Y1 Z1"}, 1, 0, 0, 0, 0, 0, 1, 0, &N::inches, 1},
    {"RelativeMoves",
     {"G91", kHome, "G91.1", "G1 G91 Y1"},
     2,
     0,
     0,
     0,
     0,
     0,
     0,
     2,
     &N::relative,
     1},
    {"NoMoves", {"M3", "G28"}, 0, 0, 0, 0, 0, 0, 0, 0},
    // A G word's number as this reading reads it: blanks before it and a "+", no blanks within
    // and no comma; only a whole number is a code. Coordinates with a G word of a whole number
    // (X1 G38.2 G30) are not told as coordinates without a G word.
    {"GWordsAsThisReadingReadsThem",
     {kHome, "X1 G38.2 G30", "X1 G1.00000000000000001", "X1 G-1", "X2 G 17", "N5 G 1 7 X1",
      "N6 G1,5 X1", "N7 G1.5 X1", "N8 G+01. X1", "G1 X1 G 20", "G1 X2 G20.5"},
     3,
     0,
     0,
     3,
     2,
     0,
     1,
     0,
     &N::coordinateSkipped,
     3},
    {"MWordsThatEndTheProgram",
     {kHome, "M2.5", "M-2", "M230", "G1 X1", "M 02.0", "G1 X2"},
     3,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     &N::convertedAfterEnd,
     7},
};

TEST(TranslationNotes, AreToldInTheOrderOfTheFileWithTheWholeFileLast) {
    TranslationNotes notes;
    notes.inches.Add(9);
    notes.arcsSkipped.Add(4);
    notes.arcsSkipped.Add(12);
    notes.otherGSkipped.Add(2);
    std::vector<std::pair<std::size_t, std::string>> told;
    for (const NoteLine& note : DescribeNotes(notes)) told.emplace_back(note.line, note.text);
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::string>>{
                        {2, "1 line with a G code that is no move (such as G04, G10, G17) skipped"},
                        {4, "2 arc lines (G2/G3, G02/G03) skipped: arcs are not converted"},
                        {9,
                         "the file switches to inches (G20); coordinates are written as they "
                         "stand, not in mm"},
                        {0, "no linear move (G0/G1) found; the program is empty"},
                        {0,
                         "the default reading leaves out motion in this file (arcs) that "
                         "machine reading follows"}}));
    // The comparison above covers only line and text, so kind and action are checked here, on the
    // note it has shown to be last.
    const NoteLine offer = DescribeNotes(notes).back();
    EXPECT_EQ(offer.kind, NoteKind::kNote) << "--strict does not count it";
    EXPECT_EQ(offer.action, NoteAction::kReadAsMachine);
}

// The first text of a warning, quoted: short, and with its control characters written out.
struct QuoteCase {
    const char* name;
    std::string text;
    std::string quoted;
};

class QuotedTallies : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedTallies, KeepTheFirstTextShortAndReadable) {
    QuotedTally tally;
    tally.Add(7, GetParam().text);
    // A later text only raises the count; the line and the quoted text stay those of the first.
    tally.Add(9, "X2");
    EXPECT_EQ(tally.count, 2u);
    EXPECT_EQ(tally.firstLine, 7u);
    EXPECT_EQ(tally.first, GetParam().quoted);
}

// Forty bytes are kept whole and the forty-first brings the cut and "...". In NotInsideACharacter
// the two-byte character takes bytes 40 and 41, so a cut after 40 would split it and the text ends
// after 39. Its "b" is a literal of its own because it would otherwise be read as a further hex
// digit of \xA9.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedTallies,
    ::testing::Values(QuoteCase{"Plain", "F100.0(Penetrate)", "F100.0(Penetrate)"},
                      QuoteCase{"ControlCharacters", "F1\t2\x01\x7F", "F1\\t2\\x01\\x7F"},
                      QuoteCase{"FortyBytesWhole", std::string(40, 'a'), std::string(40, 'a')},
                      QuoteCase{"LongerCutShort", std::string(41, 'a'),
                                std::string(40, 'a') + "..."},
                      QuoteCase{"NotInsideACharacter",
                                std::string(39, 'a') + "\xC3\xA9"
                                                       "b",
                                std::string(39, 'a') + "..."}),
    [](const auto& info) { return std::string(info.param.name); });

// The prefix Lines is used for TranslatorCases too; the suite names keep the full test names
// apart.
INSTANTIATE_TEST_SUITE_P(Lines, TranslatorNotes, ::testing::ValuesIn(kNotes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gcode2xml
