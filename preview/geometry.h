// What the toolpath preview computes, without Qt: the path read from the move table, its bounds,
// the views onto it, the level of detail drawn while the view turns, the drawing into a pixel
// buffer, and which move lies under a point of the window.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/program/move_table.h"
#include "core/robot/robot_setup.h"

namespace preview {

struct Bounds {
    std::array<double, 3> min{};
    std::array<double, 3> max{};
};

// One point of the path in 8 bytes: the coordinates quantised to 16 bits over the bounds with
// one step for all three axes (200 mm / 65535 = 3 um, far below a pixel), so that ten million
// moves fit in 80 MB. The move that ends here is the segment from the point before.
struct PathPoint {
    std::uint16_t x, y, z;
    std::uint16_t flags;  // kRapid
};
static_assert(sizeof(PathPoint) == 8);
// A rapid move (G0), or a travel: a feed move that does not extrude after one that did
// (MoveTable::Travel), drawn alike.
inline constexpr std::uint16_t kRapid = 1;
// The move goes to a point outside the robot setup's workspace.
inline constexpr std::uint16_t kOutside = 2;

// The path of a move table, ready to draw.
struct Path {
    std::vector<PathPoint> points;
    Bounds bounds;                         // of the points read, in table units
    std::array<double, 3> origin{};        // world = origin + quantum * step
    double step = 1;                       // table units per quantum
    std::size_t skippedValues = 0;         // X, Y and Z cells that did not read as numbers
    std::vector<std::size_t> skippedRows;  // rows left out, ascending
    std::size_t outside = 0;               // points outside the workspace
    bool travels = false;  // some feed moves are travels (drawn as rapid moves): a print's

    // The table row of point `index`, and the point of `row` (nothing for a row left out).
    std::size_t RowOfPoint(std::size_t index) const;
    std::optional<std::size_t> PointOfRow(std::size_t row) const;
    std::array<double, 3> World(const PathPoint& point) const;
};

// Reads the rows of the table; a row whose X, Y or Z is not a number (MoveTable::Number) is left
// out and its bad cells counted. Rows with all three empty (set by hand) hold no move and are
// passed over.
// With a robot setup that has a workspace, the points outside it are marked kOutside.
Path ReadPath(const gcode2xml::MoveTable& table, const gcode2xml::RobotSetup* setup = nullptr);

// An orthographic view: turned by `yaw` about Z and tilted by `pitch` (0 looks along +Y, pi/2
// looks down), `scale` pixels per table unit, `center` (table units) at the window's centre
// shifted by `pan` pixels.
struct View {
    double yaw = 0;
    double pitch = 0;
    double scale = 1;
    std::array<double, 3> center{};
    double panX = 0, panY = 0;
};

enum class Facing { kTop, kFront, kSide, kIso };
// The view facing that way, fitting the bounds into a window of width x height.
View FacingView(Facing facing, const Bounds& bounds, int width, int height);
// The same orientation, scale and centre changed so that the bounds fill the window.
View FitAll(View view, const Bounds& bounds, int width, int height);

// Window pixel = a * (x, y, z, 1), row 0 for the window's x and row 1 for y (down).
struct Affine {
    std::array<double, 4> x{};
    std::array<double, 4> y{};
    double X(double wx, double wy, double wz) const {
        return x[0] * wx + x[1] * wy + x[2] * wz + x[3];
    }
    double Y(double wx, double wy, double wz) const {
        return y[0] * wx + y[1] * wy + y[2] * wz + y[3];
    }
};
// From table units to window pixels.
Affine WorldToWindow(const View& view, int width, int height);
// From a path's quanta to window pixels: what the drawing uses.
Affine QuantaToWindow(const Path& path, const View& view, int width, int height);

// The point whose move (the segment from the point before) passes nearest to (px, py), within
// `tolerance` pixels; the first point counts as a move of length zero.
std::optional<std::size_t> PickMove(const Path& path, const Affine& quantaToWindow, double px,
                                    double py, double tolerance);

// A view-independent level of detail: the path snapped to a grid of voxels, each segment between
// two voxels kept once. Overlapping layers collapse; long straight moves stay exact.
struct Lod {
    std::vector<std::uint64_t> segments;  // packed: rapid bit, voxel A, voxel B
    std::uint32_t grid = 0;               // voxels per axis
};
// At most `budget` segments; the grid is coarsened until they fit. Returns an empty Lod when
// `cancel` becomes true.
Lod BuildLod(const Path& path, std::size_t budget, const std::atomic<bool>* cancel = nullptr);

// A 32-bit pixel buffer to draw into (0xAARRGGBB).
struct Target {
    std::uint32_t* pixels;
    int stride;  // in pixels
    int width, height;
};

struct Palette {
    std::array<std::uint32_t, 256> feed{};  // by height
    std::uint32_t rapid = 0xffe8453cu;
    std::uint32_t outside = 0xffe23ce6u;  // magenta: red already means rapid
    std::uint32_t background = 0xff1e2228u;
    Palette();
};

// The colours of the lowest and the highest feed move as drawn (the same when all lie at one
// height), for the legend; nothing without feed moves.
struct FeedColours {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};
std::optional<FeedColours> FeedColoursOf(const Path& path, const Palette& palette);

// Full detail: the segments ending at points [begin, end). Returns false when `generation`
// moved away from `expected` (the view changed) before it was done.
bool DrawPath(const Path& path, std::size_t begin, std::size_t end, const Affine& quanta,
              const Target& target, const Palette& palette,
              const std::atomic<int>* generation = nullptr, int expected = 0);
void DrawLod(const Lod& lod, std::size_t begin, std::size_t end, const Affine& quanta,
             const Target& target, const Palette& palette);
// Clears `target` and draws [0, count) through draw(target, begin, end) on two threads when
// `count` is large: the later half goes into `side` and over the earlier half, so later moves
// stay on top as they would when drawn in order.
void DrawSplit(const Target& target, std::vector<std::uint32_t>& side, std::size_t count,
               std::uint32_t background,
               const std::function<void(const Target&, std::size_t, std::size_t)>& draw);

}  // namespace preview
