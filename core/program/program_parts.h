// A program written whole or in parts: the constant attributes of every line, where a long
// program is split, the parts' names, the files an earlier program left beside them, and the
// files a program is written into as its moves arrive.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/async_output.h"
#include "core/files/byte_output.h"
#include "core/files/file_error.h"
#include "core/files/replacing_file.h"
#include "core/gcode/move.h"
#include "core/program/move_table.h"
#include "core/program/time_estimate.h"
#include "core/program/xml_writer.h"
#include "core/robot/robot_setup.h"

namespace gcode2xml {

// What every Linear line holds beside its move, as the setup has it.
ProgramStyle StyleOf(const RobotSetup& setup);

// Where a part that starts at `start`, of a program with more than start + maxMoves rows, ends:
// just before the first row of the last run of travels within its last ceil(maxMoves / 5) rows,
// so that the next part starts with a travel rather than in the middle of a path; only when
// there is none, after `maxMoves` rows, and then `cutMidPath` is set. `travel` tells whether a
// row is a travel: a rapid move, or a move that does not extrude after one that did
// (Move::travel).
template <class IsTravel>
std::size_t PartEnd(std::size_t start, std::size_t maxMoves, IsTravel travel,
                    bool* cutMidPath = nullptr) {
    const std::size_t window = (maxMoves + 4) / 5;
    const std::size_t end = start + maxMoves;  // past the longest part
    if (cutMidPath) *cutMidPath = true;
    // The last travel within the window, then back to the first of its run there.
    std::size_t row = end;
    while (row > end - window && !travel(row - 1)) --row;
    if (row == end - window) return end;
    std::size_t cut = row - 1;
    while (cut > end - window && travel(cut - 1)) --cut;
    if (cut <= start) return end;
    if (cutMidPath) *cutMidPath = false;
    return cut;
}

// Where each part of a program of `rows` moves begins (the first is 0), for parts of at most
// `maxMoves` moves, each ending where PartEnd says; the parts cut in the middle of a path are
// added to `cutMidPath`, in order.
template <class IsTravel>
std::vector<std::size_t> SplitRows(std::size_t rows, std::size_t maxMoves, IsTravel travel,
                                   std::vector<std::size_t>* cutMidPath = nullptr) {
    if (rows == 0 || maxMoves == 0) return {0};
    std::vector<std::size_t> starts;
    for (std::size_t start = 0; start < rows;) {
        starts.push_back(start);
        if (rows - start <= maxMoves) break;
        bool cut = false;
        start = PartEnd(start, maxMoves, travel, &cut);
        if (cut && cutMidPath) cutMidPath->push_back(starts.size() - 1);
    }
    return starts;
}

// The parts of a program cut in the middle of a path: how many, and the first, with the G-code
// line of its last move.
struct MidPathCuts {
    std::size_t count = 0;
    std::string firstPart;
    std::size_t firstLine = 0;
};

// The warning of `cuts` for a program split at `maxMoves`, as "N parts cut ..."; empty without
// any. The front puts the file's name and the line before it.
std::string MidPathWarning(const MidPathCuts& cuts, std::size_t maxMoves);

// How many files the program of the table's rows makes with the setup's max_moves: 1 when it
// is written whole. With `cuts`, the parts cut in the middle of a path go there (named as
// PartPath names them after `path`) when the program extrudes, as ProgramFiles tells them.
std::size_t PartCount(const MoveTable& table, const RobotSetup& setup, MidPathCuts* cuts = nullptr,
                      std::string_view path = {});

// The name of part `part` (from 1) of the program at `path`: "-001", "-002" ... before its
// extension (ExtensionStart: "part.XML" gives "part-001.XML"), after the name when it has none.
std::string PartPath(std::string_view path, std::size_t part);

// Files of an earlier run at `path` that would remain beside a program of `parts` parts (1: not
// split): the unsplit program beside parts, parts beyond the last (or beside an unsplit program).
std::vector<std::string> StaleParts(const std::string& path, std::size_t parts);

// A file of a program, and the moves written into it.
struct WrittenPart {
    std::string path;  // "-": standard output
    std::size_t count = 0;
    // Its time (stopping at every point too with max_acceleration), in a program that may be
    // split: each part's first move starts where the part before ended.
    std::optional<TranslationNotes::Estimated> time{};
};

// The files of one program, written as its moves arrive: whole at `path`, or, with `maxMoves`
// and more moves than that, as parts beside it (PartPath), each ending where PartEnd says and
// written as soon as that is known (memory holds one part's moves). `path` "-" is standard
// output, which takes a program whole. The bytes are written on a thread of their own
// (AsyncOutput) while the next ones are made, or on the thread that hands the moves over
// (`writer`). Nothing is put in place before Commit; uncommitted,
// the files go and an earlier program stays as it was.
class ProgramFiles {
public:
    // Each part of a program that may be split is timed (WrittenPart::time), stopping at every
    // point too with `maxAcceleration`.
    ProgramFiles(std::string path, const ProgramStyle& style, std::optional<std::size_t> maxMoves,
                 Durability durability = Durability::Synced,
                 std::optional<double> maxAcceleration = std::nullopt,
                 WriterThread writer = WriterThread::kOwn);
    ProgramFiles(const ProgramFiles&) = delete;
    ProgramFiles& operator=(const ProgramFiles&) = delete;
    ~ProgramFiles();

    // Opens the file of a program written whole: the file error when it cannot be created. (A
    // program that may be split opens each file once its name is known.)
    std::optional<FileError> Open();
    // Where the moves go, in line order.
    MoveSink& Moves();
    // Writes the moves still held and the closing tag, and waits until every byte is written;
    // the file error of a part that could not be created (the moves after it were not written).
    // Without `whole`, the program ends where it stands, cut short: what is held is not written.
    std::optional<FileError> Finish(bool whole = true);
    // After Finish: each file written, with its moves.
    const std::vector<WrittenPart>& Parts() const { return parts_; }
    // After Finish: the parts cut in the middle of a path.
    MidPathCuts CutsMidPath() const { return extruded_ ? cuts_ : MidPathCuts{}; }
    // Puts every file in place: the file error of the first one that could not be written.
    // What the commit found of an earlier one of the same files cut off is added to
    // `recoveries`.
    std::optional<FileError> Commit(std::vector<Recovery>* recoveries = nullptr);
    // After Open: the program goes to its output as it is written (standard output, a FIFO, a
    // device), so that nothing written is discarded on a failure.
    bool WritesInPlace() const;

private:
    // Takes the moves of a program that may be split.
    class Split final : public MoveSink {
    public:
        explicit Split(ProgramFiles& files) : files_(files) {}
        void AddMove(const Move& move, std::size_t line) override { files_.Hold(move, line); }

    private:
        ProgramFiles& files_;
    };
    // A move held until the part it belongs to is known.
    struct Held {
        std::size_t text;  // where its six values begin in heldText_
        std::array<std::size_t, 6> length;
        std::size_t line;
        bool rapid;
        bool extrudes;
        bool travel;
        // Move::position, for the parts' times: read again from the text it would cost more.
        bool placed = false;
        std::array<double, 3> position{};
    };
    bool Whole() const { return !maxMoves_ || path_ == "-"; }
    void Hold(const Move& move, std::size_t line);
    // Writes the first `count` moves held as the file at `path`.
    void WritePart(std::size_t count, const std::string& path);

    std::string path_;
    std::optional<std::size_t> maxMoves_;
    Durability durability_;
    DescriptorOutput standardOutput_{1};
    std::vector<std::unique_ptr<ReplacingFile>> files_;
    // Declared after the files: destroyed first, it writes what it holds while they still stand.
    AsyncOutput async_;
    XmlProgramWriter writer_;
    Split split_{*this};
    std::vector<Held> held_;
    std::string heldText_;
    std::vector<WrittenPart> parts_;
    std::optional<FileError> error_;
    // The parts cut in the middle of a path, told for a file that extrudes (a file without E
    // words is split at its rapid moves as it always was, without a word).
    MidPathCuts cuts_;
    bool extruded_ = false;
    std::optional<MoveTimes> times_;
};

}  // namespace gcode2xml
