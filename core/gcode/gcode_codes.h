// The G and M codes the readings know, named for what they do, each with its modal group: the
// codes of one group set one state of the machine (the motion, the plane, the units, the
// spindle...), so that one of them is in force at a time; the non-modal ones act on their own
// line only. Both readings take a G or M word's number to its code here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/decimal.h"

namespace gcode2xml {

// RS274NGC's modal groups of G codes, numbered as it numbers them.
enum class ModalGroup : std::uint8_t {
    kNonModal = 0,
    kMotion = 1,
    kPlane = 2,
    kDistance = 3,
    kArcDistance = 4,
    kFeedRateMode = 5,
    kUnits = 6,
    kCutterCompensation = 7,
    kToolLength = 8,
    kCannedReturn = 10,  // G98, G99
    kCoordinateSystem = 12,
    kPathControl = 13,
    kNone = 0xFF,  // of a code the reading does not know
};

enum class GCode : std::uint8_t {
    kUnknown,
    // Motion.
    kRapid,                 // G0
    kLinear,                // G1
    kClockwiseArc,          // G2
    kCounterClockwiseArc,   // G3
    kCubicSpline,           // G5
    kQuadraticSpline,       // G5.1
    kNurbs,                 // G5.2
    kSpindleSynchronised,   // G33
    kRigidTapping,          // G33.1
    kProbeToward,           // G38.2
    kProbeTowardNoError,    // G38.3
    kProbeAway,             // G38.4
    kProbeAwayNoError,      // G38.5
    kHighSpeedPeck,         // G73
    kThreading,             // G76
    kCancelMotion,          // G80
    kDrilling,              // G81
    kDrillingWithDwell,     // G82
    kPeckDrilling,          // G83
    kTapping,               // G84
    kBoring,                // G85
    kBoringSpindleStopped,  // G86
    kBackBoring,            // G87
    kBoringManualOut,       // G88
    kBoringWithDwell,       // G89
    // Plane.
    kPlaneXY,  // G17
    kPlaneZX,  // G18
    kPlaneYZ,  // G19
    // Distance mode.
    kAbsolute,     // G90
    kIncremental,  // G91
    // Arc centre distance mode.
    kAbsoluteArcCentre,     // G90.1
    kIncrementalArcCentre,  // G91.1
    // Feed rate mode.
    kInverseTimeFeed,    // G93
    kFeedPerMinute,      // G94
    kFeedPerRevolution,  // G95
    // Units.
    kInches,       // G20
    kMillimetres,  // G21
    // Cutter radius compensation.
    kCompensationOff,           // G40
    kCompensationLeft,          // G41
    kDynamicCompensationLeft,   // G41.1
    kCompensationRight,         // G42
    kDynamicCompensationRight,  // G42.1
    // Tool length offset.
    kToolLengthOffset,         // G43
    kDynamicToolLengthOffset,  // G43.1
    kAddedToolLengthOffset,    // G43.2
    kToolLengthOffsetOff,      // G49
    // Coordinate system.
    kCoordinateSystem1,  // G54
    kCoordinateSystem2,  // G55
    kCoordinateSystem3,  // G56
    kCoordinateSystem4,  // G57
    kCoordinateSystem5,  // G58
    kCoordinateSystem6,  // G59
    kCoordinateSystem7,  // G59.1
    kCoordinateSystem8,  // G59.2
    kCoordinateSystem9,  // G59.3
    // Canned cycles' return.
    kReturnToStart,   // G98
    kReturnToRPlane,  // G99
    // Path control.
    kExactPath,  // G61
    kExactStop,  // G61.1
    kBlending,   // G64
    // Non-modal.
    kDwell,               // G4
    kSetDataOrRetract,    // G10: sets offsets or tables; without words, a printer's retraction
    kUnretract,           // G11, a printer's
    kHome,                // G28
    kStoreHome,           // G28.1
    kSecondHome,          // G30
    kStoreSecondHome,     // G30.1
    kProbe,               // G31
    kMachineCoordinates,  // G53
    kSetOffset,           // G92
    kClearOffset,         // G92.1
    kSuspendOffset,       // G92.2
    kRestoreOffset,       // G92.3
    kLocalOffset,         // G52
};

struct GCodeInfo {
    GCode code;
    std::string_view name;
    ModalGroup group;
    // The number in tenths: G1 is 10, G38.2 is 382.
    std::uint16_t tenths;
};

// In the order of GCode, kUnknown first.
inline constexpr std::array kGCodes = {
    GCodeInfo{GCode::kUnknown, "", ModalGroup::kNone, 0xFFFF},
    GCodeInfo{GCode::kRapid, "G0", ModalGroup::kMotion, 0},
    GCodeInfo{GCode::kLinear, "G1", ModalGroup::kMotion, 10},
    GCodeInfo{GCode::kClockwiseArc, "G2", ModalGroup::kMotion, 20},
    GCodeInfo{GCode::kCounterClockwiseArc, "G3", ModalGroup::kMotion, 30},
    GCodeInfo{GCode::kCubicSpline, "G5", ModalGroup::kMotion, 50},
    GCodeInfo{GCode::kQuadraticSpline, "G5.1", ModalGroup::kMotion, 51},
    GCodeInfo{GCode::kNurbs, "G5.2", ModalGroup::kMotion, 52},
    GCodeInfo{GCode::kSpindleSynchronised, "G33", ModalGroup::kMotion, 330},
    GCodeInfo{GCode::kRigidTapping, "G33.1", ModalGroup::kMotion, 331},
    GCodeInfo{GCode::kProbeToward, "G38.2", ModalGroup::kMotion, 382},
    GCodeInfo{GCode::kProbeTowardNoError, "G38.3", ModalGroup::kMotion, 383},
    GCodeInfo{GCode::kProbeAway, "G38.4", ModalGroup::kMotion, 384},
    GCodeInfo{GCode::kProbeAwayNoError, "G38.5", ModalGroup::kMotion, 385},
    GCodeInfo{GCode::kHighSpeedPeck, "G73", ModalGroup::kMotion, 730},
    GCodeInfo{GCode::kThreading, "G76", ModalGroup::kMotion, 760},
    GCodeInfo{GCode::kCancelMotion, "G80", ModalGroup::kMotion, 800},
    GCodeInfo{GCode::kDrilling, "G81", ModalGroup::kMotion, 810},
    GCodeInfo{GCode::kDrillingWithDwell, "G82", ModalGroup::kMotion, 820},
    GCodeInfo{GCode::kPeckDrilling, "G83", ModalGroup::kMotion, 830},
    GCodeInfo{GCode::kTapping, "G84", ModalGroup::kMotion, 840},
    GCodeInfo{GCode::kBoring, "G85", ModalGroup::kMotion, 850},
    GCodeInfo{GCode::kBoringSpindleStopped, "G86", ModalGroup::kMotion, 860},
    GCodeInfo{GCode::kBackBoring, "G87", ModalGroup::kMotion, 870},
    GCodeInfo{GCode::kBoringManualOut, "G88", ModalGroup::kMotion, 880},
    GCodeInfo{GCode::kBoringWithDwell, "G89", ModalGroup::kMotion, 890},
    GCodeInfo{GCode::kPlaneXY, "G17", ModalGroup::kPlane, 170},
    GCodeInfo{GCode::kPlaneZX, "G18", ModalGroup::kPlane, 180},
    GCodeInfo{GCode::kPlaneYZ, "G19", ModalGroup::kPlane, 190},
    GCodeInfo{GCode::kAbsolute, "G90", ModalGroup::kDistance, 900},
    GCodeInfo{GCode::kIncremental, "G91", ModalGroup::kDistance, 910},
    GCodeInfo{GCode::kAbsoluteArcCentre, "G90.1", ModalGroup::kArcDistance, 901},
    GCodeInfo{GCode::kIncrementalArcCentre, "G91.1", ModalGroup::kArcDistance, 911},
    GCodeInfo{GCode::kInverseTimeFeed, "G93", ModalGroup::kFeedRateMode, 930},
    GCodeInfo{GCode::kFeedPerMinute, "G94", ModalGroup::kFeedRateMode, 940},
    GCodeInfo{GCode::kFeedPerRevolution, "G95", ModalGroup::kFeedRateMode, 950},
    GCodeInfo{GCode::kInches, "G20", ModalGroup::kUnits, 200},
    GCodeInfo{GCode::kMillimetres, "G21", ModalGroup::kUnits, 210},
    GCodeInfo{GCode::kCompensationOff, "G40", ModalGroup::kCutterCompensation, 400},
    GCodeInfo{GCode::kCompensationLeft, "G41", ModalGroup::kCutterCompensation, 410},
    GCodeInfo{GCode::kDynamicCompensationLeft, "G41.1", ModalGroup::kCutterCompensation, 411},
    GCodeInfo{GCode::kCompensationRight, "G42", ModalGroup::kCutterCompensation, 420},
    GCodeInfo{GCode::kDynamicCompensationRight, "G42.1", ModalGroup::kCutterCompensation, 421},
    GCodeInfo{GCode::kToolLengthOffset, "G43", ModalGroup::kToolLength, 430},
    GCodeInfo{GCode::kDynamicToolLengthOffset, "G43.1", ModalGroup::kToolLength, 431},
    GCodeInfo{GCode::kAddedToolLengthOffset, "G43.2", ModalGroup::kToolLength, 432},
    GCodeInfo{GCode::kToolLengthOffsetOff, "G49", ModalGroup::kToolLength, 490},
    GCodeInfo{GCode::kCoordinateSystem1, "G54", ModalGroup::kCoordinateSystem, 540},
    GCodeInfo{GCode::kCoordinateSystem2, "G55", ModalGroup::kCoordinateSystem, 550},
    GCodeInfo{GCode::kCoordinateSystem3, "G56", ModalGroup::kCoordinateSystem, 560},
    GCodeInfo{GCode::kCoordinateSystem4, "G57", ModalGroup::kCoordinateSystem, 570},
    GCodeInfo{GCode::kCoordinateSystem5, "G58", ModalGroup::kCoordinateSystem, 580},
    GCodeInfo{GCode::kCoordinateSystem6, "G59", ModalGroup::kCoordinateSystem, 590},
    GCodeInfo{GCode::kCoordinateSystem7, "G59.1", ModalGroup::kCoordinateSystem, 591},
    GCodeInfo{GCode::kCoordinateSystem8, "G59.2", ModalGroup::kCoordinateSystem, 592},
    GCodeInfo{GCode::kCoordinateSystem9, "G59.3", ModalGroup::kCoordinateSystem, 593},
    GCodeInfo{GCode::kReturnToStart, "G98", ModalGroup::kCannedReturn, 980},
    GCodeInfo{GCode::kReturnToRPlane, "G99", ModalGroup::kCannedReturn, 990},
    GCodeInfo{GCode::kExactPath, "G61", ModalGroup::kPathControl, 610},
    GCodeInfo{GCode::kExactStop, "G61.1", ModalGroup::kPathControl, 611},
    GCodeInfo{GCode::kBlending, "G64", ModalGroup::kPathControl, 640},
    GCodeInfo{GCode::kDwell, "G4", ModalGroup::kNonModal, 40},
    GCodeInfo{GCode::kSetDataOrRetract, "G10", ModalGroup::kNonModal, 100},
    GCodeInfo{GCode::kUnretract, "G11", ModalGroup::kNonModal, 110},
    GCodeInfo{GCode::kHome, "G28", ModalGroup::kNonModal, 280},
    GCodeInfo{GCode::kStoreHome, "G28.1", ModalGroup::kNonModal, 281},
    GCodeInfo{GCode::kSecondHome, "G30", ModalGroup::kNonModal, 300},
    GCodeInfo{GCode::kStoreSecondHome, "G30.1", ModalGroup::kNonModal, 301},
    GCodeInfo{GCode::kProbe, "G31", ModalGroup::kNonModal, 310},
    GCodeInfo{GCode::kMachineCoordinates, "G53", ModalGroup::kNonModal, 530},
    GCodeInfo{GCode::kSetOffset, "G92", ModalGroup::kNonModal, 920},
    GCodeInfo{GCode::kClearOffset, "G92.1", ModalGroup::kNonModal, 921},
    GCodeInfo{GCode::kSuspendOffset, "G92.2", ModalGroup::kNonModal, 922},
    GCodeInfo{GCode::kRestoreOffset, "G92.3", ModalGroup::kNonModal, 923},
    GCodeInfo{GCode::kLocalOffset, "G52", ModalGroup::kNonModal, 520},
};

constexpr const GCodeInfo& InfoOf(GCode code) { return kGCodes[static_cast<std::size_t>(code)]; }
constexpr ModalGroup GroupOf(GCode code) { return InfoOf(code).group; }
// "G38.2"; empty for kUnknown.
constexpr std::string_view NameOf(GCode code) { return InfoOf(code).name; }

// Whether the code takes the line's X, Y and Z words for its own: every motion but G80, and the
// non-modal codes that set or go to a position. Two of them on one line contradict each other
// (G92 X0 G0 Y3: is X0 the offset or the target?).
constexpr bool UsesAxisWords(GCode code) {
    switch (code) {
        case GCode::kCancelMotion: return false;
        case GCode::kSetDataOrRetract:
        case GCode::kHome:
        case GCode::kStoreHome:
        case GCode::kSecondHome:
        case GCode::kStoreSecondHome:
        case GCode::kProbe:
        case GCode::kLocalOffset:
        case GCode::kSetOffset: return true;
        default: return GroupOf(code) == ModalGroup::kMotion;
    }
}

namespace detail {

// Every code's number is below G100.
inline constexpr std::size_t kGCodeTenthsLimit = 1000;

inline constexpr std::array<GCode, kGCodeTenthsLimit> kGCodeByTenths = [] {
    std::array<GCode, kGCodeTenthsLimit> codes{};  // kUnknown
    for (std::size_t i = 0; i < kGCodes.size(); ++i) {
        // The table is in the order of the enum: a code's entry is found by its value.
        if (static_cast<std::size_t>(kGCodes[i].code) != i) throw "kGCodes out of order";
        if (kGCodes[i].code == GCode::kUnknown) continue;
        if (codes.at(kGCodes[i].tenths) != GCode::kUnknown) throw "two codes of one number";
        codes.at(kGCodes[i].tenths) = kGCodes[i].code;
    }
    return codes;
}();

}  // namespace detail

// The code of a G word's number: G1, G01 and G1.0 are kLinear; a number with a fraction other
// than tenths (G1.25), a negative one or one the reading does not know is kUnknown.
inline GCode GCodeOf(Decimal number) {
    while (number.scale > 1 && number.digits % 10 == 0) {  // "G01.00"
        number.digits /= 10;
        --number.scale;
    }
    if (number.negative || number.tooLarge || number.scale > 1) return GCode::kUnknown;
    const std::uint64_t tenths = number.scale == 1 ? number.digits : number.digits * 10;
    return tenths < detail::kGCodeTenthsLimit ? detail::kGCodeByTenths[tenths] : GCode::kUnknown;
}

// RS274NGC's modal groups of M codes, numbered as it numbers them (apart from the G codes'
// groups: its M4 group is not the G codes' group 4).
enum class MGroup : std::uint8_t {
    kStopping = 4,
    kToolChange = 6,
    kSpindle = 7,
    kCoolant = 8,  // mist and flood may run together: see MCodesClash
    kOverrides = 9,
    // Subprogram calls by number, not one of RS274NGC's groups (it calls with O words): two on
    // one line contradict each other all the same.
    kSubprogram = 0xFE,
    // A printer's extrusion modes (M82, M83).
    kExtrusion = 0xFD,
    kNone = 0xFF,  // of a code the reading does not know: a printer's, a machine's own
};

enum class MCode : std::uint8_t {
    kUnknown,
    // Stopping.
    kPause,              // M0
    kOptionalPause,      // M1
    kEndProgram,         // M2
    kEndProgramRewind,   // M30
    kPalletChangePause,  // M60
    // Tool change.
    kToolChange,  // M6
    // Spindle.
    kSpindleClockwise,         // M3
    kSpindleCounterClockwise,  // M4
    kSpindleStop,              // M5
    // Coolant.
    kMistCoolant,   // M7
    kFloodCoolant,  // M8
    kCoolantOff,    // M9
    // Overrides.
    kEnableOverrides,   // M48
    kDisableOverrides,  // M49
    kFeedOverride,      // M50
    kSpindleOverride,   // M51
    kAdaptiveFeed,      // M52
    kFeedStop,          // M53
    // Subprograms.
    kCallSubprogram,        // M98
    kReturnFromSubprogram,  // M99
    // A printer's extrusion modes.
    kAbsoluteExtrusion,  // M82
    kRelativeExtrusion,  // M83
};

struct MCodeInfo {
    MCode code;
    std::string_view name;
    MGroup group;
    std::uint8_t number;  // M30 is 30
};

// In the order of MCode, kUnknown first.
inline constexpr std::array kMCodes = {
    MCodeInfo{MCode::kUnknown, "", MGroup::kNone, 0xFF},
    MCodeInfo{MCode::kPause, "M0", MGroup::kStopping, 0},
    MCodeInfo{MCode::kOptionalPause, "M1", MGroup::kStopping, 1},
    MCodeInfo{MCode::kEndProgram, "M2", MGroup::kStopping, 2},
    MCodeInfo{MCode::kEndProgramRewind, "M30", MGroup::kStopping, 30},
    MCodeInfo{MCode::kPalletChangePause, "M60", MGroup::kStopping, 60},
    MCodeInfo{MCode::kToolChange, "M6", MGroup::kToolChange, 6},
    MCodeInfo{MCode::kSpindleClockwise, "M3", MGroup::kSpindle, 3},
    MCodeInfo{MCode::kSpindleCounterClockwise, "M4", MGroup::kSpindle, 4},
    MCodeInfo{MCode::kSpindleStop, "M5", MGroup::kSpindle, 5},
    MCodeInfo{MCode::kMistCoolant, "M7", MGroup::kCoolant, 7},
    MCodeInfo{MCode::kFloodCoolant, "M8", MGroup::kCoolant, 8},
    MCodeInfo{MCode::kCoolantOff, "M9", MGroup::kCoolant, 9},
    MCodeInfo{MCode::kEnableOverrides, "M48", MGroup::kOverrides, 48},
    MCodeInfo{MCode::kDisableOverrides, "M49", MGroup::kOverrides, 49},
    MCodeInfo{MCode::kFeedOverride, "M50", MGroup::kOverrides, 50},
    MCodeInfo{MCode::kSpindleOverride, "M51", MGroup::kOverrides, 51},
    MCodeInfo{MCode::kAdaptiveFeed, "M52", MGroup::kOverrides, 52},
    MCodeInfo{MCode::kFeedStop, "M53", MGroup::kOverrides, 53},
    MCodeInfo{MCode::kCallSubprogram, "M98", MGroup::kSubprogram, 98},
    MCodeInfo{MCode::kReturnFromSubprogram, "M99", MGroup::kSubprogram, 99},
    MCodeInfo{MCode::kAbsoluteExtrusion, "M82", MGroup::kExtrusion, 82},
    MCodeInfo{MCode::kRelativeExtrusion, "M83", MGroup::kExtrusion, 83},
};

constexpr const MCodeInfo& InfoOf(MCode code) { return kMCodes[static_cast<std::size_t>(code)]; }
constexpr MGroup GroupOf(MCode code) { return InfoOf(code).group; }
// "M30"; empty for kUnknown.
constexpr std::string_view NameOf(MCode code) { return InfoOf(code).name; }

// M2 and M30: a machine reads no further.
constexpr bool EndsProgram(MCode code) {
    return code == MCode::kEndProgram || code == MCode::kEndProgramRewind;
}

// Whether two M codes on one line contradict each other (M3 M5, M2 M30): two of one group, but
// mist and flood coolant (M7 M8), which may run together.
constexpr bool MCodesClash(MCode a, MCode b) {
    if (GroupOf(a) != GroupOf(b) || GroupOf(a) == MGroup::kNone) return false;
    const auto mistAndFlood = [](MCode first, MCode second) {
        return first == MCode::kMistCoolant && second == MCode::kFloodCoolant;
    };
    return !mistAndFlood(a, b) && !mistAndFlood(b, a);
}

namespace detail {

// Every code's number is below M100.
inline constexpr std::size_t kMCodeNumberLimit = 100;

inline constexpr std::array<MCode, kMCodeNumberLimit> kMCodeByNumber = [] {
    std::array<MCode, kMCodeNumberLimit> codes{};  // kUnknown
    for (std::size_t i = 0; i < kMCodes.size(); ++i) {
        if (static_cast<std::size_t>(kMCodes[i].code) != i) throw "kMCodes out of order";
        if (kMCodes[i].code == MCode::kUnknown) continue;
        if (codes.at(kMCodes[i].number) != MCode::kUnknown) throw "two codes of one number";
        codes.at(kMCodes[i].number) = kMCodes[i].code;
    }
    return codes;
}();

}  // namespace detail

// The code of an M word's number: M2, M02 and M2.0 are kEndProgram; a number with a fraction
// (M2.5), a negative one or one the reading does not know (M104, a printer's) is kUnknown.
inline MCode MCodeOf(Decimal number) {
    while (number.scale > 0 && number.digits % 10 == 0) {  // "M30.0"
        number.digits /= 10;
        --number.scale;
    }
    if (number.negative || number.tooLarge || number.scale > 0) return MCode::kUnknown;
    return number.digits < detail::kMCodeNumberLimit ? detail::kMCodeByNumber[number.digits]
                                                     : MCode::kUnknown;
}

// Codes the readings do not know (GCodeOf and MCodeOf give kUnknown) but tell of by name.
namespace detail {

// `number` without the zeros that end its fraction ("486.0" is 486).
constexpr Decimal WithoutTrailingZeros(Decimal number) {
    while (number.scale > 0 && number.digits % 10 == 0) {
        number.digits /= 10;
        --number.scale;
    }
    return number;
}

constexpr bool IsWhole(const Decimal& number, std::uint64_t whole) {
    return !number.negative && !number.tooLarge && number.scale == 0 && number.digits == whole;
}

}  // namespace detail

// M486: printers' labels of the objects they print, by which one can be cancelled while it
// prints (Marlin, RepRapFirmware, Prusa); no motion.
constexpr bool IsObjectLabel(Decimal number) {
    return detail::IsWhole(detail::WithoutTrailingZeros(number), 486);
}

// G70 and G71: inches and millimetres on some older controllers, finishing and roughing cycles
// on others.
constexpr bool MayBeOlderUnits(Decimal number) {
    number = detail::WithoutTrailingZeros(number);
    return detail::IsWhole(number, 70) || detail::IsWhole(number, 71);
}

}  // namespace gcode2xml
