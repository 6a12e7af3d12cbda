// How G-code is read: line by line as text (the default), or as a machine follows it.
#pragma once

namespace gcode2xml {

struct ReadingOptions {
    // Follow the G-code as a machine does (modal motion, arcs, units, offsets) instead of
    // copying the G0/G1 lines' words as text.
    bool machine = false;
    // How far, in mm, the straight rows that stand in for an arc may leave it (machine reading).
    double arcTolerance = 0.01;
    // Whether each move's x, y and z carry the target's text (machine reading). A receiver that
    // places the points itself reads Move::position and writes its own text.
    bool pointText = true;
};

}  // namespace gcode2xml
