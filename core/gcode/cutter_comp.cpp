// Machine reading: cutter radius compensation, as LinuxCNC 2.9 offsets the path (cutter_comp.h).
#include "core/gcode/cutter_comp.h"

#include <cmath>
#include <numbers>

namespace gcode2xml::machine {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;
// Within this angle (radians) two directions meet without a corner; LinuxCNC's value.
constexpr double kCornerAngle = 0.05;
// The cosine below which the entry arc's new centre cannot be found; LinuxCNC's value.
constexpr double kTinyCosine = 0.0001;
// LinuxCNC 2.9 takes a move exactly a radius long, and an arc of the tool's radius: a length
// within this (mm) of the radius is the radius, whatever the rounding of either.
constexpr double kRounding = 1e-9;

}  // namespace

double SweepOf(double a1, double b1, double ca, double cb, int turn, double a2, double b2) {
    if (turn == 0) return 0;
    double start = std::atan2(b1 - cb, a1 - ca);
    double end = std::atan2(b2 - cb, a2 - ca);
    if (turn > 0) {
        if (end <= start) end += 2 * kPi;
        return end - start + (turn - 1) * 2 * kPi;
    }
    if (start <= end) start += 2 * kPi;
    return end - start + (turn + 1) * 2 * kPi;
}

void CutterCompensation::Start(CompSide side, double radius, int orientation, bool lathe) {
    // A negative diameter (a tool smaller than the one the path was drawn for) swaps the side.
    if (radius < 0) {
        radius = -radius;
        side = side == CompSide::kLeft ? CompSide::kRight : CompSide::kLeft;
    }
    side_ = side;
    radius_ = radius;
    orientation_ = orientation;
    lathe_ = lathe;
    first_ = true;
}

bool CutterCompensation::Inside(int turn) const {
    return (side_ == CompSide::kLeft && turn > 0) || (side_ == CompSide::kRight && turn < 0);
}

void CutterCompensation::SetEndpoint(double a, double b) {
    endpoint_[0] = a;
    endpoint_[1] = b;
    endpointValid_ = true;
}

void CutterCompensation::Enqueue(const CompMove& move, double dirA, double dirB, double sweep) {
    queue_.push_back(Queued{move, dirA, dirB, sweep});
}

CompMove CutterCompensation::Shifted(CompMove move) const {
    if (!lathe_) return move;
    // A lathe tool's controlled point is not its nose's centre: it lies a radius off in the
    // directions its orientation names (a is Z, b is X).
    const int o = orientation_;
    const auto shiftX = [&](double x) {
        if (o == 2 || o == 6 || o == 1) return x - radius_;
        if (o == 3 || o == 8 || o == 4) return x + radius_;
        return x;
    };
    const auto shiftZ = [&](double z) {
        if (o == 2 || o == 7 || o == 3) return z - radius_;
        if (o == 1 || o == 5 || o == 4) return z + radius_;
        return z;
    };
    move.a = shiftZ(move.a);
    move.b = shiftX(move.b);
    if (move.arc) {
        move.centreA = shiftZ(move.centreA);
        move.centreB = shiftX(move.centreB);
    }
    return move;
}

void CutterCompensation::Flush(std::vector<CompMove>& out) {
    endpointValid_ = false;
    for (const Queued& queued : queue_) out.push_back(Shifted(queued.move));
    queue_.clear();
}

bool CutterCompensation::Gouges(double a, double b) const {
    if (!endpointValid_) return false;
    for (const Queued& queued : queue_) {
        const CompMove& m = queued.move;
        if (m.arc) {
            const double sweep =
                SweepOf(endpoint_[0], endpoint_[1], m.centreA, m.centreB, m.turn, a, b);
            if (queued.sweep != 0 && std::fabs(sweep) > std::fabs(queued.sweep) + 0.001)
                return true;
        } else if (queued.dirA * (a - endpoint_[0]) + queued.dirB * (b - endpoint_[1]) < 0) {
            // The move would run backwards: it is shorter than the corner takes back.
            return true;
        }
    }
    return false;
}

void CutterCompensation::EnqueueCornerArc(double a, double b, double c, const PlanePoint& corner,
                                          std::size_t line, const std::string& velocity) {
    Enqueue(CompMove{.arc = true,
                     .a = a,
                     .b = b,
                     .c = c,
                     .centreA = corner.a,
                     .centreB = corner.b,
                     .turn = side_ == CompSide::kLeft ? -1 : 1,
                     .line = line,
                     .velocity = velocity},
            0, 0, 0);
}

CompFault CutterCompensation::MoveEndAndFlush(double a, double b, std::vector<CompMove>& out) {
    if (queue_.empty()) return CompFault::kNone;
    if (Gouges(a, b)) return CompFault::kGouging;
    // Every queued move ends there: a move into a concave corner and the Z moves after it.
    for (Queued& queued : queue_) {
        queued.move.a = a;
        queued.move.b = b;
    }
    Flush(out);
    SetEndpoint(a, b);
    return CompFault::kNone;
}

CompFault CutterCompensation::Straight(bool rapid, const PlanePoint& from, const PlanePoint& to,
                                       std::size_t line, const std::string& velocity,
                                       std::vector<CompMove>& out) {
    const double r = radius_;
    const double side = side_ == CompSide::kLeft ? 1 : -1;
    if (first_) {
        // The entry move: to a radius beside the programmed end, at right angles to the move.
        const PlanePoint c = from;
        if (std::hypot(to.a - c.a, to.b - c.b) + kRounding < r) return CompFault::kEntryTooShort;
        const double normal = std::atan2(to.b - c.b, to.a - c.a) + side * kHalfPi;
        SetEndpoint(c.a, c.b);
        Enqueue(CompMove{.rapid = rapid,
                         .a = to.a + r * std::cos(normal),
                         .b = to.b + r * std::sin(normal),
                         .c = to.c,
                         .line = line,
                         .velocity = velocity},
                std::cos(normal), std::sin(normal), 0);
        first_ = false;
        current_ = {to.a + r * std::cos(normal), to.b + r * std::sin(normal), to.c};
        return CompFault::kNone;
    }
    const PlanePoint c = current_;
    if (to.a == from.a && to.b == from.b) {
        // No move in the plane: the tool stays beside the path.
        Enqueue(
            CompMove{
                .rapid = rapid, .a = c.a, .b = c.b, .c = to.c, .line = line, .velocity = velocity},
            0, 0, 0);
        current_.c = to.c;
        return CompFault::kNone;
    }
    // theta: the direction from the programmed corner to the tool; alpha: the new move's.
    double theta = std::atan2(c.b - from.b, c.a - from.a);
    double alpha = std::atan2(to.b - from.b, to.a - from.a);
    double beta = 0, gamma = 0;  // beta: how far the path turns away from the tool's side
    if (side_ == CompSide::kLeft) {
        if (theta < alpha) theta += 2 * kPi;
        beta = theta - alpha - kHalfPi;
        gamma = kHalfPi;
    } else {
        if (alpha < theta) alpha += 2 * kPi;
        beta = alpha - theta - kHalfPi;
        gamma = -kHalfPi;
    }
    const double endA = to.a + r * std::cos(alpha + gamma);
    const double endB = to.b + r * std::sin(alpha + gamma);
    const double midA = from.a + r * std::cos(alpha + gamma);
    const double midB = from.b + r * std::sin(alpha + gamma);
    const Queued* front = queue_.empty() ? nullptr : &queue_.front();
    const bool frontArc = front && front->move.arc;
    // Over the top of an arc into a line beside it ("h"): LinuxCNC stays on the outside.
    const bool concave = beta < -kCornerAngle || beta > kPi + kCornerAngle ||
                         (beta > kPi - kCornerAngle && frontArc &&
                          ((side_ == CompSide::kRight && front->move.turn > 0) ||
                           (side_ == CompSide::kLeft && front->move.turn < 0)));
    if (!concave && beta > kCornerAngle) {
        // Convex: an arc about the programmed corner (a traverse has none: straight across).
        if (Gouges(c.a, c.b)) return CompFault::kGouging;
        MoveEndAndFlush(c.a, c.b, out);
        if (rapid)
            Enqueue(CompMove{.rapid = true,
                             .a = midA,
                             .b = midB,
                             .c = c.c,
                             .line = line,
                             .velocity = velocity},
                    0, 0, 0);
        else
            EnqueueCornerArc(midA, midB, c.c, from, line, velocity);
        Flush(out);
        SetEndpoint(midA, midB);
    } else if (concave) {
        double cornerA = 0, cornerB = 0;
        if (!frontArc) {
            // Line to line: back along the last move to where the offset lines cross.
            const double half = (beta + kPi) / 2;
            if (half == 0) return CompFault::kGouging;
            const double retreat = r / std::tan(half);
            cornerA = c.a + retreat * std::cos(theta + gamma);
            cornerB = c.b + retreat * std::sin(theta + gamma);
        } else {
            // Arc to line: back along the (offset) arc to where it meets the offset line.
            const CompMove& prev = front->move;
            const double oldRadius = std::hypot(prev.centreB - prev.b, prev.centreA - prev.a);
            const double base = std::atan2(to.b - from.b, to.a - from.a);
            const double across = prev.turn > 0 ? base + kHalfPi : base - kHalfPi;
            const double phi = std::atan2(prev.centreB - from.b, prev.centreA - from.a);
            const bool inside = Inside(prev.turn);
            const double programmedRadius = inside ? oldRadius + r : oldRadius - r;
            const double d = programmedRadius * std::cos(across - phi);
            const double l = (inside ? d - r : d + r) / oldRadius;
            if (l > 1 || l < -1) return CompFault::kGouging;
            const double turnSign = (prev.turn > 0) == inside ? -1 : 1;
            const double angle = turnSign * std::acos(l) + across + kPi;
            cornerA = prev.centreA + oldRadius * std::cos(angle);
            cornerB = prev.centreB + oldRadius * std::sin(angle);
        }
        if (MoveEndAndFlush(cornerA, cornerB, out) != CompFault::kNone) return CompFault::kGouging;
    } else {
        // Straight on, or a line leaving an arc along its tangent.
        Flush(out);
        SetEndpoint(c.a, c.b);
    }
    Enqueue(
        CompMove{
            .rapid = rapid, .a = endA, .b = endB, .c = to.c, .line = line, .velocity = velocity},
        to.a - from.a, to.b - from.b, 0);
    current_ = {endA, endB, to.c};
    return CompFault::kNone;
}

CompFault CutterCompensation::Arc(int turn, const PlanePoint& from, double centreA, double centreB,
                                  const PlanePoint& to, std::size_t line,
                                  const std::string& velocity, std::vector<CompMove>& out) {
    const double r = radius_;
    const bool inside = Inside(turn);
    if (first_) {
        // The entry arc: from where the tool stands, about a centre that keeps the tool a radius
        // from the programmed end.
        const PlanePoint c = from;
        if (std::hypot(to.a - c.a, to.b - c.b) + kRounding < r) return CompFault::kEntryTooShort;
        if (inside && std::hypot(centreA - c.a, centreB - c.b) + kRounding < r)
            return CompFault::kArcTooSmall;
        const double gamma = inside ? std::atan2(centreB - to.b, centreA - to.a)
                                    : std::atan2(to.b - centreB, to.a - centreA);
        const double endA = to.a + r * std::cos(gamma);
        const double endB = to.b + r * std::sin(gamma);
        const double half = std::hypot(c.b - endB, c.a - endA) / 2;
        const double toCentre = std::atan2(centreB - endB, centreA - endA);
        const double corner = std::atan2(c.b - endB, c.a - endA) - toCentre;
        if (std::fabs(std::cos(corner)) < kTinyCosine) return CompFault::kArcTooSmall;
        const double length = half / std::cos(corner);
        const double newA = endA + length * std::cos(toCentre);
        const double newB = endB + length * std::sin(toCentre);
        if (lathe_ && orientation_ != 0 && orientation_ != 9) {
            // The lathe tool's point moves to where the arc begins first.
            Enqueue(CompMove{.a = c.a, .b = c.b, .c = c.c, .line = line, .velocity = velocity}, 0,
                    0, 0);
            SetEndpoint(c.a, c.b);
        }
        Enqueue(CompMove{.arc = true,
                         .a = endA,
                         .b = endB,
                         .c = to.c,
                         .centreA = newA,
                         .centreB = newB,
                         .turn = turn,
                         .line = line,
                         .velocity = velocity},
                0, 0, SweepOf(c.a, c.b, newA, newB, turn, endA, endB));
        first_ = false;
        current_ = {endA, endB, to.c};
        return CompFault::kNone;
    }
    const PlanePoint c = current_;
    const double arcRadius = std::hypot(centreA - to.a, centreB - to.b);
    const double side = side_ == CompSide::kLeft ? -1 : 1;
    const double theta = std::atan2(c.b - from.b, c.a - from.a) + side * kHalfPi;
    double delta = std::atan2(centreB - from.b, centreA - from.a);
    const double alpha = turn > 0 ? delta - kHalfPi : delta + kHalfPi;
    double beta = side_ == CompSide::kLeft ? theta - alpha : alpha - theta;
    if (beta > 1.5 * kPi)
        beta -= 2 * kPi;
    else if (beta < -kHalfPi)
        beta += 2 * kPi;
    double gamma = 0;
    if (inside) {
        gamma = std::atan2(centreB - to.b, centreA - to.a);
        if (arcRadius + kRounding < r) return CompFault::kArcTooSmall;
    } else {
        gamma = std::atan2(to.b - centreB, to.a - centreA);
        delta += kPi;
    }
    const double endA = to.a + r * std::cos(gamma);
    const double endB = to.b + r * std::sin(gamma);
    const CompMove main{.arc = true,
                        .a = endA,
                        .b = endB,
                        .c = to.c,
                        .centreA = centreA,
                        .centreB = centreB,
                        .turn = turn,
                        .line = line,
                        .velocity = velocity};
    const double sweep = SweepOf(from.a, from.b, centreA, centreB, turn, to.a, to.b);
    const Queued* front = queue_.empty() ? nullptr : &queue_.front();
    if (beta < -kCornerAngle || beta > kPi + kCornerAngle ||
        (std::fabs(beta - kPi) < kCornerAngle && !inside)) {
        // Concave: the move before ends where the offset arc begins.
        double cornerA = 0, cornerB = 0;
        if (!front || !front->move.arc) {
            const double across = arcRadius * std::sin(beta - kHalfPi);
            const double distance = inside ? arcRadius - r : arcRadius + r;
            const double l = (inside ? across + r : across - r) / distance;
            if (l > 1 || l < -1) return CompFault::kGouging;
            const double angle =
                inside ? (turn > 0 ? theta + std::asin(l) : theta - std::asin(l))
                       : (turn > 0 ? theta + kPi - std::asin(l) : theta + kPi + std::asin(l));
            cornerA = centreA + distance * std::cos(angle);
            cornerB = centreB + distance * std::sin(angle);
        } else {
            const CompMove& prev = front->move;
            const double oldRadius = std::hypot(prev.centreB - prev.b, prev.centreA - prev.a);
            const double newRadius = inside ? arcRadius - r : arcRadius + r;
            const double apart = std::hypot(prev.centreB - centreB, prev.centreA - centreA);
            if (oldRadius == 0 || apart == 0) return CompFault::kGouging;
            const double cosine = (oldRadius * oldRadius + apart * apart - newRadius * newRadius) /
                                  (2 * oldRadius * apart);
            if (cosine > 1 || cosine < -1) return CompFault::kGouging;
            const double pullback = std::acos(cosine);
            const double towards = std::atan2(centreB - prev.centreB, centreA - prev.centreA);
            const bool plus = Inside(prev.turn) == (turn > 0);
            const double angle = plus ? towards + pullback : towards - pullback;
            cornerA = prev.centreA + oldRadius * std::cos(angle);
            cornerB = prev.centreB + oldRadius * std::sin(angle);
        }
        if (MoveEndAndFlush(cornerA, cornerB, out) != CompFault::kNone) return CompFault::kGouging;
    } else if (beta > kCornerAngle) {
        // Convex: an arc about the programmed corner to where the offset arc begins.
        const double midA = from.a + r * std::cos(delta);
        const double midB = from.b + r * std::sin(delta);
        Flush(out);
        EnqueueCornerArc(midA, midB, c.c, from, line, velocity);
        Flush(out);
        SetEndpoint(midA, midB);
    } else {
        Flush(out);
        SetEndpoint(c.a, c.b);
    }
    Enqueue(main, 0, 0, sweep);
    current_ = {endA, endB, to.c};
    return CompFault::kNone;
}

CompFault CutterCompensation::Stop(std::vector<CompMove>& out) {
    if (Moving() && !first_) {
        if (MoveEndAndFlush(current_.a, current_.b, out) != CompFault::kNone)
            return CompFault::kGouging;
        Flush(out);
    }
    side_ = CompSide::kOff;
    first_ = true;
    return CompFault::kNone;
}

void CutterCompensation::Finish(std::vector<CompMove>& out) { Flush(out); }

}  // namespace gcode2xml::machine
