// Inputs of real CAM and slicer files that mislead a reading, each with the rows it gives and
// what the user is told of it: one table, run on the command line (cli_test.cpp, also with
// --strict) and in the window's document (document_test.cpp), so that both fronts tell the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/gcode/translation_notes.h"

namespace gcode2xml::testing {

// One note as the user reads it: its first line (0: the whole file), its weight and its text,
// and whether it offers machine reading (the window's link, the command line's "(--machine)").
struct TrapNote {
    std::size_t line;
    NoteKind kind;
    std::string text;
    bool offersMachine = false;
};

struct TrapCase {
    const char* name;
    bool machine;  // read as a machine (--machine, the window's check box)
    std::string gcode;
    std::vector<std::string> rows;  // "x y z vel", velocity 100 and acceleration 40 given
    std::vector<TrapNote> told;
};

inline const std::string kFastFeed =
    ": G-code F is mm/min, vel is mm/s, so the robot would go 60 times faster than the file "
    "means; machine reading or feed_units = \"mm/min\" in a robot setup converts it";

// A Klipper print as OrcaSlicer writes one: objects labelled for cancelling, extended commands
// with their settings, and the travel and print moves' F in mm/min.
inline const std::string kKlipperPrint =
    ";FLAVOR:Klipper\n"
    "EXCLUDE_OBJECT_DEFINE NAME=cube_id_0 CENTER=10,10 POLYGON=[[0,0],[20,0],[20,20],[0,20]]\n"
    "PRINT_START EXTRUDER=210 BED=60\n"
    "SET_VELOCITY_LIMIT ACCEL=500 ACCEL_TO_DECEL=250\n"
    "G90\n"
    "M83\n"
    "G0 X0 Y0 Z0.2 F9000\n"
    "M486 S1\n"
    "EXCLUDE_OBJECT_START NAME=cube_id_0\n"
    "G1 X20 E1.2 F1800 ; perimeter\n"
    "SET_DISPLAY_TEXT MSG=\"layer 1\"\n"
    "EXCLUDE_OBJECT_END NAME=cube_id_0\n"
    "M486 S-1\n"
    "PRINT_END\n";

inline const std::vector<TrapCase>& TrapCases() {
    static const std::vector<TrapCase> cases = {
        // A laser raster's words, not separated by blanks.
        {"GluedToTheGWord",
         false,
         "G0X1Y2Z3\nG1X4Y5Z6F600\n",
         {"0 0 0 100", "0 0 0 100"},
         {{1, NoteKind::kWarning,
           "2 moves written before X, Y and Z had each been given; the axes not given yet are "
           "written as 0"},
          {1, NoteKind::kWarning,
           "2 move lines with X, Y, Z or F words glued to the G word: they are not read, the "
           "last values stay; the first: \"G0X1Y2Z3\""},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"},
          {0, NoteKind::kNote,
           "the default reading leaves out motion in this file (words glued to the G word) that "
           "machine reading follows",
           true}}},
        {"GluedToTheGWordReadAsAMachine",
         true,
         "G0X1Y2Z3\nG1X4Y5Z6F600\n",
         {"1 2 3 100", "4 5 6 10"},
         {{0, NoteKind::kNote, "about 1 s at the programmed speeds"}}},
        // A CAM's note of an earlier position, inside a comment.
        {"WordsInAComment",
         false,
         "G1 X0 Y0 Z0\nG1 X5 (was: Y9 Z7 )\nG1 X6 ( Y+1.5 ) (ok)\n",
         {"0 0 0 100", "5 9 7 100", "6 +1.5 7 100"},
         {{2, NoteKind::kWarning,
           "2 move lines with X, Y, Z or F words inside a ( ) comment: they are read as values "
           "all the same; the first: \"(was: Y9 Z7 )\""},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"},
          {0, NoteKind::kNote,
           "the default reading takes words inside ( ) comments for coordinates, which machine "
           "reading passes over",
           true}}},
        {"WordsInACommentReadAsAMachine",
         true,
         "G1 X0 Y0 Z0\nG1 X5 (was: Y9 Z7 )\nG1 X6 ( Y+1.5 ) (ok)\n",
         {"0 0 0 100", "5 0 0 100", "6 0 0 100"},
         {{0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        // Both kinds at once: one offer of machine reading.
        {"GluedAndInAComment",
         false,
         "G1 X0 Y0 Z0\nG1X4 ( Z2 )\n",
         {"0 0 0 100", "0 0 2 100"},
         {{2, NoteKind::kWarning,
           "1 move line with X, Y, Z or F words glued to the G word: they are not read, the "
           "last values stay; the first: \"G1X4 ( Z2 )\""},
          {2, NoteKind::kWarning,
           "1 move line with X, Y, Z or F words inside a ( ) comment: they are read as values "
           "all the same; the first: \"( Z2 )\""},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"},
          {0, NoteKind::kNote,
           "the default reading leaves out motion in this file (words glued to the G word) that "
           "machine reading follows, and takes words inside ( ) comments for coordinates, which "
           "machine reading passes over",
           true}}},
        // A slicer's F in mm/min, written as vel in mm/s.
        {"FeedOfAThousandOrMore",
         false,
         "G1 X0 Y0 Z0 F600\nG1 X1 F9000\nG0 X2 F1000\n",
         {"0 0 0 600", "1 0 0 9000", "2 0 0 1000"},
         {{1, NoteKind::kWarning,
           "3 F words written as vel unchanged, up to vel=\"9000\"" + kFastFeed},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        {"FeedBelowAThousandIsNoted",
         false,
         "G1 X0 Y0 Z0 F600\nG1 X1 F999.9\n",
         {"0 0 0 600", "1 0 0 999.9"},
         {{1, NoteKind::kNote,
           "2 F words written as vel unchanged: G-code F is mm/min, vel is mm/s; machine reading "
           "or feed_units = \"mm/min\" in a robot setup converts it"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        {"FeedReadAsAMachine",
         true,
         "G1 X0 Y0 Z0 F600\nG1 X1 F9000\n",
         {"0 0 0 10", "1 0 0 150"},
         {{0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        // A post's "%" lines with text: only a "%" alone marks the tape.
        {"PercentWithText",
         true,
         "%\nG0 X0 Y0 Z0\n% vfd enable\nG1 X5\n%(end)\nG1 X6\n%  \nG1 X7\n",
         {"0 0 0 100", "5 0 0 100", "6 0 0 100"},
         {{3, NoteKind::kWarning,
           "2 lines that cannot be read as G-code (or with a number beyond 1000 km) skipped"},
          {8, NoteKind::kWarning,
           "1 move line after the end of the program (M2, M30 or the closing %) not read"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        {"PercentWithTextInTheDefaultReading",
         false,
         "%\nG0 X0 Y0 Z0\n% vfd enable\nG1 X5\n%(end)\nG1 X6\n%  \nG1 X7\n",
         {"0 0 0 100", "5 0 0 100", "6 0 0 100", "7 0 0 100"},
         {{8, NoteKind::kWarning,
           "1 move line after the end of the program (M2, M30 or the closing %) converted all "
           "the same; a machine stops at the end"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        // Codes of other controllers, named.
        {"G70IsNoUnitsHere",
         true,
         "G0 X0 Y0 Z0\nG70\nG1 X1\nG29 X5\n",
         {"0 0 0 100", "1 0 0 100"},
         {{2, NoteKind::kWarning,
           "2 lines with G codes that are not known here (such as G70, G29) skipped; G70 and G71 "
           "are inches and millimetres on some older controllers and cycles on others: the "
           "coordinates after them are taken in the units in force"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        {"UnknownCodesNamedOnce",
         true,
         "G0 X0 Y0 Z0\nG29\nG66 X1\nG029.0 (again)\nG100\nG12.5\n",
         {"0 0 0 100"},
         {{2, NoteKind::kWarning,
           "5 lines with G codes that are not known here (such as G29, G66, G100) skipped"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        // Printers' commands without motion: a note, which --strict accepts.
        {"KlipperPrint",
         true,
         kKlipperPrint,
         {"0 0 0.2 150", "20 0 0.2 30"},
         {{2, NoteKind::kNote,
           "9 lines of printer commands without motion (extended commands such as "
           "SET_VELOCITY_LIMIT ACCEL=500, object labels M486) passed over"},
          {0, NoteKind::kNote, "about 1 s at the programmed speeds"}}},
        {"KlipperPrintInTheDefaultReading",
         false,
         kKlipperPrint,
         {"0 0 0.2 9000", "20 0 0.2 1800"},
         {{7, NoteKind::kWarning,
           "2 F words written as vel unchanged, up to vel=\"9000\"" + kFastFeed},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        {"NotAPrinterCommand",
         true,
         "G0 X0 Y0 Z0\nSET_VELOCITY_LIMIT ACCEL\nSET_VELOCITY_LIMIT=5\n"
         "set_velocity_limit accel=500\nG1X=5\nRESTART\n",
         {"0 0 0 100"},
         {{2, NoteKind::kWarning,
           "5 lines that cannot be read as G-code (or with a number beyond 1000 km) skipped"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        // A resin printer's relative moves from where it stands.
        {"RelativeFromAPositionNotKnown",
         true,
         "G91\nG1 Z4\nG1 Z-3.95\n",
         {"0 0 4 100", "0 0 0.05 100"},
         {{2, NoteKind::kWarning,
           "2 moves written before X, Y and Z had each been given; the axes not given yet are "
           "counted from 0"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
        // Another axis alone, before any motion mode.
        {"OtherAxisWithoutXYZ",
         true,
         "G20 A6\nG0 X0 Y0 Z0\n",
         {"0 0 0 100"},
         {{1, NoteKind::kWarning,
           "1 line moving other axes (A, B, C, U, V, W): only X, Y and Z are written"},
          {0, NoteKind::kNote, "about 0 s at the programmed speeds"}}},
    };
    return cases;
}

inline void PrintTo(const TrapCase& c, std::ostream* out) { *out << c.name; }

inline const TrapCase& Trap(std::string_view name) {
    const auto& cases = TrapCases();
    const auto found =
        std::find_if(cases.begin(), cases.end(), [&](const TrapCase& c) { return c.name == name; });
    if (found == cases.end()) throw std::logic_error("no such trap");
    return *found;
}

}  // namespace gcode2xml::testing
