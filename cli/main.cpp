#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/files/interruptions.h"

int main(int argc, char** argv) {
    // From the start: an interruption then never ends the program while its outputs are being
    // put in place.
    gcode2xml::CatchInterruptions();
    return gcode2xml::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
