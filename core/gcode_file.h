// Reading a G-code file: its bytes, as the G-code text.
#pragma once

#include <optional>
#include <string>

namespace gcode2xml {

struct ReadResult {
    // The file's bytes up to the first Ctrl-Z (0x1A), unconverted: a byte-order mark stays,
    // line ends stay as they were (LF, CR or CR LF). After a failure, the whole lines read
    // before it.
    std::string bytes;
    std::optional<std::string> error;  // the file error message
    // The text ended at a Ctrl-Z, and bytes followed it: what was read is not the whole file.
    bool ctrlZ = false;
    bool textAfterCtrlZ = false;
};

ReadResult ReadGCodeFile(const std::string& path);

// The bytes of an open descriptor (standard input), with the same rules.
ReadResult ReadGCodeDescriptor(int fd);

}  // namespace gcode2xml
