#include "core/text/lengths.h"

#include <charconv>
#include <cstring>

namespace gcode2xml {

std::size_t FormatMillimetres(std::int64_t nanometres, char* out) {
    if (nanometres <= -kExactDigits || nanometres >= kExactDigits) {
        const double value = static_cast<double>(nanometres) / kNanometresPerMillimetre;
        return static_cast<std::size_t>(
            std::to_chars(out, out + kMillimetreChars, value, std::chars_format::fixed).ptr - out);
    }
    // A decimal of at most 15 significant digits is the shortest text of the double nearest to
    // it, so the digits can be written directly, as std::to_chars would write them.
    char* p = out;
    std::uint64_t magnitude = static_cast<std::uint64_t>(nanometres < 0 ? -nanometres : nanometres);
    if (nanometres < 0) *p++ = '-';
    const std::uint64_t whole = magnitude / kNanometresPerMillimetre;
    auto fraction = static_cast<std::uint32_t>(magnitude % kNanometresPerMillimetre);
    p = std::to_chars(p, out + kMillimetreChars, whole).ptr;
    if (fraction != 0) {
        *p++ = '.';
        // Nine digits, two at a time, then without the trailing zeros.
        char digits[10];
        digits[0] = static_cast<char>('0' + fraction / 100'000'000);
        fraction %= 100'000'000;
        for (int i = 7; i >= 1; i -= 2) {
            const std::uint32_t pair = fraction % 100;
            fraction /= 100;
            digits[i] = static_cast<char>('0' + pair / 10);
            digits[i + 1] = static_cast<char>('0' + pair % 10);
        }
        int length = 9;
        while (digits[length - 1] == '0') --length;
        std::memcpy(p, digits, static_cast<std::size_t>(length));
        p += length;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace gcode2xml
