// Writing on a thread of its own, so that making the bytes and writing them overlap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/files/byte_output.h"

namespace gcode2xml {

// Each Write copies the bytes (WriteBuffer takes them without a copy); at most a few pieces
// wait at a time. After any write fails, nothing more is written, to any target.
class AsyncOutput final : public ByteOutput {
public:
    explicit AsyncOutput(ByteOutput& target);
    AsyncOutput(const AsyncOutput&) = delete;
    AsyncOutput& operator=(const AsyncOutput&) = delete;
    ~AsyncOutput() override;

    bool Write(std::string_view bytes) override;
    bool WriteBuffer(ByteBuffer& buffer, std::size_t size) override;
    // The bytes written from now on go to `target`; those written before still go where they
    // were written to (a program's next part, to its own file, while the last one is written).
    void Retarget(ByteOutput& target) { target_ = &target; }
    // Waits until every piece is written; false when any write failed.
    bool Finish();

private:
    struct Piece {
        ByteOutput* target = nullptr;
        ByteBuffer bytes;
        std::size_t size = 0;
    };
    void Run();
    bool Queue(Piece piece);

    ByteOutput* target_;  // set and read on the writing caller's thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pending_;
    std::vector<ByteBuffer> spare_;
    bool finishing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace gcode2xml
