// How long a program runs: the length of each move over its vel, and with the robot's
// acceleration, each move from rest to rest.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/gcode/move.h"
#include "core/gcode/translation_notes.h"
#include "core/text/decimal.h"

namespace gcode2xml {

// Adds up the time of each move handed to it. A move's time is its length over its vel; with
// `maxAcceleration`, stopping at every point too: a trapezoid accelerating at acc % of
// `maxAcceleration` from rest to vel and down to rest again, or a triangle where the move is too
// short to reach vel. The first move, whose start is not known, and moves of no length take no
// time; a row whose vel or acc (or point) is no number is left out and counted. The point is the
// move's `position` where it has one, else its `numbers` where all three are read, else its
// text read; the vel likewise.
class MoveTimes {
public:
    explicit MoveTimes(std::optional<double> maxAcceleration);
    // Inline, as the most of it is a few tests: called for every row of every conversion, a call
    // of each step made the estimate a tenth dearer in the default reading.
    void Add(const Move& move) {
        std::array<double, 3> point;
        const ReadNumbers* const read = move.numbers;
        if (move.position) {
            point = *move.position;
        } else if (read && (read->read & 7) == 7) {
            // The default reading's own numbers of its text: reading X and Y again on every row
            // cost two thirds of the reading's own time (40 ms against 24 a million rows).
            point = {read->values[0], read->values[1], read->values[2]};
        } else if (!CellNumber(move.x, point[0]) || !CellNumber(move.y, point[1]) ||
                   !Read(z_, move.z, point[2])) {
            // X and Y change on nearly every row: read straight away, without a look at the last.
            ++estimate_.leftOut;
            return;
        }
        double v = 0, acceleration = 0;
        bool numbers = true;
        if (read && (read->read & 8)) {
            v = read->values[3];
        } else {
            numbers = Read(velocity_, move.velocity, v);
        }
        numbers = numbers && Read(acceleration_, move.acceleration, acceleration);
        const std::array<double, 3> from = last_;
        const bool first = !started_;
        last_ = point;
        started_ = true;
        if (!numbers || v <= 0 || acceleration <= 0) {
            ++estimate_.leftOut;
            return;
        }
        if (first) return;
        const double dx = point[0] - from[0], dy = point[1] - from[1], dz = point[2] - from[2];
        const double squared = dx * dx + dy * dy + dz * dz;
        if (squared != 0) AddTimed(std::sqrt(squared), v, acceleration);
    }
    // The time so far; `done` is left to the caller.
    const TranslationNotes::Estimated& Estimate() const { return estimate_; }
    // Whether any move has been added.
    bool Started() const { return started_ || estimate_.leftOut > 0; }

private:
    // A cell's number, read again only when its text changes. The text is kept in place (up to
    // its size; a longer one is read every time): on every row of the default reading, copying
    // and comparing it as a std::string cost as much as the rest of the estimate.
    // (The number is a double and a flag, no std::optional: the profile showed its bytes,
    // stored apart and loaded together, stalling a store's forwarding on every row.)
    struct Cached {
        std::array<char, 24> text{};
        std::size_t size = 0;
        bool held = false;
        bool number = false;
        double value = 0;
    };
    // Whether `text` is a number, into `value`.
    static bool Read(Cached& cache, std::string_view text, double& value) {
        bool same = cache.held && text.size() == cache.size;
        // Byte by byte: a call of memcmp for a few bytes cost more than the comparison.
        for (std::size_t i = 0; same && i < text.size(); ++i) same = text[i] == cache.text[i];
        if (!same) {
            cache.number = CellNumber(text, cache.value);
            cache.held = text.size() <= cache.text.size();
            if (cache.held) {
                for (std::size_t i = 0; i < text.size(); ++i) cache.text[i] = text[i];
                cache.size = text.size();
            }
        }
        value = cache.value;
        return cache.number;
    }
    // A cell's number as ReadDecimal reads it (kCellSyntax), into `value`. The usual one,
    // "-12.375", up to 15 digits, is read here into locals (a Decimal in memory stalled the
    // division waiting for it), and one division of exact values rounds as ReadDecimal does;
    // anything else is left to OtherNumber.
    static bool CellNumber(std::string_view text, double& value) {
        static constexpr std::array<double, 16> kPowersOfTen = {
            1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* p = text.data();
        const char* const end = p + text.size();
        const bool negative = p < end && *p == '-';
        p += negative ? 1 : 0;
        std::uint64_t digits = 0;
        int count = 0;
        int fraction = -1;  // digits after the point; -1 before it
        for (; p < end; ++p) {
            const auto digit = static_cast<unsigned char>(*p - '0');
            if (digit < 10) {
                digits = digits * 10 + digit;
                ++count;
                fraction += fraction >= 0 ? 1 : 0;
            } else if (*p == '.' && fraction < 0) {
                fraction = 0;
            } else {
                return OtherNumber(text, value);
            }
        }
        if (count == 0 || count > 15) return OtherNumber(text, value);
        double magnitude = static_cast<double>(digits);
        if (fraction > 0) magnitude /= kPowersOfTen[static_cast<std::size_t>(fraction)];
        value = negative ? -magnitude : magnitude;
        return true;
    }
    static bool OtherNumber(std::string_view text, double& value);
    // The time of a move of `length` at `v`, accelerating at `acceleration` %.
    void AddTimed(double length, double v, double acceleration);

    double maxAcceleration_ = 0;
    TranslationNotes::Estimated estimate_;
    std::array<double, 3> last_{};
    bool started_ = false;
    Cached velocity_, acceleration_, z_;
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
