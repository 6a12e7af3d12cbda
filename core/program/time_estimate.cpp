#include "core/program/time_estimate.h"

#include <cmath>

#include "core/text/decimal.h"

namespace gcode2xml {

MoveTimes::MoveTimes(std::optional<double> maxAcceleration) {
    estimate_.accelerated = maxAcceleration.has_value();
    maxAcceleration_ = maxAcceleration.value_or(0);
}

bool MoveTimes::OtherNumber(std::string_view text, double& value) {
    const std::optional<double> read = ReadDecimal(text, kCellSyntax);
    value = read.value_or(0);
    return read.has_value();
}

void MoveTimes::Flush() {
    std::array<double, kPending> lengths;
    for (std::size_t i = 0; i < pending_; ++i) lengths[i] = std::sqrt(squared_[i]);
    for (std::size_t i = 0; i < pending_; ++i) estimate_.programmed += lengths[i] / velocities_[i];
    if (estimate_.accelerated)
        for (std::size_t i = 0; i < pending_; ++i) {
            const double length = lengths[i], v = velocities_[i];
            const double a = accelerations_[i] / 100 * maxAcceleration_;
            // From rest to v takes v / a over v² / 2a; a move shorter than twice that never
            // reaches v.
            if (length >= v * v / a) {
                estimate_.stopping += length / v + v / a;
            } else {
                estimate_.stopping += 2 * std::sqrt(length / a);
                ++estimate_.shortMoves;
            }
        }
    pending_ = 0;
}

std::string PartTime(const TranslationNotes::Estimated& estimate) {
    std::string text = "about " + Duration(estimate.programmed) + " at the programmed speeds";
    if (estimate.accelerated)
        text.append(", ").append(Duration(estimate.stopping)).append(" stopping at every point");
    return text;
}

}  // namespace gcode2xml
