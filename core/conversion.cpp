#include "core/conversion.h"

#include "core/gcode/translator.h"

namespace gcode2xml {

namespace {

// Passes the moves on; at every 4096th, stores its line in `progress` and stops when asked. Of
// the sink's own class (a final one), so that passing a move on is a direct call: through
// MoveSink, the default reading took a third longer.
template <class Next>
class ProgressSink final : public MoveSink {
public:
    ProgressSink(Next& next, TranslationProgress& progress) : next_(next), progress_(progress) {}
    void AddMove(const Move& move, std::size_t line) override {
        next_.AddMove(move, line);
        if ((++moves_ & 0xFFF) != 0) return;
        progress_.lineReached.store(line, std::memory_order_relaxed);
        if (progress_.stop.load(std::memory_order_relaxed)) throw TranslationStopped();
    }

private:
    Next& next_;
    TranslationProgress& progress_;
    std::size_t moves_ = 0;
};

// Translates into `sink`, through a ProgressSink when there is `progress`.
template <class Sink>
void TranslateInto(std::string_view gcode, std::string_view velocity, std::string_view acceleration,
                   Sink& sink, TranslationNotes* notes, const ReadingOptions& options,
                   TranslationProgress* progress) {
    if (!progress) {
        TranslateGCode(gcode, velocity, acceleration, sink, notes, options);
        return;
    }
    ProgressSink<Sink> through(sink, *progress);
    TranslateGCode(gcode, velocity, acceleration, through, notes, options);
}

}  // namespace

void TranslateIntoTable(std::string_view gcode, std::string_view velocity,
                        std::string_view acceleration, MoveTable& table, TranslationNotes* notes,
                        const ReadingOptions& options) {
    // Sized for a move line of 16 bytes and X and Y text of half the file: a typical file has
    // fewer, longer move lines, and what is reserved but not filled is never touched and given
    // back at the end. The table grows beyond that if it must (machine reading makes rows of
    // arcs).
    table.Start(gcode.size() / 16, gcode.size() / 2);
    TranslateGCode(gcode, velocity, acceleration, table, notes, options);
    table.Finish();
}

std::optional<MoveError> TranslateForRobot(std::string_view gcode, std::string_view velocity,
                                           std::string_view acceleration, MoveTable& table,
                                           TranslationNotes* notes, const ReadingOptions& options,
                                           const RobotSetup& setup, TranslationProgress* progress) {
    if (setup.Empty() && !progress) {
        TranslateIntoTable(gcode, velocity, acceleration, table, notes, options);
        return std::nullopt;
    }
    // Sized as TranslateIntoTable sizes it.
    table.Start(gcode.size() / 16, gcode.size() / 2);
    if (setup.Empty()) {
        TranslateInto(gcode, velocity, acceleration, table, notes, options, progress);
        table.Finish();
        return std::nullopt;
    }
    RobotMoves moves(setup, options.machine, table, notes);
    TranslateInto(gcode, velocity, acceleration, moves, notes, ReadingFor(setup, options),
                  progress);
    table.Finish();
    return moves.Error();
}

ReadingOptions ReadingFor(const RobotSetup& setup, ReadingOptions options) {
    // Placed points are written anew: the reading's own text of them would go unread.
    if (setup.Places()) options.pointText = false;
    return options;
}

}  // namespace gcode2xml
