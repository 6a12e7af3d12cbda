/*
 * Stores moves as rows of text cells and hands the text back as views into one arena. X, Y and the
 * source line sit in the row itself as offsets and a number, while the slowly changing columns are
 * kept as runs that RunOf searches with the help of a block index. A translation goes through
 * Start, then AddMove for each move, then Finish, which builds that index; changes to runs by hand
 * rebuild it at once. Rapid, travel and extrusion data lie in side arrays that may be shorter than
 * the rows, so their readers check the size first.
 */
#include "core/program/move_table.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace gcode2xml {

namespace {

// ResetArena interns the command text right after the empty text.
constexpr std::uint32_t kMoveCommandOffset = 1;
// Runs name their first row in 32 bits.
constexpr std::size_t kMaxRows = std::numeric_limits<std::uint32_t>::max();

}  // namespace

MoveTable::MoveTable() { ResetArena(); }

void MoveTable::ResetArena() {
    arena_.clear();
    // This zero byte is a length prefix of 0, so offset 0 reads back as the empty text; it also
    // puts the command at offset 1.
    arena_.push_back('\0');
    Intern(kMoveCommand);
}

// Positions follow kRunColumns. X and Y would land on 3 as well, so callers must sort them out
// first.
std::size_t MoveTable::RunIndex(Column column) {
    switch (column) {
        case kCmd: return 0;
        case kZ: return 1;
        case kAcc: return 2;
        default: return 3;
    }
}

std::string_view MoveTable::RunText(std::size_t runIndex, std::size_t row) const {
    return TextAt(runs_[runIndex][RunOf(runIndex, row)].text);
}

std::size_t MoveTable::RunOf(std::size_t runIndex, std::size_t row) const {
    const Runs& runs = runs_[runIndex];
    const auto& blocks = blockRuns_[runIndex];
    const std::size_t block = row >> kBlockShift;
    const Run* begin = runs.begin();
    const Run* end = runs.end();
    if (block < blocks.size()) {
        const std::size_t first = blocks[block];
        // Most blocks lie within one run.
        if (first + 1 == runs.size() || runs[first + 1].first > row) return first;
        // The run after `first` starts at or before `row`, so the search can begin there. It ends
        // with the run that holds the next block's first row, because any later run starts beyond
        // this block. Row 1000, for example, lies in block 1, rows 512 to 1023.
        begin += first + 1;
        if (block + 1 < blocks.size()) end = runs.begin() + blocks[block + 1] + 1;
    }
    // Finds the first run that starts after `row`; the one before it holds the row. Without a run
    // at row 0 the subtraction below could wrap.
    const Run* after = std::upper_bound(
        begin, end, row, [](std::size_t r, const Run& run) { return r < run.first; });
    return static_cast<std::size_t>(after - runs.begin()) - 1;
}

void MoveTable::IndexRuns(std::size_t runIndex) {
    const Runs& runs = runs_[runIndex];
    auto& blocks = blockRuns_[runIndex];
    blocks.clear();
    std::size_t k = 0;
    // k only moves forward, so one pass serves all blocks. With 1500 rows and runs starting at 0
    // and 700, the blocks at rows 0, 512 and 1024 get 0, 0 and 1.
    for (std::size_t row = 0; row < rows_.size(); row += std::size_t{1} << kBlockShift) {
        while (k + 1 < runs.size() && runs[k + 1].first <= row) ++k;
        blocks.push_back(static_cast<std::uint32_t>(k));
    }
    blocks.shrink_to_fit();
}

void MoveTable::SetRows(std::size_t count) {
    if (count > kMaxRows) throw std::length_error("move table exceeds 2^32 - 1 rows");
    const std::size_t old = rows_.size();
    rows_.resize(count);
    // The side arrays are cut but not lengthened: a missing entry reads as false or empty, and
    // rows added later must not pick up the marks of dropped ones.
    if (rapid_.size() > count) rapid_.resize(count);
    if (extrusionBits_.size() > 2 * count) extrusionBits_.resize(2 * count);
    if (extrusion_.size() > count) extrusion_.resize(count);
    for (Runs& runs : runs_) {
        while (!runs.empty() && runs.back().first >= count) runs.pop_back();
        // Added rows are empty, whatever the last row held.
        if (count > old && (runs.empty() || runs.back().text != 0))
            runs.push_back(Run{static_cast<std::uint32_t>(old), 0});
    }
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) IndexRuns(i);
}

void MoveTable::ThrowOutside(std::size_t row) const {
    throw std::out_of_range("Row " + std::to_string(row) + " outside the move table's " +
                            std::to_string(rows_.size()) + " rows");
}

void MoveTable::ThrowOutside(Column column) {
    throw std::out_of_range("Column " + std::to_string(static_cast<int>(column)) +
                            " outside the move table");
}

std::string_view MoveTable::RunCell(std::size_t row, Column column) const {
    switch (column) {
        case kCmd:
        case kZ:
        case kAcc:
        case kVel: return RunText(RunIndex(column), row);
        case kX:
        case kY: break;
    }
    ThrowOutside(column);
}

void MoveTable::SetCell(std::size_t row, Column column, std::string_view text) {
    CheckRow(row);
    switch (column) {
        case kX: rows_[row].x = Intern(text); return;
        case kY: rows_[row].y = Intern(text); return;
        case kCmd:
        case kZ:
        case kAcc:
        case kVel: SetRunCell(RunIndex(column), row, text); return;
    }
    ThrowOutside(column);
}

// Cuts `row` out into a run of its own, then gives it the text or merges it away, so that
// neighbouring runs keep different texts. With "A" in rows 0 to 9, setting row 4 to "B" leaves
// runs at 0 (A), 4 (B) and 5 (A); setting it back to "A" leaves one run again.
void MoveTable::SetRunCell(std::size_t runIndex, std::size_t row, std::string_view text) {
    Runs& runs = runs_[runIndex];
    std::size_t k = RunOf(runIndex, row);
    const Offset held = runs[k].text;
    if (TextAt(held) == text) return;
    // The rows below keep what they held.
    if (row + 1 < rows_.size() && (k + 1 == runs.size() || runs[k + 1].first != row + 1))
        runs.insert(k + 1, Run{static_cast<std::uint32_t>(row + 1), held});
    if (runs[k].first != row) {
        runs.insert(k + 1, Run{static_cast<std::uint32_t>(row), held});
        ++k;
    }
    // runs[k] now holds `row` alone; it joins a neighbour with the same text.
    const bool joinsAbove = k > 0 && TextAt(runs[k - 1].text) == text;
    // Texts are compared, not offsets, since the arena can hold the same text more than once.
    const bool joinsBelow = k + 1 < runs.size() && TextAt(runs[k + 1].text) == text;
    if (joinsAbove && joinsBelow) {
        // The lower run goes first: erasing k would shift it down to k.
        runs.erase(k + 1);
        runs.erase(k);
    } else if (joinsAbove) {
        runs.erase(k);
    } else if (joinsBelow) {
        runs[k + 1].first = static_cast<std::uint32_t>(row);
        runs.erase(k);
    } else {
        runs[k].text = Intern(text);
    }
    IndexRuns(runIndex);
}

void MoveTable::Start(std::size_t expectedMoves, std::size_t expectedText) {
    translated_ = true;
    rows_.clear();
    rapid_.clear();
    extrusionBits_.clear();
    extrusion_.clear();
    for (Runs& runs : runs_) runs.clear();
    // An index left from the old rows would send RunOf to runs that are gone.
    for (auto& blocks : blockRuns_) blocks.clear();
    ResetArena();
    rows_.reserve(std::min(expectedMoves, kMaxRows));
    arena_.reserve(std::min<std::size_t>(expectedText, std::numeric_limits<Offset>::max()));
}

Move MoveTable::MoveAt(std::size_t row) const {
    CheckRow(row);
    return Move{.x = TextAt(rows_[row].x),
                .y = TextAt(rows_[row].y),
                .z = RunText(RunIndex(kZ), row),
                .velocity = RunText(RunIndex(kVel), row),
                .acceleration = RunText(RunIndex(kAcc), row),
                .rapid = row < rapid_.size() && rapid_[row],
                .extrusion = row < extrusion_.size() ? TextAt(extrusion_[row]) : std::string_view(),
                .extrudes = 2 * row < extrusionBits_.size() && extrusionBits_[2 * row],
                .travel = 2 * row < extrusionBits_.size() && extrusionBits_[2 * row + 1]};
}

bool MoveTable::Travel(std::size_t row) const {
    CheckRow(row);
    return 2 * row < extrusionBits_.size() && extrusionBits_[2 * row + 1];
}

std::string_view MoveTable::Extrusion(std::size_t row) const {
    CheckRow(row);
    return row < extrusion_.size() ? TextAt(extrusion_[row]) : std::string_view();
}

bool MoveTable::Rapid(std::size_t row) const {
    CheckRow(row);
    return row < rapid_.size() && rapid_[row];
}

void MoveTable::AddMove(const Move& move, std::size_t line) {
    const std::size_t row = rows_.size();
    if (row == kMaxRows) throw std::length_error("move table exceeds 2^32 - 1 rows");
    // The first row has none above it; offset 0 makes it compare with the empty text.
    const Row previous = row > 0 ? rows_[row - 1] : Row{0, 0, 0};
    rows_.push_back(Row{InternLike(move.x, previous.x), InternLike(move.y, previous.y),
                        static_cast<std::uint32_t>(std::min<std::size_t>(
                            line, std::numeric_limits<std::uint32_t>::max()))});
    // The order must match kRunColumns, as the loop pairs values and runs by position.
    const std::array<std::string_view, kRunColumns.size()> values = {
        kMoveCommand, move.z, move.acceleration, move.velocity};
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        Runs& runs = runs_[i];
        const std::string_view text = values[i];
        // A value like the one above continues its run (the command always, after the first
        // row); another starts a run. The index of the runs stays right for the blocks it has.
        if (!runs.empty() && TextAt(runs.back().text) == text) continue;
        const Offset offset = text == kMoveCommand ? kMoveCommandOffset : Intern(text);
        runs.push_back(Run{static_cast<std::uint32_t>(row), offset});
    }
    // Only a rapid move lengthens the array; the rows skipped since the last one come in as false.
    if (move.rapid && rapid_.size() <= row) rapid_.resize(row + 1);
    if (row < rapid_.size()) rapid_[row] = move.rapid;
    // Extrudes is at the even bit, travel at the odd one: row 3 uses bits 6 and 7, so the array
    // grows to 8.
    if ((move.extrudes || move.travel) && extrusionBits_.size() <= 2 * row)
        extrusionBits_.resize(2 * row + 2);
    if (2 * row < extrusionBits_.size()) {
        extrusionBits_[2 * row] = move.extrudes;
        extrusionBits_[2 * row + 1] = move.travel;
    }
    // Once some move has brought extrusion text, later moves add an entry even when theirs is
    // empty. Filling the gap first also makes sure that the entry of the row above exists.
    if (!move.extrusion.empty() || !extrusion_.empty()) {
        if (extrusion_.size() < row) extrusion_.resize(row);  // offset 0: the empty text
        extrusion_.push_back(InternLike(move.extrusion, row > 0 ? extrusion_[row - 1] : 0));
    }
}

// Look-ups work before this too, but search all runs for rows past the index. Shrinking can move
// the arena, so views taken earlier must not be used afterwards.
void MoveTable::Finish() {
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) IndexRuns(i);
    // A translation is done growing: give back what was reserved.
    rows_.shrink_to_fit();
    for (Runs& runs : runs_) runs.shrink_to_fit();
    arena_.shrink_to_fit();
    rapid_.shrink_to_fit();
    extrusionBits_.shrink_to_fit();
    extrusion_.shrink_to_fit();
}

std::size_t MoveTable::LineOf(std::size_t row) const {
    CheckRow(row);
    return rows_[row].line;
}

std::optional<std::size_t> MoveTable::RowOfLine(std::size_t line) const {
    if (line == 0) return std::nullopt;
    const Row* const found =
        std::lower_bound(rows_.begin(), rows_.end(), line,
                         [](const Row& row, std::size_t l) { return row.line < l; });
    if (found == rows_.end() || found->line != line) return std::nullopt;
    return static_cast<std::size_t>(found - rows_.begin());
}

// The bit arrays report capacity in bits; adding 7 before dividing by 8 rounds up to whole bytes.
std::size_t MoveTable::MemoryBytes() const {
    std::size_t runs = 0;
    for (const Runs& column : runs_) runs += column.capacity() * sizeof(Run);
    for (const auto& blocks : blockRuns_) runs += blocks.capacity() * sizeof(std::uint32_t);
    return sizeof(*this) + rows_.capacity() * sizeof(Row) + runs + arena_.capacity() +
           (rapid_.capacity() + extrusionBits_.capacity() + 7) / 8 +
           extrusion_.capacity() * sizeof(Offset);
}

// Writes the length seven bits at a time, low bits first, with the top bit set while more bytes
// follow, as TextAt expects. Length 200 becomes 0xC8 0x01: 72 with the top bit set, then 1, read
// back as 72 + 128.
MoveTable::Offset MoveTable::Intern(std::string_view text) {
    if (text.empty()) return 0;
    // A 64-bit length takes at most 10 prefix bytes, so the check covers prefix and text before
    // either is written.
    if (arena_.size() + text.size() + 10 > std::numeric_limits<Offset>::max())
        throw std::length_error("move table text exceeds 4 GiB");
    const auto offset = static_cast<Offset>(arena_.size());
    std::size_t length = text.size();
    do {
        auto byte = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        if (length != 0) byte |= 0x80;
        arena_.push_back(static_cast<char>(byte));
    } while (length != 0);
    arena_.append(text.data(), text.size());
    return offset;
}

// Looks only at `previous`; an equal text stored elsewhere is not found and gets written again.
MoveTable::Offset MoveTable::InternLike(std::string_view text, Offset previous) {
    if (TextAt(previous) == text) return previous;
    return Intern(text);
}

}  // namespace gcode2xml
