/*
 * Passes each change of current row or caret line to the other view, through the document's
 * mapping between rows and lines.
 */
#include "gui/row_line_link.h"

#include <optional>

#include "document/gcode_document.h"
#include "gui/memo_editor.h"
#include "gui/move_grid.h"

RowLineLink::RowLineLink(const document::GCodeDocument& document, MoveGrid& grid, MemoEditor& memo)
    : QObject(&grid), document_(document), grid_(grid), memo_(memo) {
    connect(&grid, &MoveGrid::currentRowChanged, this, &RowLineLink::RowChanged);
    connect(&memo, &MemoEditor::caretMoved, this, &RowLineLink::CaretMoved);
}

void RowLineLink::RowChanged(int row) {
    // Row -1, as after a model reset, has no line to select.
    if (linking_ || row < 0) return;
    const std::optional<std::size_t> line = document_.LineOfRow(static_cast<std::size_t>(row));
    if (!line) return;
    // SelectLine can move the caret and so reach CaretMoved before it returns; the flag must be
    // set around the call to stop that echo.
    linking_ = true;
    memo_.SelectLine(*line);
    linking_ = false;
}

void RowLineLink::CaretMoved(std::size_t line) {
    if (linking_) return;
    const std::optional<std::size_t> row = document_.RowOfLine(line);
    // The caret on the current row's line (as a row's selection puts it) keeps the cells the
    // user selected.
    if (!row || grid_.currentRow() == static_cast<int>(*row)) return;
    linking_ = true;
    grid_.setCurrentRow(static_cast<int>(*row));
    linking_ = false;
}
