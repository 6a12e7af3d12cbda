#include "core/translator.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/decimal.h"
#include "core/gcode_text.h"
#include "core/machine_reader.h"

namespace gcode2xml {

namespace {

// Blanks and control characters: what stripping removes from both ends.
inline bool IsStripped(char c) { return static_cast<unsigned char>(c) <= 0x20; }

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view Strip(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsStripped(text[begin])) ++begin;
    while (end > begin && IsStripped(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// What a byte inside a word can mean for the scan; one table look-up a byte keeps the scan to
// a single pass over the line.
enum ByteClass : std::uint8_t {
    kCapital = 1,  // needs lowering
    kLetterG = 2,  // may start a G20 or G91 word glued to another
    kControl = 4,  // stripped from a word's end
    kLetterM = 8,  // may start an M2 or M30 word glued to another
};

constexpr auto kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        if (c >= 'A' && c <= 'Z') bits |= kCapital;
        if (c == 'g' || c == 'G') bits |= kLetterG;
        if (c == 'm' || c == 'M') bits |= kLetterM;
        if (c < 0x20) bits |= kControl;
        classes[static_cast<std::size_t>(c)] = bits;
    }
    return classes;
}();

// A running value: a view of the word in the G-code text, or of a lowered copy of it when the
// word holds capitals (rare in values: "1E3").
class RunningValue {
public:
    explicit RunningValue(std::string_view initial) : view_(initial) {}

    void Set(std::string_view raw, bool hasCapital) {
        if (!hasCapital) {
            view_ = raw;
            return;
        }
        lowered_.resize(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) lowered_[i] = Lower(raw[i]);
        view_ = lowered_;
    }
    std::string_view view() const { return view_; }

private:
    std::string_view view_;
    std::string lowered_;
};

// The running values of a translation: the last X, Y, Z and velocity seen, and the
// acceleration of every move.
struct tsLast {
    RunningValue X, Y, Z, VEL;
    std::string_view ACC;
    // VEL is an F word's, no longer the velocity field's text.
    bool velFromFeed = false;
};

// Which of X, Y and Z a word has set since the translation began.
enum AxisGiven : std::uint8_t { kXGiven = 1, kYGiven = 2, kZGiven = 4, kAllGiven = 7 };

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a stripped line that begins with "g0" or "g1" is a linear move: the number of its
// first word must be 0 or 1 (G0, G00, G01, G1X10), for G02, G04, G10, G17 ... begin alike and
// are no move. A fraction other than zero (G0.5) makes another number too.
bool IsG0OrG1(std::string_view stripped) {
    std::size_t i = 1;
    while (i < stripped.size() && stripped[i] == '0') ++i;
    if (i < stripped.size() && stripped[i] == '1') ++i;
    if (i < stripped.size() && stripped[i] == '.') {
        ++i;
        while (i < stripped.size() && stripped[i] == '0') ++i;
    }
    return i == stripped.size() || !IsDigit(stripped[i]);
}

// Part of the rule for rows: the line begins with "g0" or "g1", in either case.
inline bool HasMovePrefix(std::string_view stripped) {
    return stripped.size() >= 2 && (stripped[0] | 0x20) == 'g' &&
           (stripped[1] == '0' || stripped[1] == '1');
}

// What a linear-move line holds beyond its values: kLetterG, a "g" or "G" after the first word,
// where G20 and G91 would be; kLetterM, an "m" or "M", where M2 and M30 would be; kFeedWord.
constexpr std::uint8_t kFeedWord = 16;

// The words of one linear-move line, scanned as the rules for rows say: only the blank
// separates words, the first character of a word of two or more characters names it, and a
// ";" where a word would begin ends the line. `line` is stripped. `feedWords` counts the F
// words that set the velocity.
std::uint8_t ScanMoveWords(std::string_view line, tsLast& last, std::uint8_t& given,
                           std::size_t& feedWords) {
    const auto* q = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = q + line.size();
    std::uint8_t seen = 0;
    bool firstWord = true;
    for (;;) {
        while (q < end && *q <= 0x20) ++q;
        if (q == end || *q == ';') break;
        const unsigned char* const word = q;
        if (!firstWord) seen |= kByteClasses[*q] & (kLetterG | kLetterM);
        firstWord = false;
        std::uint8_t classes = 0;
        for (++q; q < end && *q != ' '; ++q) classes |= kByteClasses[*q];
        seen |= classes;
        const unsigned char* wordEnd = q;
        if (classes & kControl)
            while (wordEnd > word && *(wordEnd - 1) <= 0x20) --wordEnd;
        if (wordEnd - word < 2) continue;
        const std::string_view value(reinterpret_cast<const char*>(word + 1),
                                     static_cast<std::size_t>(wordEnd - word - 1));
        const bool capital = (classes & kCapital) != 0;
        // "| 0x20" lowers a letter, and makes no other byte into one of these four.
        switch (*word | 0x20) {
            case 'x':
                last.X.Set(value, capital);
                given |= kXGiven;
                break;
            case 'y':
                last.Y.Set(value, capital);
                given |= kYGiven;
                break;
            case 'z':
                last.Z.Set(value, capital);
                given |= kZGiven;
                break;
            case 'f':
                last.VEL.Set(value, capital);
                last.velFromFeed = true;
                ++feedWords;
                seen |= kFeedWord;
                break;
            default: break;
        }
    }
    return seen & (kLetterG | kLetterM | kFeedWord);
}

// An F value that reads as a number of 0 or below ("-600", "0"): no velocity for a robot. A
// value that is no number is copied all the same, and not judged here.
bool IsZeroOrBelow(std::string_view value) {
    if (!value.empty() && value.front() >= '1' && value.front() <= '9') return false;
    const std::optional<double> number = ReadDecimal(value, kCellSyntax);
    return number && *number <= 0;
}

// A looser reading of a line, as a machine would read it, only to tell the user what the
// rows leave out: words are a letter and a number, blanks may stand between them, "(...)"
// is a comment and ";" ends the line.
struct LineWords {
    char first = 0;         // letter of the first word
    char firstAfterN = 0;   // letter of the first word after a line number
    int firstG = -1;        // number of the first G word, -1 for none
    bool linear = false;    // holds G0 or G1
    bool arc = false;       // holds G2 or G3
    bool inches = false;    // holds G20
    bool relative = false;  // holds G91
    bool ends = false;      // holds M2 or M30
};

// The whole number of a G word, or -1 when it has a fraction other than zero or is no number.
int GNumber(std::string_view text, std::size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    long value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value < 100000) value = value * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    bool whole = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (text[i] != '0') whole = false;
            ++i;
            ++digits;
        }
    }
    return digits != 0 && whole ? static_cast<int>(value) : -1;
}

LineWords ReadWords(std::string_view line) {
    LineWords words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = Lower(line[i]);
        if (c == ';') break;
        if (c == '(') {
            const std::size_t close = line.find(')', i);
            if (close == std::string_view::npos) break;
            i = close + 1;
            continue;
        }
        ++i;
        if (c < 'a' || c > 'z') continue;
        if (words.first == 0) words.first = c;
        if (words.firstAfterN == 0 && c != 'n') words.firstAfterN = c;
        if (c == 'm') {
            const int number = GNumber(line, i);
            words.ends |= number == 2 || number == 30;
            continue;
        }
        if (c != 'g') continue;
        const int number = GNumber(line, i);
        if (words.firstG < 0) words.firstG = number;
        words.linear |= number == 0 || number == 1;
        words.arc |= number == 2 || number == 3;
        words.inches |= number == 20;
        words.relative |= number == 91;
    }
    return words;
}

void NoteModes(const LineWords& words, std::size_t lineNumber, TranslationNotes& notes) {
    if (words.inches) notes.inches.Add(lineNumber);
    if (words.relative) notes.relative.Add(lineNumber);
}

// Where a machine stops reading: after M2 or M30, or, in a file that begins with a "%" line, at
// the next one. The rows go on; the moves after it are told.
struct ProgramEnd {
    bool begun = false;
    bool percentOpened = false;
    bool ended = false;

    // Takes the next stripped line.
    void Take(std::string_view stripped, bool endsProgram) {
        // A byte-order mark is no text of the first line, here.
        if (!begun && stripped.starts_with("\xEF\xBB\xBF")) stripped = Strip(stripped.substr(3));
        if (stripped.empty()) return;
        if (stripped.front() == '%') {
            if (!begun)
                percentOpened = true;
            else if (percentOpened)
                ended = true;
        }
        begun = true;
        ended |= endsProgram;
    }
};

// A line without a row: what did it hold that the user may miss?
void NoteOther(std::string_view stripped, std::size_t lineNumber, TranslationNotes& notes,
               ProgramEnd& end) {
    if (stripped.empty() || stripped.front() == ';') {
        end.Take(stripped, false);
        return;
    }
    const LineWords words = ReadWords(stripped);
    end.Take(stripped, words.ends);
    NoteModes(words, lineNumber, notes);
    if (words.arc) {
        notes.arcsSkipped.Add(lineNumber);
    } else if (HasMovePrefix(stripped)) {
        notes.otherGSkipped.Add(lineNumber);
    } else if (words.first == 'n' && words.linear) {
        notes.numberedSkipped.Add(lineNumber);
    } else if (words.firstG < 0 &&
               (words.firstAfterN == 'x' || words.firstAfterN == 'y' || words.firstAfterN == 'z')) {
        notes.coordinateSkipped.Add(lineNumber);
    }
}

}  // namespace

void TranslateGCode(std::string_view gcode, std::string_view velocity,
                    std::string_view acceleration, MoveSink& sink, TranslationNotes* notes,
                    const ReadingOptions& options) {
    if (options.machine) {
        ReadAsMachine(gcode, velocity, acceleration, options, sink, notes);
        return;
    }
    tsLast last{RunningValue("0"), RunningValue("0"), RunningValue("0"), RunningValue(velocity),
                acceleration};
    std::size_t lineNumber = 0;
    std::size_t moves = 0;
    std::uint8_t given = 0;
    ProgramEnd end;
    ForEachLine(gcode, [&](std::string_view line) {
        ++lineNumber;
        const std::string_view stripped = Strip(line);
        if (!HasMovePrefix(stripped) || !IsG0OrG1(stripped)) {
            if (notes) NoteOther(stripped, lineNumber, *notes, end);
            return;
        }
        std::size_t feedWords = 0;
        const std::uint8_t scanned = ScanMoveWords(stripped, last, given, feedWords);
        if (notes) {
            if (feedWords != 0) {
                if (!notes->feedWords) notes->feedWords.firstLine = lineNumber;
                notes->feedWords.count += feedWords;
            }
            if (end.ended) notes->convertedAfterEnd.Add(lineNumber);
            bool endsProgram = false;
            if (scanned & (kLetterG | kLetterM)) {
                const LineWords words = ReadWords(stripped);
                NoteModes(words, lineNumber, *notes);
                endsProgram = words.ends;
            }
            end.Take(stripped, endsProgram);
            if (given != kAllGiven) notes->axesNotGiven.Add(lineNumber);
            if ((scanned & kFeedWord) && IsZeroOrBelow(last.VEL.view()))
                notes->nonPositiveFeeds.Add(lineNumber);
        }
        std::size_t afterG = 1;
        sink.AddMove(Move{.x = last.X.view(),
                          .y = last.Y.view(),
                          .z = last.Z.view(),
                          .velocity = last.VEL.view(),
                          .acceleration = last.ACC,
                          .rapid = GNumber(stripped, afterG) == 0,
                          .feed = last.velFromFeed},
                     lineNumber);
        ++moves;
    });
    if (notes) notes->moves = moves;
}

void TranslateIntoTable(std::string_view gcode, std::string_view velocity,
                        std::string_view acceleration, MoveTable& table, TranslationNotes* notes,
                        const ReadingOptions& options) {
    // Sized for a move line of 16 bytes and X and Y text of half the file: a typical file has
    // fewer, longer move lines, and what is reserved but not filled is never touched and given
    // back at the end. The table grows beyond that if it must (machine reading makes rows of
    // arcs).
    table.Start(gcode.size() / 16, gcode.size() / 2);
    TranslateGCode(gcode, velocity, acceleration, table, notes, options);
    table.Finish();
}

}  // namespace gcode2xml
