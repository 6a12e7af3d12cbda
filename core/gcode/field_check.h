// The velocity and acceleration fields as the user types them: the program takes their text as
// it stands, so a field that is not a positive number is pointed out, never changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gcode/translation_notes.h"

namespace gcode2xml {

// Why `text` is not a positive number as the table's cells are read (kCellSyntax: a comma for
// the point, a sign, blanks around it, no exponent): "it is empty", "it is not a number" or "it
// is not above 0"; nothing when it is one.
std::optional<std::string> NotPositiveNumber(std::string_view text);

// A warning for each field that is not a positive number, saying what is written instead.
std::vector<NoteLine> FieldNotes(std::string_view velocity, std::string_view acceleration);

}  // namespace gcode2xml
