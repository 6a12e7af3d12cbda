#include "core/robot/thinning.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace gcode2xml {

namespace {

// The distance of `p` from the segment from `a` to `b`.
double SegmentDistance(const Point3& p, const Point3& a, const Point3& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const double px = p[0] - a[0], py = p[1] - a[1], pz = p[2] - a[2];
    const double squared = dx * dx + dy * dy + dz * dz;
    double t = squared > 0 ? (px * dx + py * dy + pz * dz) / squared : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - t * dx, ey = py - t * dy, ez = pz - t * dz;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

}  // namespace

Thinning::Thinning(double tolerance, MoveSink& next, TranslationNotes* notes)
    : tolerance_(tolerance), next_(next), notes_(notes) {}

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
    if (run_.empty() || !SameRun(move)) {
        Flush();
        Start(move);
    }
    Point point{*move.position, text_.size(), {}, line};
    const std::string_view values[4] = {move.x, move.y, move.z, move.extrusion};
    for (std::size_t i = 0; i < 4; ++i) {
        point.lengths[i] = static_cast<std::uint32_t>(values[i].size());
        text_.append(values[i]);
    }
    run_.push_back(point);
}

void Thinning::Pass(const Point& point) {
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
                       .position = &point.at,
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
            for (std::size_t i = first + 1; i < last; ++i) {
                const double d = SegmentDistance(run_[i].at, run_[first].at, run_[last].at);
                if (d > most) {
                    most = d;
                    farthest = i;
                }
            }
            if (most > tolerance_) {
                keep_[farthest] = 1;
                if (farthest - first > 1) stack_.emplace_back(first, farthest);
                if (last - farthest > 1) stack_.emplace_back(farthest, last);
            } else if (last - first > 1) {
                left_ += last - first - 1;
                farthest_ = std::max(farthest_, most);
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (count <= 2 || keep_[i]) Pass(run_[i]);
    run_.clear();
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
