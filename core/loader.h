// Reading a G-code file into the G-code text.
#pragma once

#include <optional>
#include <string>

namespace gcode2xml {

struct LoadResult {
    // The file's bytes up to the first Ctrl-Z, unconverted: a byte-order mark stays, line ends
    // stay as they were (LF, CR or CR LF). After a failure, the lines read before it.
    std::string text;
    std::optional<std::string> error;  // the file error message
};

LoadResult LoadGCodeFile(const std::string& path);

}  // namespace gcode2xml
