// The move table: six columns of text cells, a title row and one row per linear move.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/huge_pages.h"
#include "core/move.h"

namespace gcode2xml {

enum Column : int { kCmd = 0, kX = 1, kY = 2, kZ = 3, kAcc = 4, kVel = 5 };

inline constexpr int kColCount = 6;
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

// A grid of text cells. Ten million moves must fit cheaply. The columns X and Y change on
// nearly every row: a row holds their two 32-bit offsets into one text arena, and the G-code
// line its move came from (32 bits), so that the window can link the two; a value equal to the
// one above it shares that cell's text. CMD, Z, ACC and VEL change seldom (CMD and ACC not at all
// within a translation): each is kept as runs, the row where a value starts and its text,
// looked up by a binary search.
class MoveTable {
public:
    // The table before the first translation: a title row (empty until WriteTitles) and four
    // empty rows.
    MoveTable();

    int ColCount() const { return kColCount; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Lowering drops the rows from `count` on; raising adds empty rows at the end.
    void SetRowCount(int count);

    // The text of a cell; empty when never written. Throws std::out_of_range outside the grid.
    std::string_view Cells(int column, int row) const;
    // The move of a row: its X, Y, Z, VEL and ACC cells, valid until the table changes.
    Move MoveAt(int row) const;
    // Whether the row's move is a rapid one (G0); false for rows without a move. Throws
    // std::out_of_range outside the grid.
    bool Rapid(int row) const;
    // Throws std::out_of_range ("Index Out of range Cell[Col=%d Row=%d]") outside the grid.
    void SetCell(int column, int row, std::string_view text);

    // Row 0 gets the column titles.
    void WriteTitles();
    // A translation starts: two rows, the titles and an emptied spare row 1. `expectedMoves` and
    // `expectedText` (bytes of X and Y text) size the table up front, so that it does not grow
    // in steps; they may be off either way.
    void StartTranslation(std::size_t expectedMoves = 0, std::size_t expectedText = 0);
    // The spare row takes the move from G-code line `line` (counted from 1), and a new spare
    // row is added.
    void AddMove(const Move& move, std::size_t line = 0);
    // A translation ends: the spare row goes unless it is the only row below the titles.
    void EndTranslation();

    // The G-code line (counted from 1) the row's move came from; 0 for a row without a move.
    // Throws std::out_of_range outside the grid.
    std::size_t LineOf(int row) const;
    // The row whose move came from G-code line `line`, or -1 when that line gave no row. The
    // rows of a translation are in line order, which this relies on.
    int RowOfLine(std::size_t line) const;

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
    static constexpr std::array<int, 4> kRunColumns = {kCmd, kZ, kAcc, kVel};

    Offset Intern(std::string_view text);
    // Reuses the offset of `previous` when it holds the same text.
    Offset InternLike(std::string_view text, Offset previous);
    std::string_view TextAt(Offset offset) const;
    void CheckIndex(int column, int row) const;
    void ResetArena();
    static std::size_t RunIndex(int column);
    // The index of the run of column `runIndex` that holds `row`; the runs begin at row 0.
    std::size_t RunOf(std::size_t runIndex, std::size_t row) const;
    // Where the runs of each block of rows begin, so that a look-up searches only the runs of a
    // block.
    void IndexRuns(std::size_t runIndex);
    // Gives `row` of a run column `text`, splitting the run that held it.
    void SetRunCell(std::size_t runIndex, std::size_t row, std::string_view text);
    // Gives the spare row of a translation `text` (not empty), the last run being the spare's
    // empty one.
    void AppendRunCell(Runs& runs, std::uint32_t spare, std::string_view text);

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
    // move.
    std::vector<bool> rapid_;
};

}  // namespace gcode2xml
