/*
 * Gathers feed moves into a run with shared values, then passes on only the points that keep the
 * path within the tolerance. A rapid move or a changed shared value makes Flush thin the held run
 * and hand it to the next sink before anything newer, so moves stay in order. The last run stays
 * in memory until Finish, which must therefore follow the last move.
 */
#include "core/robot/thinning.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace gcode2xml {

namespace {

// The segment from `a` to `b`, for the squared distances of many points from it.
class Segment {
public:
    Segment(const Point3& a, const Point3& b) : a_(a), d_{b[0] - a[0], b[1] - a[1], b[2] - a[2]} {
        const double squared = d_[0] * d_[0] + d_[1] * d_[1] + d_[2] * d_[2];
        // When both ends coincide, as on a closed loop, the inverse is 0 instead of a division by
        // zero; t is then 0 and the distance is taken from `a_`.
        inverse_ = squared > 0 ? 1 / squared : 0;
    }
    double SquaredDistance(const Point3& p) const {
        const double px = p[0] - a_[0], py = p[1] - a_[1], pz = p[2] - a_[2];
        // Clamping measures a point beyond an end from that end: for a segment from (0, 0, 0) to
        // (10, 0, 0), the point (12, 0, 0) gives t = 1.2, held to 1, and so 4 rather than 0.
        const double t = std::clamp((px * d_[0] + py * d_[1] + pz * d_[2]) * inverse_, 0.0, 1.0);
        const double ex = px - t * d_[0], ey = py - t * d_[1], ez = pz - t * d_[2];
        return ex * ex + ey * ey + ez * ez;
    }

private:
    Point3 a_;
    Point3 d_;
    double inverse_;
};

}  // namespace

Thinning::Thinning(double tolerance, MoveSink& next, TranslationNotes* notes)
    : tolerance_(tolerance), squaredTolerance_(tolerance * tolerance), next_(next), notes_(notes) {}

bool Thinning::SameRun(const Move& move) const {
    return move.extrudes == extrudes_ && move.travel == travel_ && move.feed == feed_ &&
           move.velocity == velocity_ && move.acceleration == acceleration_ &&
           // The extruder's value rises along an extruding run; any other change of it (a
           // retraction, a priming) is a point of its own.
           (extrudes_ || move.extrusion == extrusion_);
}

void Thinning::Start(const Move& move) {
    velocity_.assign(move.velocity);
    acceleration_.assign(move.acceleration);
    extrusion_.assign(move.extrusion);
    extrudes_ = move.extrudes;
    travel_ = move.travel;
    feed_ = move.feed;
}

void Thinning::AddMove(const Move& move, std::size_t line) {
    ++moves_;
    if (move.rapid) {
        Flush();
        next_.AddMove(move, line);
        return;
    }
    // Flush comes before Start because Pass writes the old run with the shared values that Start
    // replaces.
    if (run_.empty() || !SameRun(move)) {
        Flush();
        Start(move);
    }
    points_.push_back(*move.position);
    // The text is copied since the run outlives this call, and an offset is kept rather than a
    // view because text_ may move as it grows.
    Point point{text_.size(), {}, line};
    const std::string_view values[4] = {move.x, move.y, move.z, move.extrusion};
    for (std::size_t i = 0; i < 4; ++i) {
        point.lengths[i] = static_cast<std::uint32_t>(values[i].size());
        text_.append(values[i]);
    }
    run_.push_back(point);
}

void Thinning::Pass(const Point& point, const Point3& where) {
    std::string_view values[4];
    std::size_t at = point.text;
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = std::string_view(text_).substr(at, point.lengths[i]);
        at += point.lengths[i];
    }
    next_.AddMove(Move{.x = values[0],
                       .y = values[1],
                       .z = values[2],
                       .velocity = velocity_,
                       .acceleration = acceleration_,
                       .feed = feed_,
                       .position = &where,
                       .extrusion = values[3],
                       .extrudes = extrudes_,
                       .travel = travel_},
                  point.line);
}

void Thinning::Flush() {
    const std::size_t count = run_.size();
    if (count > 2) {
        keep_.assign(count, 0);
        keep_.front() = keep_.back() = 1;
        stack_.clear();
        stack_.emplace_back(0, count - 1);
        while (!stack_.empty()) {
            const auto [first, last] = stack_.back();
            stack_.pop_back();
            double most = 0;
            std::size_t farthest = first;
            const Segment segment(points_[first], points_[last]);
            for (std::size_t i = first + 1; i < last; ++i) {
                const double d = segment.SquaredDistance(points_[i]);
                if (d > most) {
                    most = d;
                    farthest = i;
                }
            }
            // With a tolerance of 0.1, a farthest point 0.05 off gives 0.0025 against 0.01 and the
            // whole inside of the range is left out; one 0.2 off gives 0.04, is kept and splits
            // the range. A point exactly at the tolerance is left out.
            if (most > squaredTolerance_) {
                keep_[farthest] = 1;
                if (farthest - first > 1) stack_.emplace_back(first, farthest);
                if (last - farthest > 1) stack_.emplace_back(farthest, last);
            } else if (last - first > 1) {
                left_ += last - first - 1;
                farthest_ = std::max(farthest_, std::sqrt(most));
            }
        }
    }
    // The count is tested first because keep_ is not refilled for one or two points and may hold
    // an earlier run's flags.
    for (std::size_t i = 0; i < count; ++i)
        if (count <= 2 || keep_[i]) Pass(run_[i], points_[i]);
    run_.clear();
    points_.clear();
    text_.clear();
}

void Thinning::Finish() {
    Flush();
    if (!notes_) return;
    notes_->thinning = {.tolerance = tolerance_,
                        .points = moves_,
                        .leftOut = left_,
                        .farthest = farthest_,
                        .done = true};
}

}  // namespace gcode2xml
