// What a translation leaves out or takes differently from what the G-code means, so that a
// user can be told.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/gcode_file.h"
#include "core/text/lines.h"

namespace gcode2xml {

// A tally that also keeps the text of its first case, to be quoted: at most kQuotedLength bytes
// of it (cut short with "..."), control characters written as \t or \xNN.
struct QuotedTally : LineTally {
    static constexpr std::size_t kQuotedLength = 40;
    std::string first;

    void Add(std::size_t line, std::string_view text) {
        if (count == 0) first = Quoted(text);
        LineTally::Add(line);
    }
    static std::string Quoted(std::string_view text);
};

// What a translation leaves out or takes differently from what the G-code means. The table is
// the same with or without these; they exist so that a user can be told.
struct TranslationNotes {
    std::size_t moves = 0;
    std::size_t lines = 0;  // of the text read (ForEachLine's count): where its file's notes stand
    LineTally arcsSkipped;  // G2/G3, G02/G03 lines: no row
    LineTally numberedSkipped;    // "N10 G1 X5": a move behind a line number, no row
    LineTally coordinateSkipped;  // "X5 Y7": modal moves without a G word, no row
    LineTally otherGSkipped;      // "G04", "G10", "G17" ...: begin like G0/G1, no move, no row
    LineTally axesNotGiven;       // moves before X, Y and Z were each given: 0 for the rest
    LineTally inches;             // G20
    LineTally relative;           // G91
    LineTally convertedAfterEnd;  // move lines after M2, M30 or the closing "%": rows all the same
    LineTally nonPositiveFeeds;   // "F0", "F-600": written as they stand

    // Either reading: the text after a Ctrl-Z (0x1A), which ends the file (the loader's count of
    // the lines after it that hold more than blanks, and the Ctrl-Z's line).
    LineTally textAfterCtrlZ;
    // Either reading, from the loader too: NUL bytes in the file's first 64 KB (no text file;
    // the count of them, on no line), and UTF-16 that could not be decoded (read as U+FFFD).
    LineTally nulBytes;
    LineTally undecodable;
    // Either reading, from the loader: the last line, when no line end ends it (a note: a file
    // still being written stops so), and a file that changed while it was read (a count of 1,
    // on no line).
    LineTally unterminated;
    LineTally changedWhileRead;

    // Machine reading: what it leaves out or cannot follow.
    LineTally expressionsSkipped;      // "X#<unset>", "[1/0]": values not worked out, no row
    LineTally noValueHere;             // "#<_hal[x]>": a running machine's values, no row
    LineTally subroutinesSkipped;      // O lines that cannot be followed: no row
    LineTally notDefined;              // calls of subroutines the file does not define: no row
    LineTally wordsBesideCall;         // "G0 X1 M98 P100": the call alone is read
    LineTally flowStopped;             // loops or calls without end: reading ends (an error)
    bool flowTooDeep = false;          // ... by calls nested too deep, not by blocks run
    std::size_t blockLimit = 0;        // the blocks that were too many
    LineTally afterEndSkipped;         // move lines after M2, M30 or the closing "%": not read
    LineTally modalConflicts;          // "G20 G21", "G92 X0 G0 Y3": no row
    LineTally repeatedWords;           // "G0 X1 X2": no row
    LineTally bareOffsetSkipped;       // G92 without axis words: not followed
    LineTally feedsNotTaken;           // F0, F-600, an F too large to read: the last one stays
    LineTally decimalCommas;           // "X1,5": read as 1.5
    LineTally unclosedComments;        // "G0 X2 (Y5": the rest of the line is comment
    LineTally arcsWithoutCentre;       // G2/G3 without I, J, K or R: drawn straight
    LineTally longArcs;                // more than kLongArcRows rows
    LineTally rowLimitReached;         // an arc would pass ReadingOptions::rowLimit: reading ends
    std::size_t rowLimit = 0;          // the limit that was reached
    LineTally blockDelete;             // "/G0 X50": read, as with the switch off (a note)
    LineTally unreadableSkipped;       // not G-code, or a number beyond 1000 km: no row
    LineTally unknownPositionSkipped;  // G28, G30, G31, G38, G53 moves: no row
    LineTally motionNotFollowed;       // canned cycles, splines, threads, arcs with turns
    LineTally noMotionMode;            // coordinates after G80 or before any motion code
    LineTally notApplied;              // G41/G42, G10 L1/L10: the line is read
    LineTally toolLengthIgnored;       // G43, G43.1, G43.2: the line is read; a note
    LineTally compensationRefused;     // what a machine refuses with G41/G42 on: no row
    LineTally compensationFaults;      // moves the compensated tool cannot make: no row
    LineTally compensationUnfinished;  // moves compensation held when the text ended: no row
    LineTally polarRefused;            // "@" and "^" beside X or Y, or outside G17: no row
    LineTally splinesRefused;          // G5, G5.1 outside G17, with Z, without I J: no row
    LineTally rotationRefused;         // G10 L20 with R: no offset set
    LineTally systemsNotSet;           // G55-G59.3 whose offset the program never set: at 0
    LineTally unknownCodes;            // G codes it does not know: no row
    LineTally feedModes;               // G93, G95: F words not converted
    LineTally badArcs;                 // radius does not fit the ends: drawn straight
    LineTally mixedArcs;               // both R and I, J or K: no row
    LineTally arcsLimited;             // needs more than kMaxArcChords rows
    LineTally otherAxes;               // A, B, C, U, V, W words: not written
    LineTally firmwareRetractions;     // G10, G11 without words, with an extruder: not applied

    // Machine reading: the first codes that unknownCodes counted, named as the warning names
    // them ("G70"), in the order found, and whether G70 or G71 were among all of them; printers'
    // commands without motion ("SET_VELOCITY_LIMIT ACCEL=500", M486: a note); and that the notes
    // are its own (its axes not given yet are counted from 0).
    static constexpr std::size_t kUnknownCodesNamed = 3;
    std::vector<std::string> unknownCodeNames;
    bool olderUnitsCodes = false;
    LineTally printerCommands;
    bool machineReading = false;

    // The default reading's F words on move lines, written as vel as they stand, and the
    // largest velocity they wrote of kImplausibleVelocity or more, as a number and as written
    // (none: 0 and empty).
    LineTally feedWords;
    double largestFeed = 0;
    std::string largestFeedText;
    // The default reading's move lines with values it does not take as the G-code means them.
    QuotedTally blankBeforeNumber;  // "X  0.0238", "G0Z  0.1": a lone letter, its number after
                                    // blanks; the first from the letter to the number's end
    QuotedTally notNumbers;         // "F100.0(Penetrate)", "Z)": a value written that is not a
                                    // number; the first its word
    QuotedTally gluedToG;           // "G1X4Y5": X, Y, Z or F glued to the G word, not read; the
                                    // first its line
    QuotedTally commentWords;       // "G1 X5 (was: Y9)": X, Y, Z or F inside a comment, read as
                                    // a number; the first its comment
    // The robot setup's doing.
    bool feedConverted = false;  // F is divided by 60 (no note on feedWords then)
    bool feedAsIs = false;       // feed_units = "as-is": F written as vel is what the user chose
    LineTally velocityCapped;    // vel above the setup's max_velocity, written as that
    LineTally outsideWorkspace;  // targets the robot does not reach
    // Its thinning (motion.tolerance): of `points` rows, `leftOut` left out, the farthest of them
    // `farthest` mm from the path written in their place.
    struct Thinned {
        double tolerance = 0;
        std::size_t points = 0;
        std::size_t leftOut = 0;
        double farthest = 0;
        bool done = false;
    } thinning;
    // Its time estimate: seconds at the programmed speeds, and with motion.max_acceleration
    // (`accelerated`), stopping at every point (accelerating at acc % of max_acceleration) and
    // the moves too short to reach their vel; the rows left out because their vel or acc is
    // no number. `done` once a program of moves has been timed.
    struct Estimated {
        double programmed = 0;
        double stopping = 0;
        std::size_t shortMoves = 0;
        std::size_t leftOut = 0;
        bool done = false;
        bool accelerated = false;
    } estimate;
};

// A duration as the notes give it: "1 h 05 min", "12 min", "3 min 20 s", "45 s" (rounded to the
// minute from 10 minutes on, to the second below).
std::string Duration(double seconds);

// Copies what the loader found in a file (textAfterCtrlZ, nulBytes, undecodable, unterminated,
// changedWhileRead) from `from` into `to`: every translation of the file's text tells it.
void CopyFileNotes(const TranslationNotes& from, TranslationNotes& to);

// How much a note weighs. A warning is a move left out, changed or doubtful, and --strict
// refuses the file; a note is information only; an error means the reading stopped, and no
// program is written.
enum class NoteKind { kWarning, kNote, kError };

// What a front offers to do about a note, besides showing its line.
enum class NoteAction {
    kNone,
    // Read the file as a machine: the default reading leaves out motion that it follows. The
    // front says how (the window: a click on the note; the command line: --machine).
    kReadAsMachine,
};

// One thing to tell the user: what happened, how often, and the line where it first did (0 when
// it concerns the whole file).
struct NoteLine {
    std::size_t line = 0;
    std::size_t count = 0;
    std::string text;
    NoteKind kind = NoteKind::kWarning;
    NoteAction action = NoteAction::kNone;
};

// A vel of this many mm/s or more, written from an F word as it stands, is no robot's velocity:
// it is the F of a file in mm/min, which the robot would take sixty times too fast.
inline constexpr double kImplausibleVelocity = 1000;

// The notes as the user reads them, on the command line and in the window: in the order of
// their first lines, and the one about the whole file last. `own`: notes of the front's own
// (the window's on lines it shows cut short), told in that order with them.
std::vector<NoteLine> DescribeNotes(const TranslationNotes& notes, std::vector<NoteLine> own = {});

// Whether the notes hold a warning or an error: what --strict refuses.
bool HasWarnings(const TranslationNotes& notes);

// What the reading found in the file, for the notes of a translation of its text.
void AddFileNotes(const ReadResult& read, TranslationNotes& notes);

}  // namespace gcode2xml
