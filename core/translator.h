// Translation of G-code text into linear moves: lines that begin with "g0" or "g1" after
// lower-casing, with their X, Y, Z and F words followed modally. Everything stays text.
#pragma once

#include <cstddef>
#include <string_view>

#include "move_table.h"

namespace gcode2xml {

// Receives one move per linear-move line, in line order.
class MoveSink {
public:
    virtual ~MoveSink() = default;
    virtual void AddMove(const tsLast& move) = 0;
};

// How often something happened and on which line (counted from 1) it happened first.
struct LineTally {
    std::size_t count = 0;
    std::size_t firstLine = 0;

    void Add(std::size_t line) {
        if (count++ == 0) firstLine = line;
    }
    explicit operator bool() const { return count != 0; }
};

// What a translation leaves out or takes differently from what the G-code means. The table is
// the same with or without these; they exist so that a user can be told.
struct TranslationNotes {
    std::size_t moves = 0;
    LineTally arcsSkipped;        // G2/G3 lines: no row
    LineTally numberedSkipped;    // "N10 G1 X5": a move behind a line number, no row
    LineTally coordinateSkipped;  // "X5 Y7": modal moves without a G word, no row
    LineTally notLinearRows;      // "G02", "G04", "G17" ...: a row, though no linear move
    LineTally inches;             // G20
    LineTally relative;           // G91
};

// Translates `gcode` with the velocity and acceleration field texts, handing each move to
// `sink`. Raises nothing, whatever the text holds.
void TranslateGCode(std::string_view gcode, std::string_view velocity,
                    std::string_view acceleration, MoveSink& sink,
                    TranslationNotes* notes = nullptr);

// Rewrites `table` from `gcode`: a start, one row per move, an end.
void TranslateGCode_2_StringGrid(std::string_view gcode, std::string_view velocity,
                                 std::string_view acceleration, MoveTable& table,
                                 TranslationNotes* notes = nullptr);

}  // namespace gcode2xml
