#include "core/program/move_stage.h"

#include <string_view>

namespace gcode2xml {

MoveStage::MoveStage(MoveSink& next) : next_(next), current_(&batches_[0]) {
    for (Batch& batch : batches_) {
        batch.moves.reserve(kBatchMoves);
        batch.text.reserve(kBatchMoves * 64);
    }
    thread_ = std::thread([this] { HandOn(); });
}

MoveStage::~MoveStage() {
    if (finished_) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void MoveStage::AddMove(const Move& move, std::size_t line) {
    Batch& batch = *current_;
    const std::string_view texts[6] = {
        move.x, move.y, move.z, move.velocity, move.acceleration, move.extrusion};
    Held held;
    held.ends[0] = static_cast<std::uint32_t>(batch.text.size());
    for (std::size_t i = 0; i < 6; ++i) {
        batch.text.append(texts[i]);
        held.ends[i + 1] = static_cast<std::uint32_t>(batch.text.size());
    }
    held.line = line;
    held.placed = move.position != nullptr;
    if (held.placed) held.position = *move.position;
    held.rapid = move.rapid;
    held.feed = move.feed;
    held.extrudes = move.extrudes;
    held.travel = move.travel;
    batch.moves.push_back(held);
    if (batch.moves.size() == kBatchMoves) Publish(false);
}

void MoveStage::Publish(bool last) {
    current_->last = last;
    std::unique_lock lock(mutex_);
    ++filled_;
    changed_.notify_all();
    if (last) return;
    changed_.wait(lock, [&] { return failed_ || filled_ - taken_ < kBatches; });
    current_ = &batches_[filled_ % kBatches];
    current_->moves.clear();
    current_->text.clear();
}

void MoveStage::Finish() {
    Publish(true);
    thread_.join();
    finished_ = true;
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
        if (!failure_) {
            try {
                const std::string_view text = batch->text;
                for (const Held& held : batch->moves) {
                    const auto piece = [&](std::size_t i) {
                        return text.substr(held.ends[i], held.ends[i + 1] - held.ends[i]);
                    };
                    next_.AddMove(Move{.x = piece(0),
                                       .y = piece(1),
                                       .z = piece(2),
                                       .velocity = piece(3),
                                       .acceleration = piece(4),
                                       .rapid = held.rapid,
                                       .feed = held.feed,
                                       .position = held.placed ? &held.position : nullptr,
                                       .extrusion = piece(5),
                                       .extrudes = held.extrudes,
                                       .travel = held.travel},
                                  held.line);
                }
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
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
