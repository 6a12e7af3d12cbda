// How G-code is read: line by line as text (the default), or as a machine follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/path_text.h"

namespace gcode2xml {

// Machine reading stops before an arc would take the program beyond this many rows: a few bytes
// of G-code (an arc of a huge radius, many whole turns) can ask for gigabytes of moves.
inline constexpr std::size_t kDefaultRowLimit = 50'000'000;

// Machine reading stops a program whose loops or calls run more blocks than this: a few lines of
// G-code can loop for ever.
inline constexpr std::size_t kDefaultBlockLimit = 100'000'000;

// A tool that cutter compensation (G41/G42 with its number as D, or loaded by T and M6) offsets
// the path by: its diameter in mm and, for a lathe tool, its orientation (1 to 9; 0 for none),
// as LinuxCNC's tool table gives them.
struct CutterTool {
    int number = 0;
    double diameter = 0;
    int orientation = 0;
};

struct ReadingOptions {
    // Follow the G-code as a machine does (modal motion, arcs, units, offsets) instead of
    // copying the G0/G1 lines' words as text.
    bool machine = false;
    // How far, in mm, the straight rows that stand in for an arc may leave it (machine reading).
    double arcTolerance = 0.01;
    // Whether each move's x, y and z carry the target's text (machine reading). A receiver that
    // places the points itself reads Move::position and writes its own text.
    bool pointText = true;
    // The most rows a machine reading may make with its arcs; 0 for no limit. The default
    // reading makes a row a line and has none.
    std::size_t rowLimit = kDefaultRowLimit;
    // The most blocks a machine reading's loops and calls may run (a program without them runs
    // each line once and has none).
    std::size_t blockLimit = kDefaultBlockLimit;
    // Whether each move carries its extrusion text (machine reading): the filament fed since
    // the start, in mm, times `extrusionScale`.
    bool extrusion = false;
    double extrusionScale = 1;
    // The folder of the G-code's file (machine reading), where a subroutine that the program
    // calls by name without defining it is looked for as NAME.ngc, as LinuxCNC looks for it;
    // empty for a text of no file, whose such calls are skipped.
    std::string folder{};
    // The tools that G41 and G42 may name (machine reading); one not here is not applied. The
    // caller's, read when the reading starts (a pointer: a container here would make every
    // ReadingOptions{...} a case of GCC 12's false "may be used uninitialized").
    const std::vector<CutterTool>* tools = nullptr;
    // Whether each move tells whether it extrudes and whether it travels (Move::extrudes,
    // Move::travel; machine reading), which takes every E word's number: the parts at travels,
    // thinning and the window's Toolpath need them. `extrusion` reads E in any case. Without
    // either, E words are passed unread but for G92's, whose number a warning may need.
    bool travels = false;
};

// The folder of the G-code file at `path` (UTF-8), as ReadingOptions::folder takes it: "." for
// a bare name.
inline std::string FolderOfFile(std::string_view path) {
#ifdef _WIN32
    return FolderOf(path, "\\/:");
#else
    return FolderOf(path, "/");
#endif
}

}  // namespace gcode2xml
