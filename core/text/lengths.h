// Lengths held in whole nanometres, so that relative moves and offsets add up exactly and a
// value such as 0.1 + 0.2 is written "0.3": read from a decimal in millimetres or inches, and
// written as millimetres.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/text/decimal.h"

namespace gcode2xml {

// Positions, offsets and values stay within 1000 km, so that two of them add up without
// overflow; a line that would go beyond is not followed.
inline constexpr std::int64_t kLimit = 1'000'000'000'000'000'000;  // nm
inline constexpr std::int64_t kNanometresPerMillimetre = 1'000'000'000;
// Below this, a value in millimetres has at most 15 significant digits.
inline constexpr std::int64_t kExactDigits = 1'000'000'000'000'000;

inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// The largest whole number that, times 10^n, stays within kLimit: no division while reading.
inline constexpr std::array<std::uint64_t, 20> kMaxBeforeScaling = [] {
    std::array<std::uint64_t, 20> limits{};
    for (std::size_t n = 0; n < limits.size(); ++n)
        limits[n] = static_cast<std::uint64_t>(kLimit) / kPowersOfTen[n];
    return limits;
}();

// The number in nanometres, for a length in millimetres or in inches; false beyond kLimit.
inline bool ToNanometres(const Decimal& number, bool inches, std::int64_t& out) {
    if (!inches && number.scale <= 9 && !number.tooLarge) {
        // The usual case, millimetres to the nanometre: only a multiplication.
        const auto n = static_cast<std::size_t>(9 - number.scale);
        if (number.digits > kMaxBeforeScaling[n]) return false;
        const auto magnitude = static_cast<std::int64_t>(number.digits * kPowersOfTen[n]);
        out = number.negative ? -magnitude : magnitude;
        return true;
    }
    if (number.tooLarge) return false;
    // nm = digits * multiplier / 10^shift
    const std::uint64_t multiplier = inches ? 254 : 1;
    const int shift = number.scale - (inches ? 8 : 9);
    const std::uint64_t scaled = number.digits * multiplier;  // < 2.6e18: no overflow
    std::uint64_t magnitude;
    if (shift <= 0) {
        if (-shift >= 19 && scaled != 0) return false;
        const std::uint64_t power = kPowersOfTen[static_cast<std::size_t>(-shift)];
        if (scaled > kMaxBeforeScaling[static_cast<std::size_t>(-shift)]) return false;
        magnitude = scaled * power;
    } else if (shift >= 20) {
        magnitude = 0;
    } else {
        const std::uint64_t power = kPowersOfTen[static_cast<std::size_t>(shift)];
        magnitude = scaled / power + ((scaled % power) * 2 >= power ? 1 : 0);
    }
    if (magnitude > static_cast<std::uint64_t>(kLimit)) return false;
    out = number.negative ? -static_cast<std::int64_t>(magnitude)
                          : static_cast<std::int64_t>(magnitude);
    return true;
}

// Whether FormatMillimetres writes `nanometres`, the value of `number` in millimetres, exactly
// as `number` is written: then its text as written stands for it, and is not formatted again.
// That is an optional "-", digits without a leading zero (but "0"), and a point only with at
// most nine decimals that do not end in zero; not "-0".
inline bool IsWrittenAsFormatted(const Decimal& number, std::int64_t nanometres) {
    if (number.text == nullptr || number.scale > 9) return false;
    if (nanometres <= -kExactDigits || nanometres >= kExactDigits) return false;
    const char* p = number.text;
    const char* const end = p + number.textLength;
    if (number.negative) {
        if (number.digits == 0) return false;
        ++p;
    }
    const auto wholeCount = (end - p) - (number.point ? number.scale + 1 : 0);
    if (wholeCount == 0 || (*p == '0' && wholeCount > 1)) return false;
    return !number.point || (number.scale > 0 && end[-1] != '0');
}

inline double ToMillimetres(std::int64_t nanometres) {
    return static_cast<double>(nanometres) / kNanometresPerMillimetre;
}

inline bool Within(std::int64_t value) { return value >= -kLimit && value <= kLimit; }

// Writes `nanometres` as millimetres: the shortest text that reads back as the same double
// (std::to_chars), fixed notation, never "-0". `out` needs kMillimetreChars bytes; returns the
// length.
inline constexpr std::size_t kMillimetreChars = 40;
std::size_t FormatMillimetres(std::int64_t nanometres, char* out);
// The same text as FormatMillimetres(micrometres * 1000), written more quickly: six decimals at
// most (an extruder axis writes one on every move).
std::size_t FormatMicrometres(std::int64_t micrometres, char* out);

}  // namespace gcode2xml
