#include "core/program/time_estimate.h"

#include <cmath>

#include "core/text/decimal.h"

namespace gcode2xml {

MoveTimes::MoveTimes(std::optional<double> maxAcceleration) {
    estimate_.accelerated = maxAcceleration.has_value();
    maxAcceleration_ = maxAcceleration.value_or(0);
}

std::optional<double> MoveTimes::Read(Cached& cache, std::string_view text) {
    if (!cache.read || cache.text != text) {
        cache.text.assign(text);
        cache.value = ReadDecimal(text, kCellSyntax);
        cache.read = true;
    }
    return cache.value;
}

void MoveTimes::Add(const Move& move) {
    std::array<double, 3> point;
    if (move.position) {
        point = *move.position;
    } else {
        const std::string_view texts[3] = {move.x, move.y, move.z};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<double> value = Read(axes_[i], texts[i]);
            if (!value) {
                ++estimate_.leftOut;
                return;
            }
            point[i] = *value;
        }
    }
    const std::optional<double> velocity = Read(velocity_, move.velocity);
    const std::optional<double> acceleration = Read(acceleration_, move.acceleration);
    const std::array<double, 3> from = last_;
    const bool first = !started_;
    last_ = point;
    started_ = true;
    if (!velocity || !acceleration || *velocity <= 0 || *acceleration <= 0) {
        ++estimate_.leftOut;
        return;
    }
    if (first) return;
    const double dx = point[0] - from[0], dy = point[1] - from[1], dz = point[2] - from[2];
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length == 0) return;
    const double v = *velocity;
    estimate_.programmed += length / v;
    if (!estimate_.accelerated) return;
    const double a = *acceleration / 100 * maxAcceleration_;
    // From rest to v takes v / a over v² / 2a; a move shorter than twice that never reaches v.
    if (length >= v * v / a) {
        estimate_.stopping += length / v + v / a;
    } else {
        estimate_.stopping += 2 * std::sqrt(length / a);
        ++estimate_.shortMoves;
    }
}

std::string PartTime(const TranslationNotes::Estimated& estimate) {
    std::string text = "about " + Duration(estimate.programmed) + " at the programmed speeds";
    if (estimate.accelerated)
        text.append(", ").append(Duration(estimate.stopping)).append(" stopping at every point");
    return text;
}

}  // namespace gcode2xml
