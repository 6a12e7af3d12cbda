// Where a machine stops reading a program: at M2 or M30, or, in a file whose first line of text
// is "%", at the next "%" line, as a tape ends. Both readings follow it: the machine reading
// reads no further, the default reading tells the moves it converts after it.
#pragma once

#include <string_view>

namespace gcode2xml {

// Whether a line, from its first byte that is no blank, marks the tape: a "%" alone, blanks and
// control characters after it allowed. A "%" with more on its line ("% vfd enable", "%(...)",
// which some posts write) marks nothing: LinuxCNC refuses such a line, and taking it for the
// closing "%" would end the program there.
constexpr bool IsPercentLine(std::string_view text) {
    if (text.empty() || text.front() != '%') return false;
    for (const char c : text.substr(1))
        if (static_cast<unsigned char>(c) > 0x20) return false;
    return true;
}

struct ProgramEnd {
    bool begun = false;          // a line of text was taken
    bool percentOpened = false;  // the first was a "%" line
    bool ended = false;

    // Takes the next line of text, one that is not blank; `percent` when it is a "%" line.
    void TakeLine(bool percent) {
        if (percent) {
            if (!begun)
                percentOpened = true;
            else if (percentOpened)
                ended = true;
        }
        begun = true;
    }

    // Takes an M2 or M30 on the line.
    void TakeEndCode() { ended = true; }
};

}  // namespace gcode2xml
