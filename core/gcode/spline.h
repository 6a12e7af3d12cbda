// Splines (G5 cubic, G5.1 quadratic) as the straight rows that stand in for them. LinuxCNC makes
// of each a B-spline of its start, one or two control points and its end, of one span and all
// weights 1: a Bezier curve of degree 2 or 3.
#pragma once

#include <array>
#include <cstddef>

#include "core/gcode/arc.h"

namespace gcode2xml {

// A spline in the XY plane, in mm: its start, its control points and its end. A quadratic one
// (degree 2) uses points[0] to points[2].
struct PlanarSpline {
    std::array<std::array<double, 2>, 4> points{};
    int degree = 3;
};

// The number of chords, of equal steps of the curve's parameter, that keep every point of the
// curve within `tolerance` of its chord (at least 1, at most kMaxArcChords), and whether it had
// to be held to that limit.
ChordCount CountSplineChords(const PlanarSpline& spline, double tolerance);

// The point of the curve at parameter `t` (0 the start, 1 the end).
std::array<double, 2> SplinePoint(const PlanarSpline& spline, double t);

// Calls point(x, y) for each row between the spline's start and its end (not the end itself,
// whose row the caller writes from the end point as written), and returns the number of chords.
template <class Fn>
ChordCount ForEachSplinePoint(const PlanarSpline& spline, double tolerance, Fn&& point) {
    const ChordCount count = CountSplineChords(spline, tolerance);
    const double n = static_cast<double>(count.chords);
    for (std::size_t i = 1; i < count.chords; ++i) {
        const std::array<double, 2> at = SplinePoint(spline, static_cast<double>(i) / n);
        point(at[0], at[1]);
    }
    return count;
}

}  // namespace gcode2xml
