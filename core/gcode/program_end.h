// Where a machine stops reading a program: at M2 or M30, or, in a file whose first line of text
// is "%", at the next "%" line, as a tape ends. Both readings follow it: the machine reading
// reads no further, the default reading tells the moves it converts after it.
#pragma once

namespace gcode2xml {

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
