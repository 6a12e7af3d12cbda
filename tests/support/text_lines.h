// G-code text as a list of lines, the form in which tests write and read it.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/lines.h"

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

// Text as a program's standard output and error give it: on Windows the C library's text
// streams end each line with CR LF. Lines that end so already (the XML program, which is
// written as bytes) stay as they are.
inline std::string NativeLineEnds(std::string_view text) {
#ifdef _WIN32
    std::string native;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) native += '\r';
        native += text[i];
    }
    return native;
#else
    return std::string(text);
#endif
}

// The golden files hold the C library's words for a file error's cause ("(No such file or
// directory)"); Windows words it its own way, in its user's language: there the cause is left
// out of the comparison, the window's message stays in it.
inline std::string WithoutWindowsReasons(const std::string& text) {
#ifdef _WIN32
    static const std::regex kReason(R"((EInOutError/[^\r\n(]*) \([^\r\n]*\))");
    return std::regex_replace(text, kReason, "$1");
#else
    return text;
#endif
}

}  // namespace gcode2xml::testing
