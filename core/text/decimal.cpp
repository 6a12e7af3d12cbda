#include "core/text/decimal.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

namespace gcode2xml {

namespace {

// The powers of ten a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Below this, the digits are an integer that a double holds exactly, and none were dropped.
constexpr std::uint64_t kExactDigits = 1'000'000'000'000'000;

// Significant digits handed to from_chars: more than the 767 that can decide how a decimal
// rounds to a double. Of the digits beyond, only whether any is not zero counts, and a last "1"
// says so; the text handed over stays short whatever the cell holds (a hostile file's X word of
// a hundred megabytes of digits).
constexpr std::size_t kKeptDigits = 800;
// Beyond these powers of ten a number is out of a double's range either way.
constexpr long long kFarExponent = 400;

// The usual cell, "-12.375", "5", ".5": a "-", at most 15 digits and a point (or `comma`),
// nothing else, read in one pass without ScanDecimal's choices. Up to 15 digits make an exact
// integer, and one division by an exact power of ten rounds as from_chars does. False for
// anything else, which ScanDecimal reads.
bool ReadPlainDecimal(std::string_view text, char comma, double& value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = -1;  // digits after the point; -1 before it
    for (; p < end; ++p) {
        const char c = *p;
        if (IsDecimalDigit(c)) {
            if (++count > 15) return false;
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            fraction += fraction >= 0 ? 1 : 0;
        } else if ((c == '.' || c == comma) && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    double magnitude = static_cast<double>(digits);
    if (fraction > 0) magnitude /= kExactPowersOfTen[static_cast<std::size_t>(fraction)];
    value = negative ? -magnitude : magnitude;
    return true;
}

// A number already found well-formed whose digits a double does not hold exactly: its
// significant digits and its power of ten, as from_chars reads them.
std::optional<double> ReadLongDecimal(std::string_view text) {
    std::string mantissa;
    mantissa.reserve(kKeptDigits + 2);
    long long exponent = 0;
    bool negative = false;
    bool point = false;
    bool sticky = false;
    for (const char c : text) {
        if (c == '-') {
            negative = true;
        } else if (c == '.' || c == ',') {
            point = true;
        } else if (!IsDecimalDigit(c)) {
            // A blank or "+".
        } else if (mantissa.empty() && c == '0') {
            exponent -= point ? 1 : 0;
        } else if (mantissa.size() < kKeptDigits) {
            mantissa.push_back(c);
            exponent -= point ? 1 : 0;
        } else {
            sticky = sticky || c != '0';
            exponent += point ? 0 : 1;
        }
    }
    if (mantissa.empty()) return negative ? -0.0 : 0.0;
    if (sticky) {
        mantissa.push_back('1');
        --exponent;
    }
    const long long leading = exponent + static_cast<long long>(mantissa.size()) - 1;
    if (leading > kFarExponent || leading < -kFarExponent) return std::nullopt;
    if (negative) mantissa.insert(mantissa.begin(), '-');
    mantissa.push_back('e');
    mantissa.append(std::to_string(exponent));
    double value = 0;
    const char* const end = mantissa.data() + mantissa.size();
    const auto [stop, error] = std::from_chars(mantissa.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

bool ScanDecimal(std::string_view text, std::size_t& i, const DecimalSyntax& syntax,
                 Decimal& number) {
    const auto skipBlanks = [&] {
        while (i < text.size() && IsDecimalBlank(text[i])) ++i;
    };
    number = Decimal{};
    if (syntax.blanks) skipBlanks();
    if (i < text.size() && (text[i] == '-' || (syntax.plus && text[i] == '+'))) {
        number.negative = text[i] == '-';
        ++i;
        if (syntax.blanksWithin) skipBlanks();
    }
    bool any = false;
    int significant = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDecimalDigit(c)) {
            any = true;
            if (significant < 16) {
                number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
                if (number.digits != 0) ++significant;
                if (number.point) ++number.scale;
            } else if (!number.point) {
                number.tooLarge = true;
            }
        } else if (!number.point && (c == '.' || (syntax.comma && c == ','))) {
            number.point = true;
            number.comma = c == ',';
        } else if (!syntax.blanksWithin || !IsDecimalBlank(c)) {
            break;
        }
    }
    if (syntax.blanks) skipBlanks();
    return any;
}

std::optional<double> ReadDecimal(std::string_view text, const DecimalSyntax& syntax) {
    if (double value; ReadPlainDecimal(text, syntax.comma ? ',' : '.', value)) return value;
    std::size_t i = 0;
    Decimal number;
    if (!ScanDecimal(text, i, syntax, number) || i != text.size()) return std::nullopt;
    // One division of two exact values, as above.
    if (number.digits < kExactDigits && !number.tooLarge &&
        static_cast<std::size_t>(number.scale) < kExactPowersOfTen.size()) {
        const double magnitude = static_cast<double>(number.digits) /
                                 kExactPowersOfTen[static_cast<std::size_t>(number.scale)];
        return number.negative ? -magnitude : magnitude;
    }
    return ReadLongDecimal(text);
}

}  // namespace gcode2xml
