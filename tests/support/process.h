#pragma once

#include <string>
#include <vector>

namespace gcode2xml::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` in folder `cwd`, with `input` on its standard input.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input = {});

// The command-line program under test (from the environment that CTest sets).
std::string CliProgram();

}  // namespace gcode2xml::testing
