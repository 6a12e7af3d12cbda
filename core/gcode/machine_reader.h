// Machine reading: G-code followed as a machine follows it (modal motion, arcs, units, distance
// modes, offsets), handed on as linear moves to absolute X, Y, Z in millimetres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/gcode/move.h"
#include "core/gcode/reading_options.h"
#include "core/gcode/translation_notes.h"
#include "core/text/text_chunks.h"

namespace gcode2xml {

// Translates `gcode` as a machine reads it, handing each move to `sink`; an arc becomes several
// moves, all with the arc's line. Until the first F word the velocity is the `velocity` text;
// the acceleration is the `acceleration` text throughout. What it cannot follow it skips, and
// counts in `notes`. Reading ends at the program's end (M2, M30, the closing "%"), and stops
// before an arc that would take the moves beyond `options.rowLimit` (notes->rowLimitReached).
// Raises nothing, whatever the text holds. Returns the text's lines (ForEachLine's count).
// Bounded in memory for a program without flow: from its first O word, M98 or M99 on, the text
// is kept (the flow may run any line again, and subprograms may follow the end).
std::size_t ReadAsMachine(TextChunks& gcode, std::string_view velocity,
                          std::string_view acceleration, const ReadingOptions& options,
                          MoveSink& sink, TranslationNotes* notes = nullptr);
std::size_t ReadAsMachine(std::string_view gcode, std::string_view velocity,
                          std::string_view acceleration, const ReadingOptions& options,
                          MoveSink& sink, TranslationNotes* notes = nullptr);

}  // namespace gcode2xml
