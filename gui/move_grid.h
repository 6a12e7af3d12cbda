// The move table's grid: a table view of rows of one height that keeps nothing per row.
//
// Qt's QTableView needs a vertical QHeaderView, which holds an item for every row of the model
// and touches each at a model reset: at ten million rows that is tens of megabytes and a pause of
// most of a second. This view asks the model only for the rows it shows, so a reset costs the
// same at ten rows as at ten million. The column titles stay a real QHeaderView (a handful of
// sections); the row numbers at the left are drawn here in the header's style.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QHeaderView;

class MoveGrid final : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Rows and columns of the model, both ends included.
    struct Range {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    explicit MoveGrid(QWidget* parent = nullptr);
    ~MoveGrid() override;

    // A table model (rows and columns of the root). The grid does not own it.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const;

    QHeaderView* horizontalHeader() const { return header_; }
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // Widens each column to its title and the widest of its values (those of up to some
    // thousands of rows, spread over the model, as QHeaderView samples them), never below the
    // width it starts with.
    void FitColumnsToContents();
    // Every row is this high: the font's height and 6 pixels.
    int rowHeight() const { return rowHeight_; }

    // The current cell's row and column, -1 for none.
    int currentRow() const { return current_.row; }
    int currentColumn() const { return current_.column; }
    // Makes `row` current and selects its selectable cells, scrolling it into view; a row
    // outside the model leaves no current row and nothing selected.
    void setCurrentRow(int row);
    // The selected cells: one rectangle, or none. Columns the model does not let select are
    // never drawn selected, even inside it.
    std::optional<Range> selection() const { return selection_; }
    void selectAll();
    void clearSelection();

    void scrollToRow(int row);
    // The top row shown, partly or whole; -1 when the model has no rows.
    int firstVisibleRow() const;
    // The row and column at a viewport position; -1 where there is none.
    int rowAt(int y) const;
    int columnAt(int x) const;
    // A cell in viewport coordinates, without its grid lines; empty for a cell that does not
    // exist. Rows far outside the viewport are placed far outside it, not at their distance.
    QRect cellRect(int row, int column) const;

signals:
    // Only when the current row changes (also to -1, at a model reset).
    void currentRowChanged(int row);
    void selectionChanged();

protected:
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class RowNumbers;
    class Corner;

    struct Cell {
        int row = -1;
        int column = -1;
    };
    // What a selection spans: the box of its anchor and current cell, whole rows or columns
    // between them, or everything.
    enum class Span { kCells, kRows, kColumns, kAll };
    enum class Drag { kNone, kCells, kRows };

    void ModelReset();
    void ModelDataChanged(int top, int bottom);
    void ModelHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void Relayout();
    void UpdateScrollBars();
    void SetUpFont();
    void SampleRowNumbers();
    bool MeasureRowNumbers();
    int RowNumberWidth(const QString& text) const;

    qint64 TopPixel() const;
    qint64 RowTop(int row) const;  // viewport y of a row's top, may lie far outside
    void VisibleRows(int top, int bottom, int& first, int& last) const;
    int PageRows() const;

    bool Selectable(int column) const;
    int FirstSelectable() const;
    int LastSelectable() const;
    int NearestSelectable(int column) const;
    int NextSelectable(int column, int step) const;
    bool IsSelected(int row, int column) const;

    void SetState(Cell anchor, Cell current, Span span);
    void MoveTo(Cell cell, bool extend, Span span);
    void ScrollToCell(Cell cell);
    void DragTo(QPoint viewportPos);
    void AutoScroll();
    void StopDrag();

    void PressRowNumber(QMouseEvent* event, QPoint viewportPos);
    void PressColumn(int column, bool extend);
    void PaintRowNumbers(QWidget& widget, const QRect& area);

    QPointer<QAbstractItemModel> model_;
    std::vector<QMetaObject::Connection> modelConnections_;
    QHeaderView* header_;
    RowNumbers* rowNumbers_;
    Corner* corner_;

    int rows_ = 0;
    int columns_ = 0;
    std::vector<bool> selectable_;  // by column
    int rowHeight_ = 0;
    QFont boldFont_;  // the row numbers' of selected rows
    bool byRows_ = false;
    int rowNumbersWidth_ = 0;  // grows with the widest row number seen since the last reset
    bool layingOut_ = false;

    Cell anchor_;
    Cell current_;
    Span span_ = Span::kCells;
    std::optional<Range> selection_;

    Drag drag_ = Drag::kNone;
    QPoint dragPos_;  // the last drag position, in viewport coordinates
    QTimer autoScroll_;
};
