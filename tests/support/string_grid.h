// The move table as the grid of text cells the window first showed it in, for what still speaks
// of that grid: row 0 holds the column titles (empty until WriteTitles), the rows below it the
// table's rows, and empty rows may follow that the table does not hold. Before the first
// translation the grid has five rows, the titles and four empty ones; a translation without
// moves leaves two, the titles and one empty row; while a translation runs, an empty spare row
// follows the moves. Cells are read and written by column and row, and the row count may be set.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/gcode/move.h"
#include "core/program/move_table.h"

namespace gcode2xml {

class StringGrid final : public MoveSink {
public:
    // The titles' row, empty, and four empty rows.
    StringGrid();
    // `table` below an empty titles' row, with the empty rows the window shows below it: four
    // before the first translation, one after a translation without moves.
    explicit StringGrid(MoveTable table);

    // The rows below the titles that the grid holds cells of; the empty rows after them are the
    // grid's own.
    const MoveTable& Table() const { return table_; }

    int ColCount() const { return kColCount; }
    // The title row counts.
    int RowCount() const;
    // Lowering drops the rows from `count` on (the titles too, at 0); raising adds empty rows.
    void SetRowCount(int count);

    // The text of a cell; empty when never written. Throws std::out_of_range ("Index Out of
    // range Cell[Col=%d Row=%d]") outside the grid.
    std::string_view Cells(int column, int row) const;
    // Throws as Cells does.
    void SetCell(int column, int row, std::string_view text);
    // Row 0 gets the column titles.
    void WriteTitles();

    // A translation starts: the titles stay (a grid without rows gets an empty titles' row), and
    // below them an empty spare row.
    void StartTranslation(std::size_t expectedMoves = 0, std::size_t expectedText = 0);
    // The spare row (the grid's last) takes the move, whatever was written into it, and a new
    // empty spare row follows.
    void AddMove(const Move& move, std::size_t line) override;
    // A translation ends: the spare row goes unless it is the only row below the titles.
    void EndTranslation();

private:
    void CheckIndex(int column, int row) const;

    MoveTable table_;
    std::array<std::string, kColCount> titles_;
    bool titleRow_ = true;
    // The empty rows after the table's.
    std::size_t padding_ = 0;
};

}  // namespace gcode2xml
