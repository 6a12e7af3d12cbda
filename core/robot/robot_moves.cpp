/*
 * Rewrites each arriving move for the robot and passes it to the next sink: the point is read,
 * placed and checked first, then the velocity is replaced, converted or capped. Whatever is
 * written anew is lent, not given: the texts are views into this object's buffers and the position
 * points to a member, so they hold only until the next move. The first value that cannot be used
 * is kept as the error and later moves are dropped, so a caller has to ask Error() to tell a full
 * program from a cut one.
 */
#include "core/robot/robot_moves.h"

#include <cmath>

namespace gcode2xml {

namespace {

// What the machine reading also takes as the farthest a coordinate may lie.
constexpr double kFarthest = 1e9;

}  // namespace

// The setup and the sink are kept by reference and must outlive this object; `notes` may be null.
// The turn is worked out once here, which spares a sine and cosine per move.
RobotMoves::RobotMoves(const RobotSetup& setup, bool machineReading, MoveSink& next,
                       TranslationNotes* notes)
    : setup_(setup),
      next_(next),
      notes_(notes),
      convertFeed_(!machineReading && setup.feedUnits == FeedUnits::kPerMinute),
      readPoint_(setup.Places() || setup.HasWorkspace() || setup.Thins()),
      thins_(setup.Thins()),
      placing_(setup.Placing()) {
    if (setup.rapidVelocity) rapidVelocity_.Set(*setup.rapidVelocity);
    if (setup.maxVelocity) {
        maxVelocity_.Set(*setup.maxVelocity);
        maxVelocityValue_ = *setup.maxVelocity;
    }
    if (notes_ && convertFeed_) notes_->feedConverted = true;
    if (notes_ && setup.feedUnits == FeedUnits::kAsIs) notes_->feedAsIs = true;
}

bool RobotMoves::Fail(std::size_t line, std::string text) {
    error_ = MoveError{line, std::move(text)};
    return false;
}

std::optional<double> RobotMoves::Read(Reading& last, std::string_view name, std::string_view value,
                                       std::size_t line, std::string_view purpose) {
    // A failed read is remembered like a good one. The `read` flag is needed because an empty
    // first cell would otherwise equal the untouched text.
    if (!last.read || last.text != value) {
        last.text.assign(value);
        last.value = ReadDecimal(value, kCellSyntax);
        last.read = true;
    }
    const std::optional<double> number = last.value;
    if (!number)
        Fail(line, std::string(name) + " \"" + std::string(value) +
                       "\" is no number, so it cannot " + std::string(purpose));
    return number;
}

std::optional<std::string_view> RobotMoves::Velocity(const Move& move, std::size_t line) {
    std::string_view velocity = move.velocity;
    std::optional<double> value;
    // A rapid velocity from the setup wins over the conversion and is not divided by 60. For other
    // moves F1500 becomes 25; the division changes a local copy, so the remembered 1500 stays
    // right for the next equal text.
    if (move.rapid && setup_.rapidVelocity) {
        velocity = rapidVelocity_.View();
        value = *setup_.rapidVelocity;
    } else if (convertFeed_ && move.feed) {
        value = Read(velocityRead_, "vel", velocity, line, "be converted from mm/min");
        if (!value) return std::nullopt;
        *value /= 60;
        velocity_.Set(*value);
        velocity = velocity_.View();
    }
    if (maxVelocityValue_) {
        // Without a cap an unconverted velocity is never read, so only a cap makes text that is no
        // number an error here. With a cap of 20, the 25 above is written as "20".
        if (!value) value = Read(velocityRead_, "vel", velocity, line, "be capped at max_velocity");
        if (!value) return std::nullopt;
        if (*value > *maxVelocityValue_) {
            if (notes_) notes_->velocityCapped.Add(line);
            velocity = maxVelocity_.View();
        }
    }
    return velocity;
}

void RobotMoves::AddMove(const Move& move, std::size_t line) {
    if (error_) return;
    Move out = move;
    // Its point and velocity may be written anew below: the reading's numbers of them may not
    // be the text handed on.
    out.numbers = nullptr;
    if (readPoint_) {
        const std::string_view purpose = setup_.Places() ? "be placed"
                                         : setup_.HasWorkspace()
                                             ? "be checked against the workspace"
                                             : "be thinned";
        Point3 point;
        if (move.position) {
            point = *move.position;
        } else {
            // Each axis is read only if the one before succeeded, so the error names the first bad
            // one and testing z covers all three.
            const auto x = Read(axes_[0], "x", move.x, line, purpose);
            const auto y = x ? Read(axes_[1], "y", move.y, line, purpose) : std::nullopt;
            const auto z = y ? Read(axes_[2], "z", move.z, line, purpose) : std::nullopt;
            if (!z) return;
            point = {*x, *y, *z};
        }
        const Point3 placed = setup_.Places() ? placing_(point) : point;
        // The negated comparison also refuses NaN, for which every comparison is false.
        for (double value : placed)
            if (!(std::fabs(value) <= kFarthest)) {
                Fail(line, "the placed point lies beyond 1000 km");
                return;
            }
        // A point out of reach is only noted; the move still goes on.
        if (setup_.HasWorkspace() && !setup_.Reaches(placed) && notes_)
            notes_->outsideWorkspace.Add(line);
        if (setup_.Places()) {
            x_.Set(placed[0]);
            y_.Set(placed[1]);
            z_.Set(placed[2]);
            out.x = x_.View();
            out.y = y_.View();
            out.z = z_.View();
            // Thinned as written: to 0.000001.
            for (std::size_t i = 0; i < 3; ++i)
                point_[i] = thins_ ? std::round(placed[i] * 1e6) / 1e6 : placed[i];
        } else {
            point_ = point;
        }
        out.position = &point_;
    }
    const auto velocity = Velocity(move, line);
    if (!velocity) return;
    out.velocity = *velocity;
    next_.AddMove(out, line);
}

}  // namespace gcode2xml
