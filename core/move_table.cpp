/*
 * Holds a table of moves as text cells in compact form. Cell texts lie in one arena and are
 * referred to by offset; X and Y have an offset in each row, while the other columns are runs of
 * equal neighbouring cells, a run reaching to the start of the next one or to the last row. A
 * translation calls StartTranslation, AddMove for each move, then EndTranslation, and meanwhile
 * keeps an empty spare row at the bottom for the next move to fill. Lookups use an index of the
 * runs by block of rows, which is dropped while moves are added and rebuilt at the end.
 */
#include "core/move_table.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace gcode2xml {

namespace {

constexpr int kInitialRowCount = 5;
// ResetArena interns the command text right after the empty text.
constexpr std::uint32_t kMoveCommandOffset = 1;

}  // namespace

MoveTable::MoveTable() {
    ResetArena();
    SetRowCount(kInitialRowCount);
}

// Makes every offset handed out before meaningless, so rows and runs must be empty or refilled
// afterwards.
void MoveTable::ResetArena() {
    arena_.clear();
    // This is a length byte of zero, which makes offset 0 read as the empty text; an offset is
    // therefore 0 exactly when its cell is empty.
    arena_.push_back('\0');
    Intern(kMoveCommand);
}

// The numbering must agree with kRunColumns and with the order of `values` in AddMove, since all
// three select the same entry of runs_.
std::size_t MoveTable::RunIndex(int column) {
    switch (column) {
        case kCmd: return 0;
        case kZ: return 1;
        case kAcc: return 2;
        default: return 3;
    }
}

// Finds the run that holds `row`: the last one starting at or above it. The runs must not be empty
// and the first must start at row 0. With no index for the block, the search covers all the runs.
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
        begin += first + 1;
        // The run holding the next block's first row is the last that can hold `row`, so the
        // search stops just after it.
        if (block + 1 < blocks.size()) end = runs.begin() + blocks[block + 1] + 1;
    }
    const Run* after = std::upper_bound(
        begin, end, row, [](std::size_t r, const Run& run) { return r < run.first; });
    return static_cast<std::size_t>(after - runs.begin()) - 1;
}

// Stores, for the first row of each block, the number of the run that holds it. Both rows and runs
// are walked once, as `k` only moves forward.
void MoveTable::IndexRuns(std::size_t runIndex) {
    const Runs& runs = runs_[runIndex];
    auto& blocks = blockRuns_[runIndex];
    blocks.clear();
    std::size_t k = 0;
    for (std::size_t row = 0; row < rows_.size(); row += std::size_t{1} << kBlockShift) {
        while (k + 1 < runs.size() && runs[k + 1].first <= row) ++k;
        blocks.push_back(static_cast<std::uint32_t>(k));
    }
    blocks.shrink_to_fit();
}

// A negative count gives an empty table. Runs that start past the new end go; a run that merely
// reaches past it needs no change, as its end is not stored. Growing from 0 to 5 rows gives each
// run column the single run {0, empty}.
void MoveTable::SetRowCount(int count) {
    const std::size_t old = rows_.size();
    const std::size_t wanted = count < 0 ? 0 : static_cast<std::size_t>(count);
    rows_.resize(wanted);
    if (rapid_.size() > wanted) rapid_.resize(wanted);
    for (Runs& runs : runs_) {
        while (!runs.empty() && runs.back().first >= wanted) runs.pop_back();
        // Added rows are empty, whatever the last row held.
        if (wanted > old && (runs.empty() || runs.back().text != 0))
            runs.push_back(Run{static_cast<std::uint32_t>(old), 0});
    }
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) IndexRuns(i);
}

void MoveTable::CheckIndex(int column, int row) const {
    if (column < 0 || column >= kColCount || row < 0 || row >= RowCount()) {
        char text[80];
        std::snprintf(text, sizeof text, "Index Out of range Cell[Col=%d Row=%d]", column, row);
        throw std::out_of_range(text);
    }
}

std::string_view MoveTable::Cells(int column, int row) const {
    CheckIndex(column, row);
    const auto index = static_cast<std::size_t>(row);
    switch (column) {
        case kX: return TextAt(rows_[index].x);
        case kY: return TextAt(rows_[index].y);
        default: {
            const std::size_t runIndex = RunIndex(column);
            return TextAt(runs_[runIndex][RunOf(runIndex, index)].text);
        }
    }
}

void MoveTable::SetCell(int column, int row, std::string_view text) {
    CheckIndex(column, row);
    const auto index = static_cast<std::size_t>(row);
    switch (column) {
        case kX: rows_[index].x = Intern(text); break;
        case kY: rows_[index].y = Intern(text); break;
        default: SetRunCell(RunIndex(column), index, text); break;
    }
}

// Splits the run around `row`, then merges the cell with equal neighbours, so that adjacent runs
// keep differing in text. With one run {0, "A"} over ten rows, writing "B" to row 4 gives {0,
// "A"}, {4, "B"}, {5, "A"}; writing "A" back leaves {0, "A"} again.
void MoveTable::SetRunCell(std::size_t runIndex, std::size_t row, std::string_view text) {
    Runs& runs = runs_[runIndex];
    std::size_t k = RunOf(runIndex, row);
    const Offset held = runs[k].text;
    if (TextAt(held) == text) return;
    // The rows below keep what they held.
    if (row + 1 < rows_.size() && (k + 1 == runs.size() || runs[k + 1].first != row + 1))
        runs.insert(k + 1, Run{static_cast<std::uint32_t>(row + 1), held});
    if (runs[k].first != row) {
        // Goes in at the same place as the run for the rows below, pushing that one down, so the
        // starts stay in ascending order.
        runs.insert(k + 1, Run{static_cast<std::uint32_t>(row), held});
        ++k;
    }
    // runs[k] now holds `row` alone; it joins a neighbour with the same text.
    const bool joinsAbove = k > 0 && TextAt(runs[k - 1].text) == text;
    const bool joinsBelow = k + 1 < runs.size() && TextAt(runs[k + 1].text) == text;
    if (joinsAbove && joinsBelow) {
        // The run below goes first, while `k` still points at the cell's own run; the run above
        // then covers all three.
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

void MoveTable::WriteTitles() {
    if (rows_.empty()) SetRowCount(1);
    for (int column = 0; column < kColCount; ++column)
        SetCell(column, 0, kColumnTitles[static_cast<std::size_t>(column)]);
}

// Empties the table except for the texts of row 0, and leaves that row followed by the empty spare
// row. The titles are copied into strings first because Cells returns views into the arena, which
// is cleared here.
void MoveTable::StartTranslation(std::size_t expectedMoves, std::size_t expectedText) {
    std::array<std::string, kColCount> kept;
    if (!rows_.empty())
        for (int column = 0; column < kColCount; ++column)
            kept[static_cast<std::size_t>(column)] = Cells(column, 0);

    rows_.clear();
    rapid_.clear();
    for (Runs& runs : runs_) runs.clear();
    for (auto& blocks : blockRuns_) blocks.clear();
    ResetArena();
    // The two extra rows are the titles and the spare row; the cap is there because rows are
    // numbered with int.
    rows_.reserve(std::min<std::size_t>(expectedMoves, std::numeric_limits<int>::max()) + 2);
    arena_.reserve(std::min<std::size_t>(expectedText, std::numeric_limits<Offset>::max()));
    rows_.push_back(Row{Intern(kept[kX]), Intern(kept[kY]), 0});
    rows_.push_back(Row{0, 0, 0});
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        const Offset title = Intern(kept[static_cast<std::size_t>(kRunColumns[i])]);
        runs_[i].push_back(Run{0, title});
        // An empty title needs no second run, as its run already covers the spare row.
        if (title != 0) runs_[i].push_back(Run{1, 0});
    }
}

Move MoveTable::MoveAt(int row) const {
    // Column 0 is a valid column, so this checks the row alone.
    CheckIndex(0, row);
    const auto index = static_cast<std::size_t>(row);
    const auto run = [&](int column) {
        const std::size_t runIndex = RunIndex(column);
        return TextAt(runs_[runIndex][RunOf(runIndex, index)].text);
    };
    return Move{.x = TextAt(rows_[index].x),
                .y = TextAt(rows_[index].y),
                .z = run(kZ),
                .velocity = run(kVel),
                .acceleration = run(kAcc),
                .rapid = index < rapid_.size() && rapid_[index]};
}

bool MoveTable::Rapid(int row) const {
    CheckIndex(0, row);
    const auto index = static_cast<std::size_t>(row);
    return index < rapid_.size() && rapid_[index];
}

// Writes a non-empty text to the spare row when the last run is empty and covers it. With runs {1,
// "5"}, {3, ""} and spare row 3, "5" gives {1, "5"}, {4, ""}, while "7" gives {1, "5"}, {3, "7"},
// {4, ""}. Long stretches of one value thus add neither runs nor text.
void MoveTable::AppendRunCell(Runs& runs, std::uint32_t spare, std::string_view text) {
    const Run last = runs.back();
    // The value continues the run above or starts one, and the new spare row is empty again.
    if (last.first == spare && runs.size() >= 2 && TextAt(runs[runs.size() - 2].text) == text) {
        runs.back().first = spare + 1;
        return;
    }
    const Offset offset = text == kMoveCommand ? kMoveCommandOffset : Intern(text);
    if (last.first == spare)
        runs.back().text = offset;
    else
        runs.push_back(Run{spare, offset});
    runs.push_back(Run{spare + 1, 0});
}

// Fills the spare row and appends a new one. The table must have at least one row, which
// StartTranslation sees to. An empty Z, velocity or acceleration needs no work, since the empty
// last run simply extends over the new row.
void MoveTable::AddMove(const Move& move, std::size_t line) {
    const std::size_t spare = rows_.size() - 1;
    const Row previous = spare >= 1 ? rows_[spare - 1] : Row{0, 0, 0};
    rows_[spare] = Row{InternLike(move.x, previous.x), InternLike(move.y, previous.y),
                       static_cast<std::uint32_t>(
                           std::min<std::size_t>(line, std::numeric_limits<std::uint32_t>::max()))};
    rows_.push_back(Row{0, 0, 0});
    const std::array<std::string_view, kRunColumns.size()> values = {
        kMoveCommand, move.z, move.acceleration, move.velocity};
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        Runs& runs = runs_[i];
        const std::string_view text = values[i];
        // As a translation leaves it, the last run is empty and holds the spare row.
        if (runs.back().text != 0) {
            // Written by hand since the last move: the new spare row is empty all the same.
            SetRunCell(i, spare, text);
            SetRunCell(i, spare + 1, {});
        } else if (!text.empty()) {
            AppendRunCell(runs, static_cast<std::uint32_t>(spare), text);
        }
        // Adding moves leaves the index of the runs behind: the runs are searched whole until
        // the translation ends.
        blockRuns_[i].clear();
    }
    // Grows only when a rapid move arrives. Rows past its end read as not rapid, so a translation
    // without rapid moves leaves it empty.
    if (move.rapid && rapid_.size() <= spare) rapid_.resize(spare + 1);
    if (spare < rapid_.size()) rapid_[spare] = move.rapid;
}

// Drops the spare row once there is a move: titles, three moves and the spare make five rows, and
// four remain. Without moves the spare row stays. Either way the run index is rebuilt.
void MoveTable::EndTranslation() {
    if (rows_.size() > 2) {
        SetRowCount(RowCount() - 1);
    } else {
        for (std::size_t i = 0; i < kRunColumns.size(); ++i) IndexRuns(i);
    }
    // A translation is done growing: give back what was reserved.
    rows_.shrink_to_fit();
    for (Runs& runs : runs_) runs.shrink_to_fit();
    arena_.shrink_to_fit();
    rapid_.shrink_to_fit();
}

std::size_t MoveTable::LineOf(int row) const {
    CheckIndex(0, row);
    return rows_[static_cast<std::size_t>(row)].line;
}

int MoveTable::RowOfLine(std::size_t line) const {
    if (line == 0 || rows_.size() < 2) return -1;
    const Row* const first = rows_.begin() + 1;
    const Row* const found = std::lower_bound(
        first, rows_.end(), line, [](const Row& row, std::size_t l) { return row.line < l; });
    if (found == rows_.end() || found->line != line) return -1;
    return static_cast<int>(found - rows_.begin());
}

std::size_t MoveTable::MemoryBytes() const {
    std::size_t runs = 0;
    for (const Runs& column : runs_) runs += column.capacity() * sizeof(Run);
    for (const auto& blocks : blockRuns_) runs += blocks.capacity() * sizeof(std::uint32_t);
    // The rapid flags are counted as one bit each, rounded up to whole bytes.
    return sizeof(*this) + rows_.capacity() * sizeof(Row) + runs + arena_.capacity() +
           (rapid_.capacity() + 7) / 8;
}

// Appends the text behind its length and returns where the length starts. It does not look for an
// equal text already stored, so equal cells may have different offsets and must be compared
// through TextAt.
MoveTable::Offset MoveTable::Intern(std::string_view text) {
    if (text.empty()) return 0;
    // The 10 leaves room for the longest length prefix, 64 bits at 7 bits a byte, and keeps the
    // offsets within their type.
    if (arena_.size() + text.size() + 10 > std::numeric_limits<Offset>::max())
        throw std::length_error("move table text exceeds 4 GiB");
    const auto offset = static_cast<Offset>(arena_.size());
    std::size_t length = text.size();
    // The length goes out 7 bits at a time, lowest first, with the top bit set while more follow:
    // 300 becomes 0xAC, 0x02, which TextAt reads back as 44 + (2 << 7).
    do {
        auto byte = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        if (length != 0) byte |= 0x80;
        arena_.push_back(static_cast<char>(byte));
    } while (length != 0);
    arena_.append(text.data(), text.size());
    return offset;
}

// Compares with the cell above only, so a coordinate that stays the same from move to move is
// stored once.
MoveTable::Offset MoveTable::InternLike(std::string_view text, Offset previous) {
    if (TextAt(previous) == text) return previous;
    return Intern(text);
}

// The view points into the arena and is no copy, so it must not be kept across a change to the
// arena.
std::string_view MoveTable::TextAt(Offset offset) const {
    std::size_t position = offset;
    std::size_t length = 0;
    int shift = 0;
    unsigned char byte = 0;
    do {
        byte = static_cast<unsigned char>(arena_[position++]);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    return std::string_view(arena_.data() + position, length);
}

}  // namespace gcode2xml
