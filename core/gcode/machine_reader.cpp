// Machine reading: each line read into a block, checked and executed on the machine's state
// (machine.h).
#include "core/gcode/machine_reader.h"

#include "core/gcode/machine.h"

namespace gcode2xml::machine {

// Reads one line of `text`, whose bytes all may be read.
[[gnu::flatten]] void MachineReader::Read(std::string_view text, std::string_view line,
                                          std::size_t lineNumber) {
    line_ = lineNumber;
    lineText_ = line;
    readable_ = text.data() + text.size();
    const LineKind kind = ReadBlock(line, readable_, block_, valued_);
    // The usual line, told apart with few tests: words, at most one G code (not G92), no M
    // code, nothing rare, read in the body of the program.
    // (Execute called from one place only stays inside the reading's loop.)
    if ((kind == LineKind::kWords && !unusual_ && block_.flags == 0 && block_.gCount <= 1 &&
         block_.gCodes[0] != GCode::kSetOffset) ||
        IsFollowed(kind, line))
        Execute();
    if (workedOut_) Settle();
}

std::size_t MachineReader::Moves() const { return moves_; }

void MachineReader::RunFlow(std::string_view text, std::vector<std::string_view>& lines) {
    text_ = text;
    lines_ = &lines;
    programLines_ = lines.size();
    flowing_ = true;
    stopped_ = false;
    UpdateUnusual();
    RunProgram(lines, 0, parameters_, *this, blockLimit_);
    // The lines after the end, up to the subroutines defined there, are told.
    if (end_.ended)
        for (std::size_t i = lastIndex_ + 1; i < programLines_ && !StartsWithOWord(lines[i]); ++i)
            Read(text, lines[i], flowFrom_ + i);
}

void MachineReader::KeepTexts() {
    x_.Keep();
    y_.Keep();
    z_.Keep();
}

void MachineReader::TellMovesAfterEnd(std::size_t count, std::size_t firstLine) {
    if (count == 0) return;
    if (!notes_.afterEndSkipped) notes_.afterEndSkipped.firstLine = firstLine;
    notes_.afterEndSkipped.count += count;
}

void MachineReader::ReadLine(std::size_t index, std::size_t told) {
    lastIndex_ = index;
    const AddedLines* added = AddedAt(index);
    Read(added ? added->text : text_, (*lines_)[index], flowFrom_ + told);
    // Loops may make any number of moves: the row limit holds for them too.
    if (rowLimit_ != 0 && moves_ > rowLimit_ && !stopped_) {
        notes_.rowLimitReached.Add(line_);
        notes_.rowLimit = rowLimit_;
        stopped_ = true;
    }
}

bool MachineReader::Ended() const { return end_.ended || stopped_; }

void MachineReader::EndProgram() { End(); }

std::optional<std::size_t> MachineReader::AddSubroutineFile(std::string_view name) {
    const std::string* text = subroutineFiles_.Load(name);
    if (!text) return std::nullopt;
    const std::size_t from = lines_->size();
    added_.push_back({from, *text});
    ForEachLine(*text, [&](std::string_view line) { lines_->push_back(line); });
    return from;
}

const MachineReader::AddedLines* MachineReader::AddedAt(std::size_t index) const {
    if (index < programLines_) return nullptr;
    const auto after =
        std::upper_bound(added_.begin(), added_.end(), index,
                         [](std::size_t i, const AddedLines& added) { return i < added.from; });
    return &*(after - 1);
}

void MachineReader::Tell(FlowNote note, std::size_t index) {
    line_ = flowFrom_ + index;
    switch (note) {
        case FlowNote::kNotFollowed: notes_.subroutinesSkipped.Add(line_); break;
        case FlowNote::kNotDefined: notes_.notDefined.Add(line_); break;
        case FlowNote::kNotWorkedOut: notes_.expressionsSkipped.Add(line_); break;
        case FlowNote::kNoValueHere: notes_.noValueHere.Add(line_); break;
        case FlowNote::kWordsBesideCall: notes_.wordsBesideCall.Add(line_); break;
        case FlowNote::kTooManyBlocks:
        case FlowNote::kTooDeep:
            notes_.flowStopped.Add(line_);
            notes_.flowTooDeep = note == FlowNote::kTooDeep;
            notes_.blockLimit = blockLimit_;
            stopped_ = true;
            break;
    }
}

// Any line, the one just read into block_: whether it is to be executed; what is not, is
// told.
bool MachineReader::IsFollowed(LineKind kind, std::string_view line) {
    if (stopped_) return false;
    if (end_.ended) {
        // Told, not read: a machine never gets there.
        if (IsMoveAfterEnd(kind, block_)) notes_.afterEndSkipped.Add(line_);
        return false;
    }
    if (kind == LineKind::kBlank) return false;
    end_.TakeLine(kind == LineKind::kPercent);
    UpdateUnusual();
    if (kind == LineKind::kPercent) return false;
    if (kind == LineKind::kOWord) {
        HandOver();
        return false;
    }
    if (block_.flags & kUnclosedComment) notes_.unclosedComments.Add(line_);
    switch (kind) {
        case LineKind::kEmpty:
            // "M30 (end" is words; "M30 end" a message after the M word.
            if (HoldsProgramEnd(block_)) End();
            if (LabelsObjects()) notes_.printerCommands.Add(line_);  // M486 A"part 1"
            return false;
        case LineKind::kExpressions: return WorkOutLine(line);
        case LineKind::kUnreadable:
            if (IsExtendedCommand(line))
                notes_.printerCommands.Add(line_);
            else
                notes_.unreadableSkipped.Add(line_);
            return false;
        default: return IsExecuted();  // kWords
    }
}

// A line of words: whether it passes the checks of block_check.h.
bool MachineReader::IsExecuted() {
    const BlockCheck check = CheckBlock(block_);
    // The end holds even on a line that is skipped: what follows it is never read.
    if (check.endsProgram) End();
    switch (check.fault) {
        case BlockFault::kNone: break;
        case BlockFault::kTooManyCodes: notes_.unreadableSkipped.Add(line_); return false;
        case BlockFault::kRepeatedWord: notes_.repeatedWords.Add(line_); return false;
        case BlockFault::kModalConflict: notes_.modalConflicts.Add(line_); return false;
        case BlockFault::kBareOffset: notes_.bareOffsetSkipped.Add(line_); return false;
        case BlockFault::kSubprogramCall: HandOver(); return false;
    }
    if (block_.flags & kBlockDelete) notes_.blockDelete.Add(line_);
    if (block_.flags & kComma) notes_.decimalCommas.Add(line_);
    return true;
}

// The settings of the line just read, made once it has been executed.
void MachineReader::Settle() {
    workedOut_ = false;
    for (const Assignment& setting : settings_)
        if (setting.number >= 0) {
            parameters_.SetNumbered(setting.number, setting.value);
            if (setting.number >= 5221 && setting.number < 5401)
                systemsSet_ |= 1u << ((setting.number - 5221) / 20);
            else if (setting.number >= 5161 && setting.number < 5164)
                homesSet_[0] |= Bit(static_cast<char>('x' + setting.number - 5161));
            else if (setting.number >= 5181 && setting.number < 5184)
                homesSet_[1] |= Bit(static_cast<char>('x' + setting.number - 5181));
        } else
            parameters_.SetNamed(setting.name, setting.value);
}

void MachineReader::End() {
    end_.TakeEndCode();
    UpdateUnusual();
    // A move on the line itself is compensated first (CompensatedMotion ends then).
    if (comp_.Pending() && (block_.present & (kAxisWords | kPolarWords)) == 0) FinishCompensation();
}

// Whether every line is to be looked at closely: before the first line of text, after the
// end, once stopped.
void MachineReader::UpdateUnusual() { unusual_ = !end_.begun || end_.ended || stopped_; }

// An O word, M98 or M99: the program's flow is run from this line once every line has been
// seen (RunFlow), as subroutines may be defined after the end. Run, the flow hands on no
// such line.
void MachineReader::HandOver() {
    if (flowing_) {
        notes_.subroutinesSkipped.Add(line_);
        return;
    }
    flowFrom_ = line_;
    stopped_ = true;
    UpdateUnusual();
}

// The line holds M486 alone of M codes (block_ keeps the number of its last M word).
bool MachineReader::LabelsObjects() const { return block_.mCount == 1 && IsObjectLabel(Word('m')); }

bool MachineReader::Has(char letter) const { return (block_.present & Bit(letter)) != 0; }

const Decimal& MachineReader::Word(char letter) const {
    return block_.words[static_cast<std::size_t>(Letter(letter))];
}

// The word as a length in nm, in the current units; false beyond the limit.
bool MachineReader::Length(char letter, std::int64_t& out) const {
    return ToNanometres(Word(letter), inches_, out);
}

// Executes the line in block_, in a machine's order: modes first, then offsets, then motion.
void MachineReader::Execute() {
    if (comp_.On() && CompensationRefuses()) [[unlikely]] {
        notes_.compensationRefused.Add(line_);
        return;
    }
    unsigned asks = 0;
    Motion motion = motion_;
    planeBefore_ = plane_;
    for (int i = 0; i < block_.gCount; ++i) {
        const GCode code = block_.gCodes[static_cast<std::size_t>(i)];
        if (!SetMode(code, motion)) asks |= AsksOf(code);
    }
    if (asks & kUnknownCode) {
        // A code it does not know may move or use the line's words in its own way.
        notes_.unknownCodes.Add(line_);
        NameUnknownCodes(lineText_, notes_);
        return;
    }
    if (asks & kNotApplied) notes_.notApplied.Add(line_);
    if (asks & kToolLength) notes_.toolLengthIgnored.Add(line_);
    motion_ = motion;
    if ((asks & kCompensates) && !SetCompensation((asks & kNotApplied) != 0)) return;
    if ((block_.present & Bit('t')) || block_.hasM) TakeTool();
    if (block_.hasM) SetExtrusionMode();
    if (extrusion_) CountFirmwareRetractions();

    if (Has('f') && feedPerMinute_) SetVelocity(Word('f'));
    // Printers' M codes take axis letters as their settings ("M201 X500", "M73 P0 R74").
    if (block_.hasM && block_.gCount == 0) {
        if (LabelsObjects()) notes_.printerCommands.Add(line_);
        return;
    }
    if (asks & kClearsOffset) ClearOffset(HasCode(GCode::kClearOffset));
    if (asks & kRestoresOffset) RestoreOffset();
    if (asks & kSetsOffset) {
        SetOffset();
        return;
    }
    if (asks & kSetsLocal) {
        SetLocalOffset();
        return;
    }
    if (asks & kSetsSystem) {
        SetSystem();
        return;
    }
    if (asks & kStoresHome) {
        StoreHome(HasCode(GCode::kStoreSecondHome) ? 1 : 0);
        return;
    }
    if ((asks & kHomes) && GoHome(HasCode(GCode::kSecondHome) ? 1 : 0)) return;
    if (asks & kUnknownPosition) {
        if ((asks & kHomes) || (block_.present & (kAxisWords | kOtherAxisWords)))
            notes_.unknownPositionSkipped.Add(line_);
        return;
    }
    if (asks & kAxisWordsUsed) return;
    ExecuteMotion();
}

// Sets the mode that `code` sets, of the groups that the reading follows or knows it does
// not follow (the motions it makes no moves of); false for a code of the others.
bool MachineReader::SetMode(GCode code, Motion& motion) {
    switch (code) {
        case GCode::kRapid: motion = Motion::kRapid; break;
        case GCode::kLinear: motion = Motion::kLinear; break;
        case GCode::kClockwiseArc: motion = Motion::kClockwise; break;
        case GCode::kCounterClockwiseArc: motion = Motion::kCounterClockwise; break;
        case GCode::kCancelMotion:
            if (!HoldsMotionBesidesCancel(block_)) motion = Motion::kNone;
            break;
        case GCode::kPlaneXY: plane_ = 0; break;
        case GCode::kPlaneZX: plane_ = 1; break;
        case GCode::kPlaneYZ: plane_ = 2; break;
        case GCode::kInches: inches_ = true; break;
        case GCode::kMillimetres: inches_ = false; break;
        case GCode::kAbsolute: relative_ = false; break;
        case GCode::kIncremental: relative_ = true; break;
        case GCode::kAbsoluteArcCentre: centreAbsolute_ = true; break;
        case GCode::kIncrementalArcCentre: centreAbsolute_ = false; break;
        case GCode::kInverseTimeFeed:
        case GCode::kFeedPerRevolution:
            feedPerMinute_ = false;
            notes_.feedModes.Add(line_);
            break;
        case GCode::kFeedPerMinute: feedPerMinute_ = true; break;
        case GCode::kCoordinateSystem1:
        case GCode::kCoordinateSystem2:
        case GCode::kCoordinateSystem3:
        case GCode::kCoordinateSystem4:
        case GCode::kCoordinateSystem5:
        case GCode::kCoordinateSystem6:
        case GCode::kCoordinateSystem7:
        case GCode::kCoordinateSystem8:
        case GCode::kCoordinateSystem9:
            SelectSystem(static_cast<int>(code) - static_cast<int>(GCode::kCoordinateSystem1));
            break;
        case GCode::kReturnToStart: cycle_.returnToStart = true; break;
        case GCode::kReturnToRPlane: cycle_.returnToStart = false; break;
        case GCode::kHighSpeedPeck:
        case GCode::kDrilling:
        case GCode::kDrillingWithDwell:
        case GCode::kPeckDrilling:
        case GCode::kBoring:
        case GCode::kBoringSpindleStopped:
        case GCode::kBoringWithDwell:
            if (motion_ != Motion::kCycle || cycle_.code != code) cycle_.begun = false;
            motion = Motion::kCycle;
            cycle_.code = code;
            break;
        case GCode::kCubicSpline: motion = Motion::kCubicSpline; break;
        case GCode::kQuadraticSpline: motion = Motion::kQuadraticSpline; break;
        case GCode::kNurbs:
        case GCode::kSpindleSynchronised:
        case GCode::kRigidTapping:
        case GCode::kThreading:
        case GCode::kTapping:
        case GCode::kBackBoring:
        case GCode::kBoringManualOut: motion = Motion::kNotFollowed; break;
        default: return false;
    }
    return true;
}

// What a code that SetMode leaves asks for (Ask).
unsigned MachineReader::AsksOf(GCode code) const {
    switch (code) {
        case GCode::kSetOffset: return kSetsOffset | kAxisWordsUsed;
        case GCode::kLocalOffset: return kSetsLocal | kAxisWordsUsed;
        case GCode::kClearOffset:
        case GCode::kSuspendOffset: return kClearsOffset;
        case GCode::kRestoreOffset: return kRestoresOffset;
        case GCode::kHome:
        case GCode::kSecondHome:  // without words too: to a stored position
            return kHomes | kUnknownPosition | kAxisWordsUsed;
        case GCode::kProbe:
        case GCode::kMachineCoordinates:
        case GCode::kProbeToward:
        case GCode::kProbeTowardNoError:
        case GCode::kProbeAway:
        case GCode::kProbeAwayNoError: return kUnknownPosition | kAxisWordsUsed;
        case GCode::kStoreHome:
        case GCode::kStoreSecondHome: return kStoresHome | kAxisWordsUsed;
        case GCode::kSetDataOrRetract:
            // Firmware retraction without words; with words, it sets offsets or tables.
            if (block_.present == 0) return kAxisWordsUsed;
            return SetsSystem() ? kSetsSystem | kAxisWordsUsed : kNotApplied | kAxisWordsUsed;
        case GCode::kCompensationOff:
        case GCode::kCompensationLeft:
        case GCode::kDynamicCompensationLeft:
        case GCode::kCompensationRight:
        case GCode::kDynamicCompensationRight: return kCompensates;
        // The robot's tool frame already ends at the tool's tip. G43.1 and G43.2 take the
        // line's axis words as the offset: they move nothing.
        case GCode::kToolLengthOffset: return kToolLength;
        case GCode::kDynamicToolLengthOffset:
        case GCode::kAddedToolLengthOffset: return kToolLength | kAxisWordsUsed;
        case GCode::kUnknown: return kUnknownCode;
        // Nothing that changes the moves.
        case GCode::kDwell:
        case GCode::kUnretract:
        case GCode::kToolLengthOffsetOff:
        case GCode::kExactPath:
        case GCode::kExactStop:
        case GCode::kBlending: return 0;
        default: return 0;  // a mode: SetMode's
    }
}

// The motion of a line, in the motion mode in force, to its X, Y and Z words.
void MachineReader::ExecuteMotion() {
    const std::uint32_t moving = block_.present & (kAxisWords | kCentreWords | kPolarWords);
    if (moving == 0 && Has('e')) {
        // Without E followed, nothing moves and E's number goes unread.
        if (HasE()) MoveExtruderOnly();
        return;
    }
    if (moving == 0) {
        // With a motion mode in force or not ("G20 A6"): the robot has no such axis.
        if (block_.present & kOtherAxisWords) notes_.otherAxes.Add(line_);
        return;
    }
    // LinuxCNC refuses polar words beside X or Y, after a line that left another plane than
    // XY in force (they are XY's all the same), or a radius without an angle at the origin.
    if ((block_.present & kPolarWords) &&
        (planeBefore_ != 0 || (block_.present & (Bit('x') | Bit('y'))) ||
         ((block_.present & (std::uint32_t{1} << kAngleWord)) == 0 && position_[0] == offset_[0] &&
          position_[1] == offset_[1]))) {
        notes_.polarRefused.Add(line_);
        return;
    }
    switch (motion_) {
        case Motion::kNone: notes_.noMotionMode.Add(line_); return;
        case Motion::kNotFollowed: notes_.motionNotFollowed.Add(line_); return;
        case Motion::kCycle: ExecuteCycle(); return;
        case Motion::kRapid:
        case Motion::kLinear:
            if ((block_.present & (kAxisWords | kPolarWords)) == 0) return;  // I, J, K, R
            break;
        case Motion::kClockwise:
        case Motion::kCounterClockwise: break;
        case Motion::kCubicSpline:
        case Motion::kQuadraticSpline:
            if (SplineTaken()) break;
            notes_.splinesRefused.Add(line_);
            motion_ = Motion::kNone;
            return;
    }
    std::array<std::int64_t, 3> target;
    std::array<std::string_view, 3> written;
    std::int64_t change = 0;
    if (!Target(target, written) || (HasE() && !ExtrusionChange(change))) {
        notes_.unreadableSkipped.Add(line_);
        return;
    }
    if (block_.present & kOtherAxisWords) notes_.otherAxes.Add(line_);
    const std::size_t movesBefore = moves_;
    // Until a move has fed filament, a move without E neither extrudes nor travels: a file
    // without E words does no work for them.
    if (HasE() || extruded_) [[unlikely]]
        MarkExtrusion(change);
    if (compWatch_) [[unlikely]] {
        CompensatedMotion(target, change);
    } else if (motion_ == Motion::kRapid || motion_ == Motion::kLinear) {
        TakeExtrusion(change);
        MoveTo(target, written);
    } else if (motion_ == Motion::kCubicSpline || motion_ == Motion::kQuadraticSpline) {
        SplineTo(target, written, change);
        motion_ = Motion::kNone;
    } else {
        ArcTo(target, written, motion_ == Motion::kClockwise, change);
    }
    if (known_ != kAxisWords && moves_ != movesBefore) {
        // Where the tool starts is not known: the axes are counted from 0, as LinuxCNC
        // starts at 0, 0, 0, and a relative move from there is told as one from 0.
        if (!relative_) known_ |= block_.present & kAxisWords;
        if (known_ != kAxisWords) notes_.axesNotGiven.Add(line_);
    }
}

void MachineReader::SetVelocity(const Decimal& feed) {
    // A velocity of 0 or below, or beyond reading, is no velocity: the last one stays.
    if (feed.tooLarge || feed.negative || feed.digits == 0) {
        notes_.feedsNotTaken.Add(line_);
        return;
    }
    // One division of exact values, so that F1000 gives the double nearest 1000 / 60 and
    // F600 in inches exactly 254.
    const int exponent = feed.scale + (inches_ ? 1 : 0);
    const double numerator = static_cast<double>(feed.digits * (inches_ ? 254 : 1));
    const double denominator =
        60 * (exponent < 20 ? static_cast<double>(kPowersOfTen[static_cast<std::size_t>(exponent)])
                            : std::pow(10.0, exponent));
    const double perSecond = numerator / denominator;
    if (!(perSecond > 0)) {  // so small that it is 0 as a double
        notes_.feedsNotTaken.Add(line_);
        return;
    }
    const auto result =
        std::to_chars(velocityText_.data(), velocityText_.data() + velocityText_.size(), perSecond,
                      std::chars_format::fixed);
    velocity_ = std::string_view(velocityText_.data(),
                                 static_cast<std::size_t>(result.ptr - velocityText_.data()));
}

// M82, M83: whether E words are absolute or relative.
void MachineReader::SetExtrusionMode() {
    for (int i = 0; i < block_.mCount; ++i) {
        const MCode code = block_.mCodes[static_cast<std::size_t>(i)];
        if (code == MCode::kAbsoluteExtrusion) relativeE_ = false;
        if (code == MCode::kRelativeExtrusion) relativeE_ = true;
    }
}

// G10 and G11 without words: a printer's firmware retracts and primes, which the axis does
// not follow.
void MachineReader::CountFirmwareRetractions() {
    if (block_.present != 0) return;
    for (int i = 0; i < block_.gCount; ++i) {
        const GCode code = block_.gCodes[static_cast<std::size_t>(i)];
        if (code == GCode::kSetDataOrRetract || code == GCode::kUnretract) {
            notes_.firmwareRetractions.Add(line_);
            return;
        }
    }
}

// The line's E word as a change of E in nm (0 without one); false when it cannot be read.
bool MachineReader::ExtrusionChange(std::int64_t& change) const {
    change = 0;
    if (!Has('e')) return true;
    std::int64_t value;
    // Without an extruder axis E only tells travels apart: a word beyond reading is no
    // reason to leave the move out.
    if (!Length('e', value) || !Within(relativeE_ ? e_ + value : value)) return !extrusion_;
    change = relativeE_ ? value : value - e_;
    return true;
}

// Whether the line's move, of E `change`, extrudes or travels.
void MachineReader::MarkExtrusion(std::int64_t change) {
    extrudes_ = change > 0;
    travel_ = !extrudes_ && extruded_ && motion_ != Motion::kRapid;
    extruded_ = extruded_ || extrudes_;
}

// The E of the line, `change`, taken: the filament fed grows by it.
void MachineReader::TakeExtrusion(std::int64_t change) {
    e_ += change;
    fed_ += change;
}

// Where the line's X, Y and Z words go, in the program's absolute frame; `written` is the
// text of each word that FormatMillimetres would write for its target as it stands, else
// empty.
bool MachineReader::Target(std::array<std::int64_t, 3>& target,
                           std::array<std::string_view, 3>& written) const {
    target = position_;
    written = {};
    const bool absoluteMillimetres = !relative_ && !inches_;
    for (int axis = 0; axis < 3; ++axis) {
        const char letter = static_cast<char>('x' + axis);
        if (!Has(letter)) continue;
        std::int64_t value;
        if (!Length(letter, value)) return false;
        // A worked-out line's text is gone after it.
        const bool asWritten = absoluteMillimetres && offset_[axis] == 0 && !workedOut_;
        target[axis] = value + (relative_ ? position_[axis] : offset_[axis]);
        if (!Within(target[axis])) return false;
        if (asWritten && IsWrittenAsFormatted(Word(letter), value))
            written[axis] = std::string_view(Word(letter).text, Word(letter).textLength);
    }
    return (block_.present & kPolarWords) == 0 ||
           PolarPoint(block_, inches_, relative_, position_, offset_, target);
}

// A line of E alone (a retraction, a priming): with an extruder, a move to where the tool
// stands with only the axis changing; without one, E is followed and nothing moves.
void MachineReader::MoveExtruderOnly() {
    std::int64_t change;
    if (!ExtrusionChange(change)) {
        notes_.unreadableSkipped.Add(line_);
        return;
    }
    if (motion_ == Motion::kNone || motion_ == Motion::kNotFollowed) return;
    if (extrusion_ && change != 0 && comp_.Moving()) {
        // The tool stands beside the programmed path, its last move still to come.
        notes_.compensationRefused.Add(line_);
        return;
    }
    TakeExtrusion(change);
    if (!extrusion_ || change == 0) return;
    extrudes_ = false;
    travel_ = false;
    MoveTo(position_);
}

// The text of the extruder axis for what has been fed.
std::string_view MachineReader::ExtrusionText() {
    if (!extrusion_) return {};
    // Unscaled, rounded to the micrometre as llround rounds (half away from zero) without the
    // call, on every extruding move.
    const std::int64_t micrometres =
        extrusionScale_ == 1 ? (fed_ < 0 ? -((500 - fed_) / 1000) : (fed_ + 500) / 1000)
                             : static_cast<std::int64_t>(std::llround(static_cast<double>(fed_) *
                                                                      extrusionScale_ / 1000.0));
    if (micrometres != eWritten_ || eView_.empty()) {
        eWritten_ = micrometres;
        eView_ = std::string_view(eText_.data(), FormatMicrometres(micrometres, eText_.data()));
    }
    return eView_;
}

void MachineReader::MoveTo(const std::array<std::int64_t, 3>& target,
                           const std::array<std::string_view, 3>& written) {
    position_ = target;
    // In a turned system the machine's point, whose text is none of the words'.
    static constexpr std::array<std::string_view, 3> kNoWords{};
    const bool turned = rotation_ != 0;
    const std::array<std::int64_t, 3>& point = turned ? (turned_ = ToMachine(target)) : target;
    const std::array<std::string_view, 3>& words = turned ? kNoWords : written;
    for (std::size_t axis = 0; axis < 3; ++axis)
        millimetres_[axis] = static_cast<double>(point[axis]) / kNanometresPerMillimetre;
    const auto text = [&](AxisText& axis, std::size_t i) {
        return pointText_ ? axis.Get(point[i], words[i]) : std::string_view();
    };
    sink_.AddMove(Move{.x = text(x_, 0),
                       .y = text(y_, 1),
                       .z = text(z_, 2),
                       .velocity = velocity_,
                       .acceleration = acceleration_,
                       .rapid = motion_ == Motion::kRapid,
                       .position = &millimetres_,
                       .extrusion = ExtrusionText(),
                       .extrudes = extrudes_,
                       .travel = travel_},
                  line_);
    ++moves_;
}

double MachineReader::Distance(const std::array<std::int64_t, 3>& from,
                               const std::array<std::int64_t, 3>& to) {
    const auto d = [&](std::size_t i) { return static_cast<double>(to[i] - from[i]); };
    return std::sqrt(d(0) * d(0) + d(1) * d(1) + d(2) * d(2));
}

}  // namespace gcode2xml::machine
