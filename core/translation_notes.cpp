/*
 * Turns the tallies a translation collected into sentences for the user. Each tally that counted
 * something gives one line carrying its first line number and count; the lines are then sorted by
 * that number, and a closing remark follows when no move was found.
 */
#include "core/translation_notes.h"

#include <algorithm>
#include <string_view>

namespace gcode2xml {

namespace {

// Only a count of exactly 1 takes the singular: 1 gives "1 arc line", 3 gives "3 arc lines".
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::vector<NoteLine> DescribeNotes(const TranslationNotes& notes) {
    std::vector<NoteLine> lines;
    // A tally that counted nothing adds no line, so the calls below need no test of their own,
    // though their text is built either way.
    const auto at = [&](const LineTally& tally, std::string text) {
        if (tally) lines.push_back({tally.firstLine, tally.count, std::move(text)});
    };
    at(notes.inches,
       "the file switches to inches (G20); coordinates are written as they stand, not in mm");
    at(notes.relative,
       "the file switches to relative moves (G91); coordinates are written as they stand, not "
       "as absolute positions");
    at(notes.arcsSkipped, Counted(notes.arcsSkipped.count, "arc line", "arc lines") +
                              " (G2/G3, G02/G03) skipped: arcs are not converted");
    at(notes.otherGSkipped, Counted(notes.otherGSkipped.count, "line", "lines") +
                                " with a G code that is no move (such as G04, G10, G17) skipped");
    at(notes.numberedSkipped, Counted(notes.numberedSkipped.count, "move line", "move lines") +
                                  " skipped: a line number (N) before the G word hides the move");
    at(notes.coordinateSkipped,
       Counted(notes.coordinateSkipped.count, "line", "lines") +
           " with coordinates but no G word skipped: modal moves are not converted");
    at(notes.axesNotGiven, Counted(notes.axesNotGiven.count, "move", "moves") +
                               " written before X, Y and Z had each been given; the axes not given "
                               "yet are written as 0");
    // In the order of the file, as a compiler's messages are.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const NoteLine& a, const NoteLine& b) { return a.line < b.line; });
    // Added after the sort, because its line number 0 would otherwise put it ahead of the notes
    // that belong to a line.
    if (notes.moves == 0)
        lines.push_back({0, 0, "no linear move (G0/G1) found; the program is empty"});
    return lines;
}

}  // namespace gcode2xml
