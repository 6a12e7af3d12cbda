// The conversion: G-code text read into moves, through the robot setup, into the move table or
// the program file.
#pragma once

#include <atomic>
#include <exception>
#include <optional>
#include <string_view>

#include "core/gcode/reading_options.h"
#include "core/gcode/translation_notes.h"
#include "core/program/move_table.h"
#include "core/robot/robot_moves.h"
#include "core/robot/robot_setup.h"

namespace gcode2xml {

// Rewrites `table` from `gcode`: one row per move, from row 0.
void TranslateIntoTable(std::string_view gcode, std::string_view velocity,
                        std::string_view acceleration, MoveTable& table,
                        TranslationNotes* notes = nullptr, const ReadingOptions& options = {});

// A translation on one thread as another sees and steers it.
struct TranslationProgress {
    // The line of a recent move, stored now and then.
    std::atomic<std::size_t> lineReached = 0;
    // Set by the other thread: the translation ends at its next look (some thousand moves
    // later) by raising TranslationStopped.
    std::atomic<bool> stop = false;
};

struct TranslationStopped : std::exception {
    const char* what() const noexcept override { return "the translation was stopped"; }
};

// Rewrites `table` from `gcode` as TranslateIntoTable does, with each move as the setup has it
// written; the error of the first move it cannot take (the table then ends before it). With
// `progress`, tells another thread how far it has come and stops when that thread asks.
std::optional<MoveError> TranslateForRobot(std::string_view gcode, std::string_view velocity,
                                           std::string_view acceleration, MoveTable& table,
                                           TranslationNotes* notes, const ReadingOptions& options,
                                           const RobotSetup& setup,
                                           TranslationProgress* progress = nullptr);

// How to read for RobotMoves with this setup: `options`, without the points' text where the
// setup writes its own.
ReadingOptions ReadingFor(const RobotSetup& setup, ReadingOptions options);

}  // namespace gcode2xml
