// The move table: six columns of text cells, a title row and one row per linear move.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/move.h"

namespace gcode2xml {

enum Column : int { kCmd = 0, kX = 1, kY = 2, kZ = 3, kAcc = 4, kVel = 5 };

inline constexpr int kColCount = 6;
inline constexpr std::array<std::string_view, kColCount> kColumnTitles = {"CMD", "X",   "Y",
                                                                          "Z",   "ACC", "VEL"};
inline constexpr std::string_view kMoveCommand = "G0/G1";

// A grid of text cells. A million moves must fit cheaply, so a row is six 32-bit offsets into
// one text arena, and a value equal to the one above it in its column (modal G-code repeats most
// values) shares that cell's text instead of storing it again. Each row also keeps the G-code
// line its move came from (32 bits), so that the window can link the two.
class MoveTable {
public:
    // The table before the first translation: a title row (empty until WriteTitles) and four
    // empty rows.
    MoveTable();

    int ColCount() const { return kColCount; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Lowering drops the rows from `count` on; raising adds empty rows at the end.
    void SetRowCount(int count);

    // The text of a cell; empty when never written. Throws std::out_of_range outside the grid.
    std::string_view Cells(int column, int row) const;
    // The move of a row: its X, Y, Z, VEL and ACC cells, valid until the table changes.
    Move MoveAt(int row) const;
    // Whether the row's move is a rapid one (G0); false for rows without a move. Throws
    // std::out_of_range outside the grid.
    bool Rapid(int row) const;
    // Throws std::out_of_range ("Index Out of range Cell[Col=%d Row=%d]") outside the grid.
    void SetCell(int column, int row, std::string_view text);

    // Row 0 gets the column titles.
    void WriteTitles();
    // A translation starts: two rows, the titles and an emptied spare row 1.
    void StartTranslation();
    // The spare row takes the move from G-code line `line` (counted from 1), and a new spare
    // row is added.
    void AddMove(const Move& move, std::size_t line = 0);
    // A translation ends: the spare row goes unless it is the only row below the titles.
    void EndTranslation();

    // The G-code line (counted from 1) the row's move came from; 0 for a row without a move.
    // Throws std::out_of_range outside the grid.
    std::size_t LineOf(int row) const;
    // The row whose move came from G-code line `line`, or -1 when that line gave no row. The
    // rows of a translation are in line order, which this relies on.
    int RowOfLine(std::size_t line) const;

    // Bytes held for rows and cell text, counting reserved capacity.
    std::size_t MemoryBytes() const;

private:
    using Offset = std::uint32_t;
    using Row = std::array<Offset, kColCount>;

    Offset Intern(std::string_view text);
    // Reuses the offset of `previous` when it holds the same text.
    Offset InternLike(std::string_view text, Offset previous);
    std::string_view TextAt(Offset offset) const;
    void CheckIndex(int column, int row) const;
    void ResetArena();

    std::vector<Row> rows_;
    // Beside rows_, one per row; lines beyond 2^32 - 1 are kept as that.
    std::vector<std::uint32_t> lines_;
    // Length-prefixed texts (LEB128 length, then the bytes). Offset 0 is the empty text and
    // offset 1 is "G0/G1".
    std::string arena_;
    // One bit per row, kept apart from the rows so that they stay six offsets; shorter than
    // rows_ when the last rows have no move.
    std::vector<bool> rapid_;
};

}  // namespace gcode2xml
