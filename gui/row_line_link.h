// The grid's current row and the memo's caret kept in step while the table shows the text: a
// row selects the line its move was read from, and the caret on a move's line makes its row
// current.
#pragma once

#include <QObject>
#include <cstddef>

namespace document {
class GCodeDocument;
}
class MemoEditor;
class MoveGrid;

class RowLineLink final : public QObject {
    Q_OBJECT

public:
    // A child of `grid`; the document and the memo outlive it.
    RowLineLink(const document::GCodeDocument& document, MoveGrid& grid, MemoEditor& memo);

private:
    void RowChanged(int row);
    void CaretMoved(std::size_t line);

    const document::GCodeDocument& document_;
    MoveGrid& grid_;
    MemoEditor& memo_;
    // Set while a row selects its line or a line its row, so that neither answers the other.
    bool linking_ = false;
};
