// A stage of a conversion on a thread of its own: the moves a reading makes are handed on to
// the stages after it (the robot setup, the program's writer) on another thread, so that
// reading and executing the G-code overlap with placing and formatting its moves.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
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
    static constexpr std::size_t kBatchMoves = 2048;
    static constexpr std::size_t kBatches = 4;

    struct Held {
        std::array<std::uint32_t, 7> ends;  // of x, y, z, velocity, acceleration, extrusion
        std::size_t line;
        std::array<double, 3> position;
        bool placed, rapid, feed, extrudes, travel;
    };
    struct Batch {
        std::vector<Held> moves;
        std::string text;
        bool last = false;
    };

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
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace gcode2xml
