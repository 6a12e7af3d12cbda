// The conversion: G-code text read into moves, through the robot setup, into the move table or
// the program's files; and why a program is refused. The window's document and the command
// line both convert through these functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/replacing_file.h"
#include "core/gcode/move.h"
#include "core/gcode/reading_options.h"
#include "core/gcode/translation_notes.h"
#include "core/program/move_table.h"
#include "core/program/program_parts.h"
#include "core/robot/robot_moves.h"
#include "core/robot/robot_setup.h"
#include "core/text/text_chunks.h"

namespace gcode2xml {

// What a conversion takes besides the G-code: the velocity and acceleration fields' texts, how
// the G-code is read, and the robot setup.
struct ConversionSettings {
    std::string velocity = "100";
    std::string acceleration = "40";
    ReadingOptions reading{};
    RobotSetup setup{};
};

// A translation on one thread as another sees and steers it.
struct TranslationProgress {
    // The line of a recent move, stored now and then.
    std::atomic<std::size_t> lineReached = 0;
    // Set by the other thread: the translation ends at its next look (some thousand moves
    // later) by raising TranslationStopped.
    std::atomic<bool> stop = false;
};

struct TranslationStopped : std::exception {
    const char* what() const noexcept override { return "the translation was stopped"; }
};

// Why `settings` cannot convert any file, whatever it holds: a robot setup with [extruder] and
// the default reading, which does not read E. Nothing when they can.
std::optional<std::string> SettingsError(const ConversionSettings& settings);

// Translates `gcode` as `settings` say, handing each move to `sink` as the setup has it
// written (unchanged with an empty setup); the error of the first move the setup cannot take
// (no move is handed on from it), or SettingsError's on line 0 (no move is handed on at all). With
// `progress`, tells another thread how far it has come and stops when that thread asks.
std::optional<MoveError> Translate(std::string_view gcode, const ConversionSettings& settings,
                                   MoveSink& sink, TranslationNotes* notes = nullptr,
                                   TranslationProgress* progress = nullptr);
// The same into `table`, rewritten from row 0: one row per move.
std::optional<MoveError> Translate(std::string_view gcode, const ConversionSettings& settings,
                                   MoveTable& table, TranslationNotes* notes = nullptr,
                                   TranslationProgress* progress = nullptr);
// The same of a text read a piece at a time (notes->lines tells its lines).
std::optional<MoveError> Translate(TextChunks& gcode, const ConversionSettings& settings,
                                   MoveSink& sink, TranslationNotes* notes = nullptr,
                                   TranslationProgress* progress = nullptr);
std::optional<MoveError> Translate(TextChunks& gcode, const ConversionSettings& settings,
                                   MoveTable& table, TranslationNotes* notes = nullptr,
                                   TranslationProgress* progress = nullptr);
// Rewrites `table` from `gcode` without a robot setup.
void TranslateIntoTable(std::string_view gcode, std::string_view velocity,
                        std::string_view acceleration, MoveTable& table,
                        TranslationNotes* notes = nullptr, const ReadingOptions& options = {});

// Why a conversion writes no program although its files could be written. Worded here for the
// window and for the command line.
struct Refusal {
    enum class Reason {
        kMove,      // a move the robot setup cannot take: its `line` and `text`
        kRowLimit,  // the machine reading stopped at `line`, at `rowLimit` rows
        kWarnings,  // the conversion has warnings, and was to have none (--strict)
        kOutput,    // the output may not be written there: `text` says why
        kInput,     // the input's reading failed before its end: `text` says how
    };
    Reason reason = Reason::kWarnings;
    std::size_t line = 0;
    std::string text{};
    std::size_t rowLimit = 0;

    // As the window tells it: "No XML file written: line 2: x "abc" is no number, so it cannot
    // be placed."
    std::string Message() const;
    // As the command line tells it for the input `name`: "part.gcode:3: error: ...; no XML
    // file written". `cutShortOn` names an output written as it goes (standard output, a FIFO,
    // a device), which keeps the moves written before the row limit.
    std::string Line(std::string_view name, std::string_view cutShortOn = {}) const;
    // As the window's notes list it, first among them: "error: x "abc" is no number, so it
    // cannot be placed; no XML file is written until it is mended", on its line.
    NoteLine Note() const;

    bool operator==(const Refusal&) const = default;
};

// What refuses the program of a translation that ended with `moveError` and `notes`: the move
// the setup could not take; then, when `strict`, any warning or error among the notes; then the
// row limit reached.
std::optional<Refusal> RefusalOf(const std::optional<MoveError>& moveError,
                                 const TranslationNotes& notes, bool strict = false);

// Why a program was not put in place: the conversion refused it, or a file could not be written.
struct WriteFailure {
    explicit WriteFailure(Refusal refusal);
    explicit WriteFailure(FileError error);

    std::variant<Refusal, FileError> cause;
    // What the window shows: the refusal's message, or the file error's.
    std::string message;
};
// Writes the failure's message (for diagnostics and tests).
std::ostream& operator<<(std::ostream& out, const WriteFailure& failure);

// What a write of a program did: each file written with its moves (one, or each part), and the
// files of an earlier program left beside them; or why nothing was put in place.
struct PartsResult {
    std::vector<WrittenPart> parts{};  // empty after a failure
    std::vector<std::string> stale{};
    // The parts cut in the middle of a path, where no travel came near max_moves.
    MidPathCuts cutMidPath{};
    std::optional<WriteFailure> error{};
    // What putting it in place found of an earlier commit of the same files that a kill or a
    // crash cut off, and did.
    std::vector<Recovery> recoveries{};
    // The program went to its output as it was written (standard output, a FIFO, a device):
    // what was written stays there after a failure.
    bool inPlace = false;
};

// Where a program goes.
struct ProgramTarget {
    std::string path;  // "-": standard output
    Durability durability = Durability::Synced;
    // When the program is split, asked for the parts' names before any is put in place: why
    // they must not be written, or nothing.
    std::function<std::optional<std::string>(const std::vector<std::string>&)> claimParts{};
};

// Hands a program's moves, in order, to the sink it is given; returns why the program must not
// be put in place, if it must not.
using MoveFeed = std::function<std::optional<Refusal>(MoveSink& sink)>;

// Writes the program of the moves `feed` hands over, as they arrive, to `target`: whole, or in
// parts beside it when the setup's max_moves asks (ProgramFiles), and puts it in place unless
// `feed` refuses it. A program refused at the row limit or for its input is cut short: on
// standard output its moves so far stay there, without the closing tag. The files of an earlier
// program that remain beside parts are told in `stale`.
PartsResult WriteProgram(const ProgramTarget& target, const RobotSetup& setup,
                         const MoveFeed& feed);

// Writes the program of `table`, translated before to `moveError` and `notes`: refused as
// RefusalOf refuses that translation, before anything is opened; else its rows that hold
// anything written by WriteProgram.
PartsResult WriteTable(const MoveTable& table, const std::optional<MoveError>& moveError,
                       const TranslationNotes& notes, const RobotSetup& setup,
                       const ProgramTarget& target);

// Converts `gcode` into the program at `target`, its notes added to `notes`: translated once,
// the program written as the moves arrive. When `strict`, the program is refused for any
// warning, an error, or files of an earlier program that would remain beside its parts; it is
// then translated into a table first, and refused before any output is opened.
PartsResult Convert(std::string_view gcode, const ConversionSettings& settings,
                    const ProgramTarget& target, TranslationNotes& notes, bool strict = false);
// The same of a text read a piece at a time while its program is written (notes.lines tells its
// lines). `textEnded`, called once the text has ended and before the notes are weighed, adds
// the file's notes, and refuses the program of a text whose reading failed before its end:
// nothing is put in place then.
PartsResult Convert(TextChunks& gcode, const ConversionSettings& settings,
                    const ProgramTarget& target, TranslationNotes& notes, bool strict = false,
                    const std::function<std::optional<Refusal>(TranslationNotes&)>& textEnded = {});

}  // namespace gcode2xml
