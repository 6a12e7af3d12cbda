// The "Toolpath" window: the move table drawn as the robot would move through it, turned,
// panned and zoomed with the mouse, following the table and the grid's current row.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "preview/geometry.h"

class MoveGrid;
class QLabel;

namespace document {
class GCodeDocument;
}

// The drawing. Up to kAlwaysFull points every frame is drawn whole. Above that the first frame is
// drawn whole, then a level of detail is built on a worker; frames while the view changes come
// from it, and kIdleMs after the last change a worker draws the whole path again and swaps it in.
class ToolpathView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t kAlwaysFull = 500'000;
    static constexpr std::size_t kLodBudget = 400'000;  // segments per frame while turning
    static constexpr int kIdleMs = 150;

    explicit ToolpathView(QWidget* parent = nullptr);
    ~ToolpathView() override;

    // A new path; the view is fitted to it, keeping its orientation unless `facing` is given.
    void SetPath(std::shared_ptr<const preview::Path> path,
                 std::optional<preview::Facing> facing = std::nullopt);
    const preview::Path* Path() const { return path_.get(); }
    void SetHighlight(std::optional<std::size_t> point);
    // The robot setup whose workspace is drawn.
    void SetWorkspace(const gcode2xml::RobotSetup& setup);
    std::optional<std::size_t> Highlight() const { return highlight_; }
    void Face(preview::Facing facing);
    void FitAll();
    // A change of view as the mouse makes it (for the benchmark).
    void SetView(const preview::View& view);
    const preview::View& View() const { return view_; }

    bool LodReady() const;
    bool ShowingFullDetail() const;
    bool WorkersIdle() const;

signals:
    // A click on the move that ends at `point`.
    void MovePicked(std::size_t point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ViewChanged();
    void RenderFrame();
    void DrawOverlay(QPainter& painter) const;
    void DrawWorkspace(QPainter& painter, const preview::Affine& world) const;
    void StartLodBuild();
    void StartFullRender();
    void StopWorkers();

    std::shared_ptr<const preview::Path> path_;
    preview::View view_;
    gcode2xml::RobotSetup workspace_;
    preview::Palette palette_;
    // The legend's feed entry: the colours the path's feed moves are drawn in.
    std::optional<preview::FeedColours> feedColours_;
    std::optional<std::size_t> highlight_;

    mutable std::mutex lodMutex_;
    std::shared_ptr<const preview::Lod> lod_;
    bool lodStarted_ = false;

    QImage frame_;
    QImage back_;  // the worker's until it has handed over its result
    std::vector<std::uint32_t> side_, backSide_;
    // Every change of path or view counts up; a frame or a worker's drawing for an older count
    // is stale, which is also how a running worker learns to stop.
    std::atomic<int> generation_{0};
    int frameGeneration_ = -1;
    bool frameFull_ = false;
    bool interacting_ = false;
    std::atomic<bool> fullRendering_{false};
    QTimer idle_;
    QPointF last_;
    QPointF pressedAt_;
    bool dragged_ = false;
    std::jthread lodWorker_, fullWorker_;
};

class ToolpathWindow final : public QWidget {
    Q_OBJECT

public:
    ToolpathWindow(const document::GCodeDocument& document, MoveGrid& grid,
                   QWidget* parent = nullptr);

    ToolpathView& View() { return *view_; }
    QString StatusText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Reload();
    void FollowGrid();
    void SelectRowOf(std::size_t point);

    const document::GCodeDocument& document_;
    MoveGrid& grid_;
    ToolpathView* view_;  // a child: Qt owns it
    QLabel* status_;      // a child: Qt owns it
};
