/*
 * Checks the tables of known G and M codes and the lookups built on them. The number of a word is
 * scanned as a decimal and then turned into a code; listed spellings must give their code, and the
 * name of each known entry must read back to that entry. Further tests compare the groups with
 * hand-written lists, and a count makes sure that no known code is left out of these. The M codes
 * add two rules: which of them end the program, and which pairs clash.
 */
#include "core/gcode/gcode_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace gcode2xml {
namespace {

// The code of a G word's number as the machine reading reads it.
GCode CodeOfWord(std::string_view number) {
    std::size_t i = 0;
    Decimal decimal;
    // An ASSERT would not compile here, since it returns nothing from a function that must return
    // a code. After a failed scan the function goes on, with the failure already recorded.
    EXPECT_TRUE(ScanDecimal(number, i, kWordSyntax, decimal)) << number;
    return GCodeOf(decimal);
}

struct WordCase {
    std::string number;  // after the G
    GCode code;
};

// Without a name generator the tests are only numbered, so this print is what tells which word
// failed.
void PrintTo(const WordCase& c, std::ostream* out) { *out << "G" << c.number; }

class GCodeWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(GCodeWords, NameTheirCode) { EXPECT_EQ(CodeOfWord(GetParam().number), GetParam().code); }

// The value counts, not the spelling: leading zeros, trailing zeros and a plus sign change
// nothing, so 01.00 is G1 and 38.20 is G38.2. A fraction must not be dropped or rounded, so 1.5 is
// not G1. A minus sign makes even -0 unknown. The last number has 20 digits, more than 64 bits can
// hold; it must still scan, and end as unknown instead of wrapping round to some code.
INSTANTIATE_TEST_SUITE_P(
    Numbers, GCodeWords,
    ::testing::Values(WordCase{"0", GCode::kRapid}, WordCase{"00", GCode::kRapid},
                      WordCase{"1", GCode::kLinear}, WordCase{"01", GCode::kLinear},
                      WordCase{"1.0", GCode::kLinear}, WordCase{"01.00", GCode::kLinear},
                      WordCase{"+1", GCode::kLinear}, WordCase{"2", GCode::kClockwiseArc},
                      WordCase{"3", GCode::kCounterClockwiseArc}, WordCase{"4", GCode::kDwell},
                      WordCase{"17", GCode::kPlaneXY}, WordCase{"20", GCode::kInches},
                      WordCase{"21", GCode::kMillimetres}, WordCase{"38.2", GCode::kProbeToward},
                      WordCase{"38.20", GCode::kProbeToward}, WordCase{"90", GCode::kAbsolute},
                      WordCase{"91", GCode::kIncremental},
                      WordCase{"90.1", GCode::kAbsoluteArcCentre},
                      WordCase{"59.3", GCode::kCoordinateSystem9},
                      WordCase{"92.2", GCode::kSuspendOffset},
                      WordCase{"92.3", GCode::kRestoreOffset}, WordCase{"52", GCode::kLocalOffset},
                      // What the reading does not know.
                      WordCase{"1.5", GCode::kUnknown}, WordCase{"1.25", GCode::kUnknown},
                      WordCase{"38", GCode::kUnknown}, WordCase{"92.4", GCode::kUnknown},
                      WordCase{"98", GCode::kReturnToStart}, WordCase{"99", GCode::kReturnToRPlane},
                      WordCase{"97", GCode::kUnknown}, WordCase{"-1", GCode::kUnknown},
                      WordCase{"-0", GCode::kUnknown}, WordCase{"100", GCode::kUnknown},
                      WordCase{"99999999999999999999", GCode::kUnknown}));

TEST(GCodes, EachReadsBackFromItsName) {
    for (const GCodeInfo& info : kGCodes) {
        // The unknown entry has an empty name, so there is no word to read back; its answers are
        // checked after the loop.
        if (info.code == GCode::kUnknown) continue;
        // Stops the test before substr(1), which throws on an empty name.
        ASSERT_TRUE(info.name.starts_with("G")) << info.name;
        EXPECT_EQ(CodeOfWord(info.name.substr(1)), info.code) << info.name;
        EXPECT_EQ(NameOf(info.code), info.name);
        // Comparing addresses shows that the lookup gives the table's own entry; two entries with
        // the same code could not both pass.
        EXPECT_EQ(&InfoOf(info.code), &info);
    }
    EXPECT_EQ(NameOf(GCode::kUnknown), "");
    EXPECT_EQ(GroupOf(GCode::kUnknown), ModalGroup::kNone);
}

struct GroupCase {
    const char* name;
    ModalGroup group;
    std::vector<std::string> codes;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class ModalGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ModalGroups, HoldTheirCodes) {
    std::vector<std::string> codes;
    for (const GCodeInfo& info : kGCodes)
        if (GroupOf(info.code) == GetParam().group) codes.emplace_back(info.name);
    // Sorted as text, where G10 comes before G2. Both sides are sorted alike, so neither the
    // table's order nor the list's matters.
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected = GetParam().codes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
}

// A code added to kGCodes must be added here too, in the row of its group. The row names become
// test names, so they may hold only letters, digits and underscores.
const GroupCase kGroups[] = {
    {"motion", ModalGroup::kMotion, {"G0",  "G1",    "G2",    "G3",    "G5",    "G5.1",  "G5.2",
                                     "G33", "G33.1", "G38.2", "G38.3", "G38.4", "G38.5", "G73",
                                     "G76", "G80",   "G81",   "G82",   "G83",   "G84",   "G85",
                                     "G86", "G87",   "G88",   "G89"}},
    {"plane", ModalGroup::kPlane, {"G17", "G18", "G19"}},
    {"distance", ModalGroup::kDistance, {"G90", "G91"}},
    {"arc_distance", ModalGroup::kArcDistance, {"G90.1", "G91.1"}},
    {"feed_rate_mode", ModalGroup::kFeedRateMode, {"G93", "G94", "G95"}},
    {"units", ModalGroup::kUnits, {"G20", "G21"}},
    {"cutter_compensation",
     ModalGroup::kCutterCompensation,
     {"G40", "G41", "G41.1", "G42", "G42.1"}},
    {"tool_length", ModalGroup::kToolLength, {"G43", "G43.1", "G43.2", "G49"}},
    {"canned_return", ModalGroup::kCannedReturn, {"G98", "G99"}},
    {"coordinate_system",
     ModalGroup::kCoordinateSystem,
     {"G54", "G55", "G56", "G57", "G58", "G59", "G59.1", "G59.2", "G59.3"}},
    {"path_control", ModalGroup::kPathControl, {"G61", "G61.1", "G64"}},
    {"non_modal",
     ModalGroup::kNonModal,
     {"G4", "G10", "G11", "G28", "G28.1", "G30", "G30.1", "G31", "G52", "G53", "G92", "G92.1",
      "G92.2", "G92.3"}},
};

INSTANTIATE_TEST_SUITE_P(Groups, ModalGroups, ::testing::ValuesIn(kGroups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GCodes, EveryKnownCodeIsInOneOfTheGroups) {
    std::size_t listed = 0;
    for (const GroupCase& group : kGroups) listed += group.codes.size();
    // The entry taken off is the unknown one: the rows add up to 74, so the table must hold 75. A
    // code left in kNone and in no row would pass the test of each group, as no row stands for
    // kNone; this count finds it.
    EXPECT_EQ(listed, kGCodes.size() - 1);
}

// The code of an M word's number as the machine reading reads it.
MCode MCodeOfWord(std::string_view number) {
    std::size_t i = 0;
    Decimal decimal;
    EXPECT_TRUE(ScanDecimal(number, i, kWordSyntax, decimal)) << number;
    return MCodeOf(decimal);
}

struct MWordCase {
    std::string number;  // after the M
    MCode code;
};

void PrintTo(const MWordCase& c, std::ostream* out) { *out << "M" << c.number; }

class MCodeWords : public ::testing::TestWithParam<MWordCase> {};

TEST_P(MCodeWords, NameTheirCode) { EXPECT_EQ(MCodeOfWord(GetParam().number), GetParam().code); }

// Here too 2., 2.0 and +2 are all M2, and 030.00 is M30. Cutting 2.5 to M2 or 0.1 to M0 would turn
// an unknown word into a program end or a pause, and 230 must not be taken for M30 by its last
// digits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, MCodeWords,
    ::testing::Values(
        MWordCase{"0", MCode::kPause}, MWordCase{"00", MCode::kPause},
        MWordCase{"2", MCode::kEndProgram}, MWordCase{"02", MCode::kEndProgram},
        MWordCase{"2.0", MCode::kEndProgram}, MWordCase{"2.", MCode::kEndProgram},
        MWordCase{"+2", MCode::kEndProgram}, MWordCase{"30", MCode::kEndProgramRewind},
        MWordCase{"030.00", MCode::kEndProgramRewind}, MWordCase{"3", MCode::kSpindleClockwise},
        MWordCase{"7", MCode::kMistCoolant}, MWordCase{"99", MCode::kReturnFromSubprogram},
        MWordCase{"82", MCode::kAbsoluteExtrusion}, MWordCase{"083", MCode::kRelativeExtrusion},
        // What the reading does not know.
        MWordCase{"2.5", MCode::kUnknown}, MWordCase{"0.1", MCode::kUnknown},
        MWordCase{"-2", MCode::kUnknown}, MWordCase{"-0", MCode::kUnknown},
        MWordCase{"10", MCode::kUnknown}, MWordCase{"84", MCode::kUnknown},
        MWordCase{"100", MCode::kUnknown}, MWordCase{"104", MCode::kUnknown},
        MWordCase{"230", MCode::kUnknown}, MWordCase{"99999999999999999999", MCode::kUnknown}));

TEST(MCodes, EachReadsBackFromItsName) {
    for (const MCodeInfo& info : kMCodes) {
        if (info.code == MCode::kUnknown) continue;
        ASSERT_TRUE(info.name.starts_with("M")) << info.name;
        EXPECT_EQ(MCodeOfWord(info.name.substr(1)), info.code) << info.name;
        EXPECT_EQ(NameOf(info.code), info.name);
        EXPECT_EQ(&InfoOf(info.code), &info);
    }
    EXPECT_EQ(NameOf(MCode::kUnknown), "");
    EXPECT_EQ(GroupOf(MCode::kUnknown), MGroup::kNone);
}

struct MGroupCase {
    const char* name;
    MGroup group;
    std::vector<std::string> codes;
};

void PrintTo(const MGroupCase& c, std::ostream* out) { *out << c.name; }

class MGroups : public ::testing::TestWithParam<MGroupCase> {};

TEST_P(MGroups, HoldTheirCodes) {
    std::vector<std::string> codes;
    // The unknown entry drops out by itself: its group is kNone, which no row lists.
    for (const MCodeInfo& info : kMCodes)
        if (GroupOf(info.code) == GetParam().group) codes.emplace_back(info.name);
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected = GetParam().codes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
}

const MGroupCase kMGroups[] = {
    {"stopping", MGroup::kStopping, {"M0", "M1", "M2", "M30", "M60"}},
    {"tool_change", MGroup::kToolChange, {"M6"}},
    {"spindle", MGroup::kSpindle, {"M3", "M4", "M5"}},
    {"coolant", MGroup::kCoolant, {"M7", "M8", "M9"}},
    {"overrides", MGroup::kOverrides, {"M48", "M49", "M50", "M51", "M52", "M53"}},
    {"subprogram", MGroup::kSubprogram, {"M98", "M99"}},
    {"extrusion", MGroup::kExtrusion, {"M82", "M83"}},
};

INSTANTIATE_TEST_SUITE_P(Groups, MGroups, ::testing::ValuesIn(kMGroups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MCodes, EveryKnownCodeIsInOneOfTheGroups) {
    std::size_t listed = 0;
    for (const MGroupCase& group : kMGroups) listed += group.codes.size();
    EXPECT_EQ(listed, kMCodes.size() - 1);
}

TEST(MCodes, OnlyM2AndM30EndTheProgram) {
    std::vector<std::string> ending;
    for (const MCodeInfo& info : kMCodes)
        if (EndsProgram(info.code)) ending.emplace_back(info.name);
    // Neither side is sorted, so M2 must stand before M30 in kMCodes. The unknown entry is asked
    // as well; if it ended the program, an empty name would appear here. M0, M1 and M60 share the
    // stopping group but must not be among these.
    EXPECT_EQ(ending, (std::vector<std::string>{"M2", "M30"}));
}

struct ClashCase {
    std::string first, second;  // numbers after the M
    bool clash;
};

void PrintTo(const ClashCase& c, std::ostream* out) { *out << "M" << c.first << " M" << c.second; }

class MCodePairs : public ::testing::TestWithParam<ClashCase> {};

TEST_P(MCodePairs, ClashWithinTheirGroup) {
    const MCode first = MCodeOfWord(GetParam().first);
    const MCode second = MCodeOfWord(GetParam().second);
    EXPECT_EQ(MCodesClash(first, second), GetParam().clash);
    // Asked in both orders, as the answer must not depend on which word comes first.
    EXPECT_EQ(MCodesClash(second, first), GetParam().clash);
}

// A repeated word clashes with itself, as 3 with 3 does. That holds for known codes only: 104 and
// 104 both read as kUnknown, and although equal they do not clash.
INSTANTIATE_TEST_SUITE_P(Lines, MCodePairs,
                         ::testing::Values(ClashCase{"3", "5", true}, ClashCase{"3", "3", true},
                                           ClashCase{"2", "30", true}, ClashCase{"0", "60", true},
                                           ClashCase{"6", "6", true}, ClashCase{"48", "53", true},
                                           ClashCase{"98", "99", true},
                                           // Mist and flood run together; coolant off stops both.
                                           ClashCase{"7", "8", false}, ClashCase{"7", "7", true},
                                           ClashCase{"8", "8", true}, ClashCase{"7", "9", true},
                                           ClashCase{"8", "9", true},
                                           // Of other groups, or unknown to the reading.
                                           ClashCase{"3", "8", false}, ClashCase{"2", "5", false},
                                           ClashCase{"6", "98", false},
                                           ClashCase{"104", "104", false},
                                           ClashCase{"104", "3", false}));

}  // namespace
}  // namespace gcode2xml
