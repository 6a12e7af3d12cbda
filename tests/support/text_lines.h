// G-code text as a list of lines, the form in which tests write and read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/gcode_text.h"

namespace gcode2xml::testing {

inline std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Lines joined with LF.
inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace gcode2xml::testing
