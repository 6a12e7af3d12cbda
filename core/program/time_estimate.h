// How long a program runs: the length of each move over its vel, and with the robot's
// acceleration, each move from rest to rest.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "core/gcode/move.h"
#include "core/gcode/translation_notes.h"

namespace gcode2xml {

// Adds up the time of each move handed to it. A move's time is its length over its vel; with
// `maxAcceleration`, stopping at every point too: a trapezoid accelerating at acc % of
// `maxAcceleration` from rest to vel and down to rest again, or a triangle where the move is too
// short to reach vel. The first move, whose start is not known, and moves of no length take no
// time; a row whose vel or acc (or point) is no number is left out and counted. The point is the
// move's `position` where it has one, else its text read.
class MoveTimes {
public:
    explicit MoveTimes(std::optional<double> maxAcceleration);
    void Add(const Move& move);
    // The time so far; `done` is left to the caller.
    const TranslationNotes::Estimated& Estimate() const { return estimate_; }
    // Whether any move has been added.
    bool Started() const { return started_ || estimate_.leftOut > 0; }

private:
    // A cell's number, read again only when its text changes.
    struct Cached {
        std::string text;
        std::optional<double> value;
        bool read = false;
    };
    static std::optional<double> Read(Cached& cache, std::string_view text);

    double maxAcceleration_ = 0;
    TranslationNotes::Estimated estimate_;
    std::array<double, 3> last_{};
    bool started_ = false;
    Cached velocity_, acceleration_;
    std::array<Cached, 3> axes_;
};

// Passes every move on to `next` unchanged and adds up its time (MoveTimes) into the notes
// (Finish). Of the next stage's own class where it is a final one, so that passing a move on is
// a direct call.
template <class Next = MoveSink>
class TimeEstimate final : public MoveSink {
public:
    TimeEstimate(std::optional<double> maxAcceleration, Next& next, TranslationNotes& notes)
        : times_(maxAcceleration), next_(next), notes_(notes) {}

    void AddMove(const Move& move, std::size_t line) override {
        next_.AddMove(move, line);
        times_.Add(move);
    }
    // The estimate into the notes, told once a move has been timed, unless the reading was
    // stopped (at the row limit, or by loops run too long): no such program is written whole.
    void Finish() {
        notes_.estimate = times_.Estimate();
        notes_.estimate.done = times_.Started() && !notes_.rowLimitReached && !notes_.flowStopped;
    }

private:
    MoveTimes times_;
    Next& next_;
    TranslationNotes& notes_;
};

// "about 12 min at the programmed speeds", with max_acceleration "..., 20 min stopping at every
// point": a part's time.
std::string PartTime(const TranslationNotes::Estimated& estimate);

}  // namespace gcode2xml
