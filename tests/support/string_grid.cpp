/*
 * Presents a move table as a grid, with a title row above the table's rows and a mere count of
 * empty rows below them. During a translation the grid's last row is a spare: an added move takes
 * its place and a new spare follows. Ending the translation drops the spare if another row remains
 * below the titles.
 */
#include "tests/support/string_grid.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace gcode2xml {

namespace {

// The empty rows the window shows below the titles before the first translation, and after one
// without moves.
constexpr std::size_t kRowsBeforeTranslation = 4;
constexpr std::size_t kRowsWithoutMoves = 1;

}  // namespace

StringGrid::StringGrid() : padding_(kRowsBeforeTranslation) {}

StringGrid::StringGrid(MoveTable table) : table_(std::move(table)) {
    const std::size_t shown = table_.Translated() ? kRowsWithoutMoves : kRowsBeforeTranslation;
    // An untranslated table with 1 row gets 3 empty ones; a translated table with 3 rows gets
    // none.
    padding_ = table_.Rows() < shown ? shown - table_.Rows() : 0;
}

int StringGrid::RowCount() const {
    return titleRow_ ? static_cast<int>(1 + table_.Rows() + padding_) : 0;
}

void StringGrid::SetRowCount(int count) {
    if (count <= 0) {
        titleRow_ = false;
        titles_ = {};
        table_.SetRows(0);
        padding_ = 0;
        return;
    }
    titleRow_ = true;
    const auto below = static_cast<std::size_t>(count - 1);
    // With 3 table rows, a count of 3 cuts the table to 2, while 6 keeps it and leaves 2 empty
    // rows.
    if (below <= table_.Rows()) {
        table_.SetRows(below);
        padding_ = 0;
    } else {
        padding_ = below - table_.Rows();
    }
}

// Without a title row the count is 0, so every cell is refused. Callers check here before casting
// to unsigned.
void StringGrid::CheckIndex(int column, int row) const {
    if (column < 0 || column >= kColCount || row < 0 || row >= RowCount()) {
        char text[80];
        std::snprintf(text, sizeof text, "Index Out of range Cell[Col=%d Row=%d]", column, row);
        throw std::out_of_range(text);
    }
}

std::string_view StringGrid::Cells(int column, int row) const {
    CheckIndex(column, row);
    if (row == 0) return titles_[static_cast<std::size_t>(column)];
    const auto below = static_cast<std::size_t>(row - 1);
    if (below >= table_.Rows()) return {};
    return table_.Cell(below, static_cast<Column>(column));
}

void StringGrid::SetCell(int column, int row, std::string_view text) {
    CheckIndex(column, row);
    if (row == 0) {
        titles_[static_cast<std::size_t>(column)] = text;
        return;
    }
    const auto below = static_cast<std::size_t>(row - 1);
    if (below >= table_.Rows()) {
        if (text.empty()) return;
        // The table takes the empty rows up to this one.
        padding_ -= below + 1 - table_.Rows();
        // Comes after the padding sum, which needs the old row count: with 2 table rows and 3
        // empty ones, writing row 5 leaves 5 and 0.
        table_.SetRows(below + 1);
    }
    table_.SetCell(below, static_cast<Column>(column), text);
}

void StringGrid::WriteTitles() {
    titleRow_ = true;
    for (std::size_t column = 0; column < titles_.size(); ++column)
        titles_[column] = kColumnTitles[column];
}

void StringGrid::StartTranslation(std::size_t expectedMoves, std::size_t expectedText) {
    titleRow_ = true;
    table_.Start(expectedMoves, expectedText);
    padding_ = 1;
}

void StringGrid::AddMove(const Move& move, std::size_t line) {
    titleRow_ = true;
    const std::size_t below = table_.Rows() + padding_;
    // With 2 table rows and 3 empty ones this is 4, so the table grows to 4 and the move becomes
    // its fifth row.
    const std::size_t spare = below > 0 ? below - 1 : 0;
    // Setting the rows costs a pass over the runs: only when the spare row was written into, or
    // rows were added by hand.
    if (spare != table_.Rows()) table_.SetRows(spare);
    table_.AddMove(move, line);
    padding_ = 1;
}

void StringGrid::EndTranslation() {
    // A spare row that was written into belongs to the table and is cut there; otherwise one empty
    // row less is enough.
    if (table_.Rows() + padding_ > 1) {
        if (padding_ > 0)
            --padding_;
        else
            table_.SetRows(table_.Rows() - 1);
    }
    table_.Finish();
}

}  // namespace gcode2xml
