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

MoveTable::MoveTable() : rows_(kInitialRowCount, Row{}), lines_(kInitialRowCount, 0) {
    ResetArena();
}

void MoveTable::ResetArena() {
    arena_.clear();
    arena_.push_back('\0');
    Intern(kMoveCommand);
}

void MoveTable::SetRowCount(int count) {
    if (count < 0) count = 0;
    rows_.resize(static_cast<std::size_t>(count), Row{});
    if (rapid_.size() > rows_.size()) rapid_.resize(rows_.size());
    lines_.resize(rows_.size(), 0);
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
    return TextAt(rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
}

void MoveTable::SetCell(int column, int row, std::string_view text) {
    CheckIndex(column, row);
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = Intern(text);
}

void MoveTable::WriteTitles() {
    if (rows_.empty()) SetRowCount(1);
    for (int column = 0; column < kColCount; ++column)
        SetCell(column, 0, kColumnTitles[static_cast<std::size_t>(column)]);
}

void MoveTable::StartTranslation() {
    const Row titles = rows_.empty() ? Row{} : rows_.front();
    std::array<std::string, kColCount> kept;
    for (std::size_t column = 0; column < kColCount; ++column)
        kept[column] = TextAt(titles[column]);

    rows_.clear();
    rapid_.clear();
    lines_.clear();
    ResetArena();
    Row fresh{};
    for (std::size_t column = 0; column < kColCount; ++column) fresh[column] = Intern(kept[column]);
    rows_.push_back(fresh);
    rows_.emplace_back();
    lines_.assign(rows_.size(), 0);
}

Move MoveTable::MoveAt(int row) const {
    return Move{.x = Cells(kX, row),
                .y = Cells(kY, row),
                .z = Cells(kZ, row),
                .velocity = Cells(kVel, row),
                .acceleration = Cells(kAcc, row),
                .rapid = Rapid(row)};
}

bool MoveTable::Rapid(int row) const {
    CheckIndex(0, row);
    const auto index = static_cast<std::size_t>(row);
    return index < rapid_.size() && rapid_[index];
}

void MoveTable::AddMove(const Move& move, std::size_t line) {
    const Row previous = rows_.size() >= 2 ? rows_[rows_.size() - 2] : Row{};
    Row& spare = rows_.back();
    spare[kCmd] = kMoveCommandOffset;
    spare[kX] = InternLike(move.x, previous[kX]);
    spare[kY] = InternLike(move.y, previous[kY]);
    spare[kZ] = InternLike(move.z, previous[kZ]);
    spare[kAcc] = InternLike(move.acceleration, previous[kAcc]);
    spare[kVel] = InternLike(move.velocity, previous[kVel]);
    const std::size_t index = rows_.size() - 1;
    if (move.rapid && rapid_.size() <= index) rapid_.resize(index + 1);
    if (index < rapid_.size()) rapid_[index] = move.rapid;
    lines_.back() = static_cast<std::uint32_t>(
        std::min<std::size_t>(line, std::numeric_limits<std::uint32_t>::max()));
    rows_.emplace_back();
    lines_.push_back(0);
}

void MoveTable::EndTranslation() {
    if (rows_.size() > 2) {
        rows_.pop_back();
        lines_.pop_back();
    }
    // A translation is done growing: give back what doubling reserved.
    rows_.shrink_to_fit();
    lines_.shrink_to_fit();
    arena_.shrink_to_fit();
    rapid_.shrink_to_fit();
}

std::size_t MoveTable::LineOf(int row) const {
    CheckIndex(0, row);
    return lines_[static_cast<std::size_t>(row)];
}

int MoveTable::RowOfLine(std::size_t line) const {
    if (line == 0 || lines_.size() < 2) return -1;
    const auto first = lines_.begin() + 1;
    const auto found = std::lower_bound(first, lines_.end(), line);
    if (found == lines_.end() || *found != line) return -1;
    return static_cast<int>(found - lines_.begin());
}

std::size_t MoveTable::MemoryBytes() const {
    return sizeof(*this) + rows_.capacity() * sizeof(Row) +
           lines_.capacity() * sizeof(std::uint32_t) + arena_.capacity() +
           (rapid_.capacity() + 7) / 8;
}

MoveTable::Offset MoveTable::Intern(std::string_view text) {
    if (text.empty()) return 0;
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
    arena_.append(text);
    return offset;
}

MoveTable::Offset MoveTable::InternLike(std::string_view text, Offset previous) {
    if (TextAt(previous) == text) return previous;
    return Intern(text);
}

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
    return std::string_view(arena_).substr(position, length);
}

}  // namespace gcode2xml
