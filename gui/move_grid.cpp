/*
 * Shows a table model as a scrolling grid that reads the rows on screen, plus a few samples for
 * measuring, so its cost hardly grows with the row count. Model signals lead to ModelReset, which
 * caches the counts and calls Relayout; that places titles, row numbers and scroll bars, and
 * painting then works out the visible rows from the vertical bar's value. Mouse and keys become a
 * target cell for MoveTo, and SetState derives the selected range from anchor, current cell and
 * span and emits the signals. The row numbers, the viewport and hit testing share one row height
 * and one scroll position, so they must be changed together.
 */
#include "gui/move_grid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// As the window's form sets the column titles.
constexpr int kDefaultColumnWidth = 64;
// Also the least distance of a sideways auto-scroll step, and half the horizontal bar's single
// step.
constexpr int kMinimumColumnWidth = 8;
constexpr int kRowSpacing = 6;  // a row is the font's height and this
// Row numbers measured at each end of the model when it is reset, as QHeaderView samples its
// sections: the last rows usually carry the widest number, and measuring them at once keeps the
// column from widening while the user scrolls down.
constexpr int kSampledRows = 16;
// At 50 ms there are up to 20 ticks a second, and a vertical tick moves by at least one row.
constexpr int kAutoScrollMs = 50;
// A row farther away than this is placed at this distance: its real one may not fit an int.
constexpr qint64 kFar = qint64{1} << 28;

// Disabled is tested first: a disabled grid in the active window is still drawn in disabled
// colours.
QPalette::ColorGroup Group(const QWidget& widget) {
    if (!widget.isEnabled()) return QPalette::Disabled;
    return widget.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

}  // namespace

// The row numbers at the left, in the margin beside the viewport: the same rows, the same y.
class MoveGrid::RowNumbers final : public QWidget {
public:
    // The filled background covers the strip below the last row, where PaintRowNumbers draws
    // nothing.
    explicit RowNumbers(MoveGrid& grid) : QWidget(&grid), grid_(grid) {
        setBackgroundRole(QPalette::Button);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override { grid_.PaintRowNumbers(*this, event->rect()); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) grid_.PressRowNumber(event, ToViewport(event));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (grid_.drag_ == Drag::kRows && (event->buttons() & Qt::LeftButton))
            grid_.DragTo(ToViewport(event));
    }
    void mouseReleaseEvent(QMouseEvent*) override { grid_.StopDrag(); }
    // The wheel scrolls the rows here too, as over a table's row header.
    void wheelEvent(QWheelEvent* event) override {
        QCoreApplication::sendEvent(grid_.viewport(), event);
    }

private:
    // The two widgets are siblings, so the point goes up to the grid and down again. The result's
    // x is negative: 10 pixels into a column 40 wide is x = -30 in the viewport.
    QPoint ToViewport(const QMouseEvent* event) const {
        return grid_.viewport()->mapFrom(&grid_, mapTo(&grid_, event->position().toPoint()));
    }

    MoveGrid& grid_;
};

// Above the row numbers, beside the titles; a click selects everything, as a table's corner.
class MoveGrid::Corner final : public QWidget {
public:
    explicit Corner(MoveGrid& grid) : QWidget(&grid), grid_(grid) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionHeader option;
        option.initFrom(this);
        option.state |= QStyle::State_Raised;
        option.position = QStyleOptionHeader::OnlyOneSection;
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) grid_.selectAll();
    }

private:
    MoveGrid& grid_;
};

// SetUpFont must come before ModelReset, since laying out divides by the row height. The header,
// row numbers and corner are children of the grid, which deletes them.
MoveGrid::MoveGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      header_(new QHeaderView(Qt::Horizontal, this)),
      rowNumbers_(new RowNumbers(*this)),
      corner_(new Corner(*this)) {
    setFocusPolicy(Qt::StrongFocus);
    // The window takes files dropped anywhere through an event filter; the drops must reach the
    // grid and its viewport for the filter to see them there.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    header_->setDefaultSectionSize(kDefaultColumnWidth);
    header_->setMinimumSectionSize(kMinimumColumnWidth);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    // Without clickable sections the header would not emit the presses that select columns.
    header_->setSectionsClickable(true);
    // The selection lives in `selection_`, which the header knows nothing of, so it has nothing
    // right to highlight.
    header_->setHighlightSections(false);

    SetUpFont();
    autoScroll_.setInterval(kAutoScrollMs);
    connect(&autoScroll_, &QTimer::timeout, this, &MoveGrid::AutoScroll);
    // A new width changes the horizontal range, and the cells to its right move even when the
    // layout stays the same.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        Relayout();
        viewport()->update();
    });
    connect(header_, &QHeaderView::sectionCountChanged, this, [this] { Relayout(); });
    connect(header_, &QHeaderView::geometriesChanged, this, [this] { Relayout(); });
    // The signal carries no event, so Shift is read from the application's current keyboard state.
    connect(header_, &QHeaderView::sectionPressed, this, [this](int column) {
        PressColumn(column, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    // Emitted while the pointer is dragged over the titles with the button down: each title
    // entered extends the columns from the one pressed first.
    connect(header_, &QHeaderView::sectionEntered, this,
            [this](int column) { PressColumn(column, true); });
    ModelReset();
}

MoveGrid::~MoveGrid() {
    // QWidget's destructor deletes the header after this object's members are gone; what the
    // header tells of its last moments must not reach them.
    disconnect(header_, nullptr, this, nullptr);
    // A model may outlive its grid; its signals must not arrive while the grid is being taken
    // apart.
    for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
}

// The model is not owned: replacing it or destroying the grid only drops the connections. Setting
// the same model again does nothing, so selection and scroll position stay.
void MoveGrid::setModel(QAbstractItemModel* model) {
    if (model == model_) return;
    for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
    modelConnections_.clear();
    model_ = model;
    // Done before the grid connects its own slots: Qt calls slots in the order they were
    // connected, so on a later change the header has updated its sections before ModelReset reads
    // them.
    header_->setModel(model);
    if (model) {
        auto& c = modelConnections_;
        // Between these two the model's rows are not to be read, should anything paint.
        c.push_back(connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            rows_ = 0;
            columns_ = 0;
        }));
        c.push_back(connect(model, &QAbstractItemModel::modelReset, this, &MoveGrid::ModelReset));
        // Any change of rows or columns is taken as a reset: the selection goes, the rest is
        // read again, which costs no more than for the rows shown.
        const auto reset = [this] { ModelReset(); };
        c.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, reset));
        c.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, reset));
        c.push_back(connect(model, &QAbstractItemModel::rowsMoved, this, reset));
        c.push_back(connect(model, &QAbstractItemModel::columnsInserted, this, reset));
        c.push_back(connect(model, &QAbstractItemModel::columnsRemoved, this, reset));
        c.push_back(connect(model, &QAbstractItemModel::columnsMoved, this, reset));
        c.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, reset));
        // Changed data keeps the selection and the layout; at most the cells are painted again.
        c.push_back(connect(model, &QAbstractItemModel::dataChanged, this,
                            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                ModelDataChanged(topLeft.row(), bottomRight.row());
                            }));
        c.push_back(connect(model, &QAbstractItemModel::headerDataChanged, this,
                            &MoveGrid::ModelHeaderDataChanged));
        // The connections ended with the model, so the list is just emptied. ModelReset then has
        // to find `model_` null, which gives it zero rows and columns.
        c.push_back(connect(model, &QObject::destroyed, this, [this] {
            modelConnections_.clear();
            ModelReset();
        }));
    }
    ModelReset();
}

QAbstractItemModel* MoveGrid::model() const { return model_; }

int MoveGrid::columnWidth(int column) const { return header_->sectionSize(column); }

void MoveGrid::setColumnWidth(int column, int width) { header_->resizeSection(column, width); }

// The row is selected whole, with its first selectable cell as current. A row out of range, or a
// grid without a selectable column, leaves neither a current cell nor a selection.
void MoveGrid::setCurrentRow(int row) {
    const int column = FirstSelectable();
    if (row < 0 || row >= rows_ || column < 0) {
        SetState({}, {}, Span::kCells);
        return;
    }
    SetState({row, column}, {row, column}, Span::kRows);
    scrollToRow(row);
}

// The anchor goes to the top while the current cell stays where it is, so the current row does not
// change and nothing scrolls. Without a current cell the first row becomes current.
void MoveGrid::selectAll() {
    const int column = FirstSelectable();
    if (rows_ == 0 || column < 0) return;
    SetState({0, column}, current_.row >= 0 ? current_ : Cell{0, column}, Span::kAll);
}

// Only the range goes. The current cell and the anchor stay, so a later Shift+click still extends
// from the old anchor, and currentRowChanged is not emitted.
void MoveGrid::clearSelection() {
    if (!selection_) return;
    selection_.reset();
    viewport()->update();
    rowNumbers_->update();
    emit selectionChanged();
}

// Scrolls no farther than needed; a row already shown whole moves nothing. By rows, with 20 to a
// page and the bar at 0, row 25 sets the bar to 6, which shows rows 6 to 25.
void MoveGrid::scrollToRow(int row) {
    if (row < 0 || row >= rows_) return;
    QScrollBar& bar = *verticalScrollBar();
    if (byRows_) {
        const int page = PageRows();
        if (row < bar.value())
            bar.setValue(row);
        else if (row >= bar.value() + page)
            bar.setValue(row - page + 1);
        return;
    }
    // In pixels: row 30 of height 25 ends at 775, so a viewport 510 high is scrolled to 265. The
    // minimum with `top` below keeps the row's top in view when the viewport is lower than one
    // row.
    const qint64 top = qint64{row} * rowHeight_;
    const qint64 height = viewport()->height();
    if (top < bar.value())
        bar.setValue(static_cast<int>(top));
    else if (top + rowHeight_ > bar.value() + height)
        bar.setValue(static_cast<int>(std::min(top, top + rowHeight_ - height)));
}

// A row cut off by the top edge counts as visible. -1 without rows.
int MoveGrid::firstVisibleRow() const {
    if (rows_ == 0) return -1;
    return static_cast<int>(std::min<qint64>(TopPixel() / rowHeight_, rows_ - 1));
}

int MoveGrid::rowAt(int y) const {
    if (rows_ == 0) return -1;
    const qint64 at = TopPixel() + y;
    // Tested before dividing, because integer division rounds towards zero: 5 pixels above the
    // first row would come out as row 0.
    if (at < 0) return -1;
    const qint64 row = at / rowHeight_;
    return row < rows_ ? static_cast<int>(row) : -1;
}

// The header may still have its sections while `columns_` is already 0, in the middle of a model
// reset; the limit here keeps such a column from being used.
int MoveGrid::columnAt(int x) const {
    if (columns_ == 0) return -1;
    const int column = header_->logicalIndexAt(x);
    return column < columns_ ? column : -1;
}

// One pixel less than the section and the row each way: the last pixel column and line belong to
// the grid lines. Empty for a hidden column or a cell that does not exist.
QRect MoveGrid::cellRect(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ ||
        header_->isSectionHidden(column))
        return {};
    const auto y = static_cast<int>(std::clamp(RowTop(row), -kFar, kFar));
    return {header_->sectionViewportPosition(column), y, header_->sectionSize(column) - 1,
            rowHeight_ - 1};
}

void MoveGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
            // First, since both measuring the numbers and laying out use the fonts and row height
            // set here.
            SetUpFont();
            // Measured afresh, because MeasureRowNumbers only ever widens: after a change to a
            // smaller font the column would otherwise stay too wide.
            SampleRowNumbers();
            Relayout();
            viewport()->update();
            rowNumbers_->update();
            break;
        // These change colours but no sizes, so repainting is enough.
        case QEvent::ActivationChange:
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
            viewport()->update();
            rowNumbers_->update();
            break;
        default: break;
    }
}

// Sets each column to its widest sampled text, but not below its title's width or the default
// width. A wider text in a row that was not sampled is shown elided.
void MoveGrid::FitColumnsToContents() {
    if (!model_) return;
    // A thousand rows at most, as QHeaderView's contents precision samples them: at the top
    // (shown first), at the bottom (the widest numbers of a growing count) and spread between.
    constexpr int kEnds = 300;
    constexpr int kSpread = 400;
    std::vector<int> rows;
    if (rows_ <= 2 * kEnds + kSpread) {
        for (int row = 0; row < rows_; ++row) rows.push_back(row);
    } else {
        for (int row = 0; row < kEnds; ++row) rows.push_back(row);
        // For 10,000 rows the 9,400 in the middle are taken in steps of 23.5: rows 300, 323, 347
        // and so on to 9,676, just before the last 300 begin. The product is taken in 64 bits, as
        // 400 times a large row count does not fit an int.
        for (int i = 0; i < kSpread; ++i)
            rows.push_back(kEnds +
                           static_cast<int>(static_cast<qint64>(rows_ - 2 * kEnds) * i / kSpread));
        for (int row = rows_ - kEnds; row < rows_; ++row) rows.push_back(row);
    }
    const QFontMetrics metrics(font());
    // The same margin as in paintEvent, or fitted texts would be elided. Painting loses one pixel
    // to the grid line and two margins, so the 2 added below leaves one pixel to spare.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Kept from column to column, so that finding the longest text and measuring do not ask the
    // model twice for a cell.
    std::vector<QString> texts(rows.size());
    for (int column = 0; column < columns_; ++column) {
        qsizetype longest = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            texts[i] = model_->index(rows[i], column).data(Qt::DisplayRole).toString();
            longest = std::max(longest, texts[i].size());
        }
        // Only the longest texts are measured; those one shorter too, as a proportional font's
        // digits may differ a little.
        int width = header_->sectionSizeHint(column);
        // With a longest text of 6 characters, those of 5 and 6 are measured and shorter ones
        // skipped; measuring costs far more than comparing lengths.
        for (const QString& text : texts)
            if (text.size() + 1 >= longest)
                width = std::max(width, metrics.horizontalAdvance(text) + 2 * margin + 2);
        // Goes through the header, whose sectionResized signal then lays the grid out again.
        setColumnWidth(column, std::max(width, kDefaultColumnWidth));
    }
}

// Tooltips are answered here; everything else goes to the base class, which hands it on to
// paintEvent, the mouse handlers and the rest.
bool MoveGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        const int column = columnAt(help->pos().x());
        QString tip;
        if (model_ && row >= 0 && column >= 0) {
            const QModelIndex index = model_->index(row, column);
            tip = index.data(Qt::ToolTipRole).toString();
            // A tip that only repeats a text shown whole is left out.
            const int margin =
                style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
            const QString shown = index.data(Qt::DisplayRole).toString();
            // Compares with the width paintEvent has for the text, so a text that is cut off keeps
            // its tip. A tip that says something else is shown in any case.
            if (tip == shown && fontMetrics().horizontalAdvance(shown) <=
                                    cellRect(row, column).width() - 2 * margin)
                tip.clear();
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Given the cell's rectangle, Qt hides the tip as soon as the pointer leaves that
            // cell.
            QToolTip::showText(help->globalPos(), tip, viewport(), cellRect(row, column));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Paints the exposed rows and columns in layers: backgrounds and texts first, then the grid lines,
// then the focus frame, which would be covered if it came earlier.
void MoveGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (!model_ || rows_ == 0 || columns_ == 0) return;
    const QRect area = event->rect();
    int first = 0;
    int last = -1;
    VisibleRows(area.top(), area.bottom(), first, last);
    struct Column {
        int index;
        int x;
        int width;
    };
    std::vector<Column> shown;
    for (int column = 0; column < columns_; ++column) {
        if (header_->isSectionHidden(column)) continue;
        const int x = header_->sectionViewportPosition(column);
        const int width = header_->sectionSize(column);
        // Columns wholly outside the exposed area are dropped before the row loop, so the model is
        // not asked for their cells.
        if (width > 0 && x + width > area.left() && x <= area.right())
            shown.push_back({column, x, width});
    }
    if (first > last || shown.empty()) return;

    const QPalette::ColorGroup group = Group(*this);
    const QPalette& colours = palette();
    const QFontMetrics metrics = painter.fontMetrics();
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    for (int row = first; row <= last; ++row) {
        const auto y = static_cast<int>(RowTop(row));
        for (const Column& column : shown) {
            const QModelIndex index = model_->index(row, column.index);
            const QRect cell(column.x, y, column.width - 1, rowHeight_ - 1);
            const bool selected = IsSelected(row, column.index);
            QColor textColour = colours.color(group, QPalette::Text);
            // Selection replaces the model's own colours: neither background nor foreground is
            // read for a selected cell.
            if (selected) {
                painter.fillRect(cell, colours.brush(group, QPalette::Highlight));
                textColour = colours.color(group, QPalette::HighlightedText);
            } else {
                const QVariant background = index.data(Qt::BackgroundRole);
                if (background.isValid()) painter.fillRect(cell, qvariant_cast<QBrush>(background));
                const QVariant foreground = index.data(Qt::ForegroundRole);
                if (foreground.isValid()) textColour = qvariant_cast<QBrush>(foreground).color();
            }
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            const QVariant alignment = index.data(Qt::TextAlignmentRole);
            Qt::Alignment align = alignment.isValid()
                                      ? Qt::Alignment::fromInt(alignment.toInt())
                                      : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
            // A model may give only a horizontal alignment; without a vertical one the text would
            // stick to the top of the cell.
            if (!(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
            const QRect textRect = cell.adjusted(margin, 0, -margin, 0);
            painter.setPen(textColour);
            painter.drawText(textRect, static_cast<int>(align),
                             metrics.elidedText(text, Qt::ElideRight, textRect.width()));
        }
    }

    QStyleOptionViewItem option;
    option.initFrom(this);
    // The style returns the colour packed in an int, as it does for Qt's own tables, hence the
    // cast to QRgb.
    const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    painter.setPen(QColor::fromRgba(static_cast<QRgb>(gridHint)));
    const int left = shown.front().x;
    const int right = shown.back().x + shown.back().width - 1;
    const auto top = static_cast<int>(RowTop(first));
    const auto bottom = static_cast<int>(RowTop(last)) + rowHeight_ - 1;
    // The lines fall on the pixel each cell rectangle leaves free at its bottom and right, so they
    // touch no cell. They end with the last row and column painted, leaving the empty area plain.
    for (int row = first; row <= last; ++row) {
        const int y = static_cast<int>(RowTop(row)) + rowHeight_ - 1;
        painter.drawLine(left, y, right, y);
    }
    for (const Column& column : shown) {
        const int x = column.x + column.width - 1;
        painter.drawLine(x, top, x, bottom);
    }

    // The frame shows where the keys will act, so it needs the keyboard focus; a current cell that
    // is not selected still gets it.
    if (hasFocus() && current_.row >= first && current_.row <= last) {
        const QRect cell = cellRect(current_.row, current_.column);
        // The rectangle is empty when the current cell's column has been hidden.
        if (cell.isValid()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = cell;
            focus.backgroundColor =
                colours.color(group, IsSelected(current_.row, current_.column) ? QPalette::Highlight
                                                                               : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

// setViewportMargins inside Relayout also ends up here; the `layingOut_` guard turns that call
// away.
void MoveGrid::resizeEvent(QResizeEvent*) { Relayout(); }

// Called when a scroll bar's value changes. The viewport is repainted rather than shifted, since
// by rows `dy` counts rows, not pixels. A purely sideways scroll leaves the row numbers alone.
void MoveGrid::scrollContentsBy(int, int dy) {
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
    if (dy == 0) return;
    rowNumbers_->update();
    // Rows just scrolled in may have wider numbers than those measured so far. During a layout
    // Relayout's own loop takes care of that.
    if (!layingOut_ && MeasureRowNumbers()) Relayout();
}

void MoveGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    // A click on a cell that cannot be selected (the command column) takes the row's nearest
    // cell that can: the row becomes current, as the user meant to pick it.
    const int column = NearestSelectable(columnAt(pos.x()));
    // A click on the empty area removes the selection but leaves the current cell, so the keys
    // carry on from there.
    if (row < 0 || column < 0) {
        clearSelection();
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && current_.row >= 0;
    MoveTo({row, column}, extend, Span::kCells);
    drag_ = Drag::kCells;
    dragPos_ = pos;
    // A row or column that was only partly visible is brought fully into view.
    ScrollToCell(current_);
}

void MoveGrid::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::kCells && (event->buttons() & Qt::LeftButton))
        DragTo(event->position().toPoint());
}

void MoveGrid::mouseReleaseEvent(QMouseEvent*) { StopDrag(); }

// Works out a target cell from the current one, then lets MoveTo select and ScrollToCell show it.
// Keys without a meaning here go to the base class, as all do when nothing can be selected.
void MoveGrid::keyPressEvent(QKeyEvent* event) {
    const int firstColumn = FirstSelectable();
    if (rows_ == 0 || firstColumn < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool hadCurrent = current_.row >= 0;
    // Starting from the top row shown keeps the first key press from jumping away from what the
    // user sees.
    const Cell from = hadCurrent ? current_ : Cell{std::max(0, firstVisibleRow()), firstColumn};
    Cell to = from;
    switch (event->key()) {
        case Qt::Key_Up: to.row = from.row - 1; break;
        case Qt::Key_Down: to.row = from.row + 1; break;
        // May go past either end; the clamp after the switch brings the row back.
        case Qt::Key_PageUp: to.row = from.row - PageRows(); break;
        case Qt::Key_PageDown: to.row = from.row + PageRows(); break;
        // At the outermost selectable column this returns the same column, so the cell stays put.
        case Qt::Key_Left: to.column = NextSelectable(from.column, -1); break;
        case Qt::Key_Right: to.column = NextSelectable(from.column, 1); break;
        case Qt::Key_Home:
            // Home and End alone stay in the row; with Ctrl they also go to the first or last row.
            to.column = firstColumn;
            if (control) to.row = 0;
            break;
        case Qt::Key_End:
            to.column = LastSelectable();
            if (control) to.row = rows_ - 1;
            break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // Without a current cell an arrow only makes one, as in a table; the keys that go to a
    // place (Home, End, a page on) go there from the top row shown.
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                       event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    // With row 40 at the top, no current cell and 20 rows to a page, Down makes row 40 current,
    // while Page Down goes to row 60.
    if (!hadCurrent && arrow) to = from;
    to.row = std::clamp(to.row, 0, rows_ - 1);
    const bool extend = shift && hadCurrent;
    // Shift keeps the kind of selection: after a click on a row number, Shift+Down adds whole
    // rows. After selectAll it falls back to cells, or the selection could not shrink: with row 5
    // current, Shift+Down then selects rows 0 to 6.
    MoveTo(to, extend, extend && span_ != Span::kAll ? span_ : Span::kCells);
    ScrollToCell(current_);
}

// The focus frame is painted only with focus, so gaining or losing it needs a repaint.
void MoveGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MoveGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Takes the model's shape anew and drops current cell, anchor and selection, whose rows may no
// longer mean the same. The signals come last, so a slot that asks the grid finds the new state
// complete.
void MoveGrid::ModelReset() {
    // A drag still under way would go on extending from an anchor that is about to vanish.
    StopDrag();
    rows_ = model_ ? model_->rowCount() : 0;
    columns_ = model_ ? model_->columnCount() : 0;
    // Whether a column can be selected is asked of its first row only: a grid's columns are
    // alike all the way down, and asking every row would read the whole model.
    selectable_.assign(static_cast<std::size_t>(columns_), false);
    // A model without rows has no cell to ask, so no column is selectable until a change of rows
    // brings the grid back here.
    if (rows_ > 0)
        for (int column = 0; column < columns_; ++column)
            selectable_[static_cast<std::size_t>(column)] =
                model_->flags(model_->index(0, column)) & Qt::ItemIsSelectable;

    // Remembered before clearing: the signals are sent only if there was something to lose.
    const int oldRow = current_.row;
    const bool hadSelection = selection_.has_value();
    anchor_ = {};
    current_ = {};
    span_ = Span::kCells;
    selection_.reset();
    // Replaces the old width, so a shorter model can narrow the column again; Relayout then uses
    // it for the margins.
    SampleRowNumbers();
    Relayout();
    viewport()->update();
    rowNumbers_->update();
    if (hadSelection) emit selectionChanged();
    if (oldRow >= 0) emit currentRowChanged(-1);
}

// Repaints if the changed rows overlap those shown. With none shown, `last` is -1 and the test
// fails for any valid row.
void MoveGrid::ModelDataChanged(int top, int bottom) {
    int first = 0;
    int last = -1;
    VisibleRows(0, viewport()->height() - 1, first, last);
    if (top <= last && bottom >= first) viewport()->update();
}

void MoveGrid::ModelHeaderDataChanged(Qt::Orientation orientation, int, int) {
    if (orientation == Qt::Horizontal) {
        Relayout();  // the titles' height may change
        return;
    }
    rowNumbers_->update();
    if (!layingOut_ && MeasureRowNumbers()) Relayout();
}

// Places everything around the viewport and sets the scroll ranges. Many of these steps come back
// here through resizing, header signals or scrolling; the flag turns those calls away and the loop
// does their work. Four passes are the limit, in case a scroll bar that comes and goes keeps
// changing the size.
void MoveGrid::Relayout() {
    if (layingOut_) return;
    layingOut_ = true;
    // Showing or hiding a scroll bar resizes the viewport, which changes the rows shown and so
    // perhaps the row numbers' width: placed again until nothing moves.
    for (int pass = 0; pass < 4; ++pass) {
        MeasureRowNumbers();
        const int headerHeight = header_->isHidden() ? 0 : header_->sizeHint().height();
        setViewportMargins(rowNumbersWidth_, headerHeight, 0, 0);
        // Read after the margins are set, since they move the viewport; the header, numbers and
        // corner are placed against its edges.
        const QRect placed = viewport()->geometry();
        header_->setGeometry(placed.left(), placed.top() - headerHeight, placed.width(),
                             headerHeight);
        rowNumbers_->setGeometry(placed.left() - rowNumbersWidth_, placed.top(), rowNumbersWidth_,
                                 placed.height());
        corner_->setGeometry(placed.left() - rowNumbersWidth_, placed.top() - headerHeight,
                             rowNumbersWidth_, headerHeight);
        // After the geometry, because ranges and page steps depend on the viewport's size.
        UpdateScrollBars();
        // Settled when the scroll bars left the viewport alone and no row now shown has a wider
        // number. If one has, the measuring has already stored the new width for the next pass.
        if (viewport()->geometry() == placed && !MeasureRowNumbers()) break;
    }
    layingOut_ = false;
}

// The vertical bar counts pixels, or rows when the pixels would not fit an int; `byRows_` says
// which, and TopPixel hides the difference from the rest.
void MoveGrid::UpdateScrollBars() {
    QScrollBar& vertical = *verticalScrollBar();
    const int height = viewport()->height();
    // Taken before `byRows_` changes, as that flag decides how the bar's present value is read.
    const int firstBefore = firstVisibleRow();
    const bool byRowsBefore = byRows_;
    // Scrolling by pixels needs every row's top to fit an int: 10 million rows of 25 pixels do,
    // 100 million do not, and scroll by rows.
    const qint64 total = qint64{rows_} * rowHeight_;
    byRows_ = total > std::numeric_limits<int>::max();
    if (byRows_) {
        const int page = PageRows();
        // The greatest value puts the last full page in view: 100 rows with 20 to a page give 80.
        vertical.setRange(0, std::max(0, rows_ - page));
        vertical.setSingleStep(1);
        vertical.setPageStep(page);
    } else {
        vertical.setRange(0, static_cast<int>(std::max<qint64>(0, total - height)));
        vertical.setSingleStep(rowHeight_);
        vertical.setPageStep(std::max(1, height));
    }
    // The same number means another place in the other unit, so the first visible row is
    // converted: row 1000 at height 25 is pixel 25,000. This follows setRange, which would
    // otherwise cut the new value to the old range.
    if (byRows_ != byRowsBefore && firstBefore >= 0)
        vertical.setValue(byRows_ ? firstBefore : firstBefore * rowHeight_);

    QScrollBar& horizontal = *horizontalScrollBar();
    const int width = viewport()->width();
    horizontal.setRange(0, std::max(0, header_->length() - width));
    horizontal.setSingleStep(kMinimumColumnWidth * 2);
    horizontal.setPageStep(std::max(1, width));
    // Set here too, because scrollContentsBy is not called when the bar's value stays the same.
    header_->setOffset(horizontal.value());
}

// The spacing keeps the row height above zero, which matters as it is a divisor throughout.
void MoveGrid::SetUpFont() {
    rowHeight_ = fontMetrics().height() + kRowSpacing;
    boldFont_ = font();
    boldFont_.setBold(true);
}

// Sets the width from scratch, starting with what the style needs for an empty number; this is
// where the column can become narrower.
void MoveGrid::SampleRowNumbers() {
    int width = RowNumberWidth(QString());
    const auto measure = [&](int row) {
        width = std::max(
            width,
            RowNumberWidth(model_->headerData(row, Qt::Vertical, Qt::DisplayRole).toString()));
    };
    if (model_) {
        const int head = std::min(rows_, kSampledRows);
        for (int row = 0; row < head; ++row) measure(row);
        // Starts no earlier than the first loop ended, so a short model is not measured twice: 20
        // rows give 0 to 15, then 16 to 19.
        for (int row = std::max(head, rows_ - kSampledRows); row < rows_; ++row) measure(row);
    }
    rowNumbersWidth_ = width;
}

// Widens the column if a row now shown needs it, and tells whether it did; the caller must then
// lay out again. It does not narrow, which would make the grid shift sideways while scrolling.
bool MoveGrid::MeasureRowNumbers() {
    if (!model_) return false;
    int first = 0;
    int last = -1;
    VisibleRows(0, viewport()->height() - 1, first, last);
    int width = rowNumbersWidth_;
    for (int row = first; row <= last; ++row)
        width = std::max(
            width,
            RowNumberWidth(model_->headerData(row, Qt::Vertical, Qt::DisplayRole).toString()));
    if (width == rowNumbersWidth_) return false;
    rowNumbersWidth_ = width;
    return true;
}

int MoveGrid::RowNumberWidth(const QString& text) const {
    // Measured bold, as the style draws the numbers of selected rows.
    QStyleOptionHeader option;
    option.initFrom(rowNumbers_);
    option.orientation = Qt::Vertical;
    option.text = text;
    option.fontMetrics = QFontMetrics(boldFont_);
    return style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), rowNumbers_)
        .width();
}

// The pixel of the whole table at the viewport's top edge. In 64 bits, since by rows the product
// is beyond an int for far rows.
qint64 MoveGrid::TopPixel() const {
    const qint64 value = verticalScrollBar()->value();
    return byRows_ ? value * rowHeight_ : value;
}

// In viewport coordinates: negative for a row that starts above the top edge.
qint64 MoveGrid::RowTop(int row) const { return qint64{row} * rowHeight_ - TopPixel(); }

void MoveGrid::VisibleRows(int top, int bottom, int& first, int& last) const {
    first = 0;
    last = -1;
    if (rows_ == 0 || bottom < top) return;
    const qint64 from = std::max<qint64>(0, TopPixel() + top);
    const qint64 to = TopPixel() + bottom;
    if (to < 0 || from / rowHeight_ >= rows_) return;
    first = static_cast<int>(from / rowHeight_);
    last = static_cast<int>(std::min<qint64>(to / rowHeight_, rows_ - 1));
}

// Counts whole rows: a height of 510 with rows of 25 gives 20. At least 1, so Page Up and Page
// Down still move in a very low window.
int MoveGrid::PageRows() const { return std::max(1, viewport()->height() / rowHeight_); }

// The range is tested before the lookup, so callers may pass -1 or a column past the end.
bool MoveGrid::Selectable(int column) const {
    return column >= 0 && column < columns_ && selectable_[static_cast<std::size_t>(column)] &&
           !header_->isSectionHidden(column);
}

// Starts just outside the columns, so that -1 comes back when none can be selected; LastSelectable
// does the same from the other end.
int MoveGrid::FirstSelectable() const { return NextSelectable(-1, 1); }

int MoveGrid::LastSelectable() const { return NextSelectable(columns_, -1); }

// Looks to the right first, the column itself included, then to the left. If column 0 is not
// selectable and 1 is, a click on 0 gives 1.
int MoveGrid::NearestSelectable(int column) const {
    if (column < 0 || column >= columns_) return -1;
    for (int right = column; right < columns_; ++right)
        if (Selectable(right)) return right;
    for (int left = column - 1; left >= 0; --left)
        if (Selectable(left)) return left;
    return -1;
}

// Skips hidden and unselectable columns in the direction of `step`. If none is left it returns the
// starting column, or -1 when that was outside the grid.
int MoveGrid::NextSelectable(int column, int step) const {
    for (int next = column + step; next >= 0 && next < columns_; next += step)
        if (Selectable(next)) return next;
    return column >= 0 && column < columns_ ? column : -1;
}

// The range may span columns that cannot be selected; these are not shown as selected although
// they lie inside it.
bool MoveGrid::IsSelected(int row, int column) const {
    return selection_ && row >= selection_->top && row <= selection_->bottom &&
           column >= selection_->left && column <= selection_->right && Selectable(column);
}

// Sets anchor, current cell and span together and derives the range from them. Signals follow once
// all is stored, and only for what differs: choosing the same row twice emits nothing the second
// time.
void MoveGrid::SetState(Cell anchor, Cell current, Span span) {
    const int oldRow = current_.row;
    const std::optional<Range> oldSelection = selection_;
    anchor_ = anchor;
    current_ = current;
    span_ = span;
    selection_.reset();
    if (current_.row >= 0 && rows_ > 0) {
        // The anchor may lie on either side of the current cell: anchor row 8 and current row 3
        // select rows 3 to 8.
        const int top = std::min(anchor_.row, current_.row);
        const int bottom = std::max(anchor_.row, current_.row);
        const int left = std::min(anchor_.column, current_.column);
        const int right = std::max(anchor_.column, current_.column);
        switch (span_) {
            case Span::kCells: selection_ = Range{top, bottom, left, right}; break;
            case Span::kRows:
                selection_ = Range{top, bottom, FirstSelectable(), LastSelectable()};
                break;
            case Span::kColumns: selection_ = Range{0, rows_ - 1, left, right}; break;
            case Span::kAll:
                selection_ = Range{0, rows_ - 1, FirstSelectable(), LastSelectable()};
                break;
        }
    }
    viewport()->update();
    rowNumbers_->update();
    if (selection_ != oldSelection) emit selectionChanged();
    if (current_.row != oldRow) emit currentRowChanged(current_.row);
}

// Extending keeps the anchor and moves only the current cell; otherwise both go to `cell` and a
// new selection starts there. An invalid column changes nothing, while a row beyond the ends is
// brought to the nearest one.
void MoveGrid::MoveTo(Cell cell, bool extend, Span span) {
    if (rows_ == 0 || cell.column < 0) return;
    cell.row = std::clamp(cell.row, 0, rows_ - 1);
    SetState(extend && anchor_.row >= 0 ? anchor_ : cell, cell, span);
}

void MoveGrid::ScrollToCell(Cell cell) {
    scrollToRow(cell.row);
    if (cell.column < 0 || cell.column >= columns_) return;
    QScrollBar& bar = *horizontalScrollBar();
    // The position within all columns, not the viewport, so it compares directly with the bar's
    // value. A column at 300, 80 wide, in a viewport of 320 scrolls to 60; one wider than the
    // viewport is shown from its left edge.
    const int x = header_->sectionPosition(cell.column);
    const int width = header_->sectionSize(cell.column);
    const int shown = viewport()->width();
    if (x < bar.value())
        bar.setValue(x);
    else if (x + width > bar.value() + shown)
        bar.setValue(std::min(x, x + width - shown));
}

// Extends the selection to the cell under the pointer, or to the edge cell nearest to it when the
// pointer is outside, and starts or stops the timer that scrolls on.
void MoveGrid::DragTo(QPoint viewportPos) {
    dragPos_ = viewportPos;
    if (rows_ == 0) return;
    const QRect area = viewport()->rect();
    const int y = std::clamp(viewportPos.y(), 0, std::max(0, area.height() - 1));
    int row = rowAt(y);
    if (row < 0) row = rows_ - 1;  // below the last row
    if (drag_ == Drag::kRows) {
        // The column is kept, so that after dragging over row numbers the keys carry on in the
        // same column.
        MoveTo({row, current_.column}, true, Span::kRows);
    } else {
        const int x = std::clamp(viewportPos.x(), 0, std::max(0, area.width() - 1));
        int column = columnAt(x);
        // No column here means the pointer is beside them: left of the first gives the first,
        // otherwise the last.
        if (column < 0) column = x < header_->sectionViewportPosition(0) ? 0 : columns_ - 1;
        column = NearestSelectable(column);
        if (column >= 0) MoveTo({row, column}, true, Span::kCells);
    }
    // A drag over row numbers has its pointer left of the viewport all the time, so its x must not
    // count as outside.
    const bool outside =
        viewportPos.y() < 0 || viewportPos.y() >= area.height() ||
        (drag_ == Drag::kCells && (viewportPos.x() < 0 || viewportPos.x() >= area.width()));
    // The timer is started only if idle: starting it again on every mouse move would keep putting
    // off its next tick.
    if (!outside)
        autoScroll_.stop();
    else if (!autoScroll_.isActive())
        autoScroll_.start();
}

// Runs while the pointer rests outside, when no mouse moves arrive. Each tick scrolls and then
// repeats DragTo at the same point, which takes in the rows or columns that have just come into
// view.
void MoveGrid::AutoScroll() {
    if (drag_ == Drag::kNone) {
        autoScroll_.stop();
        return;
    }
    const QRect area = viewport()->rect();
    // Signed distance past the edge, 0 inside. For a size of 300, -12 gives -12, 299 gives 0 and
    // 310 gives 11.
    const auto beyond = [](int at, int size) {
        return at < 0 ? at : at >= size ? at - size + 1 : 0;
    };
    const int dy = beyond(dragPos_.y(), area.height());
    const int dx = drag_ == Drag::kCells ? beyond(dragPos_.x(), area.width()) : 0;
    // Faster the farther the pointer is beyond the edge.
    if (dy != 0) {
        QScrollBar& bar = *verticalScrollBar();
        // With rows 25 high, a pointer 10 pixels out scrolls 25 pixels and one 80 out scrolls 80;
        // by rows the latter makes 3 rows. The bar itself stops at its ends.
        const int step =
            byRows_ ? std::max(1, std::abs(dy) / rowHeight_) : std::max(rowHeight_, std::abs(dy));
        bar.setValue(bar.value() + (dy < 0 ? -step : step));
    }
    if (dx != 0) {
        QScrollBar& bar = *horizontalScrollBar();
        const int step = std::max(kMinimumColumnWidth, std::abs(dx));
        bar.setValue(bar.value() + (dx < 0 ? -step : step));
    }
    DragTo(dragPos_);
}

void MoveGrid::StopDrag() {
    drag_ = Drag::kNone;
    autoScroll_.stop();
}

// Selects the whole row and starts a drag by rows. With Shift the rows from the anchor to this one
// are selected and the current column is kept.
void MoveGrid::PressRowNumber(QMouseEvent* event, QPoint viewportPos) {
    const int row = rowAt(viewportPos.y());
    const int column = FirstSelectable();
    if (row < 0 || column < 0) return;
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && current_.row >= 0;
    MoveTo({row, extend ? current_.column : column}, extend, Span::kRows);
    drag_ = Drag::kRows;
    dragPos_ = viewportPos;
    // Vertical only: picking a row should not move the columns sideways.
    scrollToRow(row);
}

// Selects whole columns but keeps the current row, or takes the top row shown, so the view does
// not jump. No drag is started here, as the header follows the mouse and reports the titles
// entered.
void MoveGrid::PressColumn(int column, bool extend) {
    if (!Selectable(column) || rows_ == 0) return;
    const int row = current_.row >= 0 ? current_.row : std::max(0, firstVisibleRow());
    MoveTo({row, column}, extend && current_.row >= 0, Span::kColumns);
}

// The widget has the viewport's top and height, so rows found and placed in viewport coordinates
// fit here unchanged.
void MoveGrid::PaintRowNumbers(QWidget& widget, const QRect& area) {
    QPainter painter(&widget);
    if (!model_ || rows_ == 0) return;
    int first = 0;
    int last = -1;
    VisibleRows(area.top(), area.bottom(), first, last);
    QStyleOptionHeader base;
    base.initFrom(&widget);
    base.orientation = Qt::Vertical;
    base.textAlignment = Qt::AlignRight | Qt::AlignVCenter;
    // Judged by the range and not by the span, so cells dragged from the first selectable column
    // to the last count as whole rows too.
    const bool wholeRows = selection_ && selection_->left <= FirstSelectable() &&
                           selection_->right >= LastSelectable();
    for (int row = first; row <= last; ++row) {
        QStyleOptionHeader option = base;
        option.rect = QRect(0, static_cast<int>(RowTop(row)), widget.width(), rowHeight_);
        option.section = row;
        option.text = model_->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
        option.position = rows_ == 1         ? QStyleOptionHeader::OnlyOneSection
                          : row == 0         ? QStyleOptionHeader::Beginning
                          : row == rows_ - 1 ? QStyleOptionHeader::End
                                             : QStyleOptionHeader::Middle;
        // Rows with selected cells are marked as a table's row header marks them: bold, and
        // sunken when the whole row is selected.
        if (selection_ && row >= selection_->top && row <= selection_->bottom) {
            option.state |= QStyle::State_On;
            if (wholeRows) option.state |= QStyle::State_Sunken;
        }
        widget.style()->drawControl(QStyle::CE_Header, &option, &painter, &widget);
    }
}
