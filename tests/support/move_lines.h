// How many rows a G-code text must give, counted without the translator: lines that begin
// with "g0" or "g1" (either case) once blanks and control characters are stripped. Lines end at
// LF, CR or CR LF. Written byte by byte, apart from the core's line splitting, so that it checks
// that too.
#pragma once

#include <cstddef>
#include <string_view>

namespace gcode2xml::testing {

inline std::size_t CountMoveLines(std::string_view text) {
    std::size_t count = 0;
    std::size_t seen = 0;  // bytes of the line's first word matched so far
    bool decided = false;  // the line is counted, or known to be no move line
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\n' || c == '\r') {
            seen = 0;
            decided = false;
            continue;
        }
        if (decided || (seen == 0 && c <= 0x20)) continue;
        if (seen == 0 && (c | 0x20) == 'g') {
            seen = 1;
            continue;
        }
        if (seen == 1 && (c == '0' || c == '1')) ++count;
        decided = true;
    }
    return count;
}

}  // namespace gcode2xml::testing
