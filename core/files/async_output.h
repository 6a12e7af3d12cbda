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

// Where the bytes are written: on a thread of their own, or on the caller's, when the caller
// runs on a thread of its own already beside a busier one (a machine reading's writer, whose
// moves arrive from the reading's thread: three threads on two cores took longer than two).
enum class WriterThread { kOwn, kCaller };

// Each Write copies the bytes (WriteBuffer takes them without a copy); at most a few pieces
// wait at a time. After any write fails, nothing more is written, to any target. With
// WriterThread::kCaller each write goes to its target before it returns, and no thread is
// made.
class AsyncOutput final : public ByteOutput {
public:
    explicit AsyncOutput(ByteOutput& target, WriterThread thread = WriterThread::kOwn);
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
    // Without a thread of its own.
    bool WriteHere(std::string_view bytes);

    ByteOutput* target_;  // set and read on the writing caller's thread only
    bool here_;           // WriterThread::kCaller
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pending_;
    std::vector<ByteBuffer> spare_;
    bool finishing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace gcode2xml
