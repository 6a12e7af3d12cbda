// gen_gcode LINES [SEED]: writes generated G-code to standard output.
#include <cstdio>
#include <cstdlib>

#include "bench/gcode_generator.h"

// Builds the whole text in memory, then hands it to one fwrite; returns 2 without LINES, 1 when
// fwrite takes less.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_gcode LINES [SEED]\n");
        return 2;
    }
    const long lines = std::atol(argv[1]);
    // Seed 1 is also the one core_bench generates with.
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::string text = gcode2xml::bench::GCodeGenerator(seed).Generate(lines);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
