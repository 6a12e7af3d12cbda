// How G-code is read: line by line as text (the default), or as a machine follows it.
#pragma once

#include <cstddef>

namespace gcode2xml {

// Machine reading stops before an arc would take the program beyond this many rows: a few bytes
// of G-code (an arc of a huge radius, many whole turns) can ask for gigabytes of moves.
inline constexpr std::size_t kDefaultRowLimit = 50'000'000;

// Machine reading stops a program whose loops or calls run more blocks than this: a few lines of
// G-code can loop for ever.
inline constexpr std::size_t kDefaultBlockLimit = 100'000'000;

struct ReadingOptions {
    // Follow the G-code as a machine does (modal motion, arcs, units, offsets) instead of
    // copying the G0/G1 lines' words as text.
    bool machine = false;
    // How far, in mm, the straight rows that stand in for an arc may leave it (machine reading).
    double arcTolerance = 0.01;
    // Whether each move's x, y and z carry the target's text (machine reading). A receiver that
    // places the points itself reads Move::position and writes its own text.
    bool pointText = true;
    // The most rows a machine reading may make with its arcs; 0 for no limit. The default
    // reading makes a row a line and has none.
    std::size_t rowLimit = kDefaultRowLimit;
    // The most blocks a machine reading's loops and calls may run (a program without them runs
    // each line once and has none).
    std::size_t blockLimit = kDefaultBlockLimit;
    // Whether each move carries its extrusion text (machine reading): the filament fed since
    // the start, in mm, times `extrusionScale`.
    bool extrusion = false;
    double extrusionScale = 1;
    // Whether each move tells whether it extrudes and whether it travels (Move::extrudes,
    // Move::travel; machine reading), which takes every E word's number: the parts at travels,
    // thinning and the window's Toolpath need them. `extrusion` reads E in any case. Without
    // either, E words are passed unread but for G92's, whose number a warning may need.
    bool travels = false;
};

}  // namespace gcode2xml
