/*
 * Draws the table's moves as a picture that can be turned, moved and zoomed, and ties it to the
 * grid's rows. ToolpathView keeps a finished frame and paints markers over it; generation_ rises
 * with each change of path, view or size, and a frame is current while its number matches. During
 * a drag, large paths are drawn from a coarser level of detail built by one worker; after a pause
 * a second worker draws the whole path into back_, which the GUI thread swaps in. ToolpathWindow
 * reads the path from the document while visible and passes the selection both ways.
 */
#include "gui/toolpath_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "document/gcode_document.h"
#include "gui/move_grid.h"

using preview::Affine;
using preview::Facing;
using preview::Target;

namespace {

// The row step is given in pixels, not bytes: RGB32 takes 4 bytes a pixel, so a line of 3200 bytes
// is 800. The pointer holds only until the image is replaced or resized, so a Target is made
// afresh for each drawing.
Target TargetOf(QImage& image) {
    return Target{reinterpret_cast<std::uint32_t*>(image.bits()),
                  static_cast<int>(image.bytesPerLine() / 4), image.width(), image.height()};
}

// The length of the scale bar: 1, 2 or 5 times a power of ten, near `wanted`.
double RoundLength(double wanted) {
    // The wanted length must be above zero, as its logarithm is taken. For 34 the power is 10 and
    // the least accepted length 23.8, so 10 and 20 fail and 50 is returned. For 80 even 50 is
    // below 56, and the last line gives 100. The result stays between 0.7 and 1.75 times the
    // wanted length.
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double step : {1.0, 2.0, 5.0})
        if (step * power >= wanted * 0.7) return step * power;
    return 10 * power;
}

}  // namespace

ToolpathView::ToolpathView(QWidget* parent) : QWidget(parent) {
    // The frame covers every pixel: no background to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    // Each view change starts the timer again, so it fires once, kIdleMs after the last change,
    // and a long drag ends in a single full drawing.
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        interacting_ = false;
        StartFullRender();
    });
}

// The workers use this object's images, mutex and counters, so they must have ended before any
// member goes.
ToolpathView::~ToolpathView() { StopWorkers(); }

void ToolpathView::SetPath(std::shared_ptr<const preview::Path> path,
                           std::optional<Facing> facing) {
    // First of all, because the level-of-detail worker compares path_ before it publishes. With
    // both workers ended, path_ can be replaced without a lock.
    StopWorkers();
    path_ = std::move(path);
    {
        std::lock_guard lock(lodMutex_);
        lod_.reset();
    }
    // Lets the first frame of the new path start a build of its own.
    lodStarted_ = false;
    // The highlight is an index into the old path's points and means nothing in the new one. The
    // owner sets it again if it wants one.
    highlight_.reset();
    feedColours_ = path_ ? preview::FeedColoursOf(*path_, palette_) : std::nullopt;
    if (path_) {
        // With a facing the view is set up anew; without one the present view is handed on to be
        // fitted to the new bounds. A null path leaves the view alone.
        view_ = facing ? preview::FacingView(*facing, path_->bounds, width(), height())
                       : preview::FitAll(view_, path_->bounds, width(), height());
    }
    // A new path is drawn whole at once, not from a level of detail.
    interacting_ = false;
    ++generation_;
    update();
}

void ToolpathView::SetHighlight(std::optional<std::size_t> point) {
    highlight_ = point;
    update();  // the highlight is drawn over the frame: no new frame needed
}

void ToolpathView::Face(Facing facing) {
    if (!path_) return;
    SetView(preview::FacingView(facing, path_->bounds, width(), height()));
}

void ToolpathView::FitAll() {
    if (!path_) return;
    SetView(preview::FitAll(view_, path_->bounds, width(), height()));
}

void ToolpathView::SetView(const preview::View& view) {
    view_ = view;
    ViewChanged();
}

bool ToolpathView::LodReady() const {
    std::lock_guard lock(lodMutex_);
    return lod_ != nullptr;
}

bool ToolpathView::ShowingFullDetail() const {
    // Both parts are needed: a frame can be current and yet drawn from the level of detail, or be
    // full but belong to an earlier view.
    return frameGeneration_ == generation_.load() && frameFull_;
}

bool ToolpathView::WorkersIdle() const {
    // A build that was never started counts as done, since a path of at most kAlwaysFull points
    // does not get one.
    const bool lodDone = !lodStarted_ || LodReady() || !path_;
    return lodDone && !fullRendering_.load();
}

void ToolpathView::ViewChanged() {
    ++generation_;  // also stops a full drawing under way
    // Until the timer fires, frames may be drawn from the level of detail.
    interacting_ = true;
    idle_.start();
    update();
}

void ToolpathView::RenderFrame() {
    if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);
    const Target target = TargetOf(frame_);
    const std::size_t n = path_ ? path_->points.size() : 0;
    // One transform takes the stored points straight to window pixels, so they need not be turned
    // into world coordinates one by one.
    const Affine quanta =
        path_ ? preview::QuantaToWindow(*path_, view_, width(), height()) : Affine{};
    std::shared_ptr<const preview::Lod> lod;
    {
        // The lock is held only to copy the pointer. The copy keeps the level of detail alive
        // while it is drawn, and the worker never waits for a frame.
        std::lock_guard lock(lodMutex_);
        lod = lod_;
    }
    // The whole path is drawn in every other case: for a small path, for a view at rest, and also
    // during a drag as long as the level of detail is not ready.
    if (n > kAlwaysFull && interacting_ && lod && !lod->segments.empty()) {
        // One thread: a frame of the level of detail takes ~10 ms, less than a second thread's
        // start and the merge of the two halves.
        preview::DrawSplit(target, side_, 0, palette_.background, [](auto&&...) {});
        preview::DrawLod(*lod, 0, lod->segments.size(), quanta, target, palette_);
        frameFull_ = false;
    } else {
        preview::DrawSplit(target, side_, n, palette_.background,
                           [&](const Target& t, std::size_t begin, std::size_t end) {
                               preview::DrawPath(*path_, begin, end, quanta, t, palette_);
                           });
        frameFull_ = true;
    }
    // Marks the frame as current, so that paintEvent can reuse it until the path, the view or the
    // size changes.
    frameGeneration_ = generation_.load();
    // After the first frame is on screen, not before it.
    if (n > kAlwaysFull && !lodStarted_) StartLodBuild();
}

void ToolpathView::paintEvent(QPaintEvent*) {
    // A repaint for the highlight, the workspace or an uncovered window finds the frame still
    // current and only draws the overlay again.
    if (frameGeneration_ != generation_.load() || frame_.size() != size()) RenderFrame();
    QPainter painter(this);
    painter.drawImage(0, 0, frame_);
    DrawOverlay(painter);
}

void ToolpathView::DrawOverlay(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text(220, 220, 220);
    painter.setPen(text);
    if (!path_ || path_->points.empty()) {
        painter.drawText(rect(), Qt::AlignCenter, tr("No moves to draw"));
        return;
    }
    const Affine world = preview::WorldToWindow(view_, width(), height());
    const auto toWindow = [&](const std::array<double, 3>& p) {
        return QPointF(world.X(p[0], p[1], p[2]), world.Y(p[0], p[1], p[2]));
    };

    // The index comes from outside and is checked against the path now held.
    if (highlight_ && *highlight_ < path_->points.size()) {
        const std::size_t i = *highlight_;
        const QPointF end = toWindow(path_->World(path_->points[i]));
        // Move i runs from point i - 1 to point i. The first move has no point before it, so its
        // line shrinks to a dot.
        const QPointF begin = i == 0 ? end : toWindow(path_->World(path_->points[i - 1]));
        painter.setPen(QPen(QColor(255, 230, 60), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(begin, end);
        painter.setBrush(QColor(255, 230, 60));
        painter.drawEllipse(end, 4, 4);
    }

    DrawWorkspace(painter, world);

    // The start point: a white ring.
    const QPointF start = toWindow(path_->World(path_->points.front()));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(start, 6, 6);
    painter.drawText(start + QPointF(9, -7), tr("Start"));

    // The axes, turned as the view is, in the lower left corner.
    const QPointF origin(40, height() - 40);
    const struct {
        std::array<double, 3> direction;
        QColor colour;
        const char* name;
    } axes[] = {{{1, 0, 0}, QColor(235, 90, 90), "X"},
                {{0, 1, 0}, QColor(110, 220, 110), "Y"},
                {{0, 0, 1}, QColor(110, 160, 255), "Z"}};
    for (const auto& axis : axes) {
        const auto& d = axis.direction;
        // These are the pixels that one unit along the axis covers, without the view's shift.
        // Divided by the scale they give the foreshortened length: an axis lying flat in the
        // window has 1 and is drawn 28 pixels long, one at 0.5 only 14. Its label stands 8.4
        // pixels beyond the tip in both cases, as the offset is divided by that length.
        const QPointF step(world.x[0] * d[0] + world.x[1] * d[1] + world.x[2] * d[2],
                           world.y[0] * d[0] + world.y[1] * d[1] + world.y[2] * d[2]);
        const double length = std::hypot(step.x(), step.y()) / view_.scale;
        const QPointF tip = origin + step / view_.scale * 28;
        painter.setPen(QPen(axis.colour, 2));
        painter.drawLine(origin, tip);
        // An axis pointing at the viewer has no length on the window and gets no label.
        if (length > 0.2)
            painter.drawText(tip + (tip - origin) / std::max(length, 1e-9) * 0.3 + QPointF(-4, 5),
                             QString::fromLatin1(axis.name));
    }

    // The scale: a bar of a round length near 120 pixels, in the lower right corner.
    const double units = RoundLength(120 / view_.scale);
    // At 3 pixels to the mm, 120 pixels are 40 mm; RoundLength makes that 50, and the bar becomes
    // 150 pixels long.
    const double pixels = units * view_.scale;
    const QPointF right(width() - 20, height() - 24);
    painter.setPen(QPen(text, 2));
    painter.drawLine(right - QPointF(pixels, 0), right);
    painter.drawLine(right - QPointF(pixels, 5), right - QPointF(pixels, -5));
    painter.drawLine(right - QPointF(0, 5), right + QPointF(0, 5));
    // The table's coordinates are mm (the default reading writes inches as they stand; the notes
    // say so).
    painter.drawText(QRectF(right.x() - pixels - 40, right.y() - 22, pixels + 80, 18),
                     Qt::AlignCenter, tr("%1 mm").arg(QString::number(units, 'g', 6)));

    // The legend, upper left; the feed moves' line shades from their lowest colour to their
    // highest, as they are drawn.
    int row = 0;
    const auto entry = [&](const QBrush& brush, const QString& name) {
        // Each entry moves the next one down by 18 pixels, from 18 to 36 to 54, so a legend
        // without the feed entry leaves no gap at the top.
        const double y = 18 + row++ * 18;
        painter.setPen(QPen(brush, 2));
        painter.drawLine(QPointF(12, y), QPointF(36, y));
        painter.setPen(text);
        painter.drawText(QPointF(42, y + 5), name);
    };
    if (feedColours_) {
        // The gradient spans x from 12 to 36, exactly the line that entry() draws, so both end
        // colours are seen.
        QLinearGradient shades(QPointF(12, 0), QPointF(36, 0));
        shades.setColorAt(0, QColor::fromRgb(feedColours_->low));
        shades.setColorAt(1, QColor::fromRgb(feedColours_->high));
        entry(shades, tr("Feed (G1)"));
    }
    entry(QColor::fromRgb(palette_.rapid),
          path_ && path_->travels ? tr("Rapid (G0), travel (G1 without E)") : tr("Rapid (G0)"));
    if (workspace_.HasWorkspace())
        entry(QColor::fromRgb(palette_.outside), tr("Outside the workspace"));
}

void ToolpathView::SetWorkspace(const gcode2xml::RobotSetup& setup) {
    // This changes only the outline and the legend. Which moves count as outside is settled when
    // the path is read, so a new setup needs a new path too.
    workspace_ = setup;
    update();
}

// The robot setup's workspace, dashed in the colour of the moves outside it: the box's edges,
// and the ball's outline (a circle in every direction of view).
void ToolpathView::DrawWorkspace(QPainter& painter, const Affine& world) const {
    const auto toWindow = [&](double x, double y, double z) {
        return QPointF(world.X(x, y, z), world.Y(x, y, z));
    };
    painter.setPen(QPen(QColor::fromRgb(palette_.outside), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // The box needs both corners, while the reach below is drawn independently of it.
    if (workspace_.min && workspace_.max) {
        const auto& lo = *workspace_.min;
        const auto& hi = *workspace_.max;
        // The three bits of the index choose low or high for x, y and z: corner 5 is binary 101,
        // so high x, low y and high z.
        const auto corner = [&](int i) {
            return toWindow(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
        };
        // An edge joins two corners that differ in one bit. Starting only from the corner where
        // that bit is clear draws each of the 12 edges once: corner 0 starts three, corner 7 none.
        for (int i = 0; i < 8; ++i)
            for (int bit : {1, 2, 4})
                if (!(i & bit)) painter.drawLine(corner(i), corner(i | bit));
    }
    if (workspace_.reach) {
        // The reach is a length in the table's units around the origin, and the scale turns it
        // into pixels.
        const double radius = *workspace_.reach * view_.scale;
        painter.drawEllipse(toWindow(0, 0, 0), radius, radius);
    }
}

void ToolpathView::mousePressEvent(QMouseEvent* event) {
    last_ = pressedAt_ = event->position();
    dragged_ = false;
}

void ToolpathView::mouseMoveEvent(QMouseEvent* event) {
    const Qt::MouseButtons buttons = event->buttons();
    if (!(buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) return;
    const QPointF delta = event->position() - last_;
    // Moved on before the click test, so the pixels swallowed by that test are not made up later
    // and the view does not jump when a drag begins.
    last_ = event->position();
    // A few pixels of a shaking hand are still a click.
    if (!dragged_ && (event->position() - pressedAt_).manhattanLength() < 4) return;
    // Stays set until the next press: a drag that returns to its start is still no click.
    dragged_ = true;
    if (buttons & Qt::LeftButton) {
        // Angles are in radians, so 100 pixels turn the view by 1. The pitch stops at a quarter
        // turn either way, which keeps the picture from tipping over. With the left button down
        // the view turns, whatever else is pressed.
        view_.yaw -= delta.x() * 0.01;
        view_.pitch = std::clamp(view_.pitch + delta.y() * 0.01, -1.5708, 1.5708);
    } else {
        view_.panX += delta.x();
        view_.panY += delta.y();
    }
    ViewChanged();
}

void ToolpathView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragged_ || !path_) return;
    // Made from the present view, so the mouse position and the moves are compared in the same
    // window pixels. The signal carries the index of a point, not a row of the table.
    const Affine quanta = preview::QuantaToWindow(*path_, view_, width(), height());
    if (const auto point =
            preview::PickMove(*path_, quanta, event->position().x(), event->position().y(), 5))
        emit MovePicked(*point);
}

void ToolpathView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120, which gives a factor of about 1.2. As a power, a notch back
    // undoes a notch forward.
    const double factor = std::pow(1.0015, event->angleDelta().y());
    const double newScale = std::clamp(view_.scale * factor, 1e-6, 1e9);
    // The factor that remains after the limits. At a limit it is 1, so the picture does not slide
    // while its size stands still.
    const double applied = newScale / view_.scale;
    // Zoom about the mouse: the point under it stays under it.
    const QPointF fromCentre = event->position() - QPointF(width() / 2.0, height() / 2.0);
    // With the mouse 100 pixels right of the centre, a pan of 20 and a factor of 1.2, the new pan
    // is 100 - 80 * 1.2 = 4. The point that was 80 from the pan is now 96 from it, and so still at
    // 100.
    view_.panX = fromCentre.x() - (fromCentre.x() - view_.panX) * applied;
    view_.panY = fromCentre.y() - (fromCentre.y() - view_.panY) * applied;
    view_.scale = newScale;
    ViewChanged();
}

void ToolpathView::resizeEvent(QResizeEvent*) {
    // Also stops a full drawing under way, whose image has the old size.
    ++generation_;
    update();
}

void ToolpathView::StartLodBuild() {
    lodStarted_ = true;
    // The worker holds its own share of the path, so the points stay alive for as long as it reads
    // them.
    lodWorker_ = std::jthread([this, path = path_](std::stop_token stop) {
        std::atomic<bool> cancel{false};
        // BuildLod watches an atomic flag, not a stop token. The callback sets that flag as soon
        // as StopWorkers asks for the stop.
        std::stop_callback onStop(stop, [&] { cancel = true; });
        auto lod = std::make_shared<const preview::Lod>(
            preview::BuildLod(*path, std::min(kLodBudget, path->points.size() / 4), &cancel));
        // A cancelled build may be incomplete and is dropped. A finished one is only stored,
        // without a repaint; the next frame drawn during a drag picks it up.
        if (cancel) return;
        std::lock_guard lock(lodMutex_);
        if (path_ == path) lod_ = std::move(lod);
    });
}

void ToolpathView::StartFullRender() {
    // Nothing to do for a small path, which RenderFrame draws whole, or when the frame on screen
    // is already the full one.
    if (!path_ || path_->points.size() <= kAlwaysFull || ShowingFullDetail()) return;
    if (fullWorker_.joinable()) fullWorker_.join();  // it stops within a chunk once stale
    // Number and transform are taken here, on the GUI thread, and handed over by value, since
    // view_ may change while the worker draws.
    const int generation = generation_.load();
    if (back_.size() != size()) back_ = QImage(size(), QImage::Format_RGB32);
    const Affine quanta = preview::QuantaToWindow(*path_, view_, width(), height());
    // Set before the thread starts, so that a worker that ends at once cannot have its reset
    // overwritten.
    fullRendering_ = true;
    fullWorker_ = std::jthread([this, path = path_, generation, quanta] {
        const std::size_t n = path->points.size();
        bool done = true;
        // The drawing gets the live counter and the number it began with, and gives up when the
        // two differ.
        preview::DrawSplit(TargetOf(back_), backSide_, n, palette_.background,
                           [&](const Target& t, std::size_t begin, std::size_t end) {
                               done &= preview::DrawPath(*path, begin, end, quanta, t, palette_,
                                                         &generation_, generation);
                           });
        if (done && generation_.load() == generation) {
            // paintEvent reads frame_ on the GUI thread, so the swap has to happen there too. With
            // this object as context, Qt drops the call if the view is deleted first.
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    // Checked again, because the view may have changed between the posting and
                    // this call. The swap copies no pixels, and the old frame becomes the buffer
                    // for the next full drawing.
                    if (generation_.load() == generation && back_.size() == frame_.size()) {
                        std::swap(frame_, back_);
                        frameGeneration_ = generation;
                        frameFull_ = true;
                        update();
                    }
                    fullRendering_ = false;
                },
                Qt::QueuedConnection);
        } else {
            fullRendering_ = false;
        }
    });
}

void ToolpathView::StopWorkers() {
    // The new number ends a full drawing and makes a swap already posted do nothing; the other
    // worker is stopped by its token. The caller must not hold lodMutex_ here: that worker takes
    // it to publish, and the join would then never return.
    ++generation_;
    if (lodWorker_.joinable()) {
        lodWorker_.request_stop();
        lodWorker_.join();
    }
    if (fullWorker_.joinable()) fullWorker_.join();
    fullRendering_ = false;
}

// Document and grid are kept as references and must outlive this window, which is why the main
// window deletes it before its document goes.
ToolpathWindow::ToolpathWindow(const document::GCodeDocument& document, MoveGrid& grid,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), document_(document), grid_(grid) {
    setWindowTitle(tr("Toolpath"));
    resize(800, 640);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    view_ = new ToolpathView(this);
    const struct {
        QString text;
        QKeySequence key;
        std::function<void()> act;
    } actions[] = {
        {tr("Top (T)"), QKeySequence(Qt::Key_T), [this] { view_->Face(Facing::kTop); }},
        {tr("Front (F)"), QKeySequence(Qt::Key_F), [this] { view_->Face(Facing::kFront); }},
        {tr("Side (S)"), QKeySequence(Qt::Key_S), [this] { view_->Face(Facing::kSide); }},
        {tr("Iso (I)"), QKeySequence(Qt::Key_I), [this] { view_->Face(Facing::kIso); }},
        {tr("Fit all (A)"), QKeySequence(Qt::Key_A), [this] { view_->FitAll(); }},
    };
    for (const auto& action : actions) {
        auto* button = new QPushButton(action.text, this);
        // A click on a button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, action.act);
        // Button and key run the same function. Each connection keeps its own copy, so the array
        // can go when the constructor ends.
        connect(new QShortcut(action.key, this), &QShortcut::activated, this, action.act);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(view_, 1);
    status_ = new QLabel(this);
    layout->addWidget(status_);

    // The connections stay while the window is hidden. Reload then returns at once, and FollowGrid
    // finds no path and sets no highlight.
    connect(&document_, &document::GCodeDocument::tableChanged, this, &ToolpathWindow::Reload);
    connect(&grid_, &MoveGrid::currentRowChanged, this, &ToolpathWindow::FollowGrid);
    connect(view_, &ToolpathView::MovePicked, this, &ToolpathWindow::SelectRowOf);
}

QString ToolpathWindow::StatusText() const { return status_->text(); }

void ToolpathWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Table changes that came while the window was hidden were passed over, so the path is read
    // anew at each showing.
    Reload();
}

void ToolpathWindow::hideEvent(QHideEvent* event) {
    // A closed window holds no path: it costs memory only while it is seen.
    view_->SetPath(nullptr);
    QWidget::hideEvent(event);
}

void ToolpathWindow::Reload() {
    if (!isVisible()) return;
    // There is no path at the first showing and after each hiding, and then the view starts from
    // the iso facing. A reload while the window is open passes no facing, so the user's view is
    // carried over.
    const bool first = view_->Path() == nullptr;
    const gcode2xml::RobotSetup& setup = document_.Setup();
    auto path = std::make_shared<const preview::Path>(preview::ReadPath(document_.Table(), &setup));
    // The counts are taken now, because the path is moved into the view below.
    const std::size_t moves = path->points.size();
    const std::size_t skipped = path->skippedValues;
    const std::size_t outside = path->outside;
    view_->SetWorkspace(setup);
    view_->SetPath(std::move(path), first ? std::optional(Facing::kIso) : std::nullopt);
    QString status = tr("%1 moves drawn. Values skipped, not numbers: %2").arg(moves).arg(skipped);
    if (setup.HasWorkspace()) status += tr(". Outside the workspace: %1").arg(outside);
    status_->setText(status);
    // SetPath has dropped the highlight, so the grid's current row is looked up in the new path.
    FollowGrid();
}

void ToolpathWindow::FollowGrid() {
    const preview::Path* path = view_->Path();
    const int row = grid_.currentRow();
    // No highlight without a path, without a current row (a negative number), or for a row that
    // PointOfRow finds no point for.
    view_->SetHighlight(path && row >= 0 ? path->PointOfRow(static_cast<std::size_t>(row))
                                         : std::nullopt);
}

void ToolpathWindow::SelectRowOf(std::size_t point) {
    const preview::Path* path = view_->Path();
    if (!path) return;
    // The highlight is not set here: the grid reports its new row, and FollowGrid draws it.
    grid_.setCurrentRow(static_cast<int>(path->RowOfPoint(point)));
}
