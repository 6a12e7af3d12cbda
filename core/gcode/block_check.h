// Machine reading, its second stage: whether a line read into a Block can be executed, by
// RS274NGC's rules for one line: at most one code of each modal group, no word given twice, no
// two codes that take the axis words for their own. Internal to the machine reading.
#pragma once

#include <cstdint>

#include "core/gcode/block.h"

namespace gcode2xml::machine {

// Why a line of words is not executed, by the first check that finds it.
enum class BlockFault : std::uint8_t {
    kNone,
    kTooManyCodes,    // more G or M codes than a Block holds
    kRepeatedWord,    // a letter other than G and M given twice (N too)
    kModalConflict,   // two codes of one modal group (G20 G21, M3 M5, G0 G1), or two that use
                      // the axis words (G92 X0 G0 Y3)
    kBareOffset,      // G92 without axis words: controllers differ on what it means
    kSubprogramCall,  // M98, M99
};

struct BlockCheck {
    bool endsProgram = false;  // M2, M30: the end holds even on a line that is not executed
    BlockFault fault = BlockFault::kNone;
};

BlockCheck CheckBlock(const Block& block);

// Whether the block holds a motion code other than G80, which then gives way to it (LinuxCNC
// takes "G0 G80" as G0).
bool HoldsMotionBesidesCancel(const Block& block);

// Whether the block holds M2 or M30.
bool HoldsProgramEnd(const Block& block);

}  // namespace gcode2xml::machine
