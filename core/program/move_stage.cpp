/*
 * Passes moves between two threads through a ring of reused batches. The reading's thread packs
 * each move into the current batch with AddMove and publishes the batch when it is full; HandOn,
 * on the stage's own thread, rebuilds the moves as views into the batch and gives them to the next
 * sink. Two counters under one mutex, filled_ and taken_, tell how far each thread has come.
 * Finish must follow the last AddMove, since it publishes the batch still being filled and raises
 * what the sink threw.
 */
#include "core/program/move_stage.h"

#include <cstring>

namespace gcode2xml {

namespace {

// A batch whose text (long values, the kept texts) grows beyond this is handed on before it is
// full, so that its offsets stay small and its memory bounded whatever the values hold.
constexpr std::size_t kMostText = 1 << 20;

// Going through a local with memcpy allows texts at any alignment.
template <class Word>
inline void CopyWord(char* to, const char* from) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
}

template <class Word>
inline bool SameWord(const char* a, const char* b) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

// Copies `size` bytes (at most 16) with two overlapping loads and stores of a word, reading
// nothing outside the text: a call of memcpy for a few bytes cost more than the copy.
inline void CopySmall(char* to, const char* from, std::size_t size) {
    // For 11 bytes the two words cover 0 to 7 and 3 to 10, for 5 bytes 0 to 3 and 1 to 4; the
    // overlap is written twice with the same bytes.
    if (size >= 8) {
        CopyWord<std::uint64_t>(to, from);
        CopyWord<std::uint64_t>(to + size - 8, from + size - 8);
    } else if (size >= 4) {
        CopyWord<std::uint32_t>(to, from);
        CopyWord<std::uint32_t>(to + size - 4, from + size - 4);
    } else {
        for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    }
}

// Whether `value` is the text kept, compared the same way.
inline bool SameText(std::string_view value, const std::string& kept) {
    const std::size_t n = value.size();
    if (n != kept.size()) return false;
    const char* const a = value.data();
    const char* const b = kept.data();
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8)
        return SameWord<std::uint64_t>(a, b) && SameWord<std::uint64_t>(a + n - 8, b + n - 8);
    if (n >= 4)
        return SameWord<std::uint32_t>(a, b) && SameWord<std::uint32_t>(a + n - 4, b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

MoveStage::MoveStage(MoveSink& next) : next_(next), current_(&batches_[0]) {
    for (Batch& batch : batches_) {
        batch.moves = std::make_unique_for_overwrite<Held[]>(kBatchMoves);
        batch.changes.reserve(64);
        batch.text.reserve(4096);
    }
    // Started last, when the batches it will read are set up.
    thread_ = std::thread([this] { HandOn(); });
}

MoveStage::~MoveStage() {
    // Finish has joined the thread already, even when it then threw. Otherwise HandOn looks at
    // stop_ between batches only, so the batch in hand is worked through before the join returns.
    if (finished_) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Inline in AddMove: called apart, it cost the reading's thread a few per cent more at 10M lines.
[[gnu::always_inline]] inline void MoveStage::Hold(std::array<char, kSlot>& slot,
                                                   std::uint8_t& size, std::string_view value) {
    if (value.size() <= kSlot) {
        CopySmall(slot.data(), value.data(), value.size());
        size = static_cast<std::uint8_t>(value.size());
        return;
    }
    Batch& batch = *current_;
    // An offset, not a pointer, since later appends may move the batch's text. A 20-byte value
    // added at 30 leaves {30, 20} in the slot.
    const std::array<std::uint32_t, 2> where = {static_cast<std::uint32_t>(batch.text.size()),
                                                static_cast<std::uint32_t>(value.size())};
    std::memcpy(slot.data(), where.data(), sizeof where);
    size = kLong;
    batch.text.append(value);
}

void MoveStage::AddMove(const Move& move, std::size_t line) {
    Batch& batch = *current_;
    const std::string_view kept[kKept] = {move.z, move.velocity, move.acceleration, move.extrusion};
    bool same = keptHeld_;
    for (std::size_t i = 0; i < kKept && same; ++i) same = SameText(kept[i], kept_[i]);
    Held& held = batch.moves[batch.count++];
    held.changed = !same;
    if (!same) {
        Change change;
        // All four texts are stored even if only one differs. Into an empty text, "5", "100", ""
        // and "" give the ends 0, 1, 4, 4, 4.
        change.ends[0] = static_cast<std::uint32_t>(batch.text.size());
        for (std::size_t i = 0; i < kKept; ++i) {
            kept_[i].assign(kept[i]);
            batch.text.append(kept[i]);
            change.ends[i + 1] = static_cast<std::uint32_t>(batch.text.size());
        }
        batch.changes.push_back(change);
        keptHeld_ = true;
    }
    Hold(held.x, held.xSize, move.x);
    Hold(held.y, held.ySize, move.y);
    held.line = line;
    held.placed = move.position != nullptr;
    // The caller's position may be gone when the batch is handed on, so its value is kept.
    if (held.placed) held.position = *move.position;
    held.rapid = move.rapid;
    held.feed = move.feed;
    held.extrudes = move.extrudes;
    held.travel = move.travel;
    if (batch.count == kBatchMoves || batch.text.size() >= kMostText) Publish(false);
}

void MoveStage::Publish(bool last) {
    current_->last = last;
    std::unique_lock lock(mutex_);
    ++filled_;
    changed_.notify_all();
    if (last) return;
    // The next slot is the one published longest ago: with 16 batches published and none taken it
    // is slot 0, which may still be being read, so the reading waits until that batch is counted
    // as taken.
    changed_.wait(lock, [&] { return failed_ || filled_ - taken_ < kBatches; });
    current_ = &batches_[filled_ % kBatches];
    current_->count = 0;
    current_->changes.clear();
    current_->text.clear();
    // The batch's moves take their kept texts from the batch alone.
    keptHeld_ = false;
}

void MoveStage::Finish() {
    // The last batch may hold no moves; it is published all the same, as its flag is what ends
    // HandOn.
    Publish(true);
    thread_.join();
    finished_ = true;
    // The join makes failure_ readable here without the mutex.
    if (failure_) std::rethrow_exception(failure_);
}

void MoveStage::HandOn() {
    for (std::size_t taken = 0;; ++taken) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || filled_ > taken; });
            if (stop_) return;
            batch = &batches_[taken % kBatches];
        }
        // After a failure the remaining batches are counted but their moves dropped, so that the
        // loop still reaches the last one and Finish can join.
        if (!failure_) {
            try {
                const std::string_view text = batch->text;
                const auto value = [&](const std::array<char, kSlot>& slot, std::uint8_t size) {
                    if (size != kLong) return std::string_view(slot.data(), size);
                    std::array<std::uint32_t, 2> where;
                    std::memcpy(where.data(), slot.data(), sizeof where);
                    return text.substr(where[0], where[1]);
                };
                // The first move of a batch is marked as changed, so these are filled before they
                // are used.
                std::array<std::string_view, kKept> kept{};
                const Change* change = batch->changes.data();
                for (std::size_t i = 0; i < batch->count; ++i) {
                    const Held& held = batch->moves[i];
                    if (held.changed) {
                        for (std::size_t k = 0; k < kKept; ++k)
                            kept[k] =
                                text.substr(change->ends[k], change->ends[k + 1] - change->ends[k]);
                        ++change;
                    }
                    next_.AddMove(Move{.x = value(held.x, held.xSize),
                                       .y = value(held.y, held.ySize),
                                       .z = kept[0],
                                       .velocity = kept[1],
                                       .acceleration = kept[2],
                                       .rapid = held.rapid,
                                       .feed = held.feed,
                                       .position = held.placed ? &held.position : nullptr,
                                       .extrusion = kept[3],
                                       .extrudes = held.extrudes,
                                       .travel = held.travel},
                                  held.line);
                }
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        // Read before the count goes up, after which the reading's thread may refill this batch.
        const bool last = batch->last;
        {
            const std::lock_guard lock(mutex_);
            ++taken_;
            if (failure_) failed_ = true;
        }
        changed_.notify_all();
        if (last) return;
    }
}

}  // namespace gcode2xml
