// The gcode2xml command: the window's conversion for scripts, batch runs and slicer hooks.
#pragma once

#include <string>
#include <vector>

#include "core/gcode/translation_notes.h"

namespace gcode2xml {

// Lines for standard error telling what a translation of `name` left out or took differently;
// "name:line: warning: ..." with the first line where it happens ("note:" for information that
// --strict does not count, "error:" where the reading stopped).
std::vector<std::string> TranslationWarnings(const std::string& name,
                                             const TranslationNotes& notes);

// Runs the command with its arguments (without the program name) on the process's standard
// streams; returns the exit status: 0 all written, 1 any file failed, 2 a usage error.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace gcode2xml
