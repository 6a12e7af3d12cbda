// Machine reading: G-code followed as a machine follows it (modal motion, arcs, units, distance
// modes, offsets), handed on as linear moves to absolute X, Y, Z in millimetres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/move.h"
#include "core/reading_options.h"
#include "core/translation_notes.h"

namespace gcode2xml {

// Translates `gcode` as a machine reads it, handing each move to `sink`; an arc becomes several
// moves, all with the arc's line. Until the first F word the velocity is the `velocity` text;
// the acceleration is the `acceleration` text throughout. What it cannot follow it skips, and
// counts in `notes`. Reading ends at the program's end (M2, M30, the closing "%"), and stops
// before an arc that would take the moves beyond `options.rowLimit` (notes->rowLimitReached).
// Raises nothing, whatever the text holds.
void ReadAsMachine(std::string_view gcode, std::string_view velocity, std::string_view acceleration,
                   const ReadingOptions& options, MoveSink& sink,
                   TranslationNotes* notes = nullptr);

// Positions are held in whole nanometres, so that relative moves and offsets add up exactly and
// a value such as 0.1 + 0.2 is written "0.3". Writes `nanometres` as millimetres: the shortest
// text that reads back as the same double (std::to_chars), fixed notation, never "-0". `out`
// needs kMillimetreChars bytes; returns the length.
inline constexpr std::size_t kMillimetreChars = 40;
std::size_t FormatMillimetres(std::int64_t nanometres, char* out);

}  // namespace gcode2xml
