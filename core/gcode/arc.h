// Arcs (G2/G3) as the straight rows that stand in for them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>

namespace gcode2xml {

// An arc in its plane: `a` and `b` are the plane's two axes in the order that makes the
// plane's normal the third axis `c` (X Y for G17, Z X for G18, Y Z for G19), so that
// "clockwise" means the same in every plane. Millimetres. A helix moves along `c` linearly.
struct PlanarArc {
    double startA = 0, startB = 0, startC = 0;
    double endA = 0, endB = 0, endC = 0;
    double centreA = 0, centreB = 0;
    bool clockwise = false;
};

// More chords than this for one arc would make the program unreasonably long; an arc that needs
// more is drawn with this many, and told.
inline constexpr std::size_t kMaxArcChords = std::size_t{1} << 20;
// An arc of more rows than this is told: rarely what the file meant (a radius far larger than
// the moves around it), and a program of such arcs grows quickly.
inline constexpr std::size_t kLongArcRows = 100'000;

// CAM output rounds its centres, so the ends' distances from the centre rarely agree exactly:
// they may differ by 0.02 mm or by 0.1 % of the radius, whichever is larger.
inline bool RadiiAgree(double startRadius, double endRadius) {
    const double difference = std::fabs(startRadius - endRadius);
    return difference <= 0.02 || difference <= 0.001 * std::fmax(startRadius, endRadius);
}

// The centre of the arc of radius |radius| from start to end, the short way for a positive
// radius and the long way for a negative one; none when the ends are the same point or farther
// apart than the diameter (beyond the rounding RadiiAgree allows).
inline std::optional<std::array<double, 2>> CentreFromRadius(double startA, double startB,
                                                             double endA, double endB,
                                                             double radius, bool clockwise) {
    const double dA = endA - startA, dB = endB - startB;
    const double chord = std::hypot(dA, dB);
    const double r = std::fabs(radius);
    if (chord == 0 || (r < chord / 2 && !RadiiAgree(r, chord / 2))) return std::nullopt;
    const double h = r > chord / 2 ? std::sqrt(r * r - chord * chord / 4) : 0.0;
    // Seen along the chord, a short clockwise arc has its centre on the right, a short
    // counter-clockwise one on the left; the long way swaps the sides.
    const double side = (clockwise == (radius < 0)) ? 1.0 : -1.0;  // +1: left
    return std::array<double, 2>{startA + dA / 2 - side * h * dB / chord,
                                 startB + dB / 2 + side * h * dA / chord};
}

// The largest angle one chord may span at `radius` without leaving the arc by more than
// `tolerance` (the sagitta r (1 - cos(angle / 2))).
inline double MaxChordAngle(double radius, double tolerance) {
    if (tolerance >= 2 * radius) return 2 * std::numbers::pi;
    return 2 * std::acos(1 - tolerance / radius);
}

// The angle the arc turns through, signed (counter-clockwise positive); a whole turn when it
// ends where it starts.
inline double ArcSweep(const PlanarArc& arc) {
    const double start = std::atan2(arc.startB - arc.centreB, arc.startA - arc.centreA);
    const double end = std::atan2(arc.endB - arc.centreB, arc.endA - arc.centreA);
    constexpr double kTurn = 2 * std::numbers::pi;
    if (arc.startA == arc.endA && arc.startB == arc.endB) return arc.clockwise ? -kTurn : kTurn;
    double sweep = end - start;
    if (arc.clockwise && sweep >= 0) sweep -= kTurn;
    if (!arc.clockwise && sweep <= 0) sweep += kTurn;
    return sweep;
}

// The number of chords for the arc at `tolerance` (at least 1, at most kMaxArcChords), and
// whether it had to be held to that limit.
struct ChordCount {
    std::size_t chords = 1;
    bool limited = false;
};

inline ChordCount CountChords(double radius, double sweep, double tolerance) {
    const double chords = std::ceil(std::fabs(sweep) / MaxChordAngle(radius, tolerance) - 1e-9);
    if (!(chords < static_cast<double>(kMaxArcChords))) return {kMaxArcChords, true};
    return {chords < 1 ? std::size_t{1} : static_cast<std::size_t>(chords), false};
}

// The number of chords ForEachArcPoint draws the arc with.
inline ChordCount CountArcChords(const PlanarArc& arc, double tolerance) {
    const double startRadius = std::hypot(arc.startA - arc.centreA, arc.startB - arc.centreB);
    const double endRadius = std::hypot(arc.endA - arc.centreA, arc.endB - arc.centreB);
    return CountChords(std::fmax(startRadius, endRadius), ArcSweep(arc), tolerance);
}

// Calls point(a, b, c) for each row between the arc's start and its end (not the end itself,
// whose row the caller writes from the end point as written), and returns the number of chords.
// When the ends lie at slightly different distances from the centre, the radius changes
// evenly along the way, so the rows run into the end point without a step.
template <class Fn>
ChordCount ForEachArcPoint(const PlanarArc& arc, double tolerance, Fn&& point) {
    const double startRadius = std::hypot(arc.startA - arc.centreA, arc.startB - arc.centreB);
    const double endRadius = std::hypot(arc.endA - arc.centreA, arc.endB - arc.centreB);
    const double sweep = ArcSweep(arc);
    const ChordCount count = CountChords(std::fmax(startRadius, endRadius), sweep, tolerance);
    const double startAngle = std::atan2(arc.startB - arc.centreB, arc.startA - arc.centreA);
    const double n = static_cast<double>(count.chords);
    for (std::size_t i = 1; i < count.chords; ++i) {
        const double t = static_cast<double>(i) / n;
        const double angle = startAngle + sweep * t;
        const double radius = startRadius + (endRadius - startRadius) * t;
        point(arc.centreA + radius * std::cos(angle), arc.centreB + radius * std::sin(angle),
              arc.startC + (arc.endC - arc.startC) * t);
    }
    return count;
}

}  // namespace gcode2xml
