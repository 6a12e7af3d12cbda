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
    EXPECT_TRUE(ScanDecimal(number, i, kWordSyntax, decimal)) << number;
    return GCodeOf(decimal);
}

struct WordCase {
    std::string number;  // after the G
    GCode code;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << "G" << c.number; }

class GCodeWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(GCodeWords, NameTheirCode) { EXPECT_EQ(CodeOfWord(GetParam().number), GetParam().code); }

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
                      // What the reading does not know.
                      WordCase{"1.5", GCode::kUnknown}, WordCase{"1.25", GCode::kUnknown},
                      WordCase{"38", GCode::kUnknown}, WordCase{"92.3", GCode::kUnknown},
                      WordCase{"98", GCode::kUnknown}, WordCase{"-1", GCode::kUnknown},
                      WordCase{"-0", GCode::kUnknown}, WordCase{"100", GCode::kUnknown},
                      WordCase{"99999999999999999999", GCode::kUnknown}));

TEST(GCodes, EachReadsBackFromItsName) {
    for (const GCodeInfo& info : kGCodes) {
        if (info.code == GCode::kUnknown) continue;
        ASSERT_TRUE(info.name.starts_with("G")) << info.name;
        EXPECT_EQ(CodeOfWord(info.name.substr(1)), info.code) << info.name;
        EXPECT_EQ(NameOf(info.code), info.name);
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
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected = GetParam().codes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
}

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
    {"canned_return", ModalGroup::kCannedReturn, {}},
    {"coordinate_system",
     ModalGroup::kCoordinateSystem,
     {"G54", "G55", "G56", "G57", "G58", "G59", "G59.1", "G59.2", "G59.3"}},
    {"path_control", ModalGroup::kPathControl, {"G61", "G61.1", "G64"}},
    {"non_modal",
     ModalGroup::kNonModal,
     {"G4", "G10", "G11", "G28", "G28.1", "G30", "G30.1", "G31", "G53", "G92", "G92.1", "G92.2"}},
};

INSTANTIATE_TEST_SUITE_P(Groups, ModalGroups, ::testing::ValuesIn(kGroups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GCodes, EveryKnownCodeIsInOneOfTheGroups) {
    std::size_t listed = 0;
    for (const GroupCase& group : kGroups) listed += group.codes.size();
    EXPECT_EQ(listed, kGCodes.size() - 1);
}

}  // namespace
}  // namespace gcode2xml
