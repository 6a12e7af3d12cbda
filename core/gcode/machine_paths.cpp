// Machine reading: the moves of arcs and splines (as straight chords within the tolerance) and
// of drilling cycles.
#include "core/gcode/machine.h"
#include "core/gcode/spline.h"

namespace gcode2xml::machine {

// A drilling or boring cycle's line: its traverses and feeds (canned_cycle.h).
void MachineReader::ExecuteCycle() {
    cycle_.inches = inches_;
    cycle_.relative = relative_;
    switch (PlanCycle(block_, plane_, position_, offset_, cycle_, cycleSteps_)) {
        case CycleFault::kNone: break;
        case CycleFault::kNotFollowed: notes_.motionNotFollowed.Add(line_); return;
        case CycleFault::kUnreadable: notes_.unreadableSkipped.Add(line_); return;
    }
    if (block_.present & kOtherAxisWords) notes_.otherAxes.Add(line_);
    for (const CycleStep& step : cycleSteps_) {
        if (step.point == position_) continue;
        motion_ = step.rapid ? Motion::kRapid : Motion::kLinear;
        MoveTo(step.point);
    }
    motion_ = Motion::kCycle;
    if (!relative_) known_ |= block_.present & (Bit('x') | Bit('y'));
    if (known_ != kAxisWords) notes_.axesNotGiven.Add(line_);
}

void MachineReader::ArcTo(const std::array<std::int64_t, 3>& target,
                          const std::array<std::string_view, 3>& written, bool clockwise,
                          std::int64_t change) {
    const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1], c = kPlaneAxes[plane_][2];
    PlanarArc arc;
    arc.clockwise = clockwise;
    arc.startA = ToMillimetres(position_[a]);
    arc.startB = ToMillimetres(position_[b]);
    arc.startC = ToMillimetres(position_[c]);
    arc.endA = ToMillimetres(target[a]);
    arc.endB = ToMillimetres(target[b]);
    arc.endC = ToMillimetres(target[c]);
    if (Has('p')) {
        notes_.motionNotFollowed.Add(line_);  // turns: their count differs between dialects
        return;
    }
    switch (FindCentre(arc, target)) {
        case ArcCentre::kFound: break;
        case ArcCentre::kUnreadable: notes_.unreadableSkipped.Add(line_); return;
        case ArcCentre::kMixed: notes_.mixedArcs.Add(line_); return;
        case ArcCentre::kNotGiven:
            notes_.arcsWithoutCentre.Add(line_);
            TakeExtrusion(change);
            MoveTo(target, written);
            return;
        case ArcCentre::kNotFitting:
            notes_.badArcs.Add(line_);
            TakeExtrusion(change);
            MoveTo(target, written);
            return;
    }
    DrawArc(arc, target, written, change);
}

// Whether `chords` more rows would take the program beyond the row limit: the reading then
// stops before them, and tells it.
bool MachineReader::BeyondRowLimit(std::size_t chords) {
    if (rowLimit_ == 0 || moves_ + chords <= rowLimit_) return false;
    notes_.rowLimitReached.Add(line_);
    notes_.rowLimit = rowLimit_;
    stopped_ = true;
    UpdateUnusual();
    return true;
}

// An arc whose centre is known, drawn from the position to `target` as chords.
void MachineReader::DrawArc(const PlanarArc& arc, const std::array<std::int64_t, 3>& target,
                            const std::array<std::string_view, 3>& written, std::int64_t change) {
    const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1], c = kPlaneAxes[plane_][2];
    const ChordCount rows = CountArcChords(arc, tolerance_);
    if (BeyondRowLimit(rows.chords)) return;
    if (rows.chords > kLongArcRows && !rows.limited) notes_.longArcs.Add(line_);
    std::array<std::int64_t, 3> point = position_;
    const auto pointAt = [&](double pa, double pb, double pc) {
        point[a] = std::llround(pa * kNanometresPerMillimetre);
        point[b] = std::llround(pb * kNanometresPerMillimetre);
        point[c] = std::llround(pc * kNanometresPerMillimetre);
    };
    // The arc's E is shared among its chords by their lengths: the whole length first.
    double total = 0;
    if (change != 0 && extrusion_) {
        std::array<std::int64_t, 3> from = position_;
        const auto add = [&](const std::array<std::int64_t, 3>& to) {
            total += Distance(from, to);
            from = to;
        };
        ForEachArcPoint(arc, tolerance_, [&](double pa, double pb, double pc) {
            pointAt(pa, pb, pc);
            add(point);
        });
        add(target);
        point = position_;
    }
    const std::int64_t fedBefore = fed_;
    double along = 0;
    const ChordCount count =
        total > 0 ? ForEachArcPoint(arc, tolerance_,
                                    [&](double pa, double pb, double pc) {
                                        const std::array<std::int64_t, 3> from = point;
                                        pointAt(pa, pb, pc);
                                        along += Distance(from, point);
                                        fed_ = fedBefore +
                                               static_cast<std::int64_t>(std::llround(
                                                   static_cast<double>(change) * (along / total)));
                                        MoveTo(point);
                                    })
                  : ForEachArcPoint(arc, tolerance_, [&](double pa, double pb, double pc) {
                        pointAt(pa, pb, pc);
                        MoveTo(point);
                    });
    if (count.limited) notes_.arcsLimited.Add(line_);
    fed_ = fedBefore;
    TakeExtrusion(change);
    MoveTo(target, written);
}

// The centre of the arc from the position to `target`, from its radius (R) or its offsets
// (I, J, K), into `arc`.
ArcCentre MachineReader::FindCentre(PlanarArc& arc,
                                    const std::array<std::int64_t, 3>& target) const {
    static constexpr char kCentreLetters[3] = {'i', 'j', 'k'};
    const int a = kPlaneAxes[plane_][0], b = kPlaneAxes[plane_][1];
    if (Has('r')) {
        if (block_.present & (Bit('i') | Bit('j') | Bit('k'))) return ArcCentre::kMixed;
        std::int64_t radius;
        const bool sameEnds = target[a] == position_[a] && target[b] == position_[b];
        if (!Length('r', radius) || sameEnds) return ArcCentre::kNotFitting;
        const auto centre = CentreFromRadius(arc.startA, arc.startB, arc.endA, arc.endB,
                                             ToMillimetres(radius), arc.clockwise);
        if (!centre) return ArcCentre::kNotFitting;
        arc.centreA = (*centre)[0];
        arc.centreB = (*centre)[1];
        return ArcCentre::kFound;
    }
    if ((block_.present & (Bit('i') | Bit('j') | Bit('k'))) == 0) return ArcCentre::kNotGiven;
    std::array<std::int64_t, 3> centre{};
    for (int axis = 0; axis < 3; ++axis) {
        std::int64_t value = 0;
        if (Has(kCentreLetters[axis]) && !Length(kCentreLetters[axis], value))
            return ArcCentre::kUnreadable;
        centre[axis] = value + (centreAbsolute_ ? offset_[axis] : position_[axis]);
    }
    arc.centreA = ToMillimetres(centre[a]);
    arc.centreB = ToMillimetres(centre[b]);
    const double startRadius = std::hypot(arc.startA - arc.centreA, arc.startB - arc.centreB);
    const double endRadius = std::hypot(arc.endA - arc.centreA, arc.endB - arc.centreB);
    return startRadius > 0 && endRadius > 0 && RadiiAgree(startRadius, endRadius)
               ? ArcCentre::kFound
               : ArcCentre::kNotFitting;
}

// LinuxCNC refuses a spline outside the XY plane, one that moves Z, A, B or C, one without X
// or Y, a G5.1 without both I and J, a G5 with one of I and J or without both P and Q.
bool MachineReader::SplineTaken() const {
    const std::uint32_t ij = block_.present & (Bit('i') | Bit('j'));
    const std::uint32_t pq = block_.present & (Bit('p') | Bit('q'));
    const bool cubic = motion_ == Motion::kCubicSpline;
    return plane_ == 0 && (block_.present & (Bit('z') | Bit('a') | Bit('b') | Bit('c'))) == 0 &&
           (block_.present & (Bit('x') | Bit('y') | kPolarWords)) != 0 &&
           (ij == (Bit('i') | Bit('j')) || (cubic && ij == 0)) &&
           (!cubic || pq == (Bit('p') | Bit('q')));
}

// A spline from the position to `target`: its control points are offsets, I and J from the
// start and (G5) P and Q from the end, in every distance mode.
void MachineReader::SplineTo(const std::array<std::int64_t, 3>& target,
                             const std::array<std::string_view, 3>& written, std::int64_t change) {
    const bool cubic = motion_ == Motion::kCubicSpline;
    std::array<std::int64_t, 2> first = splineTangent_, second{};
    if ((Has('i') && !Length('i', first[0])) || (Has('j') && !Length('j', first[1])) ||
        (cubic && (!Length('p', second[0]) || !Length('q', second[1])))) {
        notes_.unreadableSkipped.Add(line_);
        return;
    }
    PlanarSpline spline;
    spline.degree = cubic ? 3 : 2;
    const auto at = [](std::int64_t a, std::int64_t b) {
        return std::array<double, 2>{ToMillimetres(a), ToMillimetres(b)};
    };
    spline.points[0] = at(position_[0], position_[1]);
    spline.points[1] = at(position_[0] + first[0], position_[1] + first[1]);
    if (cubic) {
        spline.points[2] = at(target[0] + second[0], target[1] + second[1]);
        spline.points[3] = at(target[0], target[1]);
        splineTangent_ = {-second[0], -second[1]};
    } else {
        spline.points[2] = at(target[0], target[1]);
    }
    const ChordCount rows = CountSplineChords(spline, tolerance_);
    if (BeyondRowLimit(rows.chords)) return;
    if (rows.chords > kLongArcRows && !rows.limited) notes_.longArcs.Add(line_);
    if (rows.limited) notes_.arcsLimited.Add(line_);
    std::vector<std::array<std::int64_t, 3>> points;
    points.reserve(rows.chords);
    ForEachSplinePoint(spline, tolerance_, [&](double x, double y) {
        points.push_back({std::llround(x * kNanometresPerMillimetre),
                          std::llround(y * kNanometresPerMillimetre), position_[2]});
    });
    // The spline's E is shared among its chords by their lengths, as an arc's.
    double total = 0, along = 0;
    if (change != 0 && extrusion_) {
        std::array<std::int64_t, 3> from = position_;
        for (const auto& point : points) {
            total += Distance(from, point);
            from = point;
        }
        total += Distance(from, target);
    }
    const std::int64_t fedBefore = fed_;
    for (const auto& point : points) {
        if (total > 0) {
            along += Distance(position_, point);
            fed_ = fedBefore + static_cast<std::int64_t>(
                                   std::llround(static_cast<double>(change) * (along / total)));
        }
        MoveTo(point);
    }
    fed_ = fedBefore;
    TakeExtrusion(change);
    MoveTo(target, written);
}

}  // namespace gcode2xml::machine
