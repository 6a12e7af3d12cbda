// Machine reading, its last stage: the machine's state (its modes, its position, the program's
// offsets) and the execution of each line that block_reader.h read and block_check.h let
// through. Internal to the machine reading: machine_reader.cpp reads and executes the lines,
// machine_frames.cpp keeps the offsets, coordinate systems and stored positions, and
// machine_paths.cpp makes the moves of arcs and drilling cycles.
#pragma once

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
#include "core/gcode/cutter_comp.h"
#include "core/gcode/expression.h"
#include "core/gcode/gcode_codes.h"
#include "core/gcode/move.h"
#include "core/gcode/polar.h"
#include "core/gcode/program_end.h"
#include "core/gcode/program_flow.h"
#include "core/gcode/reading_options.h"
#include "core/gcode/subroutine_files.h"
#include "core/gcode/translation_notes.h"
#include "core/gcode/unread_lines.h"
#include "core/text/decimal.h"
#include "core/text/lengths.h"
#include "core/text/lines.h"

namespace gcode2xml::machine {

// G5 and G5.1 are not modal: a spline's line leaves no motion mode in force.
enum class Motion {
    kNone,
    kRapid,
    kLinear,
    kClockwise,
    kCounterClockwise,
    kCycle,
    kCubicSpline,
    kQuadraticSpline,
    kNotFollowed
};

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
    kCompensates = 2048,  // G40, G41, G42, G41.1, G42.1
    kToolLength = 4096,   // G43, G43.1, G43.2: not applied, on purpose
};

// The text of one running value, formatted again only when the value changes. Its view points
// into its own bytes or, for a value taken as written, into the G-code text while its piece is
// read (Keep then copies it).
struct AxisText {
    std::int64_t nanometres = 0;
    std::array<char, kMillimetreChars> text{};
    std::string_view view = "0";
    std::string kept;

    // Makes the view its own, before the piece of text it may point into goes.
    void Keep() {
        if (view.data() == text.data() || view.data() == kept.data()) return;
        kept.assign(view);
        view = kept;
    }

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

// Whether a line after the program's end, read into `block` as `kind`, is a move line: told
// (TranslationNotes::afterEndSkipped), never followed.
inline bool IsMoveAfterEnd(LineKind kind, const Block& block) {
    return kind == LineKind::kWords && (block.present & kAxisWords) != 0 &&
           !(block.hasM && block.gCount == 0);
}

// How an arc's centre was found.
enum class ArcCentre { kFound, kNotFitting, kNotGiven, kUnreadable, kMixed };

class MachineReader final : public FlowHost {
public:
    MachineReader(std::string_view velocity, std::string_view acceleration,
                  const ReadingOptions& options, MoveSink& sink, TranslationNotes& notes)
        : velocity_(velocity),
          acceleration_(acceleration),
          sink_(sink),
          notes_(notes),
          subroutineFiles_(options.folder) {
        tolerance_ = options.arcTolerance > 0 ? options.arcTolerance : 0.01;
        pointText_ = options.pointText;
        rowLimit_ = options.rowLimit;
        blockLimit_ = options.blockLimit;
        extrusion_ = options.extrusion;
        extrusionScale_ = options.extrusionScale;
        if (options.tools) tools_ = *options.tools;
        if (options.extrusion || options.travels) {
            valued_ = kValuedWithE;
            eWord_ = Bit('e');
        }
    }

    // Reads one line of `text`, whose bytes all may be read.
    void Read(std::string_view text, std::string_view line, std::size_t lineNumber);

    std::size_t Moves() const;

    // The line of the first O word, M98 or M99 (counted from 1), or 0: the program's flow is run
    // from there (RunFlow), the lines after it not read as they come.
    std::size_t FlowFrom() const { return flowFrom_; }

    // Runs the flow over `lines`, to which the lines of subroutine files are added.
    void RunFlow(std::string_view text, std::vector<std::string_view>& lines);
    // Makes the running values' texts its own: the text read so far may go.
    void KeepTexts();
    // The program has ended with no flow to run and no limit reached: every line after is only
    // told (IsMoveAfterEnd), and may be read without the reader.
    bool OnlyTellsFromNow() const { return end_.ended && !stopped_ && flowFrom_ == 0; }
    // Tells `count` move lines after the end, the first on `firstLine`.
    void TellMovesAfterEnd(std::size_t count, std::size_t firstLine);

    // The end of the text: moves that cutter compensation still holds are left out, as
    // LinuxCNC leaves them without M2 or M30, and told.
    void LeaveUnfinished();

    void ReadLine(std::size_t index, std::size_t told) override;
    bool Ended() const override;
    void EndProgram() override;
    void Tell(FlowNote note, std::size_t index) override;
    std::optional<std::size_t> AddSubroutineFile(std::string_view name) override;

private:
    // Any line, the one just read into block_: whether it is to be executed; what is not, is
    // told.
    bool IsFollowed(LineKind kind, std::string_view line);

    // A line of words: whether it passes the checks of block_check.h.
    bool IsExecuted();

    // A line with parameters or expressions: its values worked out into a line of words, read
    // into block_ and checked; its settings are made after it (Settle).
    bool WorkOutLine(std::string_view line);

    // The settings of the line just read, made once it has been executed.
    void Settle();

    // The predefined parameters that this reading knows: the position (#5420-#5422, #<_x>,
    // #<_y>, #<_z>) in the program's units and frame, and the modes.
    void SetPredefined();

    void End();

    // The lines of a subroutine file, from `from` in the flow's lines.
    struct AddedLines {
        std::size_t from;
        std::string_view text;
    };
    // The added lines that the flow's line of `index` belongs to, or null for the program's.
    const AddedLines* AddedAt(std::size_t index) const;

    // Whether every line is to be looked at closely: before the first line of text, after the
    // end, once stopped.
    void UpdateUnusual();

    // An O word, M98 or M99: the program's flow is run from this line once every line has been
    // seen (RunFlow), as subroutines may be defined after the end. Run, the flow hands on no
    // such line.
    void HandOver();

    // The line holds M486 alone of M codes (block_ keeps the number of its last M word).
    bool LabelsObjects() const;

    bool Has(char letter) const;
    // The line has an E word and the reading follows E (ReadingOptions::travels).
    bool HasE() const { return (block_.present & eWord_) != 0; }
    const Decimal& Word(char letter) const;
    // The word as a length in nm, in the current units; false beyond the limit.
    bool Length(char letter, std::int64_t& out) const;

    // Executes the line in block_, in a machine's order: modes first, then offsets, then motion.
    void Execute();

    // Sets the mode that `code` sets, of the groups that the reading follows or knows it does
    // not follow (the motions it makes no moves of); false for a code of the others.
    bool SetMode(GCode code, Motion& motion);

    // What a code that SetMode leaves asks for (Ask).
    unsigned AsksOf(GCode code) const;

    // The motion of a line, in the motion mode in force, to its X, Y and Z words.
    void ExecuteMotion();

    // A drilling or boring cycle's line: its traverses and feeds (canned_cycle.h).
    void ExecuteCycle();

    void SetVelocity(const Decimal& feed);

    // M82, M83: whether E words are absolute or relative.
    void SetExtrusionMode();

    // G10 and G11 without words: a printer's firmware retracts and primes, which the axis does
    // not follow.
    void CountFirmwareRetractions();

    // The line's E word as a change of E in nm (0 without one); false when it cannot be read.
    bool ExtrusionChange(std::int64_t& change) const;

    // Whether the line's move, of E `change`, extrudes or travels.
    void MarkExtrusion(std::int64_t change);

    // The E of the line, `change`, taken: the filament fed grows by it.
    void TakeExtrusion(std::int64_t change);

    // G92's E word as a length in nm, in the current units, whether E is followed or not (a
    // number beyond the limit skips the line either way); false beyond the limit.
    bool OffsetE(std::int64_t& out) const;

    void SetOffset();

    // Whether the line holds `code`.
    bool HasCode(GCode code) const;

    // The first parameter of the position that G28.1 (0) or G30.1 (1) stores: #5161, #5181.
    static int HomeParameter(int home);

    // G28.1, G30.1: the position, in the machine's frame, kept in the parameters.
    void StoreHome(int home);

    // G28, G30: a traverse to the point of the axis words given, if any, then to the stored
    // position, of those axes (of all without words), as LinuxCNC goes. False when the program
    // did not set the stored position of an axis that is to go there: its place is the
    // machine's.
    bool GoHome(int home);

    // The offsets' parameters hold millimetres, the robot's units, as a LinuxCNC machine keeps
    // them in its own units whatever the program's: their length in nm, false beyond the limit.
    static bool FromMachineUnits(double millimetres, std::int64_t& out);
    static double ToMachineUnits(std::int64_t nm);

    // The offset in force: the coordinate system's and G92's (or G52's).
    void UpdateOffset();

    // G92's offset, kept in #5211-#5213 and #5210, as LinuxCNC keeps it.
    void StoreG92();

    // G92.1 clears the offset and its parameters, G92.2 the offset alone.
    void ClearOffset(bool parametersToo);

    // G92.3: the offset that #5211-#5213 keep.
    void RestoreOffset();

    // G52: the local offset, which LinuxCNC keeps as G92's, takes the values given.
    void SetLocalOffset();

    // The first parameter of coordinate system `index` (0 for G54): #5221, #5241, ...
    static int SystemParameter(int index);

    // G54-G59.3: the system's offset, from its parameters, as LinuxCNC takes it. One the program
    // never set is at 0 (G54's is the robot setup's placement); another is told.
    void SelectSystem(int index);

    void LoadSystem();

    // Whether the G10 line is L2 or L20 with a P of 0 to 9: it sets a coordinate system.
    bool SetsSystem() const;

    // G10 L2 (the offset given) or L20 (the offset that makes the position the values given),
    // for the system of P (0: the one in force), with the rotation R.
    void SetSystem();

    // Where the line's X, Y and Z words go, in the program's absolute frame; `written` is the
    // text of each word that FormatMillimetres would write for its target as it stands, else
    // empty.
    bool Target(std::array<std::int64_t, 3>& target,
                std::array<std::string_view, 3>& written) const;

    // A line of E alone (a retraction, a priming): with an extruder, a move to where the tool
    // stands with only the axis changing; without one, E is followed and nothing moves.
    void MoveExtruderOnly();

    // The text of the extruder axis for what has been fed.
    std::string_view ExtrusionText();

    // A point of the program's frame as the machine reaches it: turned about the coordinate
    // system's origin by its rotation (G10 L2 R), as LinuxCNC turns the program's coordinates
    // and G92's offset; and back. Without a rotation, the point itself.
    std::array<std::int64_t, 3> ToMachine(const std::array<std::int64_t, 3>& point) const;
    std::array<std::int64_t, 3> FromMachine(const std::array<std::int64_t, 3>& point) const;

    // G10 L20 in a rotated system: the offset, in mm, that makes the position the values given
    // (the axes not given keep the position's coordinates in that system); false when a word
    // cannot be read.
    bool OffsetMakingHere(int index, double rotation, std::array<double, 3>& values) const;

    void MoveTo(const std::array<std::int64_t, 3>& target,
                const std::array<std::string_view, 3>& written = {});

    static double Distance(const std::array<std::int64_t, 3>& from,
                           const std::array<std::int64_t, 3>& to);

    // The plane's axes, in the order that makes its normal the third (see PlanarArc).
    static constexpr int kPlaneAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

    void ArcTo(const std::array<std::int64_t, 3>& target,
               const std::array<std::string_view, 3>& written, bool clockwise, std::int64_t change);

    // The centre of the arc from the position to `target`, from its radius (R) or its offsets
    // (I, J, K), into `arc`.
    ArcCentre FindCentre(PlanarArc& arc, const std::array<std::int64_t, 3>& target) const;

    // G5, G5.1 (spline.h): whether LinuxCNC takes the line (in the XY plane, without Z, A, B
    // or C, with X or Y, I and J both or (G5) neither, P and Q), and the moves to `target`.
    bool SplineTaken() const;
    void SplineTo(const std::array<std::int64_t, 3>& target,
                  const std::array<std::string_view, 3>& written, std::int64_t change);

    // Cutter compensation (machine_compensation.cpp). A line that LinuxCNC refuses while it is
    // on: whether it is.
    bool CompensationRefuses() const;
    // G40, G41, G42, G41.1, G42.1 of the line; false when the line is refused. `told`: the
    // line is already counted as not applied.
    bool SetCompensation(bool told);
    // T selects a tool, M6 loads it: G41 and G42 without D take the loaded one's diameter.
    void TakeTool();
    // A move of the line, to `target`, while compensation is on or has just been turned off;
    // on the program's last line, the end after it.
    void CompensatedMotion(const std::array<std::int64_t, 3>& target, std::int64_t change);
    // The move itself: through the compensation, refused, or as programmed.
    void CompensatedMove(const std::array<std::int64_t, 3>& target, std::int64_t change);
    // A move the compensated tool cannot make: told, and the reading stops, as LinuxCNC stops.
    void StopAtFault();
    // The moves that the compensation made ready, made.
    void HandOn();
    void FinishCompensation();
    PlanePoint InPlane(const std::array<std::int64_t, 3>& point) const;

    // Whether `chords` more rows would pass the row limit; if so the reading stops, told.
    bool BeyondRowLimit(std::size_t chords);
    // An arc whose centre is known, drawn from the position to `target` as chords.
    void DrawArc(const PlanarArc& arc, const std::array<std::int64_t, 3>& target,
                 const std::array<std::string_view, 3>& written, std::int64_t change);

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
    std::size_t lastIndex_ = 0;  // of the last line the flow ran, in lines_
    std::string_view text_;
    std::vector<std::string_view>* lines_ = nullptr;
    std::size_t programLines_ = 0;  // of lines_, the program's own; then AddedLines
    SubroutineFiles subroutineFiles_;
    std::vector<AddedLines> added_;
    std::uint32_t known_ = 0;  // the axes (kAxisWords) given an absolute position
    std::array<std::int64_t, 3> position_{};
    std::array<std::int64_t, 3> offset_{};  // g5x_ + g92_: program frame to machine frame
    std::array<std::int64_t, 3> g5x_{};     // the coordinate system's offset
    std::array<std::int64_t, 3> g92_{};     // G92's and G52's
    int system_ = 0;                        // G54 to G59.3: 0 to 8
    // The rotation of the system in force, in degrees, and its cosine and sine. position_ and
    // the offsets are in the frame before it; the machine's points are ToMachine's.
    double rotation_ = 0, cos_ = 1, sin_ = 0;
    std::array<std::int64_t, 3> turned_{};     // MoveTo's point turned
    std::array<std::uint32_t, 2> homesSet_{};  // of G28 and G30: the axes the program set
    unsigned systemsSet_ = 0;                  // the systems whose offset the program set, as bits
    CycleState cycle_;
    // The first control point of a G5 without I and J, from its start: the last G5's -P, -Q,
    // so that the curve goes on without a bend.
    std::array<std::int64_t, 2> splineTangent_{};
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
    // The words whose numbers the lexer works out (kValuedWithE when E is followed), and E's
    // bit when it is.
    std::uint32_t valued_ = kValuedWords;
    std::uint32_t eWord_ = 0;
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
    // Cutter compensation: position_ is the programmed point while it is on, machinePoint_ the
    // tool's. An arc just after G40 is refused (arcRefused_); compWatch_: either.
    CutterCompensation comp_;
    std::vector<CompMove> compMoves_;
    std::vector<CutterTool> tools_;
    int selectedTool_ = 0;
    int loadedTool_ = 0;
    bool arcRefused_ = false;
    bool compWatch_ = false;
    std::array<std::int64_t, 3> machinePoint_{};
};

}  // namespace gcode2xml::machine
