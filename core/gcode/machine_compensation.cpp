// Machine reading: cutter radius compensation on the machine's state: G40, G41, G42, G41.1 and
// G42.1, the tools they take their diameters from, and the moves through cutter_comp.h.
#include "core/gcode/machine.h"

namespace gcode2xml::machine {

namespace {

// A word's number as a whole number from 0 to 2^31 - 1, as a tool number is; false otherwise.
bool WholeNumber(const Decimal& number, int& out) {
    if (number.negative || number.tooLarge) return false;
    std::uint64_t whole = number.digits;
    for (int i = 0; i < number.scale; ++i) {
        if (whole % 10 != 0) return false;
        whole /= 10;
    }
    if (whole > 0x7fffffff) return false;
    out = static_cast<int>(whole);
    return true;
}

bool IsCycle(GCode code) {
    switch (code) {
        case GCode::kHighSpeedPeck:
        case GCode::kDrilling:
        case GCode::kDrillingWithDwell:
        case GCode::kPeckDrilling:
        case GCode::kBoring:
        case GCode::kBoringSpindleStopped:
        case GCode::kBoringWithDwell:
        case GCode::kTapping:
        case GCode::kBackBoring:
        case GCode::kBoringManualOut:
        case GCode::kThreading: return true;
        default: return false;
    }
}

}  // namespace

// LinuxCNC stops at these with compensation on: another plane or units, offsets and coordinate
// systems, G28/G30 and their stored positions, G53, cycles, G43, a tool change, G41/G42 again.
bool MachineReader::CompensationRefuses() const {
    for (int i = 0; i < block_.gCount; ++i) {
        const GCode code = block_.gCodes[static_cast<std::size_t>(i)];
        switch (code) {
            case GCode::kPlaneXY: return plane_ != 0;
            case GCode::kPlaneZX: return plane_ != 1;
            case GCode::kPlaneYZ: return plane_ != 2;
            case GCode::kInches: return !inches_;
            case GCode::kMillimetres: return inches_;
            case GCode::kSetDataOrRetract: return SetsSystem();
            case GCode::kCoordinateSystem1:
            case GCode::kCoordinateSystem2:
            case GCode::kCoordinateSystem3:
            case GCode::kCoordinateSystem4:
            case GCode::kCoordinateSystem5:
            case GCode::kCoordinateSystem6:
            case GCode::kCoordinateSystem7:
            case GCode::kCoordinateSystem8:
            case GCode::kCoordinateSystem9:
            case GCode::kSetOffset:
            case GCode::kLocalOffset:
            case GCode::kHome:
            case GCode::kSecondHome:
            case GCode::kStoreHome:
            case GCode::kStoreSecondHome:
            case GCode::kMachineCoordinates:
            case GCode::kCompensationLeft:
            case GCode::kDynamicCompensationLeft:
            case GCode::kCompensationRight:
            case GCode::kDynamicCompensationRight:
            case GCode::kToolLengthOffset:
            case GCode::kDynamicToolLengthOffset:
            case GCode::kAddedToolLengthOffset: return true;
            default:
                if (IsCycle(code)) return true;
                break;
        }
    }
    for (int i = 0; i < block_.mCount; ++i)
        if (block_.mCodes[static_cast<std::size_t>(i)] == MCode::kToolChange) return true;
    // A cycle in force repeats at the line's axis words.
    return motion_ == Motion::kCycle && (block_.present & kAxisWords) != 0 &&
           !HasCode(GCode::kCancelMotion);
}

bool MachineReader::SetCompensation(bool told) {
    for (int i = 0; i < block_.gCount; ++i) {
        const GCode code = block_.gCodes[static_cast<std::size_t>(i)];
        if (code == GCode::kCompensationOff) {
            const bool moved = comp_.Moving();
            if (comp_.Stop(compMoves_) != CompFault::kNone) {
                StopAtFault();
                return false;
            }
            HandOn();
            // LinuxCNC takes the next move straight from where the tool stands.
            arcRefused_ = moved;
            compWatch_ = arcRefused_;
            return true;
        }
        const bool left =
            code == GCode::kCompensationLeft || code == GCode::kDynamicCompensationLeft;
        const bool given =
            code == GCode::kDynamicCompensationLeft || code == GCode::kDynamicCompensationRight;
        if (!left && !given && code != GCode::kCompensationRight) continue;
        if (plane_ == 2) {  // G19: LinuxCNC compensates in XY and XZ only
            notes_.compensationRefused.Add(line_);
            return false;
        }
        double diameter = 0;
        int orientation = 0;
        if (given) {
            // G41.1 D: the diameter itself, in the program's units; L: a lathe tool's orientation.
            std::int64_t length;
            int l = 0;
            if (!Has('d') || !Length('d', length) ||
                (Has('l') && (plane_ != 1 || !WholeNumber(Word('l'), l) || l > 9))) {
                notes_.compensationRefused.Add(line_);
                return false;
            }
            diameter = ToMillimetres(length);
            orientation = l;
        } else {
            int number = loadedTool_;
            if (Has('d') && !WholeNumber(Word('d'), number)) {
                notes_.compensationRefused.Add(line_);
                return false;
            }
            const auto tool = std::find_if(tools_.begin(), tools_.end(),
                                           [&](const CutterTool& t) { return t.number == number; });
            if (tool == tools_.end()) {
                // Its diameter is the machine's, not known here: the path stays as programmed.
                if (!told) notes_.notApplied.Add(line_);
                return true;
            }
            diameter = tool->diameter;
            orientation = tool->orientation;
            if (plane_ != 1 && orientation != 0 && orientation != 9) {
                notes_.compensationRefused.Add(line_);
                return false;
            }
        }
        comp_.Start(left ? CompSide::kLeft : CompSide::kRight, diameter / 2, orientation,
                    plane_ == 1);
        machinePoint_ = position_;
        compWatch_ = true;
        return true;
    }
    return true;
}

void MachineReader::TakeTool() {
    int number;
    if (Has('t') && WholeNumber(Word('t'), number)) selectedTool_ = number;
    for (int i = 0; i < block_.mCount; ++i)
        if (block_.mCodes[static_cast<std::size_t>(i)] == MCode::kToolChange) {
            loadedTool_ = selectedTool_;
            // LinuxCNC takes the position from the machine after a tool change: after G40 the
            // tool stands beside the programmed point, and a move of Z alone stays there.
            if (arcRefused_) {
                position_ = machinePoint_;
                for (std::size_t axis = 0; axis < 3; ++axis)
                    millimetres_[axis] = ToMillimetres(position_[axis]);
            }
        }
}

PlanePoint MachineReader::InPlane(const std::array<std::int64_t, 3>& point) const {
    const int* axes = kPlaneAxes[plane_];
    return {ToMillimetres(point[static_cast<std::size_t>(axes[0])]),
            ToMillimetres(point[static_cast<std::size_t>(axes[1])]),
            ToMillimetres(point[static_cast<std::size_t>(axes[2])])};
}

void MachineReader::CompensatedMotion(const std::array<std::int64_t, 3>& target,
                                      std::int64_t change) {
    CompensatedMove(target, change);
    if (end_.ended && comp_.Pending()) FinishCompensation();  // "G1 X5 M2": the move, then the end
}

void MachineReader::CompensatedMove(const std::array<std::int64_t, 3>& target,
                                    std::int64_t change) {
    const bool straight = motion_ == Motion::kRapid || motion_ == Motion::kLinear;
    if (!straight && arcRefused_) {
        // LinuxCNC: the move just after G40 must be straight.
        notes_.compensationRefused.Add(line_);
        return;
    }
    if (straight) {
        arcRefused_ = false;
        compWatch_ = comp_.On();
    }
    if (!comp_.Moving()) {
        // Off, or on with a tool of no diameter: the path as programmed.
        if (straight) {
            TakeExtrusion(change);
            MoveTo(target);
        } else {
            ArcTo(target, {}, motion_ == Motion::kClockwise, change);
        }
        return;
    }
    std::string velocity(velocity_);
    CompFault fault = CompFault::kNone;
    if (straight) {
        fault = comp_.Straight(motion_ == Motion::kRapid, InPlane(position_), InPlane(target),
                               line_, velocity, compMoves_);
    } else {
        const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1];
        PlanarArc arc;
        arc.clockwise = motion_ == Motion::kClockwise;
        arc.startA = ToMillimetres(position_[static_cast<std::size_t>(a)]);
        arc.startB = ToMillimetres(position_[static_cast<std::size_t>(b)]);
        arc.endA = ToMillimetres(target[static_cast<std::size_t>(a)]);
        arc.endB = ToMillimetres(target[static_cast<std::size_t>(b)]);
        if (Has('p')) {
            notes_.motionNotFollowed.Add(line_);
            return;
        }
        if (FindCentre(arc, target) != ArcCentre::kFound) {
            // LinuxCNC refuses an arc whose centre it cannot find; no straight stand-in here,
            // where the offset path would not know its way.
            notes_.compensationRefused.Add(line_);
            return;
        }
        fault = comp_.Arc(arc.clockwise ? -1 : 1, InPlane(position_), arc.centreA, arc.centreB,
                          InPlane(target), line_, velocity, compMoves_);
    }
    if (fault != CompFault::kNone) {
        StopAtFault();
        return;
    }
    TakeExtrusion(change);
    HandOn();
    position_ = target;
    for (std::size_t axis = 0; axis < 3; ++axis)
        millimetres_[axis] = static_cast<double>(target[axis]) / kNanometresPerMillimetre;
}

void MachineReader::HandOn() {
    if (compMoves_.empty()) return;
    const std::array<std::int64_t, 3> programmed = position_;
    const Motion motion = motion_;
    const std::size_t line = line_;
    const std::string_view velocity = velocity_;
    const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1], c = kPlaneAxes[plane_][2];
    position_ = machinePoint_;
    const auto nm = [](double mm) { return std::llround(mm * kNanometresPerMillimetre); };
    for (const CompMove& move : compMoves_) {
        line_ = move.line;
        velocity_ = move.velocity;
        std::array<std::int64_t, 3> point = position_;
        point[static_cast<std::size_t>(a)] = nm(move.a);
        point[static_cast<std::size_t>(b)] = nm(move.b);
        point[static_cast<std::size_t>(c)] = nm(move.c);
        if (!move.arc) {
            motion_ = move.rapid ? Motion::kRapid : Motion::kLinear;
            MoveTo(point);
            continue;
        }
        motion_ = Motion::kLinear;
        PlanarArc arc;
        arc.clockwise = move.turn < 0;
        arc.startA = ToMillimetres(position_[static_cast<std::size_t>(a)]);
        arc.startB = ToMillimetres(position_[static_cast<std::size_t>(b)]);
        arc.startC = ToMillimetres(position_[static_cast<std::size_t>(c)]);
        arc.endA = ToMillimetres(point[static_cast<std::size_t>(a)]);
        arc.endB = ToMillimetres(point[static_cast<std::size_t>(b)]);
        arc.endC = ToMillimetres(point[static_cast<std::size_t>(c)]);
        arc.centreA = move.centreA;
        arc.centreB = move.centreB;
        DrawArc(arc, point, {}, 0);
    }
    compMoves_.clear();
    machinePoint_ = position_;
    position_ = programmed;
    motion_ = motion;
    line_ = line;
    velocity_ = velocity;
}

// LinuxCNC stops the program at a move the compensated tool cannot make: the moves before it
// are made, the one it holds and the rest are not.
void MachineReader::StopAtFault() {
    notes_.compensationFaults.Add(line_);
    stopped_ = true;
    UpdateUnusual();
}

void MachineReader::LeaveUnfinished() {
    if (comp_.Pending() && notes_.compensationFaults.count == 0)
        notes_.compensationUnfinished.Add(comp_.PendingLine());
}

void MachineReader::FinishCompensation() {
    comp_.Finish(compMoves_);
    HandOn();
}

}  // namespace gcode2xml::machine
