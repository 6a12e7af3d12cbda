// G-code text: one buffer of UTF-8 bytes whose lines end at LF, CR or CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gcode2xml {

// Calls fn(line) for each line, without its terminator. A terminator at the very end does not
// start another line, so "a\n" is one line and "" is none; "a\n\rb" is "a", "" and "b".
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r') ++q;
        fn(std::string_view(p, static_cast<std::size_t>(q - p)));
        if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n') ++q;
        p = q + 1;
    }
}

std::vector<std::string_view> SplitLines(std::string_view text);

// Lines joined with LF, the form in which tests and callers that hold a list hand text over.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace gcode2xml
