/*
 * Combines the core's path rule with the document's state: a refusal ends the choice with no
 * questions, otherwise they are gathered in the order they are asked.
 */
#include "document/output_choice.h"

#include <utility>

#include "core/program/output_path.h"

namespace document {

OutputChoice ChooseOutput(const std::string& source, const std::string& loaded, bool stale,
                          const std::optional<std::string>& failure) {
    gcode2xml::OutputChoice output = gcode2xml::ChooseOutput(source);
    OutputChoice choice{
        .path = std::move(output.path), .refusal = std::move(output.refusal), .questions = {}};
    // Before the field's own refusal: no other source mends it.
    if (failure) choice.refusal = FailedTextRefusal(*failure);
    if (choice.refusal) return choice;
    // Compared as plain strings, so with "a.nc" loaded, "./a.nc" raises the question too; an empty
    // `loaded` never does.
    if (!loaded.empty() && source != loaded)
        choice.questions.push_back(OutputQuestion::kPathTypedOver);
    if (stale) choice.questions.push_back(OutputQuestion::kStaleTable);
    return choice;
}

std::string FailedTextRefusal(std::string_view failure) {
    return "No XML file written: " + std::string(failure);
}

}  // namespace document
