/*
 * Cuts a stream of moves into files of bounded length, and can count those files beforehand from a
 * finished table. A program written whole goes straight to the XML writer. One that may be split
 * is held move by move until one more than the limit is there, which settles where the part ends;
 * that part is then written and its moves dropped. One writer and one asynchronous output serve
 * the parts in turn. The order is Open, the moves, Finish, Commit; a part that cannot be opened
 * stops the writing, and both Finish and Commit return its error.
 */
#include "core/program/program_parts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/program/output_path.h"

namespace gcode2xml {

ProgramStyle StyleOf(const RobotSetup& setup) {
    ProgramStyle style;
    if (setup.smooth) style.smooth = FormatRounded(*setup.smooth);
    if (setup.orientation) {
        style.a = FormatRounded((*setup.orientation)[0]);
        style.b = FormatRounded((*setup.orientation)[1]);
        style.c = FormatRounded((*setup.orientation)[2]);
    }
    style.describeLines = setup.describe == Describe::kLine;
    // The axis is handed on as its number: the writer takes 1 to 3 as an extruder axis and any
    // other value as none.
    if (setup.HasExtruder())
        style.extruderAxis = static_cast<int>(setup.extruderAxis.value_or(ExtruderAxis::kE1));
    return style;
}

std::size_t PartCount(const MoveTable& table, const RobotSetup& setup, MidPathCuts* cuts,
                      std::string_view path) {
    if (!setup.maxMoves || table.Rows() <= *setup.maxMoves) return 1;
    // A limit of 0 counts as 1, as in ProgramFiles; SplitRows would take 0 as not split.
    const std::size_t maxMoves = std::max<std::size_t>(*setup.maxMoves, 1);
    std::vector<std::size_t> cut;
    const std::vector<std::size_t> starts = SplitRows(
        table.Rows(), maxMoves,
        [&](std::size_t row) { return table.Rapid(row) || table.Travel(row); }, &cut);
    bool extrudes = false;
    // The rows are searched for an extruding move only when there is a cut to tell, and no further
    // than the first one.
    for (std::size_t row = 0; cuts && !cut.empty() && !extrudes && row < table.Rows(); ++row)
        extrudes = table.MoveAt(row).extrudes;
    if (cuts && extrudes) {
        // `cut` holds part indices from 0, names count from 1. With 25 rows, a limit of 10 and no
        // travels, the starts are 0, 10, 20 and the cuts 0 and 1: the first is part 1, and its
        // last row is starts[1] - 1 = 9. A cut part has a next start, since PartEnd is asked only
        // while more rows follow.
        cuts->count = cut.size();
        cuts->firstPart = PartPath(path, cut.front() + 1);
        cuts->firstLine = table.LineOf(starts[cut.front() + 1] - 1);
    }
    return starts.size();
}

std::string MidPathWarning(const MidPathCuts& cuts, std::size_t maxMoves) {
    if (cuts.count == 0) return {};
    // The same rounding up as in PartEnd, so that the text names the window really searched: a
    // limit of 12 gives 3 moves.
    const std::size_t window = (std::max<std::size_t>(maxMoves, 1) + 4) / 5;
    return std::to_string(cuts.count) + (cuts.count == 1 ? " part" : " parts") +
           " cut in the middle of a path at max_moves: no travel (a G0 move, or a move that does "
           "not extrude) in " +
           (cuts.count == 1 ? "its" : "their") + " last " + std::to_string(window) +
           (window == 1 ? " move" : " moves") + "; the first is " + cuts.firstPart +
           ", ending at this line";
}

std::string PartPath(std::string_view path, std::size_t part) {
    char number[24];
    // Three digits are the least, not the most: part 7 gives "-007", part 1000 "-1000". A 64-bit
    // number needs at most 22 bytes with its dash and terminator.
    std::snprintf(number, sizeof number, "-%03zu", part);
    const std::size_t at = ExtensionStart(path);
    std::string named(path.substr(0, at));
    named += number;
    named += path.substr(at);
    return named;
}

std::vector<std::string> StaleParts(const std::string& path, std::size_t parts) {
    std::vector<std::string> stale;
    // With an error_code the lookup does not throw; a name that cannot be looked up counts as
    // absent.
    const auto exists = [](const std::string& name) {
        std::error_code error;
        return std::filesystem::exists(std::u8string(name.begin(), name.end()), error);
    };
    if (parts > 1 && exists(path)) stale.push_back(path);
    // Beside 3 parts the search starts at part 4, beside an unsplit program at part 1. It ends at
    // the first number missing, so files after a gap are not listed.
    for (std::size_t part = parts > 1 ? parts + 1 : 1;; ++part) {
        const std::string name = PartPath(path, part);
        if (!exists(name)) break;
        stale.push_back(name);
    }
    return stale;
}

namespace {

// The file the first bytes go to: the whole program's, or the first part's once it is named.
std::vector<std::unique_ptr<ReplacingFile>> FirstFile(const std::string& path,
                                                      Durability durability) {
    std::vector<std::unique_ptr<ReplacingFile>> files;
    if (path != "-") files.push_back(std::make_unique<ReplacingFile>(durability));
    return files;
}

}  // namespace

// The initializers read path_, as `path` has been moved from, and rely on the members' order: the
// files stand before async_ takes a reference to the first. That file lives on the heap, so files_
// may grow without moving it.
ProgramFiles::ProgramFiles(std::string path, const ProgramStyle& style,
                           std::optional<std::size_t> maxMoves, Durability durability,
                           std::optional<double> maxAcceleration, WriterThread writer)
    : path_(std::move(path)),
      maxMoves_(maxMoves ? std::optional(std::max<std::size_t>(*maxMoves, 1)) : std::nullopt),
      durability_(durability),
      files_(FirstFile(path_, durability)),
      async_(files_.empty() ? static_cast<ByteOutput&>(standardOutput_) : *files_.front(), writer),
      writer_(async_, style) {
    if (!Whole()) held_.reserve(*maxMoves_ + 1);
    if (!Whole()) times_.emplace(maxAcceleration);
}

ProgramFiles::~ProgramFiles() = default;

std::optional<FileError> ProgramFiles::Open() {
    if (!Whole() || files_.empty()) return std::nullopt;
    return files_.front()->Open(path_);
}

bool ProgramFiles::WritesInPlace() const {
    return path_ == "-" || (Whole() && !files_.empty() && files_.front()->WritesInPlace());
}

MoveSink& ProgramFiles::Moves() {
    if (Whole()) return writer_;
    return split_;
}

// The values are copied, as the caller may reuse the bytes behind a move's views. They are kept as
// offsets into heldText_, which may move in memory as it grows.
void ProgramFiles::Hold(const Move& move, std::size_t line) {
    if (error_) return;
    const std::array<std::string_view, 6> values = {
        move.x, move.y, move.z, move.velocity, move.acceleration, move.extrusion};
    Held held{heldText_.size(), {}, line, move.rapid, move.extrudes, move.travel};
    if (times_ && move.position) {
        held.placed = true;
        held.position = *move.position;
    }
    // Noted for each move held, since the first extrusion may come after a cut was counted;
    // CutsMidPath decides at the end whether to tell the cuts.
    extruded_ = extruded_ || move.extrudes;
    for (std::size_t i = 0; i < values.size(); ++i) {
        held.length[i] = values[i].size();
        heldText_.append(values[i]);
    }
    held_.push_back(held);
    if (held_.size() <= *maxMoves_) return;
    // One move more than a part holds: the first part ends where the rule says.
    bool cut = false;
    // With a limit of 10 the window is rows 8 and 9: a travel at row 8 alone ends the part after 8
    // of the 11 moves held, and 3 stay.
    const std::size_t end = PartEnd(
        0, *maxMoves_, [&](std::size_t row) { return held_[row].rapid || held_[row].travel; },
        &cut);
    const std::string part = PartPath(path_, parts_.size() + 1);
    if (cut && cuts_.count++ == 0) {
        cuts_.firstPart = part;
        cuts_.firstLine = held_[end - 1].line;
    }
    WritePart(end, part);
    // The moves left begin the next part.
    const std::size_t kept = held_[end].text;
    heldText_.erase(0, kept);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(end));
    for (Held& left : held_) left.text -= kept;
}

void ProgramFiles::WritePart(std::size_t count, const std::string& path) {
    // The constructor made the first part's file; only later parts add one.
    if (!parts_.empty()) files_.push_back(std::make_unique<ReplacingFile>(durability_));
    ReplacingFile& file = *files_.back();
    // Opened before the output is turned to it, so that a failure leaves the output on the file
    // before.
    if (auto error = file.Open(path)) {
        error_ = std::move(error);
        return;
    }
    if (!parts_.empty()) {
        // The last part's bytes may still be on their way to its file.
        async_.Retarget(file);
        // Begins a new document with its own head and numbering. It overwrites the writer's
        // buffer, which the Finish of the part before has emptied.
        writer_.Restart();
    }
    // The totals run on through all parts, because a part's first move is timed from the last
    // point of the part before. A part's own time is the difference: 300 before and 420 after give
    // 120.
    const TranslationNotes::Estimated before =
        times_ ? times_->Estimate() : TranslationNotes::Estimated{};
    for (std::size_t i = 0; i < count; ++i) {
        const Held& held = held_[i];
        std::array<std::string_view, 6> values;
        std::size_t at = held.text;
        for (std::size_t v = 0; v < values.size(); ++v) {
            values[v] = std::string_view(heldText_).substr(at, held.length[v]);
            at += held.length[v];
        }
        const Move move{.x = values[0],
                        .y = values[1],
                        .z = values[2],
                        .velocity = values[3],
                        .acceleration = values[4],
                        .rapid = held.rapid,
                        .position = held.placed ? &held.position : nullptr,
                        .extrusion = values[5],
                        .extrudes = held.extrudes,
                        .travel = held.travel};
        writer_.AddMove(move, held.line);
        if (times_) times_->Add(move);
    }
    writer_.Finish();
    // The count is taken here, as the next Restart sets it back to 0.
    parts_.push_back({path, writer_.Count()});
    if (times_) {
        TranslationNotes::Estimated time = times_->Estimate();
        time.programmed -= before.programmed;
        time.stopping -= before.stopping;
        time.shortMoves -= before.shortMoves;
        time.leftOut -= before.leftOut;
        parts_.back().time = time;
    }
}

std::optional<FileError> ProgramFiles::Finish(bool whole) {
    if (Whole()) {
        if (whole) writer_.Finish();
        parts_.push_back({path_, writer_.Count()});
    } else {
        // A program that never passed the limit still has no part and takes the plain path, even
        // with no moves at all. After a split at least one move is held, so the last part is not
        // empty.
        if (whole && !error_)
            WritePart(held_.size(), parts_.empty() ? path_ : PartPath(path_, parts_.size() + 1));
        held_.clear();
        heldText_.clear();
    }
    // A failed write is the file's to tell when it is committed.
    async_.Finish();
    return error_;
}

std::optional<FileError> ProgramFiles::Commit(std::vector<Recovery>* recoveries) {
    // After a part that could not be opened nothing is committed, not even the parts already
    // written.
    if (error_) return error_;
    if (files_.empty()) return standardOutput_.Error();
    if (Whole()) return files_.front()->Commit(recoveries);
    return ReplacingFile::CommitAll(files_, recoveries);
}

}  // namespace gcode2xml
