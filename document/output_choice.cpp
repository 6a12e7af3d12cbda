#include "document/output_choice.h"

#include <utility>

#include "core/program/output_path.h"

namespace document {

OutputChoice ChooseOutput(const std::string& source, const std::string& loaded, bool stale) {
    gcode2xml::OutputChoice output = gcode2xml::ChooseOutput(source);
    OutputChoice choice{
        .path = std::move(output.path), .refusal = std::move(output.refusal), .questions = {}};
    if (choice.refusal) return choice;
    if (!loaded.empty() && source != loaded)
        choice.questions.push_back(OutputQuestion::kPathTypedOver);
    if (stale) choice.questions.push_back(OutputQuestion::kStaleTable);
    return choice;
}

}  // namespace document
