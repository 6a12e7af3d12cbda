/*
 * Turns one line of a drilling or boring cycle into traverses and feeds between points in
 * nanometres, in the machine's frame. PlanCycle merges the line's R, Z and Q into the CycleState
 * passed in, works out the heights from it, then appends the motion of each repeat. Lines of one
 * cycle must come in program order with the same state, since a later line may give only X and Y.
 */
#include "core/gcode/canned_cycle.h"

#include <algorithm>
#include <cmath>

#include "core/gcode/polar.h"
#include "core/text/lengths.h"

namespace gcode2xml::machine {

namespace {

// How far above the last peck G73 and G83 come back down at traverse: LinuxCNC's 0.010 inch,
// 0.254 mm in either unit.
constexpr std::int64_t kPeckClearance = kNanometresPerMillimetre * 254 / 1000;

bool Length(const Block& block, char letter, bool inches, std::int64_t& out) {
    return ToNanometres(block.words[static_cast<std::size_t>(Letter(letter))], inches, out);
}

}  // namespace

bool IsFollowedCycle(GCode code) {
    switch (code) {
        case GCode::kHighSpeedPeck:
        case GCode::kDrilling:
        case GCode::kDrillingWithDwell:
        case GCode::kPeckDrilling:
        case GCode::kBoring:
        case GCode::kBoringSpindleStopped:
        case GCode::kBoringWithDwell: return true;
        default: return false;
    }
}

// The steps count only with kNone: a polar point that fails in a later repeat leaves the earlier
// ones in the list. R, Z and Q are stored before the checks on them, so a line that ends in a
// fault can still change the state.
CycleFault PlanCycle(const Block& block, int plane, const std::array<std::int64_t, 3>& position,
                     const std::array<std::int64_t, 3>& offset, CycleState& state,
                     std::vector<CycleStep>& steps) {
    steps.clear();
    if (plane != 0 || !IsFollowedCycle(state.code)) return CycleFault::kNotFollowed;
    const auto has = [&](char letter) { return (block.present & Bit(letter)) != 0; };
    std::array<std::int64_t, 3> word{};
    for (int axis = 0; axis < 2; ++axis)
        if (has(static_cast<char>('x' + axis)) &&
            !Length(block, static_cast<char>('x' + axis), state.inches, word[axis]))
            return CycleFault::kUnreadable;
    // The text is dropped because it points into the line being read, while the state outlives
    // that line.
    const auto keep = [&](char letter, bool& given, Decimal& kept) {
        if (!has(letter)) return;
        kept = block.words[static_cast<std::size_t>(Letter(letter))];
        kept.text = nullptr;
        given = true;
    };
    keep('r', state.hasR, state.rWord);
    keep('z', state.hasZ, state.zWord);
    keep('q', state.hasQ, state.qWord);
    std::int64_t givenR = 0, givenZ = 0, q = 0;
    if ((state.hasR && !ToNanometres(state.rWord, state.inches, givenR)) ||
        (state.hasZ && !ToNanometres(state.zWord, state.inches, givenZ)) ||
        (state.hasQ && !ToNanometres(state.qWord, state.inches, q)))
        return CycleFault::kUnreadable;
    const bool pecks = state.code == GCode::kPeckDrilling || state.code == GCode::kHighSpeedPeck;
    // A positive Q is needed by the division below and by the peck loop, which would not end with
    // zero.
    if (!state.hasR || !state.hasZ || (pecks && (!state.hasQ || q <= 0)))
        return CycleFault::kNotFollowed;
    // Pecks beyond counting (a Q of a nanometre) are not followed.
    if (pecks && std::abs(givenR - givenZ) / q > 1'000'000) return CycleFault::kNotFollowed;
    long long repeats = 1;
    // L is rounded to a whole number: L2.5 has digits 25 and scale 1, and gives 3 repeats.
    if (has('l')) {
        const Decimal& l = block.words[static_cast<std::size_t>(Letter('l'))];
        repeats = l.negative || l.tooLarge
                      ? 0
                      : std::llround(static_cast<double>(l.digits) / std::pow(10.0, l.scale));
        if (repeats <= 0 || repeats > 1'000'000) return CycleFault::kNotFollowed;
    }

    // R and the bottom in the machine's frame: in G91, R from the height the cycle began at,
    // the bottom from R.
    const std::int64_t oldZ = position[2];
    // In G91 with a start at 10, R-8 and Z-7 give R at 2 and the bottom at -5. Counted from oldZ
    // instead, R would sink on each line that follows a return to R.
    if (!state.begun) state.startZ = oldZ;
    state.begun = true;
    const std::int64_t r = state.relative ? state.startZ + givenR : givenR + offset[2];
    const std::int64_t bottom = state.relative ? r + givenZ : givenZ + offset[2];
    const std::int64_t clear = state.returnToStart ? std::max(oldZ, r) : r;
    std::array<std::int64_t, 3> at = position;
    const auto go = [&](std::int64_t z, bool rapid) {
        at[2] = z;
        steps.push_back({at, rapid});
    };
    // A tool below R rises first, so that the traverse to the hole is not made below R.
    if (oldZ < r) go(r, true);
    for (long long repeat = 0; repeat < repeats; ++repeat) {
        // Polar words in G91 turn or reach further at each repeat.
        if ((block.present & kPolarWords) &&
            !PolarPoint(block, state.inches, state.relative, at, offset, at))
            return CycleFault::kUnreadable;
        // In G91 the distances add up: X10 L3 from X0 drills at 10, 20 and 30. In G90 each repeat
        // returns to the same hole.
        for (int axis = 0; axis < 2; ++axis)
            if (has(static_cast<char>('x' + axis)))
                at[axis] = state.relative ? at[axis] + word[axis] : word[axis] + offset[axis];
        steps.push_back({at, true});
        go(r, true);
        switch (state.code) {
            case GCode::kPeckDrilling:
            case GCode::kHighSpeedPeck:
                // With R at 2, Q 3 and the bottom at -5, the pecks end at -1 and -4, and the feed
                // after the loop makes the short last one.
                for (std::int64_t depth = r - q; depth > bottom; depth -= q) {
                    go(depth, false);
                    if (state.code == GCode::kPeckDrilling) go(r, true);
                    go(depth + kPeckClearance, true);
                }
                go(bottom, false);
                go(clear, true);
                break;
            case GCode::kBoring:
                go(bottom, false);
                go(r, false);
                go(clear, true);
                break;
            case GCode::kBoringWithDwell:
                go(bottom, false);
                go(clear, false);
                break;
            default:  // G81, G82, G86: down at feed, out at traverse
                go(bottom, false);
                go(clear, true);
                break;
        }
    }
    return CycleFault::kNone;
}

}  // namespace gcode2xml::machine
