// Machine reading, its last stage: the machine's state (its modes, its position, the program's
// offset) and the execution of each line that block_reader.h read and block_check.h let through.
#include "core/gcode/machine_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/gcode/arc.h"
#include "core/gcode/block_check.h"
#include "core/gcode/block_reader.h"
#include "core/gcode/canned_cycle.h"
#include "core/gcode/expression.h"
#include "core/gcode/gcode_codes.h"
#include "core/gcode/polar.h"
#include "core/gcode/program_end.h"
#include "core/gcode/program_flow.h"
#include "core/gcode/unread_lines.h"
#include "core/text/decimal.h"
#include "core/text/lengths.h"
#include "core/text/lines.h"

namespace gcode2xml {

namespace machine {

namespace {

enum class Motion { kNone, kRapid, kLinear, kClockwise, kCounterClockwise, kCycle, kNotFollowed };

// What a line's G codes ask for beyond setting a mode, gathered as the bits of one word: cheaper
// on every line than a flag each.
enum Ask : unsigned {
    kSetsOffset = 1,
    kClearsOffset = 2,
    kUnknownPosition = 4,
    kNotApplied = 8,
    kUnknownCode = 16,
    kAxisWordsUsed = 32,
    kHomes = 64,
    kSetsSystem = 128,
    kSetsLocal = 256,
    kRestoresOffset = 512,
    kStoresHome = 1024,
};

// The text of one running value, formatted again only when the value changes. Its view points
// into its own bytes or, for a value taken as written, into the G-code text, which outlives the
// reading.
struct AxisText {
    std::int64_t nanometres = 0;
    std::array<char, kMillimetreChars> text{};
    std::string_view view = "0";

    std::string_view Get(std::int64_t value, std::string_view written = {}) {
        if (value != nanometres) {
            nanometres = value;
            view = written.empty()
                       ? std::string_view(text.data(), FormatMillimetres(value, text.data()))
                       : written;
        }
        return view;
    }
};

// How an arc's centre was found.
enum class ArcCentre { kFound, kNotFitting, kNotGiven, kUnreadable, kMixed };

class MachineReader final : public FlowHost {
public:
    MachineReader(std::string_view velocity, std::string_view acceleration,
                  const ReadingOptions& options, MoveSink& sink, TranslationNotes& notes)
        : velocity_(velocity), acceleration_(acceleration), sink_(sink), notes_(notes) {
        tolerance_ = options.arcTolerance > 0 ? options.arcTolerance : 0.01;
        pointText_ = options.pointText;
        rowLimit_ = options.rowLimit;
        blockLimit_ = options.blockLimit;
        extrusion_ = options.extrusion;
        extrusionScale_ = options.extrusionScale;
    }

    // Reads one line of `text`, whose bytes all may be read.
    void Read(std::string_view text, std::string_view line, std::size_t lineNumber) {
        line_ = lineNumber;
        lineText_ = line;
        readable_ = text.data() + text.size();
        const LineKind kind = ReadBlock(line, readable_, block_);
        // The usual line, told apart with few tests: words, at most one G code (not G92), no M
        // code, nothing rare, read in the body of the program.
        // (Execute called from one place only stays inside the reading's loop.)
        if ((kind == LineKind::kWords && !unusual_ && block_.flags == 0 && block_.gCount <= 1 &&
             block_.gCodes[0] != GCode::kSetOffset) ||
            IsFollowed(kind, line))
            Execute();
        if (workedOut_) Settle();
    }

    std::size_t Moves() const { return moves_; }

    // The line of the first O word, M98 or M99 (counted from 1), or 0: the program's flow is run
    // from there (RunFlow), the lines after it not read as they come.
    std::size_t FlowFrom() const { return flowFrom_; }

    void RunFlow(std::string_view text, const std::vector<std::string_view>& lines) {
        text_ = text;
        lines_ = &lines;
        flowing_ = true;
        stopped_ = false;
        UpdateUnusual();
        RunProgram(lines, flowFrom_ - 1, parameters_, *this, blockLimit_);
        // The lines after the end, up to the subroutines defined there, are told.
        if (end_.ended)
            for (std::size_t i = lastIndex_ + 1; i < lines.size() && !StartsWithOWord(lines[i]);
                 ++i)
                Read(text, lines[i], i + 1);
    }

    void ReadLine(std::size_t index) override {
        lastIndex_ = index;
        Read(text_, (*lines_)[index], index + 1);
        // Loops may make any number of moves: the row limit holds for them too.
        if (rowLimit_ != 0 && moves_ > rowLimit_ && !stopped_) {
            notes_.rowLimitReached.Add(line_);
            notes_.rowLimit = rowLimit_;
            stopped_ = true;
        }
    }
    bool Ended() const override { return end_.ended || stopped_; }
    void EndProgram() override { End(); }
    void Tell(FlowNote note, std::size_t index) override {
        line_ = index + 1;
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

private:
    // Any line, the one just read into block_: whether it is to be executed; what is not, is
    // told.
    bool IsFollowed(LineKind kind, std::string_view line) {
        if (stopped_) return false;
        if (end_.ended) {
            // Told, not read: a machine never gets there.
            if (kind == LineKind::kWords && (block_.present & kAxisWords) != 0 &&
                !(block_.hasM && block_.gCount == 0))
                notes_.afterEndSkipped.Add(line_);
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
    bool IsExecuted() {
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

    // A line with parameters or expressions: its values worked out into a line of words, read
    // into block_ and checked; its settings are made after it (Settle).
    bool WorkOutLine(std::string_view line) {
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
        switch (ReadBlock(text, workedLine_.data() + workedLine_.size(), block_)) {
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

    // The settings of the line just read, made once it has been executed.
    void Settle() {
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

    // The predefined parameters that this reading knows: the position (#5420-#5422, #<_x>,
    // #<_y>, #<_z>) in the program's units and frame, and the modes.
    void SetPredefined() {
        for (int axis = 0; axis < 3; ++axis) {
            const double value =
                static_cast<double>(position_[axis] - offset_[axis]) /
                (static_cast<double>(kNanometresPerMillimetre) * (inches_ ? 25.4 : 1));
            parameters_.SetNumbered(5420 + axis, value);
            parameters_.SetPredefined(static_cast<Parameters::Predefined>(axis), value);
        }
        parameters_.SetPredefined(Parameters::kMetric, inches_ ? 0 : 1);
        parameters_.SetPredefined(Parameters::kImperial, inches_ ? 1 : 0);
        parameters_.SetPredefined(Parameters::kAbsolute, relative_ ? 0 : 1);
        parameters_.SetPredefined(Parameters::kIncremental, relative_ ? 1 : 0);
    }

    void End() {
        end_.TakeEndCode();
        UpdateUnusual();
    }

    // Whether every line is to be looked at closely: before the first line of text, after the
    // end, once stopped.
    void UpdateUnusual() { unusual_ = !end_.begun || end_.ended || stopped_; }

    // An O word, M98 or M99: the program's flow is run from this line once every line has been
    // seen (RunFlow), as subroutines may be defined after the end. Run, the flow hands on no
    // such line.
    void HandOver() {
        if (flowing_) {
            notes_.subroutinesSkipped.Add(line_);
            return;
        }
        flowFrom_ = line_;
        stopped_ = true;
        UpdateUnusual();
    }

    // The line holds M486 alone of M codes (block_ keeps the number of its last M word).
    bool LabelsObjects() const { return block_.mCount == 1 && IsObjectLabel(Word('m')); }

    bool Has(char letter) const { return (block_.present & Bit(letter)) != 0; }
    const Decimal& Word(char letter) const {
        return block_.words[static_cast<std::size_t>(Letter(letter))];
    }
    // The word as a length in nm, in the current units; false beyond the limit.
    bool Length(char letter, std::int64_t& out) const {
        return ToNanometres(Word(letter), inches_, out);
    }

    // Executes the line in block_, in a machine's order: modes first, then offsets, then motion.
    void Execute() {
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
        motion_ = motion;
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
    bool SetMode(GCode code, Motion& motion) {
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
            case GCode::kCubicSpline:
            case GCode::kQuadraticSpline:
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
    unsigned AsksOf(GCode code) const {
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
            case GCode::kCompensationLeft:
            case GCode::kDynamicCompensationLeft:
            case GCode::kCompensationRight:
            case GCode::kDynamicCompensationRight:
            case GCode::kToolLengthOffset:
            case GCode::kDynamicToolLengthOffset:
            case GCode::kAddedToolLengthOffset: return kNotApplied;
            case GCode::kUnknown: return kUnknownCode;
            // Nothing that changes the moves.
            case GCode::kDwell:
            case GCode::kUnretract:
            case GCode::kCompensationOff:
            case GCode::kToolLengthOffsetOff:
            case GCode::kExactPath:
            case GCode::kExactStop:
            case GCode::kBlending: return 0;
            default: return 0;  // a mode: SetMode's
        }
    }

    // The motion of a line, in the motion mode in force, to its X, Y and Z words.
    void ExecuteMotion() {
        const std::uint32_t moving = block_.present & (kAxisWords | kCentreWords | kPolarWords);
        if (moving == 0 && Has('e')) {
            MoveExtruderOnly();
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
             ((block_.present & (std::uint32_t{1} << kAngleWord)) == 0 &&
              position_[0] == offset_[0] && position_[1] == offset_[1]))) {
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
        }
        std::array<std::int64_t, 3> target;
        std::array<std::string_view, 3> written;
        std::int64_t change = 0;
        if (!Target(target, written) || (Has('e') && !ExtrusionChange(change))) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
        if (block_.present & kOtherAxisWords) notes_.otherAxes.Add(line_);
        const std::size_t movesBefore = moves_;
        // Until a move has fed filament, a move without E neither extrudes nor travels: a file
        // without E words does no work for them.
        if (Has('e') || extruded_) [[unlikely]]
            MarkExtrusion(change);
        if (motion_ == Motion::kRapid || motion_ == Motion::kLinear) {
            TakeExtrusion(change);
            MoveTo(target, written);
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

    // A drilling or boring cycle's line: its traverses and feeds (canned_cycle.h).
    void ExecuteCycle() {
        cycle_.inches = inches_;
        cycle_.relative = relative_;
        switch (PlanCycle(block_, plane_, position_, offset_, cycle_, cycleSteps_)) {
            case CycleFault::kNone: break;
            case CycleFault::kNotFollowed: notes_.motionNotFollowed.Add(line_); return;
            case CycleFault::kUnreadable: notes_.unreadableSkipped.Add(line_); return;
        }
        if (block_.present & kOtherAxisWords) notes_.otherAxes.Add(line_);
        for (const CycleStep& step : cycleSteps_) {
            if (step.point == position_) continue;
            motion_ = step.rapid ? Motion::kRapid : Motion::kLinear;
            MoveTo(step.point);
        }
        motion_ = Motion::kCycle;
        if (!relative_) known_ |= block_.present & (Bit('x') | Bit('y'));
        if (known_ != kAxisWords) notes_.axesNotGiven.Add(line_);
    }

    void SetVelocity(const Decimal& feed) {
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
            60 * (exponent < 20
                      ? static_cast<double>(kPowersOfTen[static_cast<std::size_t>(exponent)])
                      : std::pow(10.0, exponent));
        const double perSecond = numerator / denominator;
        if (!(perSecond > 0)) {  // so small that it is 0 as a double
            notes_.feedsNotTaken.Add(line_);
            return;
        }
        const auto result =
            std::to_chars(velocityText_.data(), velocityText_.data() + velocityText_.size(),
                          perSecond, std::chars_format::fixed);
        velocity_ = std::string_view(velocityText_.data(),
                                     static_cast<std::size_t>(result.ptr - velocityText_.data()));
    }

    // M82, M83: whether E words are absolute or relative.
    void SetExtrusionMode() {
        for (int i = 0; i < block_.mCount; ++i) {
            const MCode code = block_.mCodes[static_cast<std::size_t>(i)];
            if (code == MCode::kAbsoluteExtrusion) relativeE_ = false;
            if (code == MCode::kRelativeExtrusion) relativeE_ = true;
        }
    }

    // G10 and G11 without words: a printer's firmware retracts and primes, which the axis does
    // not follow.
    void CountFirmwareRetractions() {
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
    bool ExtrusionChange(std::int64_t& change) const {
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
    void MarkExtrusion(std::int64_t change) {
        extrudes_ = change > 0;
        travel_ = !extrudes_ && extruded_ && motion_ != Motion::kRapid;
        extruded_ = extruded_ || extrudes_;
    }

    // The E of the line, `change`, taken: the filament fed grows by it.
    void TakeExtrusion(std::int64_t change) {
        e_ += change;
        fed_ += change;
    }

    void SetOffset() {
        // G92: the current position takes the values given; later positions shift with it.
        if (Has('e')) {
            // "G92 E0": E counts from here; what was fed stays fed.
            std::int64_t value;
            if (!Length('e', value)) {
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
    bool HasCode(GCode code) const {
        const auto end = block_.gCodes.begin() + block_.gCount;
        return std::find(block_.gCodes.begin(), end, code) != end;
    }

    // The first parameter of the position that G28.1 (0) or G30.1 (1) stores: #5161, #5181.
    static int HomeParameter(int home) { return 5161 + 20 * home; }

    // G28.1, G30.1: the position, in the machine's frame, kept in the parameters.
    void StoreHome(int home) {
        for (int axis = 0; axis < 3; ++axis)
            parameters_.SetNumbered(HomeParameter(home) + axis,
                                    ToMachineUnits(position_[static_cast<std::size_t>(axis)]));
        homesSet_[static_cast<std::size_t>(home)] = kAxisWords;
    }

    // G28, G30: a traverse to the point of the axis words given, if any, then to the stored
    // position, of those axes (of all without words), as LinuxCNC goes. False when the program
    // did not set the stored position of an axis that is to go there: its place is the
    // machine's.
    bool GoHome(int home) {
        const std::uint32_t axes =
            (block_.present & kAxisWords) != 0 ? block_.present & kAxisWords : kAxisWords;
        if ((homesSet_[static_cast<std::size_t>(home)] & axes) != axes) return false;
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
    static bool FromMachineUnits(double millimetres, std::int64_t& out) {
        const double nm = millimetres * kNanometresPerMillimetre;
        if (!(std::abs(nm) <= static_cast<double>(kLimit))) return false;
        out = std::llround(nm);
        return true;
    }
    static double ToMachineUnits(std::int64_t nm) { return ToMillimetres(nm); }

    // The offset in force: the coordinate system's and G92's (or G52's).
    void UpdateOffset() {
        for (std::size_t axis = 0; axis < 3; ++axis) offset_[axis] = g5x_[axis] + g92_[axis];
    }

    // G92's offset, kept in #5211-#5213 and #5210, as LinuxCNC keeps it.
    void StoreG92() {
        for (int axis = 0; axis < 3; ++axis)
            parameters_.SetNumbered(5211 + axis,
                                    ToMachineUnits(g92_[static_cast<std::size_t>(axis)]));
        parameters_.SetNumbered(5210, 1);
        UpdateOffset();
    }

    // G92.1 clears the offset and its parameters, G92.2 the offset alone.
    void ClearOffset(bool parametersToo) {
        g92_ = {};
        if (parametersToo) {
            for (int axis = 0; axis < 9; ++axis) parameters_.SetNumbered(5211 + axis, 0);
            parameters_.SetNumbered(5210, 0);
        }
        UpdateOffset();
    }

    // G92.3: the offset that #5211-#5213 keep.
    void RestoreOffset() {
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
    void SetLocalOffset() {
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
    static int SystemParameter(int index) { return 5221 + 20 * index; }

    // G54-G59.3: the system's offset, from its parameters, as LinuxCNC takes it. One the program
    // never set is at 0 (G54's is the robot setup's placement); another is told.
    void SelectSystem(int index) {
        system_ = index;
        parameters_.SetNumbered(5220, index + 1);
        if (index != 0 && (systemsSet_ & (1u << index)) == 0) notes_.systemsNotSet.Add(line_);
        LoadSystem();
    }

    void LoadSystem() {
        std::array<std::int64_t, 3> offset;
        for (int axis = 0; axis < 3; ++axis)
            if (!FromMachineUnits(parameters_.Numbered(SystemParameter(system_) + axis),
                                  offset[static_cast<std::size_t>(axis)])) {
                notes_.unreadableSkipped.Add(line_);
                return;
            }
        if (parameters_.Numbered(SystemParameter(system_) + 9) != 0)
            notes_.notApplied.Add(line_);  // a rotation
        g5x_ = offset;
        UpdateOffset();
    }

    // Whether the G10 line is L2 or L20 with a P of 0 to 9: it sets a coordinate system.
    bool SetsSystem() const {
        if (!Has('l') || !Has('p')) return false;
        const Decimal& l = Word('l');
        const Decimal& p = Word('p');
        return !l.negative && l.scale == 0 && (l.digits == 2 || l.digits == 20) && !p.negative &&
               p.scale == 0 && p.digits <= 9;
    }

    // G10 L2 (the offset given) or L20 (the offset that makes the position the values given),
    // for the system of P (0: the one in force), with the rotation R.
    void SetSystem() {
        const int index = Word('p').digits == 0 ? system_ : static_cast<int>(Word('p').digits) - 1;
        const bool here = Word('l').digits == 20;
        const int first = SystemParameter(index);
        std::array<double, 3> values;
        for (int axis = 0; axis < 3; ++axis) {
            const char letter = static_cast<char>('x' + axis);
            values[static_cast<std::size_t>(axis)] = parameters_.Numbered(first + axis);
            if (!Has(letter)) continue;
            std::int64_t value;
            if (!Length(letter, value) ||
                (here && !Within(position_[static_cast<std::size_t>(axis)] - value -
                                 g92_[static_cast<std::size_t>(axis)]))) {
                notes_.unreadableSkipped.Add(line_);
                return;
            }
            if (here)
                value = position_[static_cast<std::size_t>(axis)] - value -
                        g92_[static_cast<std::size_t>(axis)];
            values[static_cast<std::size_t>(axis)] = ToMachineUnits(value);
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

    // Where the line's X, Y and Z words go, in the program's absolute frame; `written` is the
    // text of each word that FormatMillimetres would write for its target as it stands, else
    // empty.
    bool Target(std::array<std::int64_t, 3>& target,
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
    void MoveExtruderOnly() {
        std::int64_t change;
        if (!ExtrusionChange(change)) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
        if (motion_ == Motion::kNone || motion_ == Motion::kNotFollowed) return;
        TakeExtrusion(change);
        if (!extrusion_ || change == 0) return;
        extrudes_ = false;
        travel_ = false;
        MoveTo(position_);
    }

    // The text of the extruder axis for what has been fed.
    std::string_view ExtrusionText() {
        if (!extrusion_) return {};
        const auto micrometres = static_cast<std::int64_t>(
            std::llround(static_cast<double>(fed_) * extrusionScale_ / 1000.0));
        if (micrometres != eWritten_ || eView_.empty()) {
            eWritten_ = micrometres;
            eView_ = std::string_view(eText_.data(),
                                      FormatMillimetres(micrometres * 1000, eText_.data()));
        }
        return eView_;
    }

    void MoveTo(const std::array<std::int64_t, 3>& target,
                const std::array<std::string_view, 3>& written = {}) {
        position_ = target;
        for (std::size_t axis = 0; axis < 3; ++axis)
            millimetres_[axis] = static_cast<double>(target[axis]) / kNanometresPerMillimetre;
        const auto text = [&](AxisText& axis, std::size_t i) {
            return pointText_ ? axis.Get(target[i], written[i]) : std::string_view();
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

    static double Distance(const std::array<std::int64_t, 3>& from,
                           const std::array<std::int64_t, 3>& to) {
        const auto d = [&](std::size_t i) { return static_cast<double>(to[i] - from[i]); };
        return std::sqrt(d(0) * d(0) + d(1) * d(1) + d(2) * d(2));
    }

    // The plane's axes, in the order that makes its normal the third (see PlanarArc).
    static constexpr int kPlaneAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

    void ArcTo(const std::array<std::int64_t, 3>& target,
               const std::array<std::string_view, 3>& written, bool clockwise,
               std::int64_t change) {
        const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1], c = kPlaneAxes[plane_][2];
        PlanarArc arc;
        arc.clockwise = clockwise;
        arc.startA = ToMillimetres(position_[a]);
        arc.startB = ToMillimetres(position_[b]);
        arc.startC = ToMillimetres(position_[c]);
        arc.endA = ToMillimetres(target[a]);
        arc.endB = ToMillimetres(target[b]);
        arc.endC = ToMillimetres(target[c]);
        if (Has('p')) {
            notes_.motionNotFollowed.Add(line_);  // turns: their count differs between dialects
            return;
        }
        switch (FindCentre(arc, target)) {
            case ArcCentre::kFound: break;
            case ArcCentre::kUnreadable: notes_.unreadableSkipped.Add(line_); return;
            case ArcCentre::kMixed: notes_.mixedArcs.Add(line_); return;
            case ArcCentre::kNotGiven:
                notes_.arcsWithoutCentre.Add(line_);
                TakeExtrusion(change);
                MoveTo(target, written);
                return;
            case ArcCentre::kNotFitting:
                notes_.badArcs.Add(line_);
                TakeExtrusion(change);
                MoveTo(target, written);
                return;
        }
        const ChordCount rows = CountArcChords(arc, tolerance_);
        if (rowLimit_ != 0 && moves_ + rows.chords > rowLimit_) {
            notes_.rowLimitReached.Add(line_);
            notes_.rowLimit = rowLimit_;
            stopped_ = true;
            UpdateUnusual();
            return;
        }
        if (rows.chords > kLongArcRows && !rows.limited) notes_.longArcs.Add(line_);
        std::array<std::int64_t, 3> point = position_;
        const auto pointAt = [&](double pa, double pb, double pc) {
            point[a] = std::llround(pa * kNanometresPerMillimetre);
            point[b] = std::llround(pb * kNanometresPerMillimetre);
            point[c] = std::llround(pc * kNanometresPerMillimetre);
        };
        // The arc's E is shared among its chords by their lengths: the whole length first.
        double total = 0;
        if (change != 0 && extrusion_) {
            std::array<std::int64_t, 3> from = position_;
            const auto add = [&](const std::array<std::int64_t, 3>& to) {
                total += Distance(from, to);
                from = to;
            };
            ForEachArcPoint(arc, tolerance_, [&](double pa, double pb, double pc) {
                pointAt(pa, pb, pc);
                add(point);
            });
            add(target);
            point = position_;
        }
        const std::int64_t fedBefore = fed_;
        double along = 0;
        const ChordCount count =
            total > 0
                ? ForEachArcPoint(arc, tolerance_,
                                  [&](double pa, double pb, double pc) {
                                      const std::array<std::int64_t, 3> from = point;
                                      pointAt(pa, pb, pc);
                                      along += Distance(from, point);
                                      fed_ = fedBefore +
                                             static_cast<std::int64_t>(std::llround(
                                                 static_cast<double>(change) * (along / total)));
                                      MoveTo(point);
                                  })
                : ForEachArcPoint(arc, tolerance_, [&](double pa, double pb, double pc) {
                      pointAt(pa, pb, pc);
                      MoveTo(point);
                  });
        if (count.limited) notes_.arcsLimited.Add(line_);
        fed_ = fedBefore;
        TakeExtrusion(change);
        MoveTo(target, written);
    }

    // The centre of the arc from the position to `target`, from its radius (R) or its offsets
    // (I, J, K), into `arc`.
    ArcCentre FindCentre(PlanarArc& arc, const std::array<std::int64_t, 3>& target) const {
        static constexpr char kCentreLetters[3] = {'i', 'j', 'k'};
        const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1];
        if (Has('r')) {
            if (block_.present & (Bit('i') | Bit('j') | Bit('k'))) return ArcCentre::kMixed;
            std::int64_t radius;
            const bool sameEnds = target[a] == position_[a] && target[b] == position_[b];
            if (!Length('r', radius) || sameEnds) return ArcCentre::kNotFitting;
            const auto centre = CentreFromRadius(arc.startA, arc.startB, arc.endA, arc.endB,
                                                 ToMillimetres(radius), arc.clockwise);
            if (!centre) return ArcCentre::kNotFitting;
            arc.centreA = (*centre)[0];
            arc.centreB = (*centre)[1];
            return ArcCentre::kFound;
        }
        if ((block_.present & (Bit('i') | Bit('j') | Bit('k'))) == 0) return ArcCentre::kNotGiven;
        std::array<std::int64_t, 3> centre{};
        for (int axis = 0; axis < 3; ++axis) {
            std::int64_t value = 0;
            if (Has(kCentreLetters[axis]) && !Length(kCentreLetters[axis], value))
                return ArcCentre::kUnreadable;
            centre[axis] = value + (centreAbsolute_ ? offset_[axis] : position_[axis]);
        }
        arc.centreA = ToMillimetres(centre[a]);
        arc.centreB = ToMillimetres(centre[b]);
        const double startRadius = std::hypot(arc.startA - arc.centreA, arc.startB - arc.centreB);
        const double endRadius = std::hypot(arc.endA - arc.centreA, arc.endB - arc.centreB);
        return startRadius > 0 && endRadius > 0 && RadiiAgree(startRadius, endRadius)
                   ? ArcCentre::kFound
                   : ArcCentre::kNotFitting;
    }

    std::string_view velocity_;
    std::string_view acceleration_;
    MoveSink& sink_;
    TranslationNotes& notes_;
    double tolerance_ = 0.01;
    std::size_t rowLimit_ = 0;
    std::size_t blockLimit_ = kDefaultBlockLimit;

    std::size_t line_ = 0;
    std::string_view lineText_;
    const char* readable_ = nullptr;
    std::size_t moves_ = 0;
    Block block_;
    Motion motion_ = Motion::kNone;
    int plane_ = 0;        // G17, G18, G19
    int planeBefore_ = 0;  // the plane in force before the line
    bool inches_ = false;
    bool relative_ = false;
    bool centreAbsolute_ = false;
    bool feedPerMinute_ = true;
    ProgramEnd end_;
    bool stopped_ = false;       // at the row limit
    bool unusual_ = true;        // see UpdateUnusual
    std::size_t flowFrom_ = 0;   // see FlowFrom
    bool flowing_ = false;       // the flow runs the lines (RunFlow)
    std::size_t lastIndex_ = 0;  // of the last line the flow ran
    std::string_view text_;
    const std::vector<std::string_view>* lines_ = nullptr;
    std::uint32_t known_ = 0;  // the axes (kAxisWords) given an absolute position
    std::array<std::int64_t, 3> position_{};
    std::array<std::int64_t, 3> offset_{};     // g5x_ + g92_: program frame to machine frame
    std::array<std::int64_t, 3> g5x_{};        // the coordinate system's offset
    std::array<std::int64_t, 3> g92_{};        // G92's and G52's
    int system_ = 0;                           // G54 to G59.3: 0 to 8
    std::array<std::uint32_t, 2> homesSet_{};  // of G28 and G30: the axes the program set
    unsigned systemsSet_ = 0;                  // the systems whose offset the program set, as bits
    CycleState cycle_;
    std::vector<CycleStep> cycleSteps_;
    Parameters parameters_;
    std::string normalLine_;            // the line as WorkOutLine reads it
    std::string workedLine_;            // the line worked out (WorkOutLine)
    std::vector<Assignment> settings_;  // its settings, made after it
    bool workedOut_ = false;
    AxisText x_, y_, z_;
    std::array<char, 400> velocityText_{};
    std::array<double, 3> millimetres_{};  // position_ in mm
    bool pointText_ = true;
    // E, in nm: its value in the program's terms (G92 E sets it), and the filament fed since the
    // start (every change added up).
    bool extrusion_ = false;  // each move carries the extruder axis' text
    double extrusionScale_ = 1;
    bool relativeE_ = false;  // M83
    std::int64_t e_ = 0;
    std::int64_t fed_ = 0;
    bool extruded_ = false;  // a move has fed filament: later ones that feed none are travels
    bool extrudes_ = false;  // of the line being executed
    bool travel_ = false;
    std::int64_t eWritten_ = 0;
    std::array<char, kMillimetreChars> eText_{};
    std::string_view eView_{};
};

}  // namespace

}  // namespace machine

void ReadAsMachine(std::string_view gcode, std::string_view velocity, std::string_view acceleration,
                   const ReadingOptions& options, MoveSink& sink, TranslationNotes* notes) {
    TranslationNotes scratch;
    if (notes) notes->machineReading = true;
    machine::MachineReader reader(velocity, acceleration, options, sink, notes ? *notes : scratch);
    // A byte-order mark says the text is UTF-8, which it is read as anyway.
    if (gcode.starts_with("\xEF\xBB\xBF")) gcode.remove_prefix(3);
    std::size_t lineNumber = 0;
    ForEachLine(gcode, [&](std::string_view line) { reader.Read(gcode, line, ++lineNumber); });
    if (reader.FlowFrom() != 0) {
        std::vector<std::string_view> lines;
        lines.reserve(lineNumber);
        ForEachLine(gcode, [&](std::string_view line) { lines.push_back(line); });
        reader.RunFlow(gcode, lines);
    }
    if (notes) notes->moves = reader.Moves();
}

}  // namespace gcode2xml
