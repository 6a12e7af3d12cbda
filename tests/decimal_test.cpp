#include "core/text/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <string>

namespace gcode2xml {
namespace {

// Stands in the tables for a DecimalSyntax, so that PrintTo can name the syntax; SyntaxOf turns it
// into the real one.
enum class Syntax { kCell, kWord, kOption };

const DecimalSyntax& SyntaxOf(Syntax syntax) {
    switch (syntax) {
        case Syntax::kCell: return kCellSyntax;
        case Syntax::kWord: return kWordSyntax;
        case Syntax::kOption: return kOptionSyntax;
    }
    // No enumerator gets here; without it, control could run off the end of the function for
    // another value, which is undefined.
    return kOptionSyntax;
}

// What std::from_chars makes of `text` (a point for the point), when it reads all of it.
std::optional<double> FromChars(const std::string& text) {
    // from_chars stops at the first character it cannot use and still reports success, hence the
    // check that it reached the end: "1.5x" gives nothing. A value out of a double's range is an
    // error and gives nothing too.
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// No value means that the text must be refused.
struct ReadCase {
    std::string text;
    Syntax syntax;
    std::optional<double> value;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << "\"" << c.text << "\" as "
         << (c.syntax == Syntax::kCell   ? "cell"
             : c.syntax == Syntax::kWord ? "word"
                                         : "option");
}

class ReadDecimalCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadDecimalCases, ReadsTheWholeTextOrNothing) {
    const ReadCase& c = GetParam();
    const std::optional<double> read = ReadDecimal(c.text, SyntaxOf(c.syntax));
    EXPECT_EQ(read, c.value);
    if (read && c.value) {
        // -0.0 and 0.0 compare equal, so the check above would accept "-0" read as plain zero; the
        // sign bit tells them apart.
        EXPECT_EQ(std::signbit(*read), std::signbit(*c.value));
    }
}

// A cell may have blanks around the number but none inside, a sign, and a comma for the point:
// "-3,25" is -3.25, while "1 2" and "- 1" are refused. At least one digit is needed. Exponents,
// hexadecimal and "inf" are refused, though number readers of the standard library take them.
INSTANTIATE_TEST_SUITE_P(
    Cells, ReadDecimalCases,
    ::testing::Values(
        ReadCase{"12.5", Syntax::kCell, 12.5}, ReadCase{"-3,25", Syntax::kCell, -3.25},
        ReadCase{" 7\t", Syntax::kCell, 7.0}, ReadCase{"+2", Syntax::kCell, 2.0},
        ReadCase{".5", Syntax::kCell, 0.5}, ReadCase{"-.5", Syntax::kCell, -0.5},
        // Nothing after the point: every reader before this one took it too.
        ReadCase{"5.", Syntax::kCell, 5.0}, ReadCase{"5,", Syntax::kCell, 5.0},
        ReadCase{"-0", Syntax::kCell, -0.0}, ReadCase{"007.50", Syntax::kCell, 7.5},
        ReadCase{"0.1", Syntax::kCell, 0.1},
        ReadCase{"123456789012345678", Syntax::kCell, 1.2345678901234568e17},
        ReadCase{std::string(80, '1'), Syntax::kCell, 1.1111111111111111e79},
        ReadCase{"", Syntax::kCell, std::nullopt}, ReadCase{" ", Syntax::kCell, std::nullopt},
        ReadCase{".", Syntax::kCell, std::nullopt}, ReadCase{"-", Syntax::kCell, std::nullopt},
        ReadCase{"abc", Syntax::kCell, std::nullopt},
        ReadCase{"1.2.3", Syntax::kCell, std::nullopt},
        ReadCase{"1,5,0", Syntax::kCell, std::nullopt},
        ReadCase{"12mm", Syntax::kCell, std::nullopt}, ReadCase{"1e3", Syntax::kCell, std::nullopt},
        ReadCase{"0x10", Syntax::kCell, std::nullopt}, ReadCase{"inf", Syntax::kCell, std::nullopt},
        ReadCase{"nan", Syntax::kCell, std::nullopt}, ReadCase{"+-1", Syntax::kCell, std::nullopt},
        ReadCase{"++1", Syntax::kCell, std::nullopt}, ReadCase{"1 2", Syntax::kCell, std::nullopt},
        ReadCase{"- 1", Syntax::kCell, std::nullopt}));

// In a word, blanks are passed over wherever they stand, so "- 1 2.5" is -12.5.
INSTANTIATE_TEST_SUITE_P(Words, ReadDecimalCases,
                         ::testing::Values(ReadCase{"- 1 2.5", Syntax::kWord, -12.5},
                                           ReadCase{" +1 ", Syntax::kWord, 1.0},
                                           ReadCase{"1 . 5", Syntax::kWord, 1.5},
                                           ReadCase{"1,5", Syntax::kWord, 1.5},
                                           ReadCase{"1e3", Syntax::kWord, std::nullopt}));

// The strictest syntax: no blanks, no comma and no plus sign, though a minus is taken.
INSTANTIATE_TEST_SUITE_P(Options, ReadDecimalCases,
                         ::testing::Values(ReadCase{"0.5", Syntax::kOption, 0.5},
                                           ReadCase{"1.", Syntax::kOption, 1.0},
                                           ReadCase{".5", Syntax::kOption, 0.5},
                                           ReadCase{"-2", Syntax::kOption, -2.0},
                                           ReadCase{"0,5", Syntax::kOption, std::nullopt},
                                           ReadCase{"+0.5", Syntax::kOption, std::nullopt},
                                           ReadCase{" 0.5", Syntax::kOption, std::nullopt},
                                           ReadCase{"0.5 ", Syntax::kOption, std::nullopt},
                                           ReadCase{"1e-3", Syntax::kOption, std::nullopt},
                                           ReadCase{"inf", Syntax::kOption, std::nullopt}));

// Decimals of up to 40 digits, with the point anywhere and leading zeros, read to the last bit
// as from_chars reads them: the short ones by a division, the long ones by from_chars itself.
TEST(ReadDecimal, RoundsAsFromCharsRounds) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        // One number in four has up to 40 digits, the others up to 18, so both the short and the
        // long way are tried often.
        const int digits = 1 + static_cast<int>(random() % (i % 4 == 0 ? 40 : 18));
        std::string text = random() % 2 ? "-" : "";
        // May equal `digits`, which the loop never reaches, so the text then has no point: of
        // three digits, 0 gives ".123", 1 gives "1.23" and 3 gives "123".
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            // The remainder by 1 is 0, which forces a leading zero in about a third of the
            // numbers; the remainder by 10 gives any digit.
            text += static_cast<char>('0' + random() % (d == 0 && random() % 3 == 0 ? 1 : 10));
        }
        const std::optional<double> expected = FromChars(text);
        // Makes sure there is a value to compare with; otherwise two refusals would pass as
        // agreement.
        ASSERT_TRUE(expected) << text;
        const std::optional<double> read = ReadDecimal(text, kCellSyntax);
        ASSERT_EQ(read, expected) << text;
        // The same digits with a comma must give the same value. The expected one was worked out
        // before, since from_chars does not know the comma; a text without a point is simply read
        // again.
        std::replace(text.begin(), text.end(), '.', ',');
        ASSERT_EQ(ReadDecimal(text, kCellSyntax), expected) << text;
    }
}

struct LongCase {
    const char* name;
    std::string text;
};

// Prints the name only, as some of the texts have more than 100,000 characters.
void PrintTo(const LongCase& c, std::ostream* out) { *out << c.name; }

class ReadLongDecimal : public ::testing::TestWithParam<LongCase> {};

// Numbers of more digits than decide a double's rounding: the first ones and whether any digit
// after them is not zero decide it, as from_chars reading all of them does.
TEST_P(ReadLongDecimal, ReadsAsFromCharsReadingAllOfIt) {
    EXPECT_EQ(ReadDecimal(GetParam().text, kCellSyntax), FromChars(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadLongDecimal,
    ::testing::Values(LongCase{"halfway", "9007199254740993." + std::string(1000, '0')},
                      LongCase{"just_above_halfway",
                               "9007199254740993." + std::string(1000, '0') + "1"},
                      LongCase{"just_below_halfway", "-9007199254740992." + std::string(1000, '9')},
                      LongCase{"subnormal", "0." + std::string(320, '0') + "123"},
                      LongCase{"below_the_smallest", "0." + std::string(100000, '0') + "1"},
                      LongCase{"beyond_the_largest", "1" + std::string(100000, '0')},
                      LongCase{"largest", "17976931348623157" + std::string(292, '0')},
                      LongCase{"zeros", "-000." + std::string(2000, '0')}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

TEST(ReadDecimal, FarBeyondADoublesRangeIsNothing) {
    EXPECT_EQ(ReadDecimal("1" + std::string(500, '0'), kCellSyntax), std::nullopt);
    EXPECT_EQ(ReadDecimal("0." + std::string(500, '0') + "1", kCellSyntax), std::nullopt);
    EXPECT_EQ(ReadDecimal("0." + std::string(500, '0'), kCellSyntax), 0.0);
}

// The number meant is digits / 10^scale, with the sign kept apart: 125 and scale 1 stand for 12.5.
// `from` is where the scan starts and `end` where it must stop, both counted from the start of the
// text.
struct ScanCase {
    std::string text;
    std::size_t from;
    Syntax syntax;
    bool read;
    std::uint64_t digits;
    int scale;
    bool negative;
    bool tooLarge;
    std::size_t end;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << "\"" << c.text << "\""; }

class ScanDecimalCases : public ::testing::TestWithParam<ScanCase> {};

// The fields and the position are checked after a failed scan too: "-#1" gives no number, yet the
// sign has been taken and the index stands at 1.
TEST_P(ScanDecimalCases, GivesDigitsScaleAndSignAndWhereItStopped) {
    const ScanCase& c = GetParam();
    std::size_t i = c.from;
    Decimal number;
    EXPECT_EQ(ScanDecimal(c.text, i, SyntaxOf(c.syntax), number), c.read);
    EXPECT_EQ(number.digits, c.digits);
    EXPECT_EQ(number.scale, c.scale);
    EXPECT_EQ(number.negative, c.negative);
    EXPECT_EQ(number.tooLarge, c.tooLarge);
    EXPECT_EQ(i, c.end);
    // The expected flag is worked out from the part that was read, so in "1,5,5", which stops at
    // index 3, only the first comma counts.
    EXPECT_EQ(number.comma, c.text.substr(c.from, c.end - c.from).find(',') != std::string::npos)
        << "a comma read as the point is told";
    EXPECT_EQ(number.text, nullptr) << "the quick way's alone";
}

// In the first case the scan starts after the X, joins the digits 1, 2 and 5 across the blanks and
// also takes the blank before Y, so it stops at index 9. Dropped digits are still passed over:
// 0.12345678901234567 keeps 16 digits and scale 16 but ends at 19, the text's length.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScanDecimalCases,
    ::testing::Values(ScanCase{"X- 1 2.5 Y", 1, Syntax::kWord, true, 125, 1, true, false, 9},
                      ScanCase{"+.5", 0, Syntax::kWord, true, 5, 1, false, false, 3},
                      ScanCase{"1,5", 0, Syntax::kWord, true, 15, 1, false, false, 3},
                      ScanCase{"1,5,5", 0, Syntax::kWord, true, 15, 1, false, false, 3},
                      ScanCase{"1,5 ;", 0, Syntax::kCell, true, 15, 1, false, false, 4},
                      ScanCase{"-#1", 0, Syntax::kWord, false, 0, 0, true, false, 1},
                      ScanCase{". X", 0, Syntax::kWord, false, 0, 0, false, false, 2},
                      // Digits beyond the sixteenth significant one are dropped; before the point,
                      // they make the number too large.
                      ScanCase{"0.12345678901234567", 0, Syntax::kWord, true, 1234567890123456, 16,
                               false, false, 19},
                      ScanCase{"12345678901234567.5", 0, Syntax::kWord, true, 1234567890123456, 0,
                               false, true, 19},
                      ScanCase{"0000000000000000000012", 0, Syntax::kWord, true, 12, 0, false,
                               false, 22}));

// The quick way of a G-code word reads what ScanDecimal reads, for every number it takes: a
// sign, digits, a point, digits, then no blank.
TEST(ReadWordDecimal, ReadsAsScanDecimal) {
    std::mt19937_64 random(5);
    // Mostly digits, mixed with enough points, commas, signs, blanks and a letter that broken
    // numbers come up often as well.
    const std::string alphabet = "0123456789.,-+X ";
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        const auto length = 1 + random() % 22;
        for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        Decimal quick, quickPassed, scanned;
        std::size_t atQuick = 0, atPassed = 0, atScanned = 0;
        const bool read = ReadWordDecimal<true, true>(text, atQuick, quick);
        // Both forms of the template must agree on whether a number was read and where it ended;
        // for the quick way, also on the number's start and its point.
        const bool passed = ReadWordDecimal<false, false>(text, atPassed, quickPassed);
        ASSERT_EQ(passed, read) << text;
        ASSERT_EQ(atPassed, atQuick) << text;
        const bool scannedRead = ScanDecimal(text, atScanned, kWordSyntax, scanned);
        if (quick.text == nullptr) {
            // Not the quick way's: read by ScanDecimal all the same.
            ASSERT_EQ(read, scannedRead) << text;
            ASSERT_EQ(atQuick, atScanned) << text;
        } else {
            // The text pointer marks where the number starts, which is the start of the string
            // because the index began at 0.
            ASSERT_EQ(quick.text, text.data()) << text;
            ASSERT_EQ(quickPassed.text, text.data()) << text;
            ASSERT_EQ(quickPassed.point, quick.point) << text;
            // ScanDecimal reads on across blanks; up to them, both read the same.
            std::size_t atUntilBlank = 0;
            Decimal untilBlank;
            // ScanDecimal would read "12 3" as 123, so it is given only the characters that the
            // quick way used.
            const std::string head = text.substr(0, atQuick);
            ASSERT_TRUE(ScanDecimal(head, atUntilBlank, kWordSyntax, untilBlank)) << text;
            ASSERT_EQ(atUntilBlank, atQuick) << text;
            ASSERT_EQ(quick.digits, untilBlank.digits) << text;
            ASSERT_EQ(quick.scale, untilBlank.scale) << text;
            ASSERT_EQ(quick.negative, untilBlank.negative) << text;
            ASSERT_EQ(quick.point, untilBlank.point) << text;
            ASSERT_EQ(quick.textLength, atQuick) << text;
            // The quick way takes only a point, so a number it has read must not report a comma.
            ASSERT_FALSE(quick.comma) << text;
        }
    }
}

}  // namespace
}  // namespace gcode2xml
