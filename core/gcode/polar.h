// Machine reading: polar coordinates, "@" the radius and "^" the angle in degrees in the XY
// plane about the program's origin, as LinuxCNC 2.9 reads them. Internal to the machine reading.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/gcode/block.h"
#include "core/text/lengths.h"

namespace gcode2xml::machine {

// The X and Y that the block's polar words give from `at` (in the machine's frame; `offset` is
// the program's frame's place in it), into `out`; false beyond the limit. Absolute (G90), a word
// left out keeps the radius or the angle of `at`; relative (G91), each word adds to them.
inline bool PolarPoint(const Block& block, bool inches, bool relative,
                       const std::array<std::int64_t, 3>& at,
                       const std::array<std::int64_t, 3>& offset,
                       std::array<std::int64_t, 3>& out) {
    const double x = static_cast<double>(at[0] - offset[0]);
    const double y = static_cast<double>(at[1] - offset[1]);
    double radius = std::hypot(x, y), angle = std::atan2(y, x);
    if (block.present & (std::uint32_t{1} << kRadiusWord)) {
        std::int64_t given;
        if (!ToNanometres(block.words[kRadiusWord], inches, given)) return false;
        radius = relative ? radius + static_cast<double>(given) : static_cast<double>(given);
    }
    if (block.present & (std::uint32_t{1} << kAngleWord)) {
        const Decimal& word = block.words[kAngleWord];
        if (word.tooLarge) return false;
        const double degrees = static_cast<double>(word.digits) / std::pow(10.0, word.scale);
        const double given = (word.negative ? -degrees : degrees) * std::numbers::pi / 180;
        angle = relative ? angle + given : given;
    }
    const double px = radius * std::cos(angle), py = radius * std::sin(angle);
    const double limit = static_cast<double>(kLimit);
    if (!(std::abs(px) <= limit && std::abs(py) <= limit)) return false;
    out[0] = std::llround(px) + offset[0];
    out[1] = std::llround(py) + offset[1];
    return Within(out[0]) && Within(out[1]);
}

}  // namespace gcode2xml::machine
