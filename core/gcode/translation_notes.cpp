/*
 * Turns the tallies that a reading has gathered into lines of text, each with a file line, a count
 * and a kind. DescribeNotes is the centre: it starts from the caller's own lines, adds those of
 * the file, the default reading and machine reading, sorts them by line, and appends the remarks
 * on the whole program. HasWarnings builds the same list only to look at the kinds. The tallies of
 * the file itself come in through AddFileNotes or CopyFileNotes, so one of these has to run before
 * the describing for them to appear.
 */
#include "core/gcode/translation_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/text/lengths.h"
#include "core/text/lines.h"

namespace gcode2xml {

namespace {

// "52,311".
std::string Grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, this one included, make whole groups
        // of three: in 52311 that is at i = 2, with 3 left. The test of i keeps 123456 from
        // beginning with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string Millimetres(std::int64_t nanometres) {
    char text[kMillimetreChars];
    return std::string(text, FormatMillimetres(nanometres, text));
}

// "41,208 of 52,311 points left out within 0.05 mm; the largest distance 0.0498 mm", the distance
// to 0.0001 mm.
std::string ThinningNote(const TranslationNotes::Thinned& thinned) {
    // The noun follows the total, not the number left out: "0 of 1 point". The tolerance, in mm,
    // is rounded to the whole nanometres that Millimetres takes.
    std::string text = Grouped(thinned.leftOut) + " of " + Grouped(thinned.points) +
                       (thinned.points == 1 ? " point" : " points") + " left out within " +
                       Millimetres(std::llround(thinned.tolerance * kNanometresPerMillimetre)) +
                       " mm";
    // Rounds to ten-thousandths of a millimetre first and then scales to nanometres: 0.04983 mm
    // gives 498, times 100 is 49800 nm, shown as 0.0498. With nothing left out there is no
    // distance to tell.
    if (thinned.leftOut > 0)
        text += "; the largest distance " +
                Millimetres(std::llround(thinned.farthest * 1e4) *
                            static_cast<std::int64_t>(kNanometresPerMillimetre / 1e4)) +
                " mm";
    return text;
}

// "about 1 h 05 min at the programmed speeds", with max_acceleration "... and 1 h 40 min
// stopping at every point (1,234 moves too short to reach their vel)".
std::string EstimateNote(const TranslationNotes::Estimated& estimate) {
    std::string text = "about ";
    text.append(Duration(estimate.programmed)).append(" at the programmed speeds");
    if (estimate.accelerated)
        text.append(" and ")
            .append(Duration(estimate.stopping))
            .append(" stopping at every point (")
            .append(Grouped(estimate.shortMoves))
            .append(estimate.shortMoves == 1 ? " move" : " moves")
            .append(" too short to reach their vel)");
    if (estimate.leftOut > 0)
        text.append("; ")
            .append(Grouped(estimate.leftOut))
            .append(estimate.leftOut == 1 ? " row" : " rows")
            .append(" whose vel or acc is no number left out");
    return text;
}

// Unlike Grouped, writes the count without commas, as in "1234 lines". A count of 0 takes the
// plural.
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The notes of machine reading; none of them is counted by the default reading.
void DescribeMachineNotes(const TranslationNotes& notes, std::vector<NoteLine>& lines) {
    // Adds a line only for a tally that is set. `rest` is joined straight to the noun, so it has
    // to bring its own leading blank. The kind is a warning unless the call says otherwise; kNote
    // is the kind that HasWarnings passes over.
    const auto at = [&](const LineTally& tally, std::string_view one, std::string_view many,
                        std::string_view rest, NoteKind kind = NoteKind::kWarning) {
        if (tally)
            lines.push_back({tally.firstLine, tally.count,
                             Counted(tally.count, one, many) + std::string(rest), kind});
    };
    at(notes.unreadableSkipped, "line", "lines",
       " that cannot be read as G-code (or with a number beyond 1000 km) skipped");
    at(notes.expressionsSkipped, "line", "lines",
       " whose parameters or expressions cannot be worked out (a named parameter not set, a "
       "division by zero, a number out of range, a syntax error) skipped");
    at(notes.noValueHere, "line", "lines",
       " reading parameters that have no value here (#<_hal[...]>, #<_ini[...]> and other "
       "values of a running machine) skipped");
    at(notes.subroutinesSkipped, "line", "lines",
       " of subroutines or control blocks that cannot be followed (an O word that cannot be "
       "read, a block that does not close, a break outside a while or do loop, an M99 outside a "
       "subprogram): the program is not read beyond it");
    at(notes.notDefined, "call", "calls",
       " of subroutines or subprograms that the file does not define (O call, M98 P) skipped");
    at(notes.wordsBesideCall, "line", "lines",
       " with M98 or M99 and other G, X, Y or Z words: only the call or the return is read");
    at(notes.afterEndSkipped, "move line", "move lines",
       " after the end of the program (M2, M30 or the closing %) not read");
    at(notes.modalConflicts, "line", "lines",
       " with two codes of one modal group, or two codes that both use the axis words (such as "
       "G20 G21, G0 G1, G92 X0 G0 Y3), skipped");
    at(notes.repeatedWords, "line", "lines",
       " with a word given twice (such as X1 X2, F100 F6000) skipped");
    at(notes.bareOffsetSkipped, "line", "lines",
       " with G92 but no axis words skipped: what it does differs between controllers");
    at(notes.unknownPositionSkipped, "move", "moves",
       " to a position not known here (G28, G30, G31, G38, G53) skipped; later relative moves "
       "start from the last known position");
    at(notes.motionNotFollowed, "line", "lines",
       " of motion that is not followed (canned cycles G73-G89, NURBS G5.2, threads G33/G76, "
       "arcs with turns P) skipped");
    at(notes.noMotionMode, "line", "lines",
       " with coordinates but no motion mode in force (before any G0-G3, or after G80) skipped");
    at(notes.notApplied, "line", "lines",
       " with offsets or compensation that are not applied (cutter compensation G41/G42, G10 "
       "other than L2 and L20); coordinates are taken as written");
    at(notes.toolLengthIgnored, "line", "lines",
       " with a tool length offset (G43, G43.1, G43.2) read without applying it: the robot's tool "
       "frame already ends at the tool's tip",
       NoteKind::kNote);
    at(notes.compensationRefused, "line", "lines",
       " skipped that a machine refuses with cutter compensation (G41/G42) on, or takes its own "
       "way there: another plane or units, offsets, coordinate systems, G28/G30, G53, cycles, "
       "G43, a tool change, G41/G42 again, G41/G42 in G19, an arc without a centre that fits, "
       "or an arc just after G40");
    at(notes.compensationFaults, "move", "moves",
       " that the compensated tool cannot make (an entry move not longer than the tool radius, an "
       "arc smaller than the tool, or a corner it cannot reach without gouging): a machine stops "
       "there, and so does the reading; the lines after it are not read");
    at(notes.compensationUnfinished, "move", "moves",
       " left out at the end of the text: cutter compensation (G41/G42) holds a move until the "
       "next one, and the program ends with neither G40 nor M2/M30 after it, as a machine leaves "
       "it");
    at(notes.polarRefused, "line", "lines",
       " with polar coordinates (@, ^) beside X or Y, with another plane than G17 in force, or "
       "a radius without an angle at the origin, skipped: a machine refuses them");
    at(notes.splinesRefused, "line", "lines",
       " with splines (G5, G5.1) outside the XY plane, with a Z, A, B or C word, without X or "
       "Y, or without their I and J (G5.1) or P and Q (G5), skipped: a machine refuses them");
    at(notes.rotationRefused, "line", "lines",
       " with G10 L20 and a rotation R skipped: a machine refuses them");
    // The lines are read, not skipped, so the moves are still written. If the machine keeps X100
    // for G55, a move to X10 is written as 10 where the machine goes to 110.
    at(notes.systemsNotSet, "line", "lines",
       " selecting a coordinate system (G55-G59.3) whose offset the program does not set: its "
       "offset is kept on the machine, not in the file; coordinates are taken in it as if it "
       "were 0");
    if (notes.unknownCodes) {
        std::string codes;
        // The first name opens the bracket and later ones follow a comma, as in " (such as G6,
        // G7)". With no names kept, the string stays empty and the closing bracket is left off
        // too.
        for (const std::string& name : notes.unknownCodeNames)
            codes.append(codes.empty() ? " (such as " : ", ").append(name);
        if (!codes.empty()) codes.push_back(')');
        // The joined text is a temporary that `at` sees through a string_view. It lives until the
        // call returns, and `at` copies it into the line; keeping the view any longer would leave
        // it dangling.
        at(notes.unknownCodes, "line", "lines",
           " with G codes that are not known here" + codes + " skipped" +
               (notes.olderUnitsCodes
                    ? "; G70 and G71 are inches and millimetres on some older controllers and "
                      "cycles on others: the coordinates after them are taken in the units in "
                      "force"
                    : ""));
    }
    at(notes.printerCommands, "line", "lines",
       " of printer commands without motion (extended commands such as SET_VELOCITY_LIMIT "
       "ACCEL=500, object labels M486) passed over",
       NoteKind::kNote);
    if (notes.feedModes)
        lines.push_back({notes.feedModes.firstLine, notes.feedModes.count,
                         "the file switches to inverse-time or per-revolution feed (G93/G95); "
                         "its F words are not converted and the last velocity stays"});
    at(notes.feedsNotTaken, "F word", "F words",
       " of zero or below, or too large to read, not taken; the last velocity stays");
    at(notes.decimalCommas, "line", "lines", " with decimal commas (such as X1,5) read as points");
    at(notes.unclosedComments, "line", "lines",
       " with a comment that is not closed: what follows its \"(\" is not read");
    at(notes.badArcs, "arc", "arcs",
       " whose radius does not fit its end points drawn as straight moves");
    at(notes.arcsWithoutCentre, "arc", "arcs", " without I, J, K or R drawn as straight moves");
    at(notes.mixedArcs, "arc", "arcs",
       " with both R and I, J or K skipped: a machine refuses them");
    at(notes.arcsLimited, "arc", "arcs",
       " too long for the arc tolerance drawn with 1048576 rows each, so farther from the arc");
    at(notes.longArcs, "arc", "arcs",
       " of more than 100000 rows each (check the radius and the arc tolerance)");
    at(notes.otherAxes, "line", "lines",
       " moving other axes (A, B, C, U, V, W): only X, Y and Z are written");
    at(notes.firmwareRetractions, "firmware retraction", "firmware retractions",
       " (G10, G11) counted, not applied: the extruder axis does not move for them",
       NoteKind::kNote);
    at(notes.blockDelete, "line", "lines",
       " with a block delete \"/\" read, as with the block delete switch off", NoteKind::kNote);
    // Both reasons to stop share one tally, and flowTooDeep picks the text. The 10 levels are
    // written out and have to agree with kMaxCallDepth in program_flow.h, while the block limit
    // comes from the notes, since ReadingOptions lets it differ from reading to reading.
    if (notes.flowStopped)
        lines.push_back({notes.flowStopped.firstLine, notes.flowStopped.count,
                         notes.flowTooDeep
                             ? "reading stopped: calls nested deeper than 10 levels; the "
                               "program's calls do not end"
                             : "reading stopped: more than " + std::to_string(notes.blockLimit) +
                                   " blocks run; the program's loops or calls do not end",
                         NoteKind::kError});
    // The limit is quoted from the notes and not from kDefaultRowLimit, since a caller can set
    // another through ReadingOptions.
    if (notes.rowLimitReached)
        lines.push_back({notes.rowLimitReached.firstLine, notes.rowLimitReached.count,
                         "reading stopped: this arc would take the program beyond " +
                             std::to_string(notes.rowLimit) + " rows (the row limit)",
                         NoteKind::kError});
}

// The attribute a value word writes (its first character names it).
std::string_view AttributeOf(char letter) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'X' (0x58) becomes 'x'
    // (0x78). Whatever is not x, y or z counts as the feed, so callers must pass only the letter
    // of an X, Y, Z or F word.
    switch (letter | 0x20) {
        case 'x': return "x";
        case 'y': return "y";
        case 'z': return "z";
        default: return "vel";
    }
}

// The value a quoted word writes: its text after the letter, lowered as the reading lowers it.
std::string WrittenValue(std::string_view word) {
    // The word must hold at least its letter, as substr throws when the start lies past the end.
    // "XNaN" gives "nan".
    std::string value(word.substr(1));
    for (char& c : value)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return value;
}

// The motion the default reading leaves out that machine reading follows, by kind.
std::string MotionLeftOut(const TranslationNotes& notes) {
    std::string kinds;
    // Joins the kinds that occurred with commas, in the order of the calls below: arcs and glued
    // words give "arcs, words glued to the G word". An empty result means that none occurred,
    // which MachineReadingOffer relies on.
    const auto add = [&](const LineTally& tally, std::string_view kind) {
        if (tally) kinds.append(kinds.empty() ? "" : ", ").append(kind);
    };
    add(notes.numberedSkipped, "numbered lines");
    add(notes.coordinateSkipped, "lines without a G word");
    add(notes.arcsSkipped, "arcs");
    add(notes.blankBeforeNumber, "blanks after letters");
    add(notes.gluedToG, "words glued to the G word");
    return kinds;
}

// The note that offers machine reading: for the motion the default reading leaves out, and for
// the words of comments that it reads; empty when there is neither.
std::string MachineReadingOffer(const TranslationNotes& notes) {
    const std::string kinds = MotionLeftOut(notes);
    if (kinds.empty() && !notes.commentWords) return {};
    // The sentence grows from this start by one part or both. With comment words alone it runs
    // "the default reading takes words inside ..."; with both, ", and" joins the second part to
    // the first.
    std::string offer = "the default reading";
    if (!kinds.empty())
        offer += " leaves out motion in this file (" + kinds + ") that machine reading follows";
    if (notes.commentWords)
        offer.append(kinds.empty() ? "" : ", and")
            .append(
                " takes words inside ( ) comments for coordinates, which machine reading "
                "passes over");
    return offer;
}

}  // namespace

std::string QuotedTally::Quoted(std::string_view text) {
    std::string quoted;
    // The limit applies to the source text before escaping, so the quoted result can be longer: a
    // tab takes two characters, another control character four.
    const std::size_t end = Utf8CutLength(text, kQuotedLength);
    for (std::size_t i = 0; i < end; ++i) {
        // Unsigned, so that the bytes of UTF-8 characters, 0x80 and above, do not count as
        // negative, and so as below 0x20, where char is signed.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            quoted.append("\\t");
        } else if (c < 0x20 || c == 0x7F) {
            constexpr char kHex[] = "0123456789ABCDEF";
            // Two hex digits, high half first: 0x1B gives 1 and 11, written as 1B.
            quoted.append("\\x").push_back(kHex[c >> 4]);
            quoted.push_back(kHex[c & 15]);
        } else {
            quoted.push_back(static_cast<char>(c));
        }
    }
    if (end < text.size()) quoted.append("...");
    return quoted;
}

std::vector<NoteLine> DescribeNotes(const TranslationNotes& notes, std::vector<NoteLine> own) {
    // The caller's lines go in first, and the stable sort below keeps that order, so they lead
    // among lines with the same line number.
    std::vector<NoteLine> lines = std::move(own);
    // The text is built before this test, even for a tally that is not set. So each expression
    // passed here must be valid with a count of 0 and an empty first quote. The kind is left at
    // NoteLine's default.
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
    // Machine reading adds relative moves from 0 as well, as LinuxCNC, which starts at 0, 0, 0.
    at(notes.axesNotGiven,
       Counted(notes.axesNotGiven.count, "move", "moves") +
           " written before X, Y and Z had each been given; the axes not given yet are " +
           (notes.machineReading ? "counted from 0" : "written as 0"));
    at(notes.convertedAfterEnd,
       Counted(notes.convertedAfterEnd.count, "move line", "move lines") +
           " after the end of the program (M2, M30 or the closing %) converted all the same; a "
           "machine stops at the end");
    at(notes.nonPositiveFeeds, Counted(notes.nonPositiveFeeds.count, "F word", "F words") +
                                   " of zero or below written as they stand; the robot needs a "
                                   "velocity above 0");
    at(notes.blankBeforeNumber,
       Counted(notes.blankBeforeNumber.count, "move line", "move lines") +
           " with a blank between X, Y, Z or F and its number: the number is not read, the last "
           "value stays; the first: \"" +
           notes.blankBeforeNumber.first + "\"");
    at(notes.gluedToG,
       Counted(notes.gluedToG.count, "move line", "move lines") +
           " with X, Y, Z or F words glued to the G word: they are not read, the last values "
           "stay; the first: \"" +
           notes.gluedToG.first + "\"");
    at(notes.commentWords,
       Counted(notes.commentWords.count, "move line", "move lines") +
           " with X, Y, Z or F words inside a ( ) comment: they are read as values all the "
           "same; the first: \"" +
           notes.commentWords.first + "\"");
    // Tested outside `at`, whose arguments are worked out in any case: without such a word `first`
    // may be empty, and front() and WrittenValue need at least one character. For "XNaN" the text
    // ends in: "XNaN" gives x="nan".
    if (notes.notNumbers) {
        const std::string& word = notes.notNumbers.first;
        at(notes.notNumbers, Counted(notes.notNumbers.count, "move line", "move lines") +
                                 " with an X, Y, Z or F value that is not a number, written as "
                                 "it stands; the first: \"" +
                                 word + "\" gives " + std::string(AttributeOf(word.front())) +
                                 "=\"" + WrittenValue(word) + "\"");
    }
    at(notes.textAfterCtrlZ,
       Counted(notes.textAfterCtrlZ.count, "line", "lines") +
           " of text after a Ctrl-Z (0x1A) not read: the Ctrl-Z ends the file");
    at(notes.nulBytes,
       "not a text file: " + Counted(notes.nulBytes.count, "NUL byte", "NUL bytes") +
           " in its first 64 KB; it is read as text all the same (UTF-16 is read "
           "only with its byte-order mark)");
    at(notes.undecodable,
       Counted(notes.undecodable.count, "UTF-16 character", "UTF-16 characters") +
           " that cannot be decoded (a surrogate or a last byte without its pair) read as "
           "U+FFFD");
    at(notes.changedWhileRead,
       "the file changed while it was read (its size or modification time): the text may be cut "
       "short or mixed; convert it again once it is complete");
    // Many complete files also lack the last line end, so this is a note and does not make
    // HasWarnings true.
    if (notes.unterminated)
        lines.push_back({notes.unterminated.firstLine, notes.unterminated.count,
                         "the last line has no line end: check that it is whole (a file still "
                         "being written ends so)",
                         NoteKind::kNote});
    DescribeMachineNotes(notes, lines);
    if (notes.feedWords && !notes.feedConverted) {
        const std::string converts =
            "machine reading or feed_units = \"mm/min\" in a robot setup converts it";
        const std::string written =
            Counted(notes.feedWords.count, "F word", "F words") + " written as vel unchanged";
        // It is a warning from kImplausibleVelocity on, unless feedAsIs is set; otherwise the same
        // fact is only a note. F6000 means 6000 / 60 = 100 mm/s, but written as vel="6000" it asks
        // for 60 times that.
        if (notes.largestFeed >= kImplausibleVelocity && !notes.feedAsIs)
            lines.push_back({notes.feedWords.firstLine, notes.feedWords.count,
                             written + ", up to vel=\"" +
                                 QuotedTally::Quoted(notes.largestFeedText) +
                                 "\": G-code F is mm/min, vel is mm/s, so the robot would go 60 "
                                 "times faster than the file means; " +
                                 converts});
        else
            lines.push_back({notes.feedWords.firstLine, notes.feedWords.count,
                             written + ": G-code F is mm/min, vel is mm/s; " + converts,
                             NoteKind::kNote});
    }
    if (notes.velocityCapped)
        lines.push_back({notes.velocityCapped.firstLine, notes.velocityCapped.count,
                         Counted(notes.velocityCapped.count, "move", "moves") +
                             " faster than the robot setup's max_velocity written with that "
                             "velocity",
                         NoteKind::kNote});
    at(notes.outsideWorkspace, Counted(notes.outsideWorkspace.count, "move goes", "moves go") +
                                   " to a point outside the robot setup's workspace");
    // In the order of the file, as a compiler's messages are.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const NoteLine& a, const NoteLine& b) { return a.line < b.line; });
    // From here on the lines carry number 0, for the program as a whole. They are added after the
    // sort, which would otherwise move them to the top, so they stay at the end and in this order.
    if (notes.estimate.done) lines.push_back({0, 0, EstimateNote(notes.estimate), NoteKind::kNote});
    if (notes.thinning.done)
        lines.push_back({0, notes.thinning.leftOut, ThinningNote(notes.thinning), NoteKind::kNote});
    if (notes.moves == 0)
        lines.push_back({0, 0, "no linear move (G0/G1) found; the program is empty"});
    // The action beside the text tells the receiver what is being offered, so it need not read the
    // sentence to act on it.
    if (std::string offer = MachineReadingOffer(notes); !offer.empty())
        lines.push_back({0, 0, std::move(offer), NoteKind::kNote, NoteAction::kReadAsMachine});
    return lines;
}

// Rounds to whole seconds first, then chooses the units by size: 59.6 gives "1 min 00 s", 599 "9
// min 59 s", 600 "10 min" and 3900 "1 h 05 min". From ten minutes on, seconds are no longer shown.
std::string Duration(double seconds) {
    const auto whole = static_cast<long long>(std::llround(seconds));
    std::string text;
    // Pads to two digits, for the part that follows a larger unit; both callers pass a remainder
    // of 60, so 0 to 59.
    const auto two = [&](long long n) {
        if (n < 10) text.push_back('0');
        text.append(std::to_string(n));
    };
    // Minutes to the nearest one, half up. The hours form is chosen by this rounded number and not
    // by whole >= 3600, because 3590 s rounds to 60 minutes and would otherwise read "60 min"
    // instead of "1 h 00 min".
    const long long minutes = (whole + 30) / 60;
    if (whole >= 600 && minutes >= 60) {
        text.append(std::to_string(minutes / 60)).append(" h ");
        two(minutes % 60);
        text.append(" min");
    } else if (whole >= 600) {
        text.append(std::to_string(minutes)).append(" min");
    } else if (whole >= 60) {
        // Divides `whole` and does not use `minutes`: the rounded number would make 110 s read "2
        // min 50 s" in place of "1 min 50 s".
        text.append(std::to_string(whole / 60)).append(" min ");
        two(whole % 60);
        text.append(" s");
    } else {
        text.append(std::to_string(whole)).append(" s");
    }
    return text;
}

// Carries over the tallies that describe the file itself and not how its G-code was read. Each one
// replaces what `to` held, and the other tallies of `to` stay. A tally added to AddFileNotes needs
// a line here too.
void CopyFileNotes(const TranslationNotes& from, TranslationNotes& to) {
    to.textAfterCtrlZ = from.textAfterCtrlZ;
    to.nulBytes = from.nulBytes;
    to.undecodable = from.undecodable;
    to.unterminated = from.unterminated;
    to.changedWhileRead = from.changedWhileRead;
}

// Describes the notes in full to find the answer, so it follows the same choices of kind as the
// text, at the same cost. An error counts as well, since everything but kNote does. Lines that a
// caller hands to DescribeNotes as `own` are not seen here.
bool HasWarnings(const TranslationNotes& notes) {
    const std::vector<NoteLine> lines = DescribeNotes(notes);
    return std::any_of(lines.begin(), lines.end(),
                       [](const NoteLine& line) { return line.kind != NoteKind::kNote; });
}

// Takes over what reading the file's bytes found. It replaces earlier values and does not add to
// them, so calling it for a second file drops the first one's tallies.
void AddFileNotes(const ReadResult& read, TranslationNotes& notes) {
    notes.textAfterCtrlZ = read.textAfterCtrlZ;
    notes.nulBytes = {.count = read.nulBytes, .firstLine = 0};
    notes.undecodable = read.undecodable;
    notes.unterminated = read.unterminated;
    notes.changedWhileRead = {.count = read.changed ? 1u : 0u, .firstLine = 0};
}

}  // namespace gcode2xml
