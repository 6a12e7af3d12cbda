// A program written whole or in parts: the constant attributes of every line, where a long
// program is split, the parts' names, the files an earlier program left beside them, and the
// writer that makes the parts as the moves arrive.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/replacing_file.h"
#include "core/gcode/move.h"
#include "core/program/move_table.h"
#include "core/program/xml_writer.h"
#include "core/robot/robot_setup.h"

namespace gcode2xml {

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
    // What the commit found of an earlier one of the same files that was cut off, and did.
    std::vector<Recovery> recoveries = {};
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
    // Puts every part in place; the file error on failure. What the commit found of an earlier
    // one cut off is added to `recoveries`.
    std::optional<FileError> Commit(std::vector<Recovery>* recoveries = nullptr);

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
