// A translation's moves as the robot setup has them written: placed in the robot's frame, their
// velocities converted and capped, checked against the workspace; the constant attributes of
// every line; and a long program's parts.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/move.h"
#include "core/move_table.h"
#include "core/reading_options.h"
#include "core/replacing_file.h"
#include "core/robot_setup.h"
#include "core/translation_notes.h"
#include "core/xml_writer.h"

namespace gcode2xml {

// A move the setup cannot take, and so no program: its G-code line and why.
struct MoveError {
    std::size_t line = 0;
    std::string text;
};

// Hands each move on to `next` as the setup has it written. With an empty setup it hands the
// moves on unchanged. After the first error it hands on nothing more.
class RobotMoves final : public MoveSink {
public:
    // `machineReading`: the moves' F is converted to mm/s already. Counts go to `notes`.
    RobotMoves(const RobotSetup& setup, bool machineReading, MoveSink& next,
               TranslationNotes* notes);

    void AddMove(const Move& move, std::size_t line) override;
    const std::optional<MoveError>& Error() const { return error_; }

private:
    // A number as written, made again only when it changes (Z and the velocity seldom do).
    struct Text {
        std::array<char, kNumberChars> digits{};
        std::size_t length = 0;
        double value = 0;
        bool set = false;
        std::string_view View() const { return {digits.data(), length}; }
        void Set(double number) {
            if (set && number == value &&
                !(number == 0 && std::signbit(number) != std::signbit(value)))
                return;
            value = number;
            set = true;
            length = FormatRounded(number, digits.data());
        }
    };
    // A cell's text read as a number, read again only when the text changes.
    struct Reading {
        std::string text;
        std::optional<double> value;
        bool read = false;
    };
    bool Fail(std::size_t line, std::string text);
    std::optional<double> Read(Reading& last, std::string_view name, std::string_view value,
                               std::size_t line, std::string_view purpose);
    // The velocity written for `move`, or nothing after an error.
    std::optional<std::string_view> Velocity(const Move& move, std::size_t line);

    const RobotSetup& setup_;
    MoveSink& next_;
    TranslationNotes* notes_;
    bool convertFeed_;
    bool readPoint_;
    std::optional<MoveError> error_;
    Text x_, y_, z_, velocity_, rapidVelocity_, maxVelocity_;
    std::array<Reading, 3> axes_;
    Reading velocityRead_;
    std::optional<double> maxVelocityValue_;
    RobotSetup::Turn placing_;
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

// Rewrites `table` from `gcode` as TranslateIntoTable does, with each move as the setup has it
// written; the error of the first move it cannot take (the table then ends before it). With
// `progress`, tells another thread how far it has come and stops when that thread asks.
std::optional<MoveError> TranslateForRobot(std::string_view gcode, std::string_view velocity,
                                           std::string_view acceleration, MoveTable& table,
                                           TranslationNotes* notes, const ReadingOptions& options,
                                           const RobotSetup& setup,
                                           TranslationProgress* progress = nullptr);

// How to read for RobotMoves with this setup: `options`, without the points' text where the
// setup writes its own.
ReadingOptions ReadingFor(const RobotSetup& setup, ReadingOptions options);

// What every Linear line holds beside its move, as the setup has it.
ProgramStyle StyleOf(const RobotSetup& setup);

// Where each part of a program of `rows` moves begins (the first is 0), for parts of at most
// `maxMoves` moves: a part ends just before the first row of the last run of rapid moves within
// its last ceil(maxMoves / 5) rows, so that the next part starts with a rapid move rather than
// in the middle of a cut; only when there is none does it end after `maxMoves` rows. `rapid`
// tells whether a row is a rapid move.
// Where a part that starts at `start`, of a program with more than start + maxMoves rows, ends.
template <class IsRapid>
std::size_t PartEnd(std::size_t start, std::size_t maxMoves, IsRapid rapid) {
    const std::size_t window = (maxMoves + 4) / 5;
    const std::size_t end = start + maxMoves;  // past the longest part
    // The last rapid row within the window, then back to the first of its run there.
    std::size_t row = end;
    while (row > end - window && !rapid(row - 1)) --row;
    if (row == end - window) return end;
    std::size_t cut = row - 1;
    while (cut > end - window && rapid(cut - 1)) --cut;
    return cut > start ? cut : end;
}

template <class IsRapid>
std::vector<std::size_t> SplitRows(std::size_t rows, std::size_t maxMoves, IsRapid rapid) {
    if (rows == 0 || maxMoves == 0) return {0};
    std::vector<std::size_t> starts;
    for (std::size_t start = 0; start < rows;) {
        starts.push_back(start);
        if (rows - start <= maxMoves) break;
        start = PartEnd(start, maxMoves, rapid);
    }
    return starts;
}

std::vector<std::size_t> SplitTable(const MoveTable& table, std::size_t maxMoves);

// A program written as parts: each part's path and moves.
struct WrittenPart {
    std::string path;
    std::size_t count = 0;
};
struct PartsResult {
    std::vector<WrittenPart> parts;
    std::optional<FileError> error;  // then no part was put in place
};

// Writes the table's rows as one program at `path`, or, when the setup has max_moves and there
// are more moves, as parts beside it (PartPath). Every part is complete before any is put in
// place.
PartsResult WriteProgramParts(const std::string& path, const MoveTable& table,
                              const RobotSetup& setup, Durability durability = Durability::Synced);

// How many parts WriteProgramParts would write: 1 without splitting.
std::size_t PartCount(const MoveTable& table, const RobotSetup& setup);

// Files of an earlier run at `path` that would remain beside a program of `parts` parts (1: not
// split): the unsplit program beside parts, parts beyond the last (or beside an unsplit program).
std::vector<std::string> StaleParts(const std::string& path, std::size_t parts);

// Writes a program as its moves arrive, as WriteProgramParts would write it from a table: whole
// at `path` while it has at most `maxMoves` moves, else as parts, each written as soon as where
// it ends is known (memory holds one part's moves). Nothing is put in place before Commit.
class PartWriter final : public MoveSink {
public:
    PartWriter(std::string path, const ProgramStyle& style, std::size_t maxMoves,
               Durability durability = Durability::Synced);
    ~PartWriter() override;

    void AddMove(const Move& move, std::size_t line) override;
    // Writes what is left; the parts written, or the first file error (nothing then is put in
    // place, and the moves after it were not written).
    PartsResult Finish();
    // Puts every part in place; the file error on failure.
    std::optional<FileError> Commit();

private:
    struct Buffered {
        std::size_t text;  // where its five values begin in text_
        std::array<std::size_t, 5> length;
        std::size_t line;
        bool rapid;
    };
    void WritePart(std::size_t count, const std::string& path);
    // Hands a part's bytes to the writing thread, which writes them while the next part is
    // made, as one program's bytes are written on a thread of their own (core/async_output.h).
    void Queue(ReplacingFile& file, std::string bytes);
    void WriteQueued();
    void StopWriting();

    std::string path_;
    ProgramStyle style_;
    std::size_t maxMoves_;
    Durability durability_;
    std::vector<Buffered> moves_;
    std::string text_;
    std::vector<std::unique_ptr<ReplacingFile>> files_;
    PartsResult result_;
    // Each part is made in memory, then written on the writing thread.
    StringOutput bytes_;
    XmlProgramWriter writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<ReplacingFile*, std::string>> queued_;
    std::vector<std::string> spare_;  // written parts' buffers, for the next parts
    bool stopping_ = false;
    std::thread writing_;
};

// The name of part `part` (from 1) of the program at `path`: "-001", "-002" ... before its
// extension ("part.XML" gives "part-001.XML"), after the name when it has none.
std::string PartPath(std::string_view path, std::size_t part);

}  // namespace gcode2xml
