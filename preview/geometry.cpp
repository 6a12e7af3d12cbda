#include "preview/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "core/text/huge_pages.h"

namespace preview {

std::size_t Path::RowOfPoint(std::size_t index) const {
    std::size_t row = index;
    for (const std::size_t skipped : skippedRows) {
        if (skipped > row) break;
        ++row;
    }
    return row;
}

std::optional<std::size_t> Path::PointOfRow(std::size_t row) const {
    if (std::binary_search(skippedRows.begin(), skippedRows.end(), row)) return std::nullopt;
    const auto before = std::lower_bound(skippedRows.begin(), skippedRows.end(), row);
    const std::size_t index = row - static_cast<std::size_t>(before - skippedRows.begin());
    if (index >= points.size()) return std::nullopt;
    return index;
}

std::array<double, 3> Path::World(const PathPoint& point) const {
    return {origin[0] + point.x * step, origin[1] + point.y * step, origin[2] + point.z * step};
}

namespace {

// Huge pages for a buffer about to be filled for the first time: for the 200 MB a
// ten-million-move path passes through, half a second of page faults less.
template <class T>
void PreferHugePagesFor(const std::vector<T>& buffer) {
    gcode2xml::PreferHugePages(const_cast<T*>(buffer.data()), buffer.capacity() * sizeof(T));
}

// What one run of rows reads, before the bounds of the whole path are known. The coordinates
// are held once more, as floats, until then: 12 bytes a move for a moment, given back before the
// drawing starts.
struct RowsRead {
    std::vector<float> world;
    std::vector<bool> rapid;
    std::vector<bool> outside;  // empty without a workspace
    std::vector<std::size_t> skippedRows;
    std::size_t skippedValues = 0;
    bool travels = false;
    Bounds bounds;
};

RowsRead ReadRows(const gcode2xml::MoveTable& table, std::size_t begin, std::size_t end,
                  const gcode2xml::RobotSetup* setup) {
    const bool workspace = setup && setup->HasWorkspace();
    RowsRead read;
    read.world.reserve(3 * (end - begin));
    PreferHugePagesFor(read.world);
    read.rapid.reserve(end - begin);
    // Modal G-code repeats most values, and the table then hands out the same text again: one
    // reading serves all of them.
    struct Last {
        const char* data = nullptr;
        std::size_t size = std::numeric_limits<std::size_t>::max();
        std::optional<double> value;
    };
    std::array<Last, 3> last;
    constexpr std::array<gcode2xml::Column, 3> kColumns = {gcode2xml::kX, gcode2xml::kY,
                                                           gcode2xml::kZ};
    auto& bounds = read.bounds;
    bounds.min.fill(std::numeric_limits<double>::infinity());
    bounds.max.fill(-std::numeric_limits<double>::infinity());
    for (std::size_t row = begin; row < end; ++row) {
        std::array<std::optional<double>, 3> value;
        int empty = 0;
        int bad = 0;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::string_view cell = table.Cell(row, kColumns[axis]);
            empty += cell.empty();
            Last& seen = last[axis];
            if (cell.data() != seen.data || cell.size() != seen.size)
                seen = Last{cell.data(), cell.size(), table.Number(row, kColumns[axis])};
            value[axis] = seen.value;
            bad += !value[axis];
        }
        if (bad != 0) {
            // A row of three empty cells is no move (the rows before a translation).
            if (empty != 3) read.skippedValues += static_cast<std::size_t>(bad);
            read.skippedRows.push_back(row);
            continue;
        }
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], *value[axis]);
            bounds.max[axis] = std::max(bounds.max[axis], *value[axis]);
            read.world.push_back(static_cast<float>(*value[axis]));
        }
        // A feed move that does not extrude after one that did (a print's travel) is drawn as a
        // rapid one, so that the printed lines stand out from the travels between them.
        const bool travel = table.Travel(row);
        read.travels = read.travels || travel;
        read.rapid.push_back(table.Rapid(row) || travel);
        if (workspace) read.outside.push_back(!setup->Reaches({*value[0], *value[1], *value[2]}));
    }
    return read;
}

// Below this many rows one thread reads them all; above, the second half is read beside it.
constexpr std::size_t kRowsForTwoThreads = 100000;

}  // namespace

Path ReadPath(const gcode2xml::MoveTable& table, const gcode2xml::RobotSetup* setup) {
    Path path;
    const std::size_t rows = table.Rows();
    // Reading the cells as numbers is most of the time to the first frame of a large table:
    // two halves are read at once (the table is only read meanwhile).
    std::vector<RowsRead> parts(rows > kRowsForTwoThreads ? 2 : 1);
    if (parts.size() == 1) {
        parts[0] = ReadRows(table, 0, rows, setup);
    } else {
        const std::size_t middle = rows / 2;
        std::jthread second([&] { parts[1] = ReadRows(table, middle, rows, setup); });
        parts[0] = ReadRows(table, 0, middle, setup);
    }

    auto& bounds = path.bounds;
    bounds.min.fill(std::numeric_limits<double>::infinity());
    bounds.max.fill(-std::numeric_limits<double>::infinity());
    std::size_t count = 0;
    for (const RowsRead& part : parts) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], part.bounds.min[axis]);
            bounds.max[axis] = std::max(bounds.max[axis], part.bounds.max[axis]);
        }
        path.skippedValues += part.skippedValues;
        path.travels = path.travels || part.travels;
        path.skippedRows.insert(path.skippedRows.end(), part.skippedRows.begin(),
                                part.skippedRows.end());
        count += part.rapid.size();
    }
    if (count == 0) {
        path.bounds = Bounds{};
        return path;
    }
    double extent = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        path.origin[axis] = bounds.min[axis];
        extent = std::max(extent, bounds.max[axis] - bounds.min[axis]);
    }
    path.step = extent > 0 ? extent / 65535.0 : 1.0;
    const double inverse = 1.0 / path.step;
    path.points.reserve(count);
    PreferHugePagesFor(path.points);
    path.points.resize(count);
    auto quantise = [&](float value, std::size_t axis) {
        const double q = (static_cast<double>(value) - path.origin[axis]) * inverse;
        return static_cast<std::uint16_t>(std::clamp(std::lround(q), 0L, 65535L));
    };
    std::size_t next = 0;
    for (RowsRead& part : parts) {
        for (std::size_t i = 0; i < part.rapid.size(); ++i) {
            const float* w = &part.world[3 * i];
            const bool outside = !part.outside.empty() && part.outside[i];
            path.outside += outside ? 1 : 0;
            path.points[next++] =
                PathPoint{quantise(w[0], 0), quantise(w[1], 1), quantise(w[2], 2),
                          static_cast<std::uint16_t>((part.rapid[i] ? kRapid : 0) |
                                                     (outside ? kOutside : 0))};
        }
        part = RowsRead{};  // its floats are no longer needed
    }
    return path;
}

Affine WorldToWindow(const View& view, int width, int height) {
    const double cy = std::cos(view.yaw), sy = std::sin(view.yaw);
    const double cp = std::cos(view.pitch), sp = std::sin(view.pitch);
    const double k = view.scale;
    // Right on the window: X turned by the yaw. Up: the depth axis tilted by the pitch, and Z.
    Affine a;
    a.x = {k * cy, -k * sy, 0, 0};
    a.y = {-k * sp * sy, -k * sp * cy, -k * cp, 0};
    const auto& c = view.center;
    a.x[3] = width * 0.5 + view.panX - (a.x[0] * c[0] + a.x[1] * c[1] + a.x[2] * c[2]);
    a.y[3] = height * 0.5 + view.panY - (a.y[0] * c[0] + a.y[1] * c[1] + a.y[2] * c[2]);
    return a;
}

Affine QuantaToWindow(const Path& path, const View& view, int width, int height) {
    const Affine w = WorldToWindow(view, width, height);
    Affine q;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        q.x[axis] = w.x[axis] * path.step;
        q.y[axis] = w.y[axis] * path.step;
    }
    q.x[3] = w.X(path.origin[0], path.origin[1], path.origin[2]);
    q.y[3] = w.Y(path.origin[0], path.origin[1], path.origin[2]);
    return q;
}

View FitAll(View view, const Bounds& bounds, int width, int height) {
    constexpr double kMargin = 24;  // pixels kept free on each side, for the axes' labels
    for (std::size_t axis = 0; axis < 3; ++axis)
        view.center[axis] = 0.5 * (bounds.min[axis] + bounds.max[axis]);
    view.panX = view.panY = 0;
    view.scale = 1;
    // A box seen in parallel projection is symmetric about its centre's image: the centre goes
    // to the middle of the window and the scale makes the widest corner touch the margin.
    const Affine a = WorldToWindow(view, 0, 0);
    double reachX = 0, reachY = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) ? bounds.max[0] : bounds.min[0];
        const double y = (corner & 2) ? bounds.max[1] : bounds.min[1];
        const double z = (corner & 4) ? bounds.max[2] : bounds.min[2];
        reachX = std::max(reachX, std::abs(a.X(x, y, z)));
        reachY = std::max(reachY, std::abs(a.Y(x, y, z)));
    }
    const double roomX = std::max(width * 0.5 - kMargin, 1.0);
    const double roomY = std::max(height * 0.5 - kMargin, 1.0);
    double scale = std::numeric_limits<double>::infinity();
    if (reachX > 1e-12) scale = std::min(scale, roomX / reachX);
    if (reachY > 1e-12) scale = std::min(scale, roomY / reachY);
    view.scale = std::isfinite(scale) ? scale : 1.0;
    return view;
}

View FacingView(Facing facing, const Bounds& bounds, int width, int height) {
    constexpr double kQuarter = std::numbers::pi / 2;
    View view;
    switch (facing) {
        case Facing::kTop: view.pitch = kQuarter; break;
        case Facing::kFront: break;
        case Facing::kSide: view.yaw = -kQuarter; break;
        case Facing::kIso:
            // The isometric view: all three axes equally foreshortened.
            view.yaw = -kQuarter / 2;
            view.pitch = std::atan(1 / std::numbers::sqrt2);
            break;
    }
    return FitAll(view, bounds, width, height);
}

std::optional<std::size_t> PickMove(const Path& path, const Affine& q, double px, double py,
                                    double tolerance) {
    std::optional<std::size_t> best;
    double bestSquared = tolerance * tolerance;
    double ax = 0, ay = 0;
    for (std::size_t i = 0; i < path.points.size(); ++i) {
        const PathPoint& p = path.points[i];
        const double bx = q.X(p.x, p.y, p.z), by = q.Y(p.x, p.y, p.z);
        if (i == 0) ax = bx, ay = by;
        const double dx = bx - ax, dy = by - ay;
        const double length = dx * dx + dy * dy;
        double t = length > 0 ? ((px - ax) * dx + (py - ay) * dy) / length : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = ax + t * dx - px, ey = ay + t * dy - py;
        // On a tie the earlier move wins: at a corner, that is the move whose target it is.
        if (const double squared = ex * ex + ey * ey;
            squared < bestSquared || (!best && squared <= bestSquared)) {
            bestSquared = squared;
            best = i;
        }
        ax = bx;
        ay = by;
    }
    return best;
}

namespace {

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

constexpr std::uint64_t kUsed = 1ULL << 63;
constexpr std::uint64_t kLodRapid = 1ULL << 60;
constexpr std::uint64_t kLodOutside = 1ULL << 61;

// The centre of a voxel's end of a packed segment, in quanta.
void VoxelCentre(std::uint64_t segment, std::uint32_t grid, bool second, std::uint16_t q[3]) {
    const auto voxel =
        static_cast<std::uint32_t>(second ? segment & 0x3fffffff : (segment >> 30) & 0x3fffffff);
    auto centre = [grid](std::uint32_t i) {
        return static_cast<std::uint16_t>(
            std::min<std::uint32_t>(((2 * i + 1) << 15) / grid, 65535));
    };
    q[0] = centre(voxel >> 20);
    q[1] = centre((voxel >> 10) & 1023);
    q[2] = centre(voxel & 1023);
}

// Liang-Barsky: clips the line to [0, xmax] x [0, ymax]; false when nothing is left.
bool Clip(float& x0, float& y0, float& x1, float& y1, float xmax, float ymax) {
    float t0 = 0, t1 = 1;
    const float dx = x1 - x0, dy = y1 - y0;
    auto edge = [&](float p, float q) {
        if (p == 0) return q >= 0;
        const float r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, x0) || !edge(dx, xmax - x0) || !edge(-dy, y0) || !edge(dy, ymax - y0))
        return false;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 += t0 * dx;
    y0 += t0 * dy;
    return true;
}

// A line one pixel wide, stepped in 16.16 fixed point. QPainter::drawLines took 6 to 8 times as
// long for the same lines, and antialiasing makes no difference at a few pixels per move.
void DrawLine(const Target& t, float x0f, float y0f, float x1f, float y1f, std::uint32_t colour) {
    const float xmax = static_cast<float>(t.width - 1), ymax = static_cast<float>(t.height - 1);
    const bool inside = x0f >= 0 && x0f <= xmax && y0f >= 0 && y0f <= ymax && x1f >= 0 &&
                        x1f <= xmax && y1f >= 0 && y1f <= ymax;
    if (!inside && !Clip(x0f, y0f, x1f, y1f, xmax, ymax)) return;
    int x0 = static_cast<int>(x0f + 0.5f), y0 = static_cast<int>(y0f + 0.5f);
    int x1 = static_cast<int>(x1f + 0.5f), y1 = static_cast<int>(y1f + 0.5f);
    int dx = x1 - x0, dy = y1 - y0;
    std::uint32_t* const pixels = t.pixels;
    const int stride = t.stride;
    if (std::abs(dx) >= std::abs(dy)) {
        if (dx == 0) {
            pixels[y0 * stride + x0] = colour;
            return;
        }
        if (dx < 0) std::swap(x0, x1), std::swap(y0, y1), dx = -dx, dy = -dy;
        const int slope = dy * 65536 / dx;
        int y = (y0 << 16) + 0x8000;
        for (int x = x0; x <= x1; ++x, y += slope) pixels[(y >> 16) * stride + x] = colour;
    } else {
        if (dy < 0) std::swap(x0, x1), std::swap(y0, y1), dx = -dx, dy = -dy;
        const int slope = dx * 65536 / dy;
        int x = (x0 << 16) + 0x8000;
        std::uint32_t* row = pixels + y0 * stride;
        for (int y = y0; y <= y1; ++y, x += slope, row += stride) row[x >> 16] = colour;
    }
}

constexpr std::size_t kChunk = 4096;

}  // namespace

Lod BuildLod(const Path& path, std::size_t budget, const std::atomic<bool>* cancel) {
    Lod lod;
    const std::size_t n = path.points.size();
    if (n < 2 || budget == 0) return lod;
    std::size_t capacity = 1;
    while (capacity < budget + budget / 2) capacity <<= 1;
    std::vector<std::uint64_t> seen(capacity);
    // Start at 1024 voxels per axis and coarsen by 2^(1/3) (half the voxels) until it fits.
    for (double g = 1024; g >= 8; g /= 1.259921) {
        const auto grid = static_cast<std::uint32_t>(g);
        std::fill(seen.begin(), seen.end(), 0);
        lod.segments.clear();
        lod.segments.reserve(budget);
        auto voxel = [grid](const PathPoint& p) {
            return (((p.x * grid) >> 16) << 20) | (((p.y * grid) >> 16) << 10) |
                   ((p.z * grid) >> 16);
        };
        std::uint32_t anchor = voxel(path.points[0]);
        bool overflow = false;
        for (std::size_t i = 1; i < n && !overflow; ++i) {
            if (cancel && (i & 0xfffff) == 0 && cancel->load(std::memory_order_relaxed)) return {};
            const std::uint32_t v = voxel(path.points[i]);
            if (v == anchor) continue;
            const std::uint64_t a = std::min(anchor, v), b = std::max(anchor, v);
            anchor = v;
            const std::uint64_t key = kUsed | ((path.points[i].flags & kRapid) ? kLodRapid : 0) |
                                      ((path.points[i].flags & kOutside) ? kLodOutside : 0) |
                                      a << 30 | b;
            for (std::size_t h = Mix(key) & (capacity - 1);; h = (h + 1) & (capacity - 1)) {
                if (seen[h] == key) break;
                if (seen[h] == 0) {
                    seen[h] = key;
                    lod.segments.push_back(key);
                    break;
                }
            }
            overflow = lod.segments.size() > budget;
        }
        if (!overflow) {
            lod.grid = grid;
            lod.segments.shrink_to_fit();
            return lod;
        }
    }
    return {};
}

Palette::Palette() {
    // Feed moves shade from blue at the bottom to green at the top; rapid moves are red, moves
    // outside the workspace magenta.
    for (std::size_t i = 0; i < feed.size(); ++i) {
        const double t = static_cast<double>(i) / 255.0;
        const auto r = static_cast<std::uint32_t>(60 + t * (110 - 60));
        const auto g = static_cast<std::uint32_t>(120 + t * (225 - 120));
        const auto b = static_cast<std::uint32_t>(240 + t * (120 - 240));
        feed[i] = 0xff000000u | r << 16 | g << 8 | b;
    }
}

std::optional<FeedColours> FeedColoursOf(const Path& path, const Palette& palette) {
    // A move is drawn in the colour of the height of the point it ends at, as DrawPath does.
    int low = 256;
    int high = -1;
    for (const PathPoint& point : path.points) {
        if (point.flags & (kRapid | kOutside)) continue;
        const int shade = point.z >> 8;
        low = std::min(low, shade);
        high = std::max(high, shade);
    }
    if (high < 0) return std::nullopt;
    return FeedColours{palette.feed[static_cast<std::size_t>(low)],
                       palette.feed[static_cast<std::size_t>(high)]};
}

bool DrawPath(const Path& path, std::size_t begin, std::size_t end, const Affine& q,
              const Target& target, const Palette& palette, const std::atomic<int>* generation,
              int expected) {
    if (end <= begin) return true;
    const PathPoint* const points = path.points.data();
    const auto x0 = static_cast<float>(q.x[0]), x1 = static_cast<float>(q.x[1]),
               x2 = static_cast<float>(q.x[2]), x3 = static_cast<float>(q.x[3]);
    const auto y0 = static_cast<float>(q.y[0]), y1 = static_cast<float>(q.y[1]),
               y2 = static_cast<float>(q.y[2]), y3 = static_cast<float>(q.y[3]);
    // Projected a chunk at a time, in a loop the compiler vectorises.
    alignas(64) float X[kChunk + 1], Y[kChunk + 1];
    auto project = [&](const PathPoint* p, std::size_t count, float* xs, float* ys) {
        for (std::size_t i = 0; i < count; ++i) {
            const float x = p[i].x, y = p[i].y, z = p[i].z;
            xs[i] = x0 * x + x1 * y + x2 * z + x3;
            ys[i] = y0 * x + y1 * y + y2 * z + y3;
        }
    };
    // The first segment starts at the point before `begin`; the first point of all at itself.
    const std::size_t from = begin == 0 ? 0 : begin - 1;
    project(points + from, 1, X, Y);
    for (std::size_t i = begin; i < end; i += kChunk) {
        if (generation && generation->load(std::memory_order_relaxed) != expected) return false;
        const std::size_t count = std::min(kChunk, end - i);
        project(points + i, count, X + 1, Y + 1);
        for (std::size_t j = 0; j < count; ++j) {
            const PathPoint& p = points[i + j];
            const std::uint32_t colour = (p.flags & kOutside) ? palette.outside
                                         : (p.flags & kRapid) ? palette.rapid
                                                              : palette.feed[p.z >> 8];
            DrawLine(target, X[j], Y[j], X[j + 1], Y[j + 1], colour);
        }
        X[0] = X[count];
        Y[0] = Y[count];
    }
    return true;
}

void DrawLod(const Lod& lod, std::size_t begin, std::size_t end, const Affine& q,
             const Target& target, const Palette& palette) {
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint64_t segment = lod.segments[i];
        std::uint16_t a[3], b[3];
        VoxelCentre(segment, lod.grid, false, a);
        VoxelCentre(segment, lod.grid, true, b);
        const std::uint32_t colour = (segment & kLodOutside) ? palette.outside
                                     : (segment & kLodRapid)
                                         ? palette.rapid
                                         : palette.feed[std::max(a[2], b[2]) >> 8];
        DrawLine(target, static_cast<float>(q.X(a[0], a[1], a[2])),
                 static_cast<float>(q.Y(a[0], a[1], a[2])),
                 static_cast<float>(q.X(b[0], b[1], b[2])),
                 static_cast<float>(q.Y(b[0], b[1], b[2])), colour);
    }
}

void DrawSplit(const Target& target, std::vector<std::uint32_t>& side, std::size_t count,
               std::uint32_t background,
               const std::function<void(const Target&, std::size_t, std::size_t)>& draw) {
    for (int y = 0; y < target.height; ++y)
        std::fill_n(target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride, target.width,
                    background);
    // Below this a second thread costs more than it saves.
    constexpr std::size_t kSplitFrom = 100000;
    if (count < kSplitFrom || std::thread::hardware_concurrency() < 2) {
        draw(target, 0, count);
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(target.width) * target.height;
    side.assign(pixels, 0);
    const Target later{side.data(), target.width, target.width, target.height};
    const std::size_t middle = count / 2;
    {
        std::jthread helper([&] { draw(later, middle, count); });
        draw(target, 0, middle);
    }
    for (int y = 0; y < target.height; ++y) {
        std::uint32_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
        const std::uint32_t* over = side.data() + static_cast<std::size_t>(y) * target.width;
        for (int x = 0; x < target.width; ++x)
            if (over[x] != 0) row[x] = over[x];
    }
}

}  // namespace preview
