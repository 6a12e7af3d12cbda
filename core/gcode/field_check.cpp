/*
 * Tests the two typed fields and words a warning for each one that fails, leaving the text itself
 * untouched.
 */
#include "core/gcode/field_check.h"

#include "core/text/decimal.h"

namespace gcode2xml {

std::optional<std::string> NotPositiveNumber(std::string_view text) {
    if (text.find_first_not_of(" \t") == std::string_view::npos) return "it is empty";
    const std::optional<double> value = ReadDecimal(text, kCellSyntax);
    if (!value) return "it is not a number";
    // Zero is refused along with the negative numbers.
    if (!(*value > 0)) return "it is not above 0";
    return std::nullopt;
}

std::vector<NoteLine> FieldNotes(std::string_view velocity, std::string_view acceleration) {
    std::vector<NoteLine> notes;
    // `use` brings its own verb, as it is joined to " written with it as it stands": "every move
    // is" needs the singular, "the moves before the first F word are" the plural.
    const auto check = [&](std::string_view name, std::string_view text, std::string_view use) {
        if (const std::optional<std::string> why = NotPositiveNumber(text))
            notes.push_back({0, 0,
                             std::string(name) + " \"" + std::string(text) +
                                 "\" is not a positive number: " + *why + "; " + std::string(use) +
                                 " written with it as it stands",
                             NoteKind::kWarning});
    };
    check("velocity", velocity, "the moves before the first F word are");
    check("acceleration", acceleration, "every move is");
    return notes;
}

}  // namespace gcode2xml
