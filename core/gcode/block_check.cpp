#include "core/gcode/block_check.h"

namespace gcode2xml::machine {

namespace {

// Two M codes of one group contradict each other (MCodesClash).
bool MCodesConflict(const Block& block) {
    for (int i = 0; i < block.mCount; ++i)
        for (int j = 0; j < i; ++j)
            if (MCodesClash(block.mCodes[static_cast<std::size_t>(i)],
                            block.mCodes[static_cast<std::size_t>(j)]))
                return true;
    return false;
}

bool CallsSubprogram(const Block& block) {
    for (int i = 0; i < block.mCount; ++i)
        if (GroupOf(block.mCodes[static_cast<std::size_t>(i)]) == MGroup::kSubprogram) return true;
    return false;
}

// Two G codes of one modal group, or two that both use the axis words, contradict each other
// (G20 G21, G0 G1, G92 X0 G0 Y3); G92 without axis words means different things on different
// controllers.
BlockFault CheckGCodes(const Block& block) {
    std::uint32_t groups = 0;
    int axisWordUsers = 0;
    bool setsOffset = false;
    const bool otherMotion = HoldsMotionBesidesCancel(block);
    for (int i = 0; i < block.gCount; ++i) {
        const GCode code = block.gCodes[static_cast<std::size_t>(i)];
        if (code == GCode::kUnknown) continue;
        // The "safety line" G0 G20 G17 G40 G49 G80 G90: G80 gives way to the motion code.
        if (code == GCode::kCancelMotion && otherMotion) continue;
        const std::uint32_t group = std::uint32_t{1} << static_cast<unsigned>(GroupOf(code));
        if (groups & group) return BlockFault::kModalConflict;
        groups |= group;
        axisWordUsers += UsesAxisWords(code) ? 1 : 0;
        setsOffset |= code == GCode::kSetOffset;
    }
    if (axisWordUsers > 1) return BlockFault::kModalConflict;
    if (setsOffset && (block.present & (kAxisWords | kOtherAxisWords | Bit('e'))) == 0)
        return BlockFault::kBareOffset;
    return BlockFault::kNone;
}

}  // namespace

bool HoldsMotionBesidesCancel(const Block& block) {
    for (int i = 0; i < block.gCount; ++i) {
        const GCode code = block.gCodes[static_cast<std::size_t>(i)];
        if (code != GCode::kCancelMotion && code != GCode::kUnknown &&
            GroupOf(code) == ModalGroup::kMotion)
            return true;
    }
    return false;
}

bool HoldsProgramEnd(const Block& block) {
    for (int i = 0; i < block.mCount; ++i)
        if (EndsProgram(block.mCodes[static_cast<std::size_t>(i)])) return true;
    return false;
}

BlockCheck CheckBlock(const Block& block) {
    BlockCheck check{.endsProgram = HoldsProgramEnd(block)};
    if (block.flags & kTooManyCodes)
        check.fault = BlockFault::kTooManyCodes;
    else if (block.flags & kRepeated)
        check.fault = BlockFault::kRepeatedWord;
    else if (MCodesConflict(block))
        check.fault = BlockFault::kModalConflict;
    else if (const BlockFault fault = CheckGCodes(block); fault != BlockFault::kNone)
        check.fault = fault;
    else if (CallsSubprogram(block))
        check.fault = BlockFault::kSubprogramCall;
    return check;
}

}  // namespace gcode2xml::machine
