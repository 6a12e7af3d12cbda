// Starts again with the huge-page setting as the converter does, then prints how many times it
// started (counted in PROBE_STARTS), GLIBC_TUNABLES, and its arguments, one a line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/huge_pages.h"

int main(int argc, char** argv) {
    const char* starts = std::getenv("PROBE_STARTS");
    const std::string count = std::to_string((starts ? std::atoi(starts) : 0) + 1);
    ::setenv("PROBE_STARTS", count.c_str(), 1);
    gcode2xml::RestartWithHugePages(argv);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%s\n%s\n", count.c_str(), tunables ? tunables : "(none)");
    for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
}
