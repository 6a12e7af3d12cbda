// A linear move, as the translator hands it on: its target point, velocity and acceleration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gcode2xml {

// Of a move's x, y, z and velocity (in that order), the values read as numbers, each where its
// bit (1 << index) in `read` is set: the very values that ReadDecimal gives their text.
struct ReadNumbers {
    std::array<double, 4> values{};
    std::uint8_t read = 0;
};

// The values are text, copied from the G-code and the fields without being read as numbers.
// They are views, valid while the move is being handed over, so that a move costs no copy.
// Build it with designated initializers ({.x = ..., .velocity = ...}): the five are all text,
// and an initializer by position would take any order without a word.
struct Move {
    std::string_view x;
    std::string_view y;
    std::string_view z;
    std::string_view velocity;
    std::string_view acceleration;
    // A rapid move (G0, G00): the robot program treats it as any other, the preview tells it
    // apart from a feed move.
    bool rapid = false;
    // The velocity is an F word's, not the velocity field's text.
    bool feed = false;
    // The target in mm as numbers, where the reading has them (machine reading): the same values
    // as x, y and z, so that a receiver that needs numbers need not read the text again.
    const std::array<double, 3>* position = nullptr;
    // Extrusion, as the machine reading follows E. `extrusion` is the text of the extruder
    // axis (ReadingOptions::extrusion): the filament fed since the start, scaled; empty
    // without it. `extrudes`: the move feeds filament. `travel`: a move of X, Y or Z that feeds
    // none after one that fed some, in a file with E words; a program's parts end at travels,
    // and the preview draws them as it draws rapid moves.
    std::string_view extrusion{};
    bool extrudes = false;
    bool travel = false;
    // The numbers of x, y, z and velocity that the reading has read already (default reading),
    // each where `numbers->read` says so: the very values the table's cells read (kCellSyntax)
    // give, for the time estimate, which would read the text again. Unlike `position`, no
    // stage may write a point from them; a stage that changes a value hands none on.
    const ReadNumbers* numbers = nullptr;
};

// Receives the moves of a translation, in line order; `line` is the G-code line (counted from
// 1) that the move came from.
class MoveSink {
public:
    virtual ~MoveSink() = default;
    virtual void AddMove(const Move& move, std::size_t line) = 0;
};

}  // namespace gcode2xml
