// Machine reading: the drilling and boring cycles G73, G81, G82, G83, G85, G86 and G89 in the
// XY plane, as the traverses and feeds LinuxCNC 2.9 makes of them: to the hole at the clear
// height, down to R, the cycle's own motion to the bottom, back to R (G99) or to the height it
// started from (G98). Internal to the machine reading.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/gcode/block.h"
#include "core/gcode/gcode_codes.h"
#include "core/text/decimal.h"

namespace gcode2xml::machine {

// The cycle's modes and the words that stay in force from line to line (R, Z, Q: LinuxCNC's
// "sticky" words, kept as numbers and taken in the units in force where they are used, as
// LinuxCNC takes them).
struct CycleState {
    GCode code = GCode::kDrilling;
    bool returnToStart = false;  // G98; G99 (LinuxCNC's first) returns to R
    bool inches = false;
    bool relative = false;
    bool hasR = false, hasZ = false, hasQ = false;
    Decimal rWord, zWord, qWord;  // their numbers only, not their text
    // The height the cycle began at, on its first line since another motion mode: in G91, R is
    // counted from it on each of the cycle's lines, as LinuxCNC counts it.
    bool begun = false;
    std::int64_t startZ = 0;
};

struct CycleStep {
    std::array<std::int64_t, 3> point;
    bool rapid;
};

enum class CycleFault {
    kNone,
    kNotFollowed,  // another plane than G17, no R or no Z yet, a Q of zero or below, G87/G88
    kUnreadable,   // a number beyond the limit
};

// The steps of the cycle line in `block` from `position` (in the machine's frame; `offset` is
// the program's frame's place in it), into `steps`.
CycleFault PlanCycle(const Block& block, int plane, const std::array<std::int64_t, 3>& position,
                     const std::array<std::int64_t, 3>& offset, CycleState& state,
                     std::vector<CycleStep>& steps);

// Whether the reading follows the cycle of `code`.
bool IsFollowedCycle(GCode code);

}  // namespace gcode2xml::machine
