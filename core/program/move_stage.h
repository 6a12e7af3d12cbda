// A stage of a conversion on a thread of its own: the moves a reading makes are handed on to
// the stages after it (the robot setup, the time estimate, the program's writer) on another
// thread, so that reading and executing the G-code overlap with placing and formatting its
// moves.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/gcode/move.h"

namespace gcode2xml {

// Takes moves on the reading's thread and hands them, in order and unchanged, to `next` on a
// thread of its own, a batch at a time. A move's texts are copied into the batch: the reading's
// text may go once AddMove returns. Finish hands on the last of them and waits for `next` to
// have taken all; what `next` raised is raised there. Destroyed without Finish (the reading
// raised), the moves not handed on yet are dropped.
class MoveStage final : public MoveSink {
public:
    explicit MoveStage(MoveSink& next);
    MoveStage(const MoveStage&) = delete;
    MoveStage& operator=(const MoveStage&) = delete;
    ~MoveStage() override;

    void AddMove(const Move& move, std::size_t line) override;
    void Finish();

private:
    // Batches of 512 moves took twice as long as of 2,048 (a wake-up each), 8,192 the same.
    // Sixteen of them (2.4 MB) let the reading run on while the writer waits for the disk:
    // 10M lines flushed took 0.61 s where four took 0.63 s.
    static constexpr std::size_t kBatchMoves = 2048;
    static constexpr std::size_t kBatches = 16;
    // X and Y, which change on nearly every move, are copied into the move itself when they are
    // this long at most (a coordinate nearly always is), in a few loads and stores: six appends
    // to the batch's text a move cost the reading's thread more than formatting the move did.
    static constexpr std::size_t kSlot = 16;
    static constexpr std::uint8_t kLong = 0xFF;  // the slot holds where the text is in `text`

    // Z, velocity, acceleration and extrusion, which change seldom, are held once for the moves
    // after them: the texts' ends in the batch's text.
    static constexpr std::size_t kKept = 4;
    struct Change {
        std::array<std::uint32_t, kKept + 1> ends;
    };
    struct Held {
        std::array<double, 3> position;
        std::size_t line;
        std::array<char, kSlot> x, y;
        std::uint8_t xSize, ySize;
        bool placed, rapid, feed, extrudes, travel;
        bool changed;  // the next Change holds this move's kept texts
    };
    struct Batch {
        // Room for kBatchMoves, not cleared (each is written whole before it is read).
        std::unique_ptr<Held[]> moves;
        std::size_t count = 0;
        std::vector<Change> changes;
        std::string text;
        bool last = false;
    };

    void Hold(std::array<char, kSlot>& slot, std::uint8_t& size, std::string_view value);
    void Publish(bool last);
    void HandOn();

    MoveSink& next_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Batch, kBatches> batches_;
    std::size_t filled_ = 0;  // batches published
    std::size_t taken_ = 0;   // batches handed on
    bool stop_ = false;
    bool failed_ = false;
    std::exception_ptr failure_;
    Batch* current_;
    // The kept texts of the last move added, and whether the batch holds them yet.
    std::array<std::string, kKept> kept_;
    bool keptHeld_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace gcode2xml
