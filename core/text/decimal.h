// Decimal numbers as G-code words, the move table's cells and the command line's options write
// them: an optional sign, digits with a point somewhere among them or none ("12", "-3.25", ".5",
// "5."), and no exponent. Every part that reads a number reads it here, so that what one part
// takes for a number the others take too; how much may stand around the digits (a comma for the
// point, a "+", blanks) is the only thing that differs, and is said by a DecimalSyntax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gcode2xml {

// What a text may hold besides a sign ("-"), digits and one point.
struct DecimalSyntax {
    bool comma = false;  // "," in place of the point
    bool plus = false;   // "+" as the sign
    // Blanks (space, tab) before and after the number; with `blanksWithin`, also between its
    // sign and digits, anywhere ("- 1 2.5" is -12.5): a machine reads G-code words so.
    bool blanks = false;
    bool blanksWithin = false;
};

// A cell of the move table: the G-code's text or a field's, as the user may write it.
inline constexpr DecimalSyntax kCellSyntax{.comma = true, .plus = true, .blanks = true};
// A G-code word's number as a machine reads it; a decimal comma is taken for the point, as in
// the cells, and the number says so (Decimal::comma).
inline constexpr DecimalSyntax kWordSyntax{
    .comma = true, .plus = true, .blanks = true, .blanksWithin = true};
// A number given on the command line: nothing but the number.
inline constexpr DecimalSyntax kOptionSyntax{};

// A number as written: its digits as a whole number and how many of them follow the point, so
// that a length converts to nanometres without rounding. Digits beyond the sixteenth
// significant one are below a double's precision and are dropped.
struct Decimal {
    std::uint64_t digits = 0;
    // Its text from its sign or first digit, when read by ReadWordDecimal's quick way (see
    // there); else null.
    const char* text = nullptr;
    int scale = 0;
    std::uint32_t textLength = 0;
    bool negative = false;
    bool tooLarge = false;  // more than 16 significant digits before the point
    bool point = false;
    bool comma = false;  // the point was written as a comma
};

constexpr bool IsDecimalDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
constexpr bool IsDecimalBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a number at text[i] and leaves `i` after it (after the blanks that follow, where the
// syntax allows blanks); false when no digit was read, `i` then after whatever was passed (a
// sign, a point, blanks).
bool ScanDecimal(std::string_view text, std::size_t& i, const DecimalSyntax& syntax,
                 Decimal& number);

// The whole of `text` as a number, rounded to the nearest double as std::from_chars rounds it;
// nothing when the text holds anything else, or the number is beyond a double's range (or so
// small that it would be read as 0).
std::optional<double> ReadDecimal(std::string_view text, const DecimalSyntax& syntax);

namespace detail {

// Reads the digits at p into `digits`, two at a time; without kValue, only passes them. With
// kTerminated, the byte at `end` may be read and is no digit.
template <bool kTerminated, bool kValue>
inline void ReadDecimalDigits(const char*& p, const char* end, std::uint64_t& digits) {
    if constexpr (!kValue) {
        while ((kTerminated || p < end) && IsDecimalDigit(*p)) ++p;
        return;
    }
    while (kTerminated || end - p >= 2) {
        const auto first = static_cast<unsigned char>(p[0] - '0');
        if (first >= 10) return;
        const auto second = static_cast<unsigned char>(p[1] - '0');  // p[0] is before `end`
        if (second >= 10) {
            digits = digits * 10 + first;
            ++p;
            return;
        }
        digits = digits * 100 + first * 10u + second;
        p += 2;
    }
    if (p < end && IsDecimalDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
}

}  // namespace detail

// A G-code word's number (kWordSyntax), read on the machine reading's hot path. The usual form,
// "-", digits, a point and digits, all together, at most 16 digits, is read the quick way, and
// then the number's `text`, `point` and `comma` (false) are set; anything else is read by
// ScanDecimal. A number that goes on after blanks ("X1 2.5") or a decimal comma ("X1,5") is
// left to the caller to read again (with ScanDecimal). Without kValue, a number read the quick
// way is only passed: of its fields, only `text`, `point` and `comma` are set.
// With kTerminated, the byte at the text's end may be read and is a line's end. Always inline:
// so the compiler puts it into the reading's loop, as it did while it was the machine reader's
// own; called once a word, it costs the reading 7% more instructions. (Only declared inline, it
// was left out of the machine reading's loop once the default reading used the same form: the
// machine reading took a sixth longer.)
template <bool kTerminated, bool kValue>
[[gnu::always_inline]] inline bool ReadWordDecimal(std::string_view text, std::size_t& i,
                                                   Decimal& number) {
    const char* const begin = text.data() + i;
    const char* const end = text.data() + text.size();
    const char* p = begin;
    const bool negative = (kTerminated || p < end) && *p == '-';
    p += negative;
    const char* const wholeBegin = p;
    std::uint64_t digits = 0;
    detail::ReadDecimalDigits<kTerminated, kValue>(p, end, digits);
    const char* const wholeEnd = p;
    const bool point = (kTerminated || p < end) && *p == '.';
    p += point;
    const char* const fractionBegin = p;
    if (point) detail::ReadDecimalDigits<kTerminated, kValue>(p, end, digits);
    const auto wholeCount = wholeEnd - wholeBegin;
    const auto scale = p - fractionBegin;
    if (wholeCount + scale == 0 || wholeCount + scale > 16)
        return ScanDecimal(text, i, kWordSyntax, number);
    number.text = begin;
    number.point = point;
    number.comma = false;
    if constexpr (kValue) {
        number.digits = digits;
        number.scale = static_cast<int>(scale);
        number.textLength = static_cast<std::uint32_t>(p - begin);
        number.negative = negative;
        number.tooLarge = false;
    }
    i = static_cast<std::size_t>(p - text.data());
    return true;
}

}  // namespace gcode2xml
