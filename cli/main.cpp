/*
 * Passes everything after the program name to RunCommandLine, whose result becomes the exit
 * status.
 */
#include <string>
#include <vector>

#include "cli/command_line.h"

int main(int argc, char** argv) {
    return gcode2xml::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
