#include "core/text/lengths.h"

#include <array>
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

namespace {

// "00", "01" ... "99": two digits a look-up.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

void WritePair(char* out, std::uint32_t pair) { std::memcpy(out, &kDigitPairs[2 * pair], 2); }

}  // namespace

std::size_t FormatMicrometres(std::int64_t micrometres, char* out) {
    constexpr std::int64_t kPerMillimetre = 1'000'000;
    if (micrometres <= -kExactDigits / 1000 || micrometres >= kExactDigits / 1000)
        return FormatMillimetres(micrometres * 1000, out);
    char* p = out;
    if (micrometres < 0) *p++ = '-';
    const auto magnitude = static_cast<std::uint64_t>(micrometres < 0 ? -micrometres : micrometres);
    std::uint64_t whole = magnitude / kPerMillimetre;
    const auto fraction = static_cast<std::uint32_t>(magnitude % kPerMillimetre);
    // The whole millimetres written from their end, two digits at a time, in place (`out` holds
    // kMillimetreChars bytes: no copy of a length known only now).
    std::size_t count = 1;
    for (std::uint64_t rest = whole; rest >= 10; rest /= 10) ++count;
    char* last = p + count;
    while (whole >= 100) {
        last -= 2;
        WritePair(last, static_cast<std::uint32_t>(whole % 100));
        whole /= 100;
    }
    if (whole >= 10)
        WritePair(last - 2, static_cast<std::uint32_t>(whole));
    else
        last[-1] = static_cast<char>('0' + whole);
    p += count;
    if (fraction != 0) {
        // Three pairs worked out apart (not a chain of divisions), then without the trailing
        // zeros.
        *p++ = '.';
        WritePair(p, fraction / 10'000);
        WritePair(p + 2, fraction / 100 % 100);
        WritePair(p + 4, fraction % 100);
        std::size_t length = 6;
        while (p[length - 1] == '0') --length;
        p += length;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace gcode2xml
