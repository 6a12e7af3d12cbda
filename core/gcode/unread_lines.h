// Machine reading: what it tells of lines that it does not follow, read from their text: the
// names of the G codes it does not know, and printers' commands without motion. Internal to the
// machine reading.
#pragma once

#include <string_view>

#include "core/gcode/translation_notes.h"

namespace gcode2xml::machine {

// Whether `line` is an extended command of a printer's firmware, as Klipper's: a name of
// capitals, digits and underscores whose second character is no digit (so that no G-code word
// is one), followed by KEY=VALUE settings ("SET_VELOCITY_LIMIT ACCEL=500", "EXCLUDE_OBJECT_START
// NAME=part_1", a value in quotes: MSG="a b"); a name that holds an underscore may stand alone
// ("PRINT_END"). A ";" comment may follow. Such a command moves nothing.
bool IsExtendedCommand(std::string_view line);

// Names the G codes of `line` that the reading does not know into notes.unknownCodeNames (the
// first few, each once, as "G70": no leading zeros, no zeros ending a fraction), and notes G70
// and G71 (MayBeOlderUnits). Read again from the text, and only on such a line: a block keeps
// the numbers of its words, not of its codes.
void NameUnknownCodes(std::string_view line, TranslationNotes& notes);

}  // namespace gcode2xml::machine
