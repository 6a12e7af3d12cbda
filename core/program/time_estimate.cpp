/*
 * Holds what the inline timing in the header calls less often: the reading of unusual numbers, the
 * sums for one move, and the wording of a part's time.
 */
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
    // The value is set to 0 on a failed reading too, so the caller never sees an old one.
    value = read.value_or(0);
    return read.has_value();
}

void MoveTimes::AddTimed(double length, double v, double acceleration) {
    estimate_.programmed += length / v;
    if (!estimate_.accelerated) return;
    // The acceleration is a percentage: 50 of 2000 gives a = 1000. At v = 100 the limit is length
    // 10: a move of 20 takes 0.2 + 0.1 = 0.3, one of 2.5 takes 0.1.
    const double a = acceleration / 100 * maxAcceleration_;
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
