// Splines (G5, G5.1) as straight rows.
#include "core/gcode/spline.h"

#include <algorithm>
#include <cmath>

namespace gcode2xml {

namespace {

// The length of the second difference of points i, i + 1 and i + 2.
double SecondDifference(const PlanarSpline& spline, std::size_t i) {
    const auto& p = spline.points;
    return std::hypot(p[i][0] - 2 * p[i + 1][0] + p[i + 2][0],
                      p[i][1] - 2 * p[i + 1][1] + p[i + 2][1]);
}

}  // namespace

// A chord of parameter step h leaves the curve by at most h^2 / 8 times the largest second
// derivative along it. That derivative is 2 (p0 - 2 p1 + p2) for a quadratic curve, and for a
// cubic one 6 times a blend of its two second differences, so at most 6 times the larger.
ChordCount CountSplineChords(const PlanarSpline& spline, double tolerance) {
    const double curvature =
        spline.degree == 2 ? 2 * SecondDifference(spline, 0)
                           : 6 * std::max(SecondDifference(spline, 0), SecondDifference(spline, 1));
    const double chords = std::ceil(std::sqrt(curvature / (8 * tolerance)) - 1e-9);
    if (!(chords < static_cast<double>(kMaxArcChords))) return {kMaxArcChords, true};
    return {chords < 1 ? std::size_t{1} : static_cast<std::size_t>(chords), false};
}

std::array<double, 2> SplinePoint(const PlanarSpline& spline, double t) {
    const auto& p = spline.points;
    const double s = 1 - t;
    std::array<double, 2> at{};
    for (std::size_t axis = 0; axis < 2; ++axis)
        at[axis] = spline.degree == 2
                       ? s * s * p[0][axis] + 2 * s * t * p[1][axis] + t * t * p[2][axis]
                       : s * s * s * p[0][axis] + 3 * s * s * t * p[1][axis] +
                             3 * s * t * t * p[2][axis] + t * t * t * p[3][axis];
    return at;
}

}  // namespace gcode2xml
