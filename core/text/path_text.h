// Paths as text, before any file system sees them.
#pragma once

#include <string>
#include <string_view>

namespace gcode2xml {

// The folder that holds `path`: "." for a bare name, the root for a name in the root. A
// separator is any of `separators`; a ":" (a Windows drive) stays with the folder.
std::string FolderOf(std::string_view path, std::string_view separators);

}  // namespace gcode2xml
