// The move table: six columns of text cells, one row per linear move.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/gcode/move.h"
#include "core/text/decimal.h"
#include "core/text/huge_pages.h"

namespace gcode2xml {

enum Column : int { kCmd = 0, kX = 1, kY = 2, kZ = 3, kAcc = 4, kVel = 5 };

inline constexpr int kColCount = 6;
// What the window's grid heads the columns with.
inline constexpr std::array<std::string_view, kColCount> kColumnTitles = {"CMD", "X",   "Y",
                                                                          "Z",   "ACC", "VEL"};
inline constexpr std::string_view kMoveCommand = "G0/G1";

namespace detail {

// A growable array of plain values on malloc and realloc. Where realloc can move the pages of a
// large block instead of copying them (glibc's mremap), growing and shrinking ten million rows
// costs neither a copy nor a second first touch of every page, as a std::vector's would.
template <class T>
class PlainBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PlainBuffer() = default;
    PlainBuffer(const PlainBuffer& other) { *this = other; }
    PlainBuffer(PlainBuffer&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    PlainBuffer& operator=(const PlainBuffer& other);
    PlainBuffer& operator=(PlainBuffer&& other) noexcept;
    ~PlainBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) Grow(size_ + 1);
        data_[size_++] = value;
    }
    void pop_back() { --size_; }
    void append(const T* values, std::size_t count);
    // New elements are value-initialised (zero).
    void resize(std::size_t count);
    void insert(std::size_t at, const T& value);
    void erase(std::size_t at);
    void clear() { size_ = 0; }
    void reserve(std::size_t count) {
        if (count > capacity_) Reallocate(count);
    }
    void shrink_to_fit() {
        if (capacity_ > size_) Reallocate(size_);
    }

private:
    void Grow(std::size_t needed) { Reallocate(std::max(needed, capacity_ * 2)); }
    void Reallocate(std::size_t count);

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

template <class T>
PlainBuffer<T>& PlainBuffer<T>::operator=(const PlainBuffer& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size_);
    append(other.data_, other.size_);
    return *this;
}

template <class T>
PlainBuffer<T>& PlainBuffer<T>::operator=(PlainBuffer&& other) noexcept {
    if (this == &other) return *this;
    std::free(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    return *this;
}

template <class T>
void PlainBuffer<T>::append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) Grow(size_ + count);
    if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
}

template <class T>
void PlainBuffer<T>::resize(std::size_t count) {
    if (count > capacity_) Reallocate(count);
    if (count > size_)
        std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
    size_ = count;
}

template <class T>
void PlainBuffer<T>::insert(std::size_t at, const T& value) {
    if (size_ == capacity_) Grow(size_ + 1);
    std::memmove(static_cast<void*>(data_ + at + 1), data_ + at, (size_ - at) * sizeof(T));
    data_[at] = value;
    ++size_;
}

template <class T>
void PlainBuffer<T>::erase(std::size_t at) {
    std::memmove(static_cast<void*>(data_ + at), data_ + at + 1, (size_ - at - 1) * sizeof(T));
    --size_;
}

template <class T>
void PlainBuffer<T>::Reallocate(std::size_t count) {
    if (count == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    // An emptied buffer has nothing to keep: realloc would copy its old capacity in vain.
    if (size_ == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
    }
    void* moved = std::realloc(data_, count * sizeof(T));
    if (!moved) throw std::bad_alloc();
    data_ = static_cast<T*>(moved);
    if (count > capacity_) PreferHugePages(data_, count * sizeof(T));
    capacity_ = count;
}

}  // namespace detail

// The moves of a translation as six columns of text cells, one row per move, rows counted from
// 0. Ten million moves must fit cheaply. The columns X and Y change on nearly every row: a row
// holds their two 32-bit offsets into one text arena, and the G-code line its move came from (32
// bits), so that the window can link the two; a value equal to the one above it shares that
// cell's text. CMD, Z, ACC and VEL change seldom (CMD and ACC not at all within a translation):
// each is kept as runs, the row where a value starts and its text, looked up by a binary search.
// Rows and cells may also be set by hand (the grid of core/string_grid.h does), which is what
// the runs' splitting and joining is for. Runs name their first row in 32 bits: adding or setting
// rows beyond 2^32 - 1 throws std::length_error.
class MoveTable final : public MoveSink {
public:
    // No rows, and no translation yet.
    MoveTable();

    // The rows: one per move of the last translation, unless set by hand since.
    std::size_t Rows() const { return rows_.size(); }
    // Whether a translation has started since the table was made. The window shows four empty
    // rows before the first one and one empty row after one without moves.
    bool Translated() const { return translated_; }

    // The text of a cell; empty when never written. Throws std::out_of_range outside the table.
    std::string_view Cell(std::size_t row, Column column) const;
    // The cell read as a decimal number (kCellSyntax); nothing when it is not one. Throws
    // std::out_of_range outside the table.
    std::optional<double> Number(std::size_t row, Column column) const;
    // The move of a row: its X, Y, Z, VEL and ACC cells, valid until the table changes. Throws
    // std::out_of_range outside the table.
    Move MoveAt(std::size_t row) const;
    // Whether the row's move is a rapid one (G0); false for rows set by hand. Throws
    // std::out_of_range outside the table.
    bool Rapid(std::size_t row) const;
    // Whether the row's move is a travel (Move::travel); false for rows set by hand. Throws
    // std::out_of_range outside the table.
    bool Travel(std::size_t row) const;
    // The text of the row's extruder axis (Move::extrusion); empty without one. Throws
    // std::out_of_range outside the table.
    std::string_view Extrusion(std::size_t row) const;
    // The G-code line (counted from 1) the row's move came from; 0 for a row set by hand. Throws
    // std::out_of_range outside the table.
    std::size_t LineOf(std::size_t row) const;
    // The row whose move came from G-code line `line`; nothing when that line gave no row. The
    // rows of a translation are in line order, which this relies on.
    std::optional<std::size_t> RowOfLine(std::size_t line) const;

    // A translation starts: the table is emptied. `expectedMoves` and `expectedText` (bytes of X
    // and Y text) size it up front, so that it does not grow in steps; they may be off either
    // way.
    void Start(std::size_t expectedMoves = 0, std::size_t expectedText = 0);
    // A row at the end takes the move from G-code line `line` (counted from 1).
    void AddMove(const Move& move, std::size_t line) override;
    // A translation ends: what was reserved and not filled is given back.
    void Finish();

    // Throws std::out_of_range outside the table.
    void SetCell(std::size_t row, Column column, std::string_view text);
    // Lowering drops the rows from `count` on; raising adds empty rows at the end.
    void SetRows(std::size_t count);

    // Bytes held for rows, runs and cell text, counting reserved capacity.
    std::size_t MemoryBytes() const;

private:
    using Offset = std::uint32_t;
    struct Row {
        Offset x;
        Offset y;
        // Lines beyond 2^32 - 1 are kept as that.
        std::uint32_t line;
    };
    // Rows from `first` on hold `text`, up to the next run's first row.
    struct Run {
        std::uint32_t first;
        Offset text;
    };
    using Runs = detail::PlainBuffer<Run>;
    // The columns kept as runs, in this order.
    static constexpr std::array<Column, 4> kRunColumns = {kCmd, kZ, kAcc, kVel};

    Offset Intern(std::string_view text);
    // Reuses the offset of `previous` when it holds the same text.
    Offset InternLike(std::string_view text, Offset previous);
    std::string_view TextAt(Offset offset) const;
    void CheckRow(std::size_t row) const {
        if (row >= rows_.size()) ThrowOutside(row);
    }
    [[noreturn]] void ThrowOutside(std::size_t row) const;
    [[noreturn]] static void ThrowOutside(Column column);
    // A cell of the columns kept as runs.
    std::string_view RunCell(std::size_t row, Column column) const;
    void ResetArena();
    static std::size_t RunIndex(Column column);
    // The text of `row` in run column `runIndex`.
    std::string_view RunText(std::size_t runIndex, std::size_t row) const;
    // The index of the run of column `runIndex` that holds `row`; the runs begin at row 0.
    std::size_t RunOf(std::size_t runIndex, std::size_t row) const;
    // Where the runs of each block of rows begin, so that a look-up searches only the runs of a
    // block.
    void IndexRuns(std::size_t runIndex);
    // Gives `row` of a run column `text`, splitting the run that held it.
    void SetRunCell(std::size_t runIndex, std::size_t row, std::string_view text);

    detail::PlainBuffer<Row> rows_;
    // Per run column; while there are rows, the first run begins at row 0.
    std::array<Runs, kRunColumns.size()> runs_;
    // Per run column, for each block of 2^kBlockShift rows, the index of the run that holds its
    // first row. Built when a translation ends and after a change by hand; the blocks past its
    // end (the rows a translation is adding) are searched among all runs.
    static constexpr int kBlockShift = 9;
    std::array<detail::PlainBuffer<std::uint32_t>, kRunColumns.size()> blockRuns_;
    // Length-prefixed texts (LEB128 length, then the bytes). Offset 0 is the empty text and
    // offset 1 is "G0/G1".
    detail::PlainBuffer<char> arena_;
    // One bit per row, kept apart from the rows; shorter than rows_ when the last rows have no
    // rapid move.
    std::vector<bool> rapid_;
    // Each row's Move::extrudes and Move::travel, two bits a row, and its extrusion text: kept
    // only once a move has any (a machine reading of a file with E words), shorter than rows_
    // when the last rows have none.
    std::vector<bool> extrusionBits_;
    detail::PlainBuffer<Offset> extrusion_;
    bool translated_ = false;
};

// X and Y are most of what is read, row after row (the window's grid, the preview, the program
// file): their cells are read inline.
inline std::string_view MoveTable::TextAt(Offset offset) const {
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

inline std::string_view MoveTable::Cell(std::size_t row, Column column) const {
    CheckRow(row);
    if (column == kX) return TextAt(rows_[row].x);
    if (column == kY) return TextAt(rows_[row].y);
    return RunCell(row, column);
}

inline std::optional<double> MoveTable::Number(std::size_t row, Column column) const {
    return ReadDecimal(Cell(row, column), kCellSyntax);
}

}  // namespace gcode2xml
