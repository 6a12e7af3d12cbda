// A translation's moves as the robot setup has them written: placed in the robot's frame, their
// velocities converted and capped, checked against the workspace; the constant attributes of
// every line; and a long program's parts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/move.h"
#include "core/move_table.h"
#include "core/reading_options.h"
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
    struct Text {
        std::array<char, kNumberChars> digits{};
        std::size_t length = 0;
        std::string_view View() const { return {digits.data(), length}; }
        void Set(double value) { length = FormatRounded(value, digits.data()); }
    };
    bool Fail(std::size_t line, std::string text);
    std::optional<double> Read(std::string_view name, std::string_view value, std::size_t line,
                               std::string_view purpose);
    // The velocity written for `move`, or nothing after an error.
    std::optional<std::string_view> Velocity(const Move& move, std::size_t line);

    const RobotSetup& setup_;
    MoveSink& next_;
    TranslationNotes* notes_;
    bool convertFeed_;
    bool readPoint_;
    std::optional<MoveError> error_;
    Text x_, y_, z_, velocity_, rapidVelocity_, maxVelocity_;
    std::optional<double> maxVelocityValue_;
};

// Rewrites `table` from `gcode` as TranslateIntoTable does, with each move as the setup has it
// written; the error of the first move it cannot take (the table then ends before it).
std::optional<MoveError> TranslateForRobot(std::string_view gcode, std::string_view velocity,
                                           std::string_view acceleration, MoveTable& table,
                                           TranslationNotes* notes, const ReadingOptions& options,
                                           const RobotSetup& setup);

// What every Linear line holds beside its move, as the setup has it.
ProgramStyle StyleOf(const RobotSetup& setup);

// Where each part of a program of `rows` moves begins (the first is 0), for parts of at most
// `maxMoves` moves: a part ends just before the first row of the last run of rapid moves within
// its last ceil(maxMoves / 5) rows, so that the next part starts with a rapid move rather than
// in the middle of a cut; only when there is none does it end after `maxMoves` rows. `rapid`
// tells whether a row is a rapid move.
template <class IsRapid>
std::vector<std::size_t> SplitRows(std::size_t rows, std::size_t maxMoves, IsRapid rapid) {
    std::vector<std::size_t> starts;
    if (rows == 0 || maxMoves == 0) return {0};
    const std::size_t window = (maxMoves + 4) / 5;
    std::size_t start = 0;
    while (start < rows) {
        starts.push_back(start);
        if (rows - start <= maxMoves) break;
        const std::size_t end = start + maxMoves;  // past the longest part
        std::size_t cut = end;
        // The last rapid row within the window, then back to the first of its run there.
        std::size_t row = end;
        while (row > end - window && !rapid(row - 1)) --row;
        if (row > end - window) {
            cut = row - 1;
            while (cut > end - window && rapid(cut - 1)) --cut;
        }
        start = cut > start ? cut : end;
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
    std::optional<std::string> error;  // the file error message; then no part was put in place
};

// Writes the table's rows as one program at `path`, or, when the setup has max_moves and there
// are more moves, as parts beside it (PartPath). Every part is complete before any is put in
// place.
PartsResult WriteProgramParts(const std::string& path, const MoveTable& table,
                              const RobotSetup& setup);

// How many parts WriteProgramParts would write: 1 without splitting.
std::size_t PartCount(const MoveTable& table, const RobotSetup& setup);

// Files of an earlier run at `path` that would remain beside a program of `parts` parts (1: not
// split): the unsplit program beside parts, parts beyond the last (or beside an unsplit program).
std::vector<std::string> StaleParts(const std::string& path, std::size_t parts);

// The name of part `part` (from 1) of the program at `path`: "-001", "-002" ... before its
// extension ("part.XML" gives "part-001.XML"), after the name when it has none.
std::string PartPath(std::string_view path, std::size_t part);

}  // namespace gcode2xml
