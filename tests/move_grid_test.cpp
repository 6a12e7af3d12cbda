// The move grid on Qt's offscreen platform: what it asks of the model, scrolling to the end of
// millions of rows, selecting with the mouse and the keys, and what it draws.
#include "gui/move_grid.h"

#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Failures name the rows and columns, not the bytes.
void PrintTo(const MoveGrid::Range& range, std::ostream* out) {
    *out << "rows " << range.top << "-" << range.bottom << ", columns " << range.left << "-"
         << range.right;
}

namespace {

using Range = MoveGrid::Range;
// Column 0 is the fixed one, so the selections expected below run from column 1 to kColumns - 1,
// which is 5.
constexpr int kColumns = 6;
constexpr int kRoles = 4;  // asked of a cell to draw it: text, background, foreground, alignment

// A table of any number of rows that holds nothing per row: cell (r, c) reads "r,c". Column 0
// cannot be selected and is grey, as the move table's command column. It counts what is asked.
class CountingModel final : public QAbstractTableModel {
public:
    explicit CountingModel(int rows) : rows_(rows) {}

    // The reset signals bracket the change, so a view hears of it only once rowCount() gives the
    // new number. Texts set by SetText() outlive the reset, because only rows_ changes.
    void SetRows(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    // The text is stored before the signal, so a slot that reads the cell at once gets the new
    // text. An empty string is kept as an entry of its own and is not the same as having no entry.
    void SetText(int row, int column, const QString& text) {
        texts_[{row, column}] = text;
        emit dataChanged(index(row, column), index(row, column));
    }
    // Call this just before the step to be measured. It clears the counters but not the rows or
    // the texts, so the table itself reads the same afterwards.
    void Forget() {
        dataCalls = 0;
        rowNumberCalls = 0;
        rowsAsked.clear();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    // A call is counted whatever the role, even when the answer is an empty QVariant. One cell
    // drawn with four roles therefore adds 4 to dataCalls but only one row to rowsAsked.
    QVariant data(const QModelIndex& index, int role) const override {
        ++dataCalls;
        rowsAsked.insert(index.row());
        switch (role) {
            case Qt::DisplayRole: {
                const auto text = texts_.find({index.row(), index.column()});
                // The test is whether an entry exists, not whether its text is empty, so a cell
                // set to an empty string stays blank instead of falling back to "r,c".
                if (text != texts_.end()) return text->second;
                return QStringLiteral("%1,%2").arg(index.row()).arg(index.column());
            }
            case Qt::BackgroundRole:
                // The drawing test compares column 0 with this same application palette, so the
                // two must keep using the same colour role.
                if (index.column() == 0) return QApplication::palette().brush(QPalette::Button);
                return {};
            case Qt::ToolTipRole: return QStringLiteral("tip %1").arg(index.row());
            default: return {};
        }
    }
    // Only the text of the row numbers is counted; the titles and the other roles are not. Numbers
    // start at 1, and even with INT_MAX rows the last section is INT_MAX - 1, so adding 1 does not
    // overflow.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        if (orientation == Qt::Horizontal) return QStringLiteral("T%1").arg(section);
        ++rowNumberCalls;
        return section + 1;
    }
    // Column 0 is enabled but not selectable. The selection cases rely on this: they expect a
    // click there to land in column 1 instead.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (index.column() == 0) return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // The counters are mutable because data() and headerData() are const and still have to record
    // that they were called.
    mutable long dataCalls = 0;
    mutable long rowNumberCalls = 0;
    mutable std::set<int> rowsAsked;

private:
    int rows_;
    std::map<std::pair<int, int>, QString> texts_;
};

// Mouse events with the buttons held, which QTest's moves do not carry.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Qt reports a move with no button of its own; what is held down shows only in `buttons`. On a
    // release, `buttons` no longer holds the released button, which is why Drag() passes NoButton
    // there.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, modifiers);
    // sendEvent() delivers before it returns, so the event can live on the stack and the caller
    // can check the result straight away.
    QApplication::sendEvent(target, &event);
}

// Pixels of `image` inside `area` within `tolerance` of `colour` in each channel.
int PixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40) {
    // With the default tolerance and black as the colour, (40, 40, 40) counts and (41, 0, 0) does
    // not. The slack takes in the blended edges of smoothed text.
    int count = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence the <=. A null rectangle
    // ends at -1, so the loops do not run and the count is 0.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// GoogleTest builds a new fixture for each test, so no selection, scroll position or column width
// carries over from one test to the next.
class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        grid.setModel(&model);
        // Six columns of 64 pixels take 384 of the 442, which leaves room for the row numbers and
        // the frame. The sideways scrolling test starts from this fit, with a scroll bar maximum
        // of 0.
        grid.resize(442, 384);  // as the window's grid
        grid.show();
        // A fatal failure in SetUp() keeps the test body from running, so no test sends events to
        // a grid that is not on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // The point is in the viewport's coordinates and depends on the present scroll position. Work
    // it out again after anything that scrolls.
    QPoint Centre(int row, int column) const { return grid.cellRect(row, column).center(); }

    // Nothing is scrolled into view first, so the cell must already be visible for the click to
    // reach it.
    void Click(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, Centre(row, column));
    }

    // The end point is worked out before the press, so it stays put even if the press changes the
    // grid. A single move jumps straight to it; the cells between get no event of their own.
    void Drag(int row, int column, int toRow, int toColumn) {
        const QPoint to = Centre(toRow, toColumn);
        SendMouse(grid.viewport(), QEvent::MouseButtonPress, Centre(row, column), Qt::LeftButton);
        SendMouse(grid.viewport(), QEvent::MouseMove, to, Qt::LeftButton);
        SendMouse(grid.viewport(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    // The row numbers: the widget between the grid's frame and the viewport.
    QWidget* RowNumbers() const {
        // childAt() takes the grid's own coordinates. One pixel past the frame and one below the
        // viewport's top lands beside the first row, under the corner.
        return grid.childAt(grid.frameWidth() + 1, grid.viewport()->geometry().top() + 1);
    }

    // The row numbers and the point in them at a row's height.
    std::pair<QWidget*, QPoint> RowNumberAt(int row) const {
        // The height comes from the viewport's coordinates and is used unchanged in the row
        // numbers, which relies on both widgets starting at the same top edge. If there is no such
        // widget the pair holds a null pointer, which callers must check.
        QWidget* numbers = RowNumbers();
        if (!numbers) return {};
        return {numbers, QPoint(numbers->width() / 2, Centre(row, 1).y())};
    }

    void ClickRowNumber(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const auto [numbers, at] = RowNumberAt(row);
        ASSERT_NE(numbers, nullptr);
        // If the row numbers had no width, the lookup would find the viewport and the click would
        // select a cell instead. Note that a failed ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_NE(numbers, grid.viewport());
        QTest::mouseClick(numbers, Qt::LeftButton, modifiers, at);
    }

    void ClickCorner() {
        const QRect viewport = grid.viewport()->geometry();
        // Two pixels left of the viewport and two above it is past both the titles and the row
        // numbers, so only the corner can be there.
        const QPoint at(viewport.left() - 2, viewport.top() - 2);
        QWidget* corner = grid.childAt(at);
        ASSERT_NE(corner, nullptr);
        ASSERT_NE(corner, grid.horizontalHeader()->viewport());
        // The point was found in the grid's coordinates, and mouseClick() wants it in those of the
        // widget clicked.
        QTest::mouseClick(corner, Qt::LeftButton, Qt::NoModifier, corner->mapFrom(&grid, at));
    }

    // A palette can hold different colours for active and inactive windows. Asking the window
    // which one applies lets the drawing test pass whether or not the platform activated it.
    QPalette::ColorGroup Group() const {
        return grid.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    }

    // The whole cell must be visible, not just part of it. A cell that does not exist has a null
    // rectangle, which QRect::contains() rejects, so this is false for it too.
    bool Inside(const QRect& cell) const { return grid.viewport()->rect().contains(cell); }

    // The model is declared before the grid and so destroyed after it; the grid never outlives its
    // model here.
    CountingModel model{20};
    MoveGrid grid;
};

TEST_F(Grid, StartsAsTheWindowsTableDid) {
    QHeaderView& header = *grid.horizontalHeader();
    ASSERT_EQ(header.count(), kColumns);
    for (int column = 0; column < kColumns; ++column) {
        EXPECT_EQ(grid.columnWidth(column), 64);
        EXPECT_EQ(header.sectionResizeMode(column), QHeaderView::Interactive);
    }
    EXPECT_TRUE(header.isVisible());
    EXPECT_EQ(header.geometry().bottom() + 1, grid.viewport()->geometry().top());
    // The row height is the font's height plus 6 pixels; the later tests take it from rowHeight()
    // so that they hold for any font.
    EXPECT_EQ(grid.rowHeight(), grid.fontMetrics().height() + 6);
    EXPECT_EQ(grid.currentRow(), -1);
    EXPECT_EQ(grid.selection(), std::nullopt);
    EXPECT_EQ(grid.firstVisibleRow(), 0);
    // Rows 0 and 1 take the first two row heights, so one pixel further is inside row 2.
    EXPECT_EQ(grid.rowAt(grid.rowHeight() * 2 + 1), 2);
    EXPECT_EQ(grid.rowAt(-1), -1);
    // Column 1 starts at 64, after column 0. Its rectangle is 63 wide, not 64, and one pixel short
    // of the row height, because the last pixel each way belongs to the grid line.
    EXPECT_EQ(grid.cellRect(2, 1), QRect(64, 2 * grid.rowHeight(), 63, grid.rowHeight() - 1));
    EXPECT_EQ(grid.cellRect(20, 1), QRect()) << "no such row";
    // The window takes files dropped on the grid through its event filter.
    EXPECT_TRUE(grid.acceptDrops());
    EXPECT_TRUE(grid.viewport()->acceptDrops());
    EXPECT_EQ(grid.focusPolicy(), Qt::StrongFocus);
}

TEST_F(Grid, AResetAndAPaintReadOnlyTheRowsShown) {
    // The counters are cleared before the reset, not after it, so whatever the grid reads while
    // handling the reset counts against the limits too.
    model.Forget();
    model.SetRows(10'000'000);
    // grab() paints at once into a pixmap, which is thrown away; only the reads it causes matter.
    grid.grab();
    // This division rounds up, so a row cut off at the bottom counts as shown. With rows of 20
    // pixels, a height of 360 gives 359 / 20 + 1 = 18, and 361 gives 19.
    const int shown = (grid.viewport()->height() - 1) / grid.rowHeight() + 1;
    // Every shown cell is drawn, and nothing else is read: no row beyond the screen, and the
    // row numbers of the shown rows and a few at each end of the model.
    EXPECT_GE(model.dataCalls, shown * kColumns);
    // With 18 rows shown the limit is 18 * 6 * 4 = 432 reads, however many millions of rows there
    // are.
    EXPECT_LE(model.dataCalls, shown * kColumns * kRoles);
    EXPECT_EQ(*model.rowsAsked.rbegin(), shown - 1);
    EXPECT_LE(model.rowNumberCalls, 6 * shown + 32);

    // Changes of every row cost no more.
    model.Forget();
    // The signals name the whole model from first to last cell, so a grid that walked through the
    // range it was told of would break the limits below.
    emit model.dataChanged(model.index(0, 0), model.index(9'999'999, kColumns - 1));
    emit model.headerDataChanged(Qt::Vertical, 0, 9'999'999);
    grid.grab();
    EXPECT_LE(model.dataCalls, shown * kColumns * kRoles);
    // The number of rows has not changed, so this limit has no fixed allowance for numbers read at
    // the ends of the model.
    EXPECT_LE(model.rowNumberCalls, 4 * shown);
}

struct EndCase {
    const char* name;
    int rows;
    bool byRows;  // too many pixels for an int: the scroll bar counts rows
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class GridEnd : public Grid, public ::testing::WithParamInterface<EndCase> {};

TEST_P(GridEnd, CtrlEndShowsTheLastRow) {
    const EndCase& c = GetParam();
    model.SetRows(c.rows);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    // Even for INT_MAX rows this is a valid int, 2147483646.
    const int last = c.rows - 1;
    EXPECT_EQ(grid.currentRow(), last);
    // The outer parentheses are needed: the macro would otherwise split the braces at their commas
    // into separate arguments.
    EXPECT_EQ(grid.selection(), (Range{last, last, kColumns - 1, kColumns - 1}));
    EXPECT_TRUE(Inside(grid.cellRect(last, kColumns - 1)));
    EXPECT_EQ(grid.rowAt(Centre(last, 1).y()), last);

    const QScrollBar& bar = *grid.verticalScrollBar();
    const int height = grid.viewport()->height();
    // One factor is widened before the multiplication, as the product can pass the int limit of
    // 2147483647. At 20 pixels a row, ten million rows need 200 million pixels and fit, while 200
    // million rows need 4 billion and do not.
    const long long pixels = static_cast<long long>(c.rows) * grid.rowHeight();
    // In pixels, 1000 rows of 20 in a height of 350 give 20000 - 350 = 19650. Counted in rows, the
    // 17 whole rows that fit are taken off instead. When everything fits, the difference is
    // negative and the maximum is 0.
    EXPECT_EQ(bar.maximum(),
              c.byRows ? c.rows - height / grid.rowHeight() : std::max(0LL, pixels - height));
    EXPECT_EQ(bar.value(), bar.maximum());

    model.Forget();
    grid.grab();
    // This must be fatal, because the next lines dereference rbegin() and begin(), which an empty
    // set does not allow.
    ASSERT_FALSE(model.rowsAsked.empty());
    EXPECT_EQ(*model.rowsAsked.rbegin(), last);
    // At the end of the table the cut-off row is at the top. With a height of 350 and rows of 20,
    // 17 whole rows fit and one shows in part, so the lowest row read may be last - 17.
    EXPECT_GE(*model.rowsAsked.begin(), last - height / grid.rowHeight());
    // The row numbers' column is as wide as the last number, bold as a selected row's.
    QFont bold = grid.font();
    bold.setBold(true);
    ASSERT_NE(RowNumbers(), nullptr);
    EXPECT_GT(RowNumbers()->width(), QFontMetrics(bold).horizontalAdvance(QString::number(c.rows)));

    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid.firstVisibleRow(), 0);
    EXPECT_EQ(bar.value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, GridEnd,
                         ::testing::Values(EndCase{"Ten", 10, false},
                                           EndCase{"Thousand", 1000, false},
                                           EndCase{"TenMillion", 10'000'000, false},
                                           EndCase{"TwoHundredMillion", 200'000'000, true},
                                           EndCase{"IntMax", INT_MAX, true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Act { kClick, kDrag, kKey, kRowNumber, kCorner, kTitle };

// Which fields count depends on the act: toRow and toColumn serve only a drag, key only a key
// press, and a title uses column alone. The defaults let the functions below give just what their
// act needs.
struct Step {
    Act act;
    int row = 0;
    int column = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::Key key = Qt::Key_unknown;
    int toRow = 0;
    int toColumn = 0;
};

Step ClickAt(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Act::kClick, row, column, modifiers};
}
Step DragFrom(int row, int column, int toRow, int toColumn) {
    return {Act::kDrag, row, column, Qt::NoModifier, Qt::Key_unknown, toRow, toColumn};
}
Step Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Act::kKey, 0, 0, modifiers, key};
}
Step RowNumber(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Act::kRowNumber, row, 0, modifiers};
}
Step Corner() { return {Act::kCorner}; }
Step Title(int column) { return {Act::kTitle, 0, column}; }

// `selection` is nullopt when nothing may be selected, and the current row and column are then -1
// in the one case that expects it. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct SelectionCase {
    const char* name;
    std::vector<Step> steps;
    std::optional<Range> selection;
    int currentRow;
    int currentColumn;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class GridSelection : public Grid, public ::testing::WithParamInterface<SelectionCase> {};

// The steps run in order on one grid, each from the state the last one left, and the result is
// checked only after the final step.
TEST_P(GridSelection, SelectsAsATableDoes) {
    const SelectionCase& c = GetParam();
    grid.setFocus();
    for (const Step& step : c.steps) {
        switch (step.act) {
            case Act::kClick: Click(step.row, step.column, step.modifiers); break;
            case Act::kDrag: Drag(step.row, step.column, step.toRow, step.toColumn); break;
            case Act::kKey: QTest::keyClick(&grid, step.key, step.modifiers); break;
            case Act::kRowNumber: ClickRowNumber(step.row, step.modifiers); break;
            case Act::kCorner: ClickCorner(); break;
            case Act::kTitle: {
                QHeaderView& header = *grid.horizontalHeader();
                // sectionViewportPosition() allows for sideways scrolling. The middle of the title
                // is used because a press near its edge would resize the column.
                const QPoint middle(header.sectionViewportPosition(step.column) +
                                        header.sectionSize(step.column) / 2,
                                    header.height() / 2);
                QTest::mouseClick(header.viewport(), Qt::LeftButton, step.modifiers, middle);
                break;
            }
        }
    }
    EXPECT_EQ(grid.selection(), c.selection);
    EXPECT_EQ(grid.currentRow(), c.currentRow);
    EXPECT_EQ(grid.currentColumn(), c.currentColumn);
    // Without a current cell there is no rectangle to look for. Otherwise the last step must have
    // left the current cell wholly in view.
    if (c.currentRow >= 0) {
        EXPECT_TRUE(Inside(grid.cellRect(c.currentRow, c.currentColumn))) << "shown";
    }
}

// These are flag sets rather than plain enum values, so they can be combined, as in kShift |
// kControl, and passed on as modifiers.
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kControl = Qt::ControlModifier;

// Each case gives its steps, the range as top, bottom, left, right, and the current row and
// column. A range is in rising order whichever way it was made: a click at (2, 3) and a Shift
// click at (5, 1) give rows 2-5 and columns 1-3, while the current cell is (5, 1), where the
// second click landed. With 20 rows and 6 columns the last cell is (19, 5). Control does not add a
// second range; the new cell replaces the old one.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridSelection,
    ::testing::Values(
        SelectionCase{"AClickSelectsTheCell", {ClickAt(2, 3)}, Range{2, 2, 3, 3}, 2, 3},
        SelectionCase{
            "ShiftClickExtends", {ClickAt(2, 3), ClickAt(5, 1, kShift)}, Range{2, 5, 1, 3}, 5, 1},
        SelectionCase{"ShiftClickExtendsUpwards",
                      {ClickAt(5, 4), ClickAt(1, 2, kShift)},
                      Range{1, 5, 2, 4},
                      1,
                      2},
        SelectionCase{"ADragExtends", {DragFrom(1, 1, 3, 4)}, Range{1, 3, 1, 4}, 3, 4},
        SelectionCase{"ControlClickSelectsAnotherCell",
                      {ClickAt(2, 3), ClickAt(4, 4, kControl)},
                      Range{4, 4, 4, 4},
                      4,
                      4},
        SelectionCase{"AClickOnTheCommandColumnTakesTheRowsFirstCell",
                      {ClickAt(2, 0)},
                      Range{2, 2, 1, 1},
                      2,
                      1},
        SelectionCase{"ShiftClickOnTheCommandColumnStopsBesideIt",
                      {ClickAt(2, 3), ClickAt(4, 0, kShift)},
                      Range{2, 4, 1, 3},
                      4,
                      1},
        SelectionCase{"ADragIntoTheCommandColumnStopsBesideIt",
                      {DragFrom(1, 3, 2, 0)},
                      Range{1, 2, 1, 3},
                      2,
                      1},
        SelectionCase{"Down", {ClickAt(2, 2), Press(Qt::Key_Down)}, Range{3, 3, 2, 2}, 3, 2},
        SelectionCase{
            "UpAtTheTopStays", {ClickAt(0, 2), Press(Qt::Key_Up)}, Range{0, 0, 2, 2}, 0, 2},
        SelectionCase{"LeftStopsBeforeTheCommandColumn",
                      {ClickAt(2, 2), Press(Qt::Key_Left), Press(Qt::Key_Left)},
                      Range{2, 2, 1, 1},
                      2,
                      1},
        SelectionCase{"RightStopsAtTheLastColumn",
                      {ClickAt(2, 4), Press(Qt::Key_Right), Press(Qt::Key_Right)},
                      Range{2, 2, 5, 5},
                      2,
                      5},
        SelectionCase{"ShiftArrowsExtend",
                      {ClickAt(2, 2), Press(Qt::Key_Down, kShift), Press(Qt::Key_Right, kShift)},
                      Range{2, 3, 2, 3},
                      3,
                      3},
        SelectionCase{"Home", {ClickAt(3, 4), Press(Qt::Key_Home)}, Range{3, 3, 1, 1}, 3, 1},
        SelectionCase{"End", {ClickAt(3, 2), Press(Qt::Key_End)}, Range{3, 3, 5, 5}, 3, 5},
        SelectionCase{
            "ControlHome", {ClickAt(3, 4), Press(Qt::Key_Home, kControl)}, Range{0, 0, 1, 1}, 0, 1},
        SelectionCase{"ControlEnd",
                      {ClickAt(3, 2), Press(Qt::Key_End, kControl)},
                      Range{19, 19, 5, 5},
                      19,
                      5},
        SelectionCase{"ShiftControlHomeExtends",
                      {ClickAt(3, 3), Press(Qt::Key_Home, kShift | kControl)},
                      Range{0, 3, 1, 3},
                      0,
                      1},
        SelectionCase{
            "TheFirstArrowMakesACurrentCell", {Press(Qt::Key_Down)}, Range{0, 0, 1, 1}, 0, 1},
        SelectionCase{"ControlEndWithoutACurrentCellGoesThere",
                      {Press(Qt::Key_End, kControl)},
                      Range{19, 19, 5, 5},
                      19,
                      5},
        SelectionCase{"ARowNumberSelectsTheRow", {RowNumber(4)}, Range{4, 4, 1, 5}, 4, 1},
        SelectionCase{"ShiftOnARowNumberExtendsByRows",
                      {RowNumber(2), RowNumber(5, kShift)},
                      Range{2, 5, 1, 5},
                      5,
                      1},
        SelectionCase{"ShiftDownAfterARowKeepsWholeRows",
                      {RowNumber(2), Press(Qt::Key_Down, kShift)},
                      Range{2, 3, 1, 5},
                      3,
                      1},
        SelectionCase{"AnArrowAfterARowSelectsACell",
                      {RowNumber(2), Press(Qt::Key_Right)},
                      Range{2, 2, 2, 2},
                      2,
                      2},
        SelectionCase{"ControlASelectsAll",
                      {ClickAt(3, 3), Press(Qt::Key_A, kControl)},
                      Range{0, 19, 1, 5},
                      3,
                      3},
        SelectionCase{"TheCornerSelectsAll", {Corner()}, Range{0, 19, 1, 5}, 0, 1},
        SelectionCase{
            "ATitleSelectsItsColumn", {ClickAt(3, 2), Title(4)}, Range{0, 19, 4, 4}, 3, 4},
        SelectionCase{"TheFixedColumnsTitleSelectsNothing", {Title(0)}, std::nullopt, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Grid, PageDownAndUpMoveByTheRowsShown) {
    model.SetRows(100);
    grid.setFocus();
    Click(0, 2);
    // A page is the whole rows that fit, so a row cut off at the bottom does not count: 350 pixels
    // at 20 a row make 17.
    const int page = grid.viewport()->height() / grid.rowHeight();
    ASSERT_GT(page, 2);
    QTest::keyClick(&grid, Qt::Key_PageDown);
    EXPECT_EQ(grid.currentRow(), page);
    EXPECT_TRUE(Inside(grid.cellRect(page, 2)));
    QTest::keyClick(&grid, Qt::Key_PageDown, kShift);
    // The plain Page Down moved the anchor to `page`, so the Shift press extends from there. With
    // 17 rows a page, the range is rows 17-34, and the two Page Ups that follow go back to 17 and
    // then 0.
    EXPECT_EQ(grid.selection(), (Range{0 + page, 2 * page, 2, 2}));
    QTest::keyClick(&grid, Qt::Key_PageUp);
    QTest::keyClick(&grid, Qt::Key_PageUp);
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.firstVisibleRow(), 0);
}

TEST_F(Grid, AClickBelowTheRowsClearsTheSelection) {
    // Three rows leave empty space at the bottom of the viewport, which the click two pixels above
    // its lower edge needs.
    model.SetRows(3);
    Click(1, 2);
    ASSERT_TRUE(grid.selection());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(Centre(1, 2).x(), grid.viewport()->height() - 2));
    EXPECT_EQ(grid.selection(), std::nullopt);
    EXPECT_EQ(grid.currentRow(), 1) << "the current row stays, as in a table";
}

TEST_F(Grid, SetCurrentRowScrollsToItAndTellsOnce) {
    model.SetRows(10'000);
    QSignalSpy rows(&grid, &MoveGrid::currentRowChanged);
    grid.setCurrentRow(5000);
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.at(0).at(0).toInt(), 5000);
    EXPECT_EQ(grid.currentRow(), 5000);
    // Setting the current row selects all of it that can be selected, from column 1 to 5, as a
    // click on its number does.
    EXPECT_EQ(grid.selection(), (Range{5000, 5000, 1, 5}));
    EXPECT_TRUE(Inside(grid.cellRect(5000, 1)));

    grid.setCurrentRow(5000);
    // The call above has left row 5000 in view, so its cell can be clicked. The selection shrinks
    // to one cell, yet currentRowChanged must stay silent.
    Click(5000, 3);  // another cell of the same row
    EXPECT_EQ(rows.count(), 1) << "the row did not change";

    grid.setCurrentRow(12);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.at(1).at(0).toInt(), 12);
    // Coming from far below, row 12 enters at the top edge and the scrolling stops there, so it is
    // also the first visible row.
    EXPECT_EQ(grid.firstVisibleRow(), 12) << "scrolled up just far enough";

    grid.setCurrentRow(-1);
    ASSERT_EQ(rows.count(), 3);
    EXPECT_EQ(rows.at(2).at(0).toInt(), -1);
    EXPECT_EQ(grid.selection(), std::nullopt);
}

TEST_F(Grid, AModelResetClearsTheSelection) {
    Click(2, 2);
    // The spies are made after the click, so they count only what the reset sends.
    QSignalSpy rows(&grid, &MoveGrid::currentRowChanged);
    QSignalSpy selections(&grid, &MoveGrid::selectionChanged);
    model.SetRows(30);
    EXPECT_EQ(grid.selection(), std::nullopt);
    EXPECT_EQ(grid.currentRow(), -1);
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.at(0).at(0).toInt(), -1);
    EXPECT_EQ(selections.count(), 1);
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid.currentRow(), 29) << "the new rows are there";
}

class GridColumn : public Grid, public ::testing::WithParamInterface<int> {};

TEST_P(GridColumn, TheTitlesResizeTheirColumn) {
    const int column = GetParam();
    QHeaderView& header = *grid.horizontalHeader();
    // This is read before the drag, to compare with afterwards. It needs a column to the right, so
    // the parameter can be 4 at most.
    const int nextLeft = grid.cellRect(0, column + 1).left();
    // The resize handle is at the right edge, and this is the last pixel that still belongs to the
    // column.
    const int edge = header.sectionViewportPosition(column) + header.sectionSize(column) - 1;
    const int y = header.height() / 2;
    SendMouse(header.viewport(), QEvent::MouseButtonPress, {edge, y}, Qt::LeftButton);
    SendMouse(header.viewport(), QEvent::MouseMove, {edge + 30, y}, Qt::LeftButton);
    SendMouse(header.viewport(), QEvent::MouseButtonRelease, {edge + 30, y}, Qt::NoButton);
    // The drag adds 30 pixels to the 64, giving 94. The cell's rectangle is one less, 93, because
    // of the grid line.
    EXPECT_EQ(grid.columnWidth(column), 94);
    EXPECT_EQ(grid.cellRect(0, column).width(), 93);
    EXPECT_EQ(grid.cellRect(0, column + 1).left(), nextLeft + 30);
    EXPECT_EQ(grid.selection(), std::nullopt) << "resizing selects nothing";

    // The other direction: a width set through the grid must reach the titles as well.
    grid.setColumnWidth(column, 40);
    EXPECT_EQ(header.sectionSize(column), 40);
}

// Column 0 cannot be selected, but its width must still be adjustable, so it is tried beside an
// ordinary column.
INSTANTIATE_TEST_SUITE_P(TheFixedAndAnother, GridColumn, ::testing::Values(0, 3));

TEST_F(Grid, ColumnsWiderThanTheViewportScrollSideways) {
    const QScrollBar& bar = *grid.horizontalScrollBar();
    EXPECT_EQ(bar.maximum(), 0);
    // The columns now need 5 * 64 + 600 = 920 pixels, more than the whole grid is wide.
    grid.setColumnWidth(3, 600);
    ASSERT_GT(bar.maximum(), 0);
    grid.setFocus();
    Click(0, 2);
    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(bar.value(), bar.maximum());
    // The titles must move by the same amount as the cells, or they would stand over the wrong
    // columns.
    EXPECT_EQ(grid.horizontalHeader()->offset(), bar.value());
    EXPECT_EQ(grid.cellRect(0, 5).left(),
              grid.horizontalHeader()->sectionPosition(5) - bar.value());
    EXPECT_TRUE(Inside(grid.cellRect(0, 5)));
}

TEST_F(Grid, TheWheelScrollsOverTheRowsAndTheirNumbers) {
    model.SetRows(1000);
    const auto [numbers, at] = RowNumberAt(1);
    ASSERT_NE(numbers, nullptr);
    const std::vector<std::pair<QWidget*, QPoint>> targets = {{grid.viewport(), Centre(1, 2)},
                                                              {numbers, at}};
    int expected = 0;
    for (const auto& [target, point] : targets) {
        // An angle delta is in eighths of a degree, so -120 is one 15-degree notch, turned towards
        // the user. The empty pixel delta leaves the angle as the only measure.
        QWheelEvent wheel(point, target->mapToGlobal(point), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        // A notch moves by the number of lines the application is set to, counted here as rows.
        // With 3 lines, the first visible row is 3 after the viewport's notch and 6 after the one
        // over the row numbers.
        expected += QApplication::wheelScrollLines();
        EXPECT_EQ(grid.firstVisibleRow(), expected);
        EXPECT_EQ(grid.verticalScrollBar()->value(), expected * grid.rowHeight());
    }
}

TEST_F(Grid, TheCellsTipIsTheModels) {
    QHelpEvent help(QEvent::ToolTip, Centre(3, 2), grid.viewport()->mapToGlobal(Centre(3, 2)));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "tip 3");
    // The tip belongs to the application, not to this grid, so it is hidden before the next test
    // runs.
    QToolTip::hideText();
}

TEST_F(Grid, DrawsTheTextTheGreyColumnTheSelectionAndTheLines) {
    // Two hundred wide letters cannot fit in a cell 63 pixels wide. The cell to the right is
    // emptied, so that any text colour found there must have spilled over.
    model.SetText(0, 1, QString(200, QLatin1Char('W')));
    model.SetText(0, 2, QString());
    Click(1, 2);
    const QImage image = grid.viewport()->grab().toImage();
    const QPalette& colours = grid.palette();
    const QPalette::ColorGroup group = Group();

    const QRect text = grid.cellRect(3, 3);
    // Two pixels in from the corner is background, clear of both the text and the grid lines.
    EXPECT_EQ(image.pixelColor(text.topLeft() + QPoint(2, 2)),
              colours.color(group, QPalette::Base));
    // A few pixels are enough: smoothing blends much of a thin letter with the background, so only
    // some come near the full text colour.
    EXPECT_GE(PixelsNear(image, text, colours.color(group, QPalette::Text)), 5) << "no text drawn";

    const QRect fixed = grid.cellRect(3, 0);
    EXPECT_EQ(image.pixelColor(fixed.topLeft() + QPoint(2, 2)),
              QApplication::palette().color(QPalette::Button));

    const QRect selected = grid.cellRect(1, 2);
    EXPECT_EQ(image.pixelColor(selected.topLeft() + QPoint(2, 2)),
              colours.color(group, QPalette::Highlight));
    EXPECT_GE(PixelsNear(image, selected, colours.color(group, QPalette::HighlightedText)), 5);

    // A long text stays in its cell: the next one, empty, shows none of it.
    const QRect longText = grid.cellRect(0, 1);
    EXPECT_GE(PixelsNear(image, longText, colours.color(group, QPalette::Text)), 20);
    // The wider tolerance of 100 makes this check stricter, since even faint traces of letters
    // would be counted.
    EXPECT_EQ(PixelsNear(image, grid.cellRect(0, 2), colours.color(group, QPalette::Text), 100), 0);

    // Grid lines right of and below every cell.
    EXPECT_NE(image.pixelColor(text.right() + 1, text.center().y()),
              colours.color(group, QPalette::Base));
    // cellRect() leaves the line out, so the pixel just past its bottom is the line itself.
    EXPECT_NE(image.pixelColor(text.center().x(), text.bottom() + 1),
              colours.color(group, QPalette::Base));
}

TEST_F(Grid, TheRowsFollowTheFont) {
    QFont larger = grid.font();
    larger.setPointSize(larger.pointSize() * 2);
    grid.setFont(larger);
    // The row height must be worked out anew from the new font, by the same rule of font height
    // plus 6.
    EXPECT_EQ(grid.rowHeight(), QFontMetrics(larger).height() + 6);
    EXPECT_EQ(grid.rowAt(grid.rowHeight() + 1), 1);
}

TEST_F(Grid, AModelDeletedLeavesAnEmptyGrid) {
    // A model of its own, held by pointer, can be destroyed while the grid still lives, which the
    // fixture's model cannot.
    auto other = std::make_unique<CountingModel>(5);
    grid.setModel(other.get());
    grid.setCurrentRow(2);
    QSignalSpy rows(&grid, &MoveGrid::currentRowChanged);
    other.reset();
    EXPECT_EQ(grid.model(), nullptr);
    EXPECT_EQ(grid.currentRow(), -1);
    EXPECT_EQ(rows.count(), 1);
    // With no model there is no first row, so the answer is -1 and not 0.
    EXPECT_EQ(grid.firstVisibleRow(), -1);
    EXPECT_EQ(grid.rowAt(1), -1);
    // Painting must also cope with having no model.
    EXPECT_FALSE(grid.grab().isNull());
}

TEST(GridFocus, TabLeavesTheGrid) {
    CountingModel model(20);
    QWidget window;
    // Adding the widgets to the layout makes them children of the window, which deletes them. The
    // window is declared after the model and goes first, so the grid is gone before its model.
    auto* layout = new QHBoxLayout(&window);
    auto* grid = new MoveGrid;
    auto* after = new QLineEdit;
    layout->addWidget(grid);
    layout->addWidget(after);
    grid->setModel(&model);
    window.show();
    // A widget gets the keyboard focus only in the active window, so the test has to wait for
    // activation before calling setFocus().
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    // The keys go to whichever widget has the focus at that moment, as real typing would, so a
    // lost focus shows up in the next step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(grid->hasFocus()) << "the arrows stay";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // Qt reports Shift and Tab together as Key_Backtab with the Shift modifier, so the test sends
    // it in that form.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(grid->hasFocus());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is being built, so it must be set before that. A
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication, so it is made before any test runs and outlives them all. It
    // also takes Qt's own options out of argv before GoogleTest reads the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
