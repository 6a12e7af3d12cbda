/*
 * Hands pieces of bytes to their targets in the order written, either at once on the caller's
 * thread or through a short queue that a writer thread empties in Run. Queue and Run share the
 * queue and the flags under mutex_ and wake each other through changed_. With the thread, a failed
 * write shows only in a later call, so the result of Finish is the final answer.
 */
#include "core/files/async_output.h"

#include <cstring>

namespace gcode2xml {

namespace {
// The piece being written is already off the queue, so up to five can be unwritten at once.
constexpr std::size_t kMostPending = 4;
}

AsyncOutput::AsyncOutput(ByteOutput& target, WriterThread thread)
    : target_(&target), here_(thread == WriterThread::kCaller) {
    if (!here_) thread_ = std::thread([this] { Run(); });
}

AsyncOutput::~AsyncOutput() { Finish(); }

bool AsyncOutput::Write(std::string_view bytes) {
    if (here_) return WriteHere(bytes);
    ByteBuffer copy(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
    return Queue({target_, std::move(copy), bytes.size()});
}

bool AsyncOutput::WriteBuffer(ByteBuffer& buffer, std::size_t size) {
    if (here_) return WriteHere(std::string_view(buffer.data(), size));
    // The caller gets a written buffer back (or a new one) to fill again: no copy of the bytes.
    ByteBuffer replacement;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            replacement = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (replacement.size() < buffer.size()) replacement = ByteBuffer(buffer.size());
    std::swap(buffer, replacement);
    return Queue({target_, std::move(replacement), size});
}

bool AsyncOutput::WriteHere(std::string_view bytes) {
    if (failed_) return false;
    failed_ = !target_->Write(bytes);
    return !failed_;
}

bool AsyncOutput::Queue(Piece piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || pending_.size() < kMostPending; });
    if (failed_) return false;
    pending_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

bool AsyncOutput::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // Read without the lock: the join has ended the other thread.
    return !failed_;
}

void AsyncOutput::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return finishing_ || !pending_.empty(); });
        // Finishing ends the loop only once the queue is empty, so pieces queued before Finish are
        // still written.
        if (pending_.empty()) return;
        Piece piece = std::move(pending_.front());
        pending_.pop_front();
        // Unlocked while writing, so that the caller can queue more meanwhile.
        lock.unlock();
        const bool written = piece.target->Write(std::string_view(piece.bytes.data(), piece.size));
        lock.lock();
        if (!written) {
            failed_ = true;
            pending_.clear();
        }
        spare_.push_back(std::move(piece.bytes));
        changed_.notify_all();
    }
}

}  // namespace gcode2xml
