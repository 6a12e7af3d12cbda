// Translation of G-code text into linear moves: lines that begin with "g0" or "g1" after
// lower-casing and whose first word's number is 0 or 1 (G0, G00, G01, not G02, G04, G17), with
// their X, Y, Z and F words followed modally. Everything stays text.
#pragma once

#include <string_view>

#include "core/gcode/move.h"
#include "core/gcode/reading_options.h"
#include "core/gcode/translation_notes.h"
#include "core/text/text_chunks.h"

namespace gcode2xml {

// Translates `gcode` with the velocity and acceleration field texts, handing each move to
// `sink`. Raises nothing, whatever the text holds. With `options.machine`, the G-code is read
// as a machine follows it instead (core/machine_reader.h). Returns the text's lines
// (ForEachLine's count). The pieces of `gcode` are read in turn, and none is held after it.
std::size_t TranslateGCode(TextChunks& gcode, std::string_view velocity,
                           std::string_view acceleration, MoveSink& sink,
                           TranslationNotes* notes = nullptr, const ReadingOptions& options = {});
std::size_t TranslateGCode(std::string_view gcode, std::string_view velocity,
                           std::string_view acceleration, MoveSink& sink,
                           TranslationNotes* notes = nullptr, const ReadingOptions& options = {});

}  // namespace gcode2xml
