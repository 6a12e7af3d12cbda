// Machine reading: the offsets (G92, G52, G10 L2/L20, the coordinate systems), the positions
// G28 and G30 go to, and the predefined parameters that tell them.
#include "core/gcode/machine.h"

namespace gcode2xml::machine {

// A line with parameters or expressions: its values worked out into a line of words, read
// into block_ and checked; its settings are made after it (Settle).
bool MachineReader::WorkOutLine(std::string_view line) {
    SetPredefined();
    settings_.clear();
    Normalise(line, normalLine_);
    switch (WorkOut(normalLine_, parameters_, workedLine_, settings_)) {
        case ExpressionFault::kNone: break;
        case ExpressionFault::kNotWorkedOut: notes_.expressionsSkipped.Add(line_); return false;
        case ExpressionFault::kNoValueHere: notes_.noValueHere.Add(line_); return false;
    }
    workedOut_ = true;
    workedLine_.push_back('\n');
    const std::string_view text(workedLine_.data(), workedLine_.size() - 1);
    switch (ReadBlock(text, workedLine_.data() + workedLine_.size(), block_, valued_)) {
        case LineKind::kWords:
            if (block_.flags & kUnclosedComment) notes_.unclosedComments.Add(line_);
            return IsExecuted();
        case LineKind::kEmpty:
            if (HoldsProgramEnd(block_)) End();
            return false;
        case LineKind::kBlank: return false;
        default: notes_.unreadableSkipped.Add(line_); return false;
    }
}

// The predefined parameters that this reading knows: the position (#5420-#5422, #<_x>,
// #<_y>, #<_z>) in the program's units and frame, and the modes.
void MachineReader::SetPredefined() {
    for (int axis = 0; axis < 3; ++axis) {
        const double value = static_cast<double>(position_[axis] - offset_[axis]) /
                             (static_cast<double>(kNanometresPerMillimetre) * (inches_ ? 25.4 : 1));
        parameters_.SetNumbered(5420 + axis, value);
        parameters_.SetPredefined(static_cast<Parameters::Predefined>(axis), value);
    }
    parameters_.SetPredefined(Parameters::kMetric, inches_ ? 0 : 1);
    parameters_.SetPredefined(Parameters::kImperial, inches_ ? 1 : 0);
    parameters_.SetPredefined(Parameters::kAbsolute, relative_ ? 0 : 1);
    parameters_.SetPredefined(Parameters::kIncremental, relative_ ? 1 : 0);
}

bool MachineReader::OffsetE(std::int64_t& out) const {
    Decimal e = Word('e');
    // Passed the quick way (ReadWordDecimal): its text is the number's, read here as a whole.
    if (!eWord_ && e.text) {
        const std::string_view line =
            workedOut_ ? std::string_view(workedLine_.data(), workedLine_.size() - 1) : lineText_;
        std::size_t i = static_cast<std::size_t>(e.text - line.data());
        ReadWordDecimal<false, true>(line, i, e);
    }
    return ToNanometres(e, inches_, out);
}

void MachineReader::SetOffset() {
    // G92: the current position takes the values given; later positions shift with it.
    if (Has('e')) {
        // "G92 E0": E counts from here; what was fed stays fed.
        std::int64_t value;
        if (!OffsetE(value)) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
        e_ = value;
        if ((block_.present & kAxisWords) == 0) return;
    }
    std::array<std::int64_t, 3> offset = g92_;
    for (int axis = 0; axis < 3; ++axis) {
        const char letter = static_cast<char>('x' + axis);
        if (!Has(letter)) continue;
        std::int64_t value;
        if (!Length(letter, value) || !Within(position_[axis] - value)) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
        offset[axis] = position_[axis] - value - g5x_[axis];
    }
    g92_ = offset;
    StoreG92();
    // It says where the tool stands, in the program's coordinates ("G92 X0 Y0 Z0": here).
    known_ |= block_.present & kAxisWords;
}

// Whether the line holds `code`.
bool MachineReader::HasCode(GCode code) const {
    const auto end = block_.gCodes.begin() + block_.gCount;
    return std::find(block_.gCodes.begin(), end, code) != end;
}

// The first parameter of the position that G28.1 (0) or G30.1 (1) stores: #5161, #5181.
int MachineReader::HomeParameter(int home) { return 5161 + 20 * home; }

// G28.1, G30.1: the position, in the machine's frame, kept in the parameters.
void MachineReader::StoreHome(int home) {
    const std::array<std::int64_t, 3> machine = ToMachine(position_);
    for (int axis = 0; axis < 3; ++axis)
        parameters_.SetNumbered(HomeParameter(home) + axis,
                                ToMachineUnits(machine[static_cast<std::size_t>(axis)]));
    homesSet_[static_cast<std::size_t>(home)] = kAxisWords;
}

// G28, G30: a traverse to the point of the axis words given, if any, then to the stored
// position, of those axes (of all without words), as LinuxCNC goes. False when the program
// did not set the stored position of an axis that is to go there: its place is the
// machine's.
bool MachineReader::GoHome(int home) {
    const std::uint32_t axes =
        (block_.present & kAxisWords) != 0 ? block_.present & kAxisWords : kAxisWords;
    // In a rotated system the stored position, the machine's, and the axes that stay, the
    // program's, are not of one frame: LinuxCNC's way there is not followed.
    if ((homesSet_[static_cast<std::size_t>(home)] & axes) != axes || rotation_ != 0) return false;
    std::array<std::int64_t, 3> via, stored = position_;
    std::array<std::string_view, 3> written;
    bool readable = Target(via, written);
    for (int axis = 0; axis < 3; ++axis)
        if (axes & Bit(static_cast<char>('x' + axis)))
            readable =
                readable && FromMachineUnits(parameters_.Numbered(HomeParameter(home) + axis),
                                             stored[static_cast<std::size_t>(axis)]);
    if (!readable) {
        notes_.unreadableSkipped.Add(line_);
        return true;
    }
    const Motion motion = motion_;
    motion_ = Motion::kRapid;
    if (via != position_) MoveTo(via);
    for (int axis = 0; axis < 3; ++axis)
        if ((axes & Bit(static_cast<char>('x' + axis))) == 0)
            stored[static_cast<std::size_t>(axis)] = via[static_cast<std::size_t>(axis)];
    if (stored != position_) MoveTo(stored);
    motion_ = motion;
    known_ |= axes;
    return true;
}

// The offsets' parameters hold millimetres, the robot's units, as a LinuxCNC machine keeps
// them in its own units whatever the program's: their length in nm, false beyond the limit.
bool MachineReader::FromMachineUnits(double millimetres, std::int64_t& out) {
    const double nm = millimetres * kNanometresPerMillimetre;
    if (!(std::abs(nm) <= static_cast<double>(kLimit))) return false;
    out = std::llround(nm);
    return true;
}

double MachineReader::ToMachineUnits(std::int64_t nm) { return ToMillimetres(nm); }

// The offset in force: the coordinate system's and G92's (or G52's).
void MachineReader::UpdateOffset() {
    for (std::size_t axis = 0; axis < 3; ++axis) offset_[axis] = g5x_[axis] + g92_[axis];
}

// G92's offset, kept in #5211-#5213 and #5210, as LinuxCNC keeps it.
void MachineReader::StoreG92() {
    for (int axis = 0; axis < 3; ++axis)
        parameters_.SetNumbered(5211 + axis, ToMachineUnits(g92_[static_cast<std::size_t>(axis)]));
    parameters_.SetNumbered(5210, 1);
    UpdateOffset();
}

// G92.1 clears the offset and its parameters, G92.2 the offset alone.
void MachineReader::ClearOffset(bool parametersToo) {
    g92_ = {};
    if (parametersToo) {
        for (int axis = 0; axis < 9; ++axis) parameters_.SetNumbered(5211 + axis, 0);
        parameters_.SetNumbered(5210, 0);
    }
    UpdateOffset();
}

// G92.3: the offset that #5211-#5213 keep.
void MachineReader::RestoreOffset() {
    std::array<std::int64_t, 3> offset;
    for (int axis = 0; axis < 3; ++axis)
        if (!FromMachineUnits(parameters_.Numbered(5211 + axis),
                              offset[static_cast<std::size_t>(axis)])) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
    g92_ = offset;
    parameters_.SetNumbered(5210, 1);
    UpdateOffset();
}

// G52: the local offset, which LinuxCNC keeps as G92's, takes the values given.
void MachineReader::SetLocalOffset() {
    std::array<std::int64_t, 3> offset = g92_;
    for (int axis = 0; axis < 3; ++axis) {
        const char letter = static_cast<char>('x' + axis);
        if (Has(letter) && !Length(letter, offset[static_cast<std::size_t>(axis)])) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
    }
    g92_ = offset;
    StoreG92();
}

// The first parameter of coordinate system `index` (0 for G54): #5221, #5241, ...
int MachineReader::SystemParameter(int index) { return 5221 + 20 * index; }

// G54-G59.3: the system's offset, from its parameters, as LinuxCNC takes it. One the program
// never set is at 0 (G54's is the robot setup's placement); another is told.
void MachineReader::SelectSystem(int index) {
    system_ = index;
    parameters_.SetNumbered(5220, index + 1);
    if (index != 0 && (systemsSet_ & (1u << index)) == 0) notes_.systemsNotSet.Add(line_);
    LoadSystem();
}

void MachineReader::LoadSystem() {
    std::array<std::int64_t, 3> offset;
    for (int axis = 0; axis < 3; ++axis)
        if (!FromMachineUnits(parameters_.Numbered(SystemParameter(system_) + axis),
                              offset[static_cast<std::size_t>(axis)])) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
    // The tool stays where it is: its coordinates are those of the new system.
    const std::array<std::int64_t, 3> machine = ToMachine(position_);
    g5x_ = offset;
    rotation_ = parameters_.Numbered(SystemParameter(system_) + 9);
    cos_ = std::cos(rotation_ * std::numbers::pi / 180);
    sin_ = std::sin(rotation_ * std::numbers::pi / 180);
    UpdateOffset();
    position_ = FromMachine(machine);
}

std::array<std::int64_t, 3> MachineReader::ToMachine(
    const std::array<std::int64_t, 3>& point) const {
    if (rotation_ == 0) return point;
    const double x = static_cast<double>(point[0] - g5x_[0]);
    const double y = static_cast<double>(point[1] - g5x_[1]);
    return {std::llround(x * cos_ - y * sin_) + g5x_[0],
            std::llround(x * sin_ + y * cos_) + g5x_[1], point[2]};
}

std::array<std::int64_t, 3> MachineReader::FromMachine(
    const std::array<std::int64_t, 3>& point) const {
    if (rotation_ == 0) return point;
    const double x = static_cast<double>(point[0] - g5x_[0]);
    const double y = static_cast<double>(point[1] - g5x_[1]);
    return {std::llround(x * cos_ + y * sin_) + g5x_[0],
            std::llround(-x * sin_ + y * cos_) + g5x_[1], point[2]};
}

// As LinuxCNC: the position in system `index` is its rotation undone on where the machine is,
// less its offset and G92's; the offset is then where the machine is, less the values (with
// G92's offset) turned by the rotation.
bool MachineReader::OffsetMakingHere(int index, double rotation,
                                     std::array<double, 3>& values) const {
    const int first = SystemParameter(index);
    std::array<std::int64_t, 3> old;
    for (int axis = 0; axis < 3; ++axis)
        if (!FromMachineUnits(parameters_.Numbered(first + axis),
                              old[static_cast<std::size_t>(axis)]))
            return false;
    const std::array<std::int64_t, 3> machine = ToMachine(position_);
    const double turn = rotation * std::numbers::pi / 180;
    const double c = std::cos(turn), s = std::sin(turn);
    const double dx = static_cast<double>(machine[0] - old[0]);
    const double dy = static_cast<double>(machine[1] - old[1]);
    std::array<double, 3> here = {c * dx + s * dy, -s * dx + c * dy,
                                  static_cast<double>(machine[2] - old[2])};
    for (int axis = 0; axis < 3; ++axis) {
        const auto i = static_cast<std::size_t>(axis);
        const char letter = static_cast<char>('x' + axis);
        std::int64_t value;
        if (!Has(letter)) continue;
        if (!Length(letter, value)) return false;
        here[i] = static_cast<double>(value + g92_[i]);
    }
    const double offset[3] = {static_cast<double>(machine[0]) - (c * here[0] - s * here[1]),
                              static_cast<double>(machine[1]) - (s * here[0] + c * here[1]),
                              static_cast<double>(machine[2]) - here[2]};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!(std::abs(offset[axis]) <= static_cast<double>(kLimit))) return false;
        values[axis] = ToMachineUnits(std::llround(offset[axis]));
    }
    return true;
}

// Whether the G10 line is L2 or L20 with a P of 0 to 9: it sets a coordinate system.
bool MachineReader::SetsSystem() const {
    if (!Has('l') || !Has('p')) return false;
    const Decimal& l = Word('l');
    const Decimal& p = Word('p');
    return !l.negative && l.scale == 0 && (l.digits == 2 || l.digits == 20) && !p.negative &&
           p.scale == 0 && p.digits <= 9;
}

// G10 L2 (the offset given) or L20 (the offset that makes the position the values given),
// for the system of P (0: the one in force), with the rotation R.
void MachineReader::SetSystem() {
    const int index = Word('p').digits == 0 ? system_ : static_cast<int>(Word('p').digits) - 1;
    const bool here = Word('l').digits == 20;
    const int first = SystemParameter(index);
    if (here && Has('r')) {
        notes_.rotationRefused.Add(line_);
        return;
    }
    std::array<double, 3> values;
    const double rotation = parameters_.Numbered(first + 9);
    if (here && rotation != 0) {
        if (!OffsetMakingHere(index, rotation, values)) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
    } else {
        const std::array<std::int64_t, 3> machine = ToMachine(position_);
        for (int axis = 0; axis < 3; ++axis) {
            const auto i = static_cast<std::size_t>(axis);
            const char letter = static_cast<char>('x' + axis);
            values[i] = parameters_.Numbered(first + axis);
            if (!Has(letter)) continue;
            std::int64_t value;
            if (!Length(letter, value) || (here && !Within(machine[i] - value - g92_[i]))) {
                notes_.unreadableSkipped.Add(line_);
                return;
            }
            if (here) value = machine[i] - value - g92_[i];
            values[i] = ToMachineUnits(value);
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        parameters_.SetNumbered(first + axis, values[static_cast<std::size_t>(axis)]);
    if (Has('r')) {
        const Decimal& r = Word('r');
        const double turn = static_cast<double>(r.digits) / std::pow(10.0, r.scale);
        parameters_.SetNumbered(first + 9, r.negative ? -turn : turn);
    }
    systemsSet_ |= 1u << index;
    if (index == system_) LoadSystem();
}

}  // namespace gcode2xml::machine
