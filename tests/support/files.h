// Whole files read and written in one call, for setting up and checking tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gcode2xml::testing {

// Paths are std::filesystem paths so that folder / name expressions can be given as they are
// (on Windows a path is no std::string).

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// Also true for a link to nothing.
bool Exists(const std::filesystem::path& path);
// Names in a folder, sorted, separated by blanks.
std::string ListFolder(const std::filesystem::path& path);

}  // namespace gcode2xml::testing
