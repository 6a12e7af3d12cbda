#include "core/text/path_text.h"

namespace gcode2xml {

std::string FolderOf(std::string_view path, std::string_view separators) {
    const auto separator = path.find_last_of(separators);
    if (separator == std::string_view::npos) return ".";
    if (path[separator] == ':') return std::string(path.substr(0, separator + 1));
    return std::string(path.substr(0, separator == 0 ? 1 : separator));
}

}  // namespace gcode2xml
