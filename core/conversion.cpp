#include "core/conversion.h"

#include <ostream>
#include <type_traits>
#include <utility>

#include "core/gcode/translator.h"
#include "core/program/move_stage.h"
#include "core/program/time_estimate.h"
#include "core/program/xml_writer.h"
#include "core/robot/thinning.h"

namespace gcode2xml {

namespace {

// Passes the moves on; at every 4096th, stores its line in `progress` and stops when asked. Of
// the sink's own class (a final one), so that passing a move on is a direct call: through
// MoveSink, the default reading took a third longer.
template <class Next>
class ProgressSink final : public MoveSink {
public:
    ProgressSink(Next& next, TranslationProgress& progress) : next_(next), progress_(progress) {}
    void AddMove(const Move& move, std::size_t line) override {
        next_.AddMove(move, line);
        if ((++moves_ & 0xFFF) != 0) return;
        progress_.lineReached.store(line, std::memory_order_relaxed);
        if (progress_.stop.load(std::memory_order_relaxed)) throw TranslationStopped();
    }

private:
    Next& next_;
    TranslationProgress& progress_;
    std::size_t moves_ = 0;
};

// Whether a reading of `gcode` hands its moves on to a thread of their own (MoveStage): a file
// read a block at a time (the command line's), read as a machine.
bool Staged(const TextChunks& gcode, const ConversionSettings& settings,
            const TranslationProgress* progress) {
    return !progress && !gcode.Lasting() && settings.reading.machine;
}

// Whether the setup is none, for the moves written: without one, or with its tools alone (which
// only the reading uses).
bool NoSetup(const RobotSetup& setup) {
    return setup.Empty() || setup == RobotSetup{.tools = setup.tools};
}

// Reads `gcode` into `sink`, through a ProgressSink when there is `progress`.
template <class Sink>
void Read(TextChunks& gcode, const ConversionSettings& settings, Sink& sink,
          TranslationNotes* notes, const ReadingOptions& reading, TranslationProgress* progress) {
    std::size_t lines = 0;
    if (Staged(gcode, settings, progress)) {
        // A file read a block at a time (the command line's) is read as a machine on this
        // thread while the robot setup places its moves, the time estimate adds them up and
        // the writer formats them, on another. (In the default reading, whose reading costs
        // about as much as the formatting, the second thread cost more than it took over:
        // docs/performance.md.)
        MoveStage stage(sink);
        lines =
            TranslateGCode(gcode, settings.velocity, settings.acceleration, stage, notes, reading);
        stage.Finish();
    } else if (!progress) {
        lines =
            TranslateGCode(gcode, settings.velocity, settings.acceleration, sink, notes, reading);
    } else {
        ProgressSink<Sink> through(sink, *progress);
        lines = TranslateGCode(gcode, settings.velocity, settings.acceleration, through, notes,
                               reading);
    }
    if (notes) notes->lines = lines;
}

// The chain a translation's moves pass through: the reader, then the robot setup unless it is
// empty (and its thinning, with a tolerance above 0), then the time estimate of the moves
// written, when there are notes to tell it, then `sink`. The only place it is put together.
template <class Sink>
std::optional<MoveError> Chain(TextChunks& gcode, const ConversionSettings& settings, Sink& sink,
                               TranslationNotes* notes, TranslationProgress* progress) {
    const RobotSetup& setup = settings.setup;
    ReadingOptions reading = settings.reading;
    // Whether a move extrudes or travels is read from E only where something asks: the parts
    // at travels, thinning's runs, and the table's Toolpath (a tenth of the machine reading of
    // a slicer's file goes on E).
    reading.travels = std::is_same_v<Sink, MoveTable> || setup.maxMoves || setup.Thins();
    // The setup's tools are the machine reading's, for cutter compensation: a setup of them
    // alone writes the moves as no setup does.
    std::vector<CutterTool> tools;
    for (const auto& [number, tool] : setup.tools.byNumber)
        tools.push_back({number, tool.diameter, tool.orientation});
    if (!tools.empty()) reading.tools = &tools;
    if (NoSetup(setup)) {
        if (!notes) {
            Read(gcode, settings, sink, notes, reading, progress);
            return std::nullopt;
        }
        TimeEstimate<Sink> estimate(std::nullopt, sink, *notes);
        Read(gcode, settings, estimate, notes, reading, progress);
        estimate.Finish();
        return std::nullopt;
    }
    if (std::optional<std::string> error = SettingsError(settings))
        return MoveError{0, std::move(*error)};
    if (setup.HasExtruder()) {
        reading.extrusion = true;
        reading.extrusionScale = setup.extruderScale.value_or(1);
    }
    // Placed points are written anew: the reading's own text of them would go unread.
    if (setup.Places()) reading.pointText = false;
    // The stages a setup may add, in their order: thinning, then the time estimate of the moves
    // written.
    MoveSink* next = &sink;
    std::optional<TimeEstimate<Sink>> estimate;
    if (notes) next = &estimate.emplace(setup.maxAcceleration, sink, *notes);
    std::optional<Thinning> thinning;
    if (setup.Thins()) next = &thinning.emplace(*setup.tolerance, *next, notes);
    RobotMoves moves(setup, settings.reading.machine, *next, notes);
    Read(gcode, settings, moves, notes, reading, progress);
    if (!moves.Error()) {
        if (thinning) thinning->Finish();
        if (estimate) estimate->Finish();
    }
    return moves.Error();
}

constexpr std::string_view kNothingWritten = "No XML file written: ";
constexpr std::string_view kStrictRefusal =
    "No XML file written: the conversion has warnings (--strict)";
constexpr std::string_view kRowLimitRefusal =
    "No XML file written: the machine reading stopped at the row limit (--row-limit N raises "
    "it, 0 for none)";
// After "the program on OUTPUT".
constexpr std::string_view kRowLimitCut =
    " is cut short, without its closing tag: the machine reading stopped at the row limit "
    "(--row-limit N raises it, 0 for none)";

PartsResult Failed(PartsResult result, WriteFailure failure) {
    result.parts.clear();
    result.error = std::move(failure);
    return result;
}

}  // namespace

std::optional<std::string> SettingsError(const ConversionSettings& settings) {
    if (settings.setup.HasExtruder() && !settings.reading.machine)
        return "the robot setup's [extruder] needs the machine reading (--machine, \"Read as a "
               "machine\"): the default reading does not read E";
    return std::nullopt;
}

std::optional<MoveError> Translate(TextChunks& gcode, const ConversionSettings& settings,
                                   MoveSink& sink, TranslationNotes* notes,
                                   TranslationProgress* progress) {
    return Chain(gcode, settings, sink, notes, progress);
}

std::optional<MoveError> Translate(std::string_view gcode, const ConversionSettings& settings,
                                   MoveSink& sink, TranslationNotes* notes,
                                   TranslationProgress* progress) {
    WholeText text(gcode);
    return Chain(text, settings, sink, notes, progress);
}

std::optional<MoveError> Translate(std::string_view gcode, const ConversionSettings& settings,
                                   MoveTable& table, TranslationNotes* notes,
                                   TranslationProgress* progress) {
    WholeText text(gcode);
    return Translate(text, settings, table, notes, progress);
}

std::optional<MoveError> Translate(TextChunks& gcode, const ConversionSettings& settings,
                                   MoveTable& table, TranslationNotes* notes,
                                   TranslationProgress* progress) {
    // Sized for a move line of 16 bytes and X and Y text of half the file: a typical file has
    // fewer, longer move lines, and what is reserved but not filled is never touched and given
    // back at the end. The table grows beyond that if it must (machine reading makes rows of
    // arcs).
    table.Start(gcode.SizeHint() / 16, gcode.SizeHint() / 2);
    std::optional<MoveError> error = Chain(gcode, settings, table, notes, progress);
    table.Finish();
    return error;
}

void TranslateIntoTable(std::string_view gcode, std::string_view velocity,
                        std::string_view acceleration, MoveTable& table, TranslationNotes* notes,
                        const ReadingOptions& options) {
    const ConversionSettings settings{.velocity = std::string(velocity),
                                      .acceleration = std::string(acceleration),
                                      .reading = options,
                                      .setup = {}};
    Translate(gcode, settings, table, notes);
}

std::string Refusal::Message() const {
    switch (reason) {
        case Reason::kMove:
            if (line == 0) return std::string(kNothingWritten) + text + ".";
            return std::string(kNothingWritten) + "line " + std::to_string(line) + ": " + text +
                   ".";
        case Reason::kRowLimit:
            return std::string(kNothingWritten) + "the machine reading stopped at line " +
                   std::to_string(line) + ", where an arc would take the program beyond " +
                   std::to_string(rowLimit) + " rows.";
        case Reason::kWarnings: return std::string(kStrictRefusal);
        case Reason::kOutput:
        case Reason::kInput: return text;
    }
    return text;
}

std::string Refusal::Line(std::string_view name, std::string_view cutShortOn) const {
    std::string line(name);
    switch (reason) {
        case Reason::kMove:
            if (this->line == 0) return line + ": error: " + text + "; no XML file written";
            return line + ":" + std::to_string(this->line) + ": error: " + text +
                   "; no XML file written";
        case Reason::kRowLimit:
            if (cutShortOn.empty()) return line.append(": ").append(kRowLimitRefusal);
            return line.append(": the program on ").append(cutShortOn).append(kRowLimitCut);
        case Reason::kWarnings: return line.append(": ").append(kStrictRefusal);
        case Reason::kOutput:
        case Reason::kInput: return line.append(": ").append(text);
    }
    return line;
}

NoteLine Refusal::Note() const {
    return {line, 1,
            reason == Reason::kMove
                ? "error: " + text + "; no XML file is written until it is mended"
                : Message(),
            NoteKind::kError};
}

std::optional<Refusal> RefusalOf(const std::optional<MoveError>& moveError,
                                 const TranslationNotes& notes, bool strict) {
    if (moveError)
        return Refusal{
            .reason = Refusal::Reason::kMove, .line = moveError->line, .text = moveError->text};
    if (strict)
        for (const NoteLine& note : DescribeNotes(notes))
            if (note.kind != NoteKind::kNote) return Refusal{.reason = Refusal::Reason::kWarnings};
    if (notes.flowStopped)
        return Refusal{.reason = Refusal::Reason::kMove,
                       .line = notes.flowStopped.firstLine,
                       .text = notes.flowTooDeep ? "calls nested deeper than 10 levels"
                                                 : "more than 100000000 blocks run"};
    if (notes.rowLimitReached)
        return Refusal{.reason = Refusal::Reason::kRowLimit,
                       .line = notes.rowLimitReached.firstLine,
                       .rowLimit = notes.rowLimit};
    return std::nullopt;
}

WriteFailure::WriteFailure(Refusal refusal)
    : cause(std::move(refusal)), message(std::get<Refusal>(cause).Message()) {}

WriteFailure::WriteFailure(FileError error)
    : cause(std::move(error)), message(std::get<FileError>(cause).message) {}

std::ostream& operator<<(std::ostream& out, const WriteFailure& failure) {
    if (const auto* error = std::get_if<FileError>(&failure.cause)) return out << *error;
    return out << failure.message;
}

namespace {

PartsResult WriteProgramOn(const ProgramTarget& target, const RobotSetup& setup,
                           const MoveFeed& feed, WriterThread writer) {
    PartsResult result;
    ProgramFiles files(target.path, StyleOf(setup), setup.maxMoves, target.durability,
                       setup.maxAcceleration, writer);
    if (auto error = files.Open()) return Failed(std::move(result), WriteFailure(*error));
    result.inPlace = files.WritesInPlace();
    const std::optional<Refusal> refusal = feed(files.Moves());
    // A program stopped at the row limit, or at an input that failed, gets no closing tag: on
    // standard output it is then no program that a reader could take for whole.
    const std::optional<FileError> finished =
        files.Finish(!refusal || (refusal->reason != Refusal::Reason::kRowLimit &&
                                  refusal->reason != Refusal::Reason::kInput));
    if (refusal) return Failed(std::move(result), WriteFailure(*refusal));
    if (finished) return Failed(std::move(result), WriteFailure(*finished));
    const std::vector<WrittenPart>& parts = files.Parts();
    if (setup.maxMoves && target.path != "-") result.stale = StaleParts(target.path, parts.size());
    result.cutMidPath = files.CutsMidPath();
    if (parts.size() > 1 && target.claimParts) {
        std::vector<std::string> paths;
        for (const WrittenPart& part : parts) paths.push_back(part.path);
        if (std::optional<std::string> why = target.claimParts(paths))
            return Failed(
                std::move(result),
                WriteFailure(Refusal{.reason = Refusal::Reason::kOutput, .text = std::move(*why)}));
    }
    if (auto error = files.Commit(&result.recoveries))
        return Failed(std::move(result), WriteFailure(*error));
    result.parts = parts;
    return result;
}

}  // namespace

PartsResult WriteProgram(const ProgramTarget& target, const RobotSetup& setup,
                         const MoveFeed& feed) {
    return WriteProgramOn(target, setup, feed, WriterThread::kOwn);
}

PartsResult WriteTable(const MoveTable& table, const std::optional<MoveError>& moveError,
                       const TranslationNotes& notes, const RobotSetup& setup,
                       const ProgramTarget& target) {
    // The table holds the moves up to where the translation stopped: no program of the file.
    if (std::optional<Refusal> refusal = RefusalOf(moveError, notes))
        return Failed({}, WriteFailure(std::move(*refusal)));
    return WriteProgram(target, setup, [&](MoveSink& sink) -> std::optional<Refusal> {
        HandRows(table, 0, table.Rows(), sink);
        return std::nullopt;
    });
}

PartsResult Convert(std::string_view gcode, const ConversionSettings& settings,
                    const ProgramTarget& target, TranslationNotes& notes, bool strict) {
    WholeText text(gcode);
    return Convert(text, settings, target, notes, strict);
}

PartsResult Convert(TextChunks& gcode, const ConversionSettings& settings,
                    const ProgramTarget& target, TranslationNotes& notes, bool strict,
                    const std::function<std::optional<Refusal>(TranslationNotes&)>& textEnded) {
    if (!strict) {
        // A machine reading's moves are formatted on a thread of their own (Staged): without a
        // setup to place them, that thread writes the bytes too, where a third thread on two
        // cores took longer (docs/performance.md). A setup's work keeps the writer's thread.
        const WriterThread writer = Staged(gcode, settings, nullptr) && NoSetup(settings.setup)
                                        ? WriterThread::kCaller
                                        : WriterThread::kOwn;
        return WriteProgramOn(
            target, settings.setup,
            [&](MoveSink& sink) {
                const std::optional<MoveError> error = Translate(gcode, settings, sink, &notes);
                if (textEnded)
                    if (std::optional<Refusal> failure = textEnded(notes)) return failure;
                return RefusalOf(error, notes);
            },
            writer);
    }
    // Whether the program may be written is known only at the end of its translation: the moves
    // wait in a table meanwhile, and no output is opened (nor anything sent to standard output)
    // for a program refused.
    MoveTable table;
    const std::optional<MoveError> moveError = Translate(gcode, settings, table, &notes);
    if (textEnded)
        if (std::optional<Refusal> failure = textEnded(notes))
            return Failed({}, WriteFailure(std::move(*failure)));
    PartsResult refused;
    if (settings.setup.maxMoves && target.path != "-")
        refused.stale = StaleParts(
            target.path, PartCount(table, settings.setup, &refused.cutMidPath, target.path));
    std::optional<Refusal> refusal = RefusalOf(moveError, notes, true);
    if (!refusal && (!refused.stale.empty() || refused.cutMidPath.count > 0))
        refusal = Refusal{.reason = Refusal::Reason::kWarnings};
    if (refusal) return Failed(std::move(refused), WriteFailure(std::move(*refusal)));
    return WriteTable(table, moveError, notes, settings.setup, target);
}

}  // namespace gcode2xml
