// Whole files read and written in one call, for setting up and checking tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/files/file_error.h"

namespace gcode2xml::testing {

// Paths are std::filesystem paths so that folder / name expressions can be given as they are
// (on Windows a path is no std::string).

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// Also true for a link to nothing.
bool Exists(const std::filesystem::path& path);
// Names in a folder, sorted, separated by blanks.
std::string ListFolder(const std::filesystem::path& path);

// The file error a program reports for the runtime text `text` ("Access denied"), with the
// system's words for `posix` (an errno value, as strerror gives them) or, on Windows, `win32`
// (a GetLastError code, as Windows words it).
FileError Failure(std::string_view text, int posix, unsigned long win32);
// The same with a reason of the program's own.
FileError Failure(std::string_view text, std::string_view reason);

}  // namespace gcode2xml::testing
