// Whole files read and written in one call, for setting up and checking tests.
#pragma once

#include <string>
#include <string_view>

namespace gcode2xml::testing {

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
// Also true for a link to nothing.
bool Exists(const std::string& path);
// Names in a folder, sorted, separated by blanks.
std::string ListFolder(const std::string& path);

}  // namespace gcode2xml::testing
