// Reading a G-code file: its bytes, as the G-code text.
#pragma once

#include <optional>
#include <string>

#include "core/translation_notes.h"

namespace gcode2xml {

struct ReadResult {
    // The file's bytes up to the first Ctrl-Z (0x1A), unconverted: a byte-order mark stays,
    // line ends stay as they were (LF, CR or CR LF). After a failure, the whole lines read
    // before it.
    std::string bytes;
    std::optional<std::string> error;  // the file error message
    // The lines after the first Ctrl-Z (the rest of its own line the first of them) that hold
    // more than blanks, control characters and further Ctrl-Z, and the Ctrl-Z's line: a file cut
    // short by a stray Ctrl-Z is told, a Ctrl-Z that only ends the file is not.
    LineTally textAfterCtrlZ = {};
};

ReadResult ReadGCodeFile(const std::string& path);

// The bytes of an open descriptor (standard input), with the same rules.
ReadResult ReadGCodeDescriptor(int fd);

}  // namespace gcode2xml
