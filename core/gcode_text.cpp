/*
 * Converts between one text and its lines; the split views point into the text, which must outlive
 * them.
 */
#include "gcode_text.h"

namespace gcode2xml {

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        // The last line gets one too: "a", "b" give "a\nb\n".
        text += '\n';
    }
    return text;
}

}  // namespace gcode2xml
