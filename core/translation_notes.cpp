#include "core/translation_notes.h"

#include <string_view>

namespace gcode2xml {

namespace {

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::vector<NoteLine> DescribeNotes(const TranslationNotes& notes) {
    std::vector<NoteLine> lines;
    const auto at = [&](const LineTally& tally, std::string text) {
        if (tally) lines.push_back({tally.firstLine, tally.count, std::move(text)});
    };
    at(notes.inches,
       "the file switches to inches (G20); coordinates are written as they stand, not in mm");
    at(notes.relative,
       "the file switches to relative moves (G91); coordinates are written as they stand, not "
       "as absolute positions");
    at(notes.arcsSkipped, Counted(notes.arcsSkipped.count, "arc line", "arc lines") +
                              " (G2/G3) skipped: arcs are not converted");
    at(notes.numberedSkipped, Counted(notes.numberedSkipped.count, "move line", "move lines") +
                                  " skipped: a line number (N) before the G word hides the move");
    at(notes.coordinateSkipped,
       Counted(notes.coordinateSkipped.count, "line", "lines") +
           " with coordinates but no G word skipped: modal moves are not converted");
    at(notes.notLinearRows,
       Counted(notes.notLinearRows.count, "line that is", "lines that are") +
           " no linear move (such as G02/G03 arcs, G04, G17) written as straight moves to their "
           "coordinates");
    if (notes.moves == 0)
        lines.push_back({0, 0, "no linear move (G0/G1) found; the program is empty"});
    return lines;
}

}  // namespace gcode2xml
