// Thinning a program's path within a tolerance (motion.tolerance): robot controllers stutter on,
// or refuse, the hundreds of closely spaced points that slicers, CAM and arcs write curves with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/gcode/move.h"
#include "core/gcode/translation_notes.h"
#include "core/robot/robot_setup.h"

namespace gcode2xml {

// Hands on to `next` a subset of each run's points such that every point left out lies within
// `tolerance` (3D, in the robot's frame: the moves' `position`) of the segment written in its
// place. A run is a sequence of feed moves with the same vel, acc and extrusion state (all
// extruding, or all not and at the same extruder value), the setup's smooth and orientation
// being the same for all; rapid moves and a change of those end it. Every run keeps its first and
// last point. Each run is held in memory and thinned by Douglas-Peucker against segments (not
// lines), so that the guarantee holds for points beyond a segment's ends too.
class Thinning final : public MoveSink {
public:
    Thinning(double tolerance, MoveSink& next, TranslationNotes* notes);

    // Every move needs `position`.
    void AddMove(const Move& move, std::size_t line) override;
    // Hands on the last run and puts the counts into the notes.
    void Finish();

private:
    struct Point {
        std::size_t text;                      // where x, y, z and the extrusion begin in text_
        std::array<std::uint32_t, 4> lengths;  // of x, y, z and the extrusion
        std::size_t line;
    };
    bool SameRun(const Move& move) const;
    void Start(const Move& move);
    void Flush();
    void Pass(const Point& point, const Point3& where);

    double tolerance_;
    double squaredTolerance_;
    MoveSink& next_;
    TranslationNotes* notes_;
    // The run held: its points, their text, and the values all its moves share.
    std::vector<Point> run_;
    std::vector<Point3> points_;  // where each is, apart for the distances' loop
    std::string text_;
    std::string velocity_, acceleration_, extrusion_;
    bool extrudes_ = false, travel_ = false, feed_ = false;
    std::vector<std::uint8_t> keep_;
    std::vector<std::pair<std::size_t, std::size_t>> stack_;
    std::size_t moves_ = 0;
    std::size_t left_ = 0;
    double farthest_ = 0;
};

}  // namespace gcode2xml
