#include "core/gcode/translator.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/gcode/gcode_codes.h"
#include "core/gcode/machine_reader.h"
#include "core/gcode/program_end.h"
#include "core/text/decimal.h"
#include "core/text/lines.h"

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
    kCapital = 1,       // needs lowering
    kLetterG = 2,       // may start a G20 or G91 word glued to another
    kControl = 4,       // stripped from a word's end
    kLetterM = 8,       // may start an M2 or M30 word glued to another
    kValueLetter = 32,  // X, Y, Z or F, which a number should follow
    kParenthesis = 64,  // "(" or ")", which open and close a comment for a machine
};

constexpr auto kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        if (c >= 'A' && c <= 'Z') bits |= kCapital;
        if (c == 'g' || c == 'G') bits |= kLetterG;
        if (c == 'm' || c == 'M') bits |= kLetterM;
        if (c < 0x20) bits |= kControl;
        if (c == '(' || c == ')') bits |= kParenthesis;
        if (c == 'x' || c == 'X' || c == 'y' || c == 'Y' || c == 'z' || c == 'Z' || c == 'f' ||
            c == 'F')
            bits |= kValueLetter;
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
    // Makes the view its own, before the piece of text it may point into goes.
    void Keep() {
        if (view_.data() == lowered_.data()) return;
        lowered_.assign(view_);
        view_ = lowered_;
    }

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
    // X, Y, Z and VEL as numbers, where a word of them was read the quick way (the three
    // start as "0"; the velocity field's text is left to whoever needs its number).
    ReadNumbers numbers{.read = 7};
};

// Into numbers[k], the value of `read`, a number read the quick way with its digits, where its
// digits make a whole number below 2^53: it is exact in a double, and so is the power of ten
// (to 10^16) that it is over, so that their one division rounds as ReadDecimal does. A larger
// one is left unread. Without a branch: the digits are known late, after the word's scan.
inline void TakeNumber(const Decimal& read, std::size_t k, ReadNumbers& numbers) {
    static constexpr std::array<double, 17> kPowersOfTen = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    const auto bit = static_cast<std::uint8_t>(1u << k);
    const double magnitude =
        static_cast<double>(read.digits) / kPowersOfTen[static_cast<std::size_t>(read.scale)];
    numbers.values[k] = read.negative ? -magnitude : magnitude;
    const bool exact = read.digits < (std::uint64_t{1} << 53);
    numbers.read = static_cast<std::uint8_t>((numbers.read & ~bit) | (exact ? bit : 0));
}

// Which of X, Y and Z a word has set since the translation began.
enum AxisGiven : std::uint8_t { kXGiven = 1, kYGiven = 2, kZGiven = 4, kAllGiven = 7 };

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a stripped line that begins with "g0" or "g1", when it is a linear move: the
// number of its first word must be 0 or 1 (G0, G00, G01, G1X10), for G02, G04, G10, G17 ...
// begin alike and are no move. A fraction other than zero (G0.5) makes another number too.
// kUnknown for no move.
GCode MoveCodeOf(std::string_view stripped) {
    std::size_t i = 1;
    while (i < stripped.size() && stripped[i] == '0') ++i;
    const bool linear = i < stripped.size() && stripped[i] == '1';
    i += linear ? 1 : 0;
    if (i < stripped.size() && stripped[i] == '.') {
        ++i;
        while (i < stripped.size() && stripped[i] == '0') ++i;
    }
    if (i != stripped.size() && IsDigit(stripped[i])) return GCode::kUnknown;
    return linear ? GCode::kLinear : GCode::kRapid;
}

// Part of the rule for rows: the line begins with "g0" or "g1", in either case.
inline bool HasMovePrefix(std::string_view stripped) {
    return stripped.size() >= 2 && (stripped[0] | 0x20) == 'g' &&
           (stripped[1] == '0' || stripped[1] == '1');
}

// What a linear-move line holds beyond its values: kLetterG, a "g" or "G" after the first word,
// where G20 and G91 would be; kLetterM, an "m" or "M", where M2 and M30 would be; kFeedWord.
constexpr std::uint8_t kFeedWord = 16;

// A value as the program writes it stands for a number: a sign, digits with a point or a comma
// among them, nothing else (no blanks, no exponent).
constexpr DecimalSyntax kValueSyntax{.comma = true, .plus = true};

bool IsNumber(std::string_view value) {
    std::size_t i = 0;
    Decimal number;
    // The usual value ("-12.5") the quick way; anything else as the syntax says.
    if (ReadWordDecimal<false, false>(value, i, number) && number.text != nullptr &&
        i == value.size())
        return true;
    i = 0;
    return ScanDecimal(value, i, kValueSyntax, number) && i == value.size();
}

// What the words of one move line hold that is not written as the G-code means it (the first of
// each in the line): the text from a lone X, Y, Z or F to the end of the number that follows it
// after blanks ("X  0.0238"), a word whose value written is not a number, and whether X, Y, Z or
// F is glued to the G word ("G1X4").
struct WordFindings {
    std::string_view blankBeforeNumber;
    std::string_view notNumber;
    bool gluedToG = false;
};

// Whether the G word `word` (the first of its line) has an X, Y, Z or F with a number glued to it
// ("G1X4", "G0Z-1"), which the rows, split at blanks, do not read.
bool HasGluedValue(const unsigned char* word, const unsigned char* wordEnd) {
    for (const unsigned char* p = word + 1; p + 1 < wordEnd; ++p)
        if ((kByteClasses[*p] & kValueLetter) && (IsDigit(static_cast<char>(p[1])) || p[1] == '-' ||
                                                  p[1] == '+' || p[1] == '.' || p[1] == ','))
            return true;
    return false;
}

// The words of a move line split as the rules for rows split them, each stripped of the control
// characters at its end, up to a ";" where a word would begin.
template <typename Fn>
void ForEachWord(std::string_view line, Fn&& fn) {
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && static_cast<unsigned char>(line[i]) <= 0x20) ++i;
        if (i == line.size() || line[i] == ';') return;
        const std::size_t word = i;
        while (i < line.size() && line[i] != ' ') ++i;
        std::size_t wordEnd = i;
        while (wordEnd > word && static_cast<unsigned char>(line[wordEnd - 1]) <= 0x20) --wordEnd;
        fn(line.substr(word, wordEnd - word));
    }
}

// Of a move line that holds "(" or ")", the first comment in which an X, Y, Z or F word stands
// whose value is a number, which the rows read all the same ("G1 X5 (was: Y9)"): from its "(" to
// its ")" or the line's end; empty when there is none. A value that is no number ("Z7)") is told
// as one (notNumbers).
std::string_view CommentWithValues(std::string_view line) {
    std::size_t open = std::string_view::npos;
    std::string_view found;
    ForEachWord(line, [&](std::string_view word) {
        if (!found.empty()) return;
        if (open != std::string_view::npos && word.size() >= 2 &&
            (kByteClasses[static_cast<unsigned char>(word.front())] & kValueLetter) &&
            IsNumber(word.substr(1))) {
            const std::size_t close = line.find(')', open);
            found = close == std::string_view::npos ? line.substr(open)
                                                    : line.substr(open, close + 1 - open);
            return;
        }
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (word[k] == '(' && open == std::string_view::npos)
                open = static_cast<std::size_t>(word.data() + k - line.data());
            if (word[k] == ')') open = std::string_view::npos;
        }
    });
    return found;
}

// The word that follows position `q` of a line ending at `end`, stripped as a word is; empty
// when the line ends first.
std::string_view NextWord(const unsigned char* q, const unsigned char* end) {
    while (q < end && *q <= 0x20) ++q;
    if (q == end || *q == ';') return {};
    const unsigned char* wordEnd = q;
    while (wordEnd < end && *wordEnd != ' ') ++wordEnd;
    while (wordEnd > q && *(wordEnd - 1) <= 0x20) --wordEnd;
    return {reinterpret_cast<const char*>(q), static_cast<std::size_t>(wordEnd - q)};
}

// A letter X, Y, Z or F that ends a word, alone or after a number ("X", "G0Z"), has no value of
// its own: a number in the next word, after blanks, is meant as its value and is lost. The first
// in a line is kept, from the letter to the number's end.
void FindBlankBeforeNumber(const unsigned char* word, const unsigned char* wordEnd,
                           const unsigned char* end, WordFindings& findings) {
    if (!findings.blankBeforeNumber.empty() || !(kByteClasses[*(wordEnd - 1)] & kValueLetter) ||
        (wordEnd - word > 1 && !IsDigit(static_cast<char>(*(wordEnd - 2)))))
        return;
    const std::string_view next = NextWord(wordEnd, end);
    if (next.empty() || !IsNumber(next)) return;
    const auto* const letter = reinterpret_cast<const char*>(wordEnd - 1);
    findings.blankBeforeNumber = {letter,
                                  static_cast<std::size_t>(next.data() + next.size() - letter)};
}

// Takes the value of `word`, an X, Y, Z or F word, into the running values; the value's index
// (X, Y, Z, F: 0 to 3).
inline std::size_t TakeValue(std::string_view word, bool capital, tsLast& last, std::uint8_t& given,
                             std::size_t& feedWords) {
    const std::string_view value(word.data() + 1, word.size() - 1);
    // "| 0x20" lowers a letter.
    switch (word.front() | 0x20) {
        case 'x':
            last.X.Set(value, capital);
            given |= kXGiven;
            return 0;
        case 'y':
            last.Y.Set(value, capital);
            given |= kYGiven;
            return 1;
        case 'z':
            last.Z.Set(value, capital);
            given |= kZGiven;
            return 2;
        default:
            last.VEL.Set(value, capital);
            last.velFromFeed = true;
            ++feedWords;
            return 3;
    }
}

// Of the values a line writes (`setBy`, each where `unread` says it was not read as a number),
// the first in the line that is not a number, into findings.notNumber.
void FindNotNumber(const std::array<std::string_view, 4>& setBy, std::uint8_t unread,
                   WordFindings& findings) {
    for (std::size_t k = 0; k < setBy.size(); ++k) {
        const std::string_view word = setBy[k];
        if ((unread & (1 << k)) && !IsNumber(word.substr(1)) &&
            (findings.notNumber.empty() || word.data() < findings.notNumber.data()))
            findings.notNumber = word;
    }
}

// The words of one linear-move line, scanned as the rules for rows say: only the blank
// separates words, the first character of a word of two or more characters names it, and a
// ";" where a word would begin ends the line. `line` is stripped. `feedWords` counts the F
// words that set the velocity; `findings` what is not written as meant.
// With kTerminated, the byte after the line can be read (and is no digit: the line is stripped).
template <bool kTerminated>
std::uint8_t ScanMoveWords(std::string_view line, tsLast& last, std::uint8_t& given,
                           std::size_t& feedWords, WordFindings& findings) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* q = begin;
    const auto* const end = q + line.size();
    std::uint8_t seen = 0;
    // The word that gave each of X, Y, Z and F its value on this line, where `unread` says it
    // was not read as a number.
    std::array<std::string_view, 4> setBy;
    std::uint8_t unread = 0;
    // The value of `word`, an X, Y, Z or F word; `number` when it was read as one.
    // Set by every read: `text` when read the quick way, null when not.
    Decimal read;
    const auto take = [&](std::string_view word, bool capital, bool number) {
        const std::size_t k = TakeValue(word, capital, last, given, feedWords);
        if (k == 3) seen |= kFeedWord;
        if (number) {
            unread &= static_cast<std::uint8_t>(~(1u << k));
            TakeNumber(read, k, last.numbers);
        } else {
            setBy[k] = word;
            unread |= static_cast<std::uint8_t>(1u << k);
            last.numbers.read &= static_cast<std::uint8_t>(~(1u << k));
        }
    };
    // The first word is the G word (HasMovePrefix), no value, and the only one that X, Y, Z or F
    // may be glued to.
    {
        std::uint8_t classes = 0;
        for (++q; q < end && *q != ' '; ++q) classes |= kByteClasses[*q];
        seen |= classes;
        const unsigned char* wordEnd = q;
        if (classes & kControl)
            while (wordEnd > begin && *(wordEnd - 1) <= 0x20) --wordEnd;
        if (classes & kValueLetter) {
            FindBlankBeforeNumber(begin, wordEnd, end, findings);
            findings.gluedToG = HasGluedValue(begin, wordEnd);
        }
    }
    for (;;) {
        while (q < end && *q <= 0x20) ++q;
        if (q == end || *q == ';') break;
        const unsigned char* const word = q;
        const std::uint8_t first = kByteClasses[*q];
        if (first & kValueLetter) {
            // The usual value word, a letter and a number alone ("X-12.5"), read by the shared
            // reader: it is a number, and has no byte that the scan looks for.
            std::size_t i = static_cast<std::size_t>(q + 1 - begin);
            if (ReadWordDecimal<kTerminated, true>(line, i, read) && read.text != nullptr &&
                (i == line.size() || begin[i] == ' ')) {
                take({reinterpret_cast<const char*>(word),
                      i - static_cast<std::size_t>(word - begin)},
                     false, true);
                q = begin + i;
                continue;
            }
        }
        seen |= first & (kLetterG | kLetterM | kParenthesis);
        std::uint8_t classes = 0;
        for (++q; q < end && *q != ' '; ++q) classes |= kByteClasses[*q];
        seen |= classes;
        const unsigned char* wordEnd = q;
        if (classes & kControl)
            while (wordEnd > word && *(wordEnd - 1) <= 0x20) --wordEnd;
        // A word that may end in X, Y, Z or F: one letter, or a letter among its other bytes.
        if ((classes & kValueLetter) || wordEnd - word == 1)
            FindBlankBeforeNumber(word, wordEnd, end, findings);
        if (wordEnd - word >= 2 && (first & kValueLetter))
            take({reinterpret_cast<const char*>(word), static_cast<std::size_t>(wordEnd - word)},
                 (classes & kCapital) != 0, false);
    }
    if (unread) FindNotNumber(setBy, unread, findings);
    return seen & (kLetterG | kLetterM | kFeedWord | kParenthesis);
}

// An F value that reads as a number of 0 or below ("-600", "0"): no velocity for a robot. A
// value that is no number is copied all the same, and not judged here.
bool IsZeroOrBelow(std::string_view value) {
    if (!value.empty() && value.front() >= '1' && value.front() <= '9') return false;
    const std::optional<double> number = ReadDecimal(value, kCellSyntax);
    return number && *number <= 0;
}

// Keeps `velocity`, an F word's text written as vel, when it is the largest yet of those that
// reach kImplausibleVelocity, the only ones named. A text without four digits before its point
// is below it, or no number, and passed over without being read.
void TakeLargestFeed(std::string_view velocity, TranslationNotes& notes) {
    static_assert(kImplausibleVelocity == 1000, "four digits before the point");
    std::size_t i = velocity.starts_with('+') ? 1 : 0;
    while (i < velocity.size() && velocity[i] == '0') ++i;
    std::size_t whole = i;
    while (whole < velocity.size() && IsDigit(velocity[whole])) ++whole;
    if (whole - i < 4 || velocity == notes.largestFeedText) return;
    const std::optional<double> feed = ReadDecimal(velocity, kCellSyntax);
    if (!feed || *feed <= notes.largestFeed) return;
    notes.largestFeed = *feed;
    notes.largestFeedText.assign(velocity);
}

// A looser reading of a line, as a machine would read it, only to tell the user what the
// rows leave out: words are a letter and a number, blanks may stand between them, "(...)"
// is a comment and ";" ends the line.
struct LineWords {
    char first = 0;         // letter of the first word
    char firstAfterN = 0;   // letter of the first word after a line number
    bool wholeG = false;    // holds a G word whose number is whole (a code or not: G17, G100)
    bool linear = false;    // holds G0 or G1
    bool arc = false;       // holds G2 or G3
    bool inches = false;    // holds G20
    bool relative = false;  // holds G91
    bool ends = false;      // holds M2 or M30
};

// The number of a G or M word as this reading reads it: blanks before it, a sign, and its digits
// and point together ("G1,5" is G1, "G 1 7" G1); nothing when no digit follows.
constexpr DecimalSyntax kCodeSyntax{.plus = true, .blanks = true};

// The code of the G or M word whose number begins at text[i] (ScanDecimal's, through
// kCodeSyntax), leaving `i` after it. Only a whole number names a code here, and a digit other
// than 0 after the point makes another number however far it stands (G1.00000000000000001,
// whose last digit ScanDecimal drops), so the number's written fraction decides that. `whole`
// says whether the number is whole, known code or not (G17, G100).
template <typename Code, Code (*kCodeOf)(Decimal)>
Code ReadCodeWord(std::string_view text, std::size_t& i, bool& whole) {
    const std::size_t begin = i;
    Decimal number;
    whole = false;
    if (!ScanDecimal(text, i, kCodeSyntax, number) || number.negative) return Code::kUnknown;
    const std::string_view written = text.substr(begin, i - begin);
    const std::size_t point = written.find('.');
    whole = point == std::string_view::npos ||
            written.find_first_not_of("0 \t", point + 1) == std::string_view::npos;
    return whole ? kCodeOf(number) : Code::kUnknown;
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
        bool whole = false;
        if (c == 'm') {
            words.ends |= EndsProgram(ReadCodeWord<MCode, MCodeOf>(line, i, whole));
            continue;
        }
        if (c != 'g') continue;
        const GCode code = ReadCodeWord<GCode, GCodeOf>(line, i, whole);
        words.wholeG |= whole;
        words.linear |= code == GCode::kRapid || code == GCode::kLinear;
        words.arc |= code == GCode::kClockwiseArc || code == GCode::kCounterClockwiseArc;
        words.inches |= code == GCode::kInches;
        words.relative |= code == GCode::kIncremental;
    }
    return words;
}

void NoteModes(const LineWords& words, std::size_t lineNumber, TranslationNotes& notes) {
    if (words.inches) notes.inches.Add(lineNumber);
    if (words.relative) notes.relative.Add(lineNumber);
}

// Where a machine stops reading (ProgramEnd): the rows go on; the moves after it are told. Takes
// the next stripped line, `endsProgram` when it holds M2 or M30.
void TakeLine(ProgramEnd& end, std::string_view stripped, bool endsProgram) {
    // A byte-order mark is no text of the first line, here.
    if (!end.begun && stripped.starts_with("\xEF\xBB\xBF")) stripped = Strip(stripped.substr(3));
    if (stripped.empty()) return;
    end.TakeLine(IsPercentLine(stripped));
    if (endsProgram) end.TakeEndCode();
}

// A line without a row: what did it hold that the user may miss?
void NoteOther(std::string_view stripped, std::size_t lineNumber, TranslationNotes& notes,
               ProgramEnd& end) {
    if (stripped.empty() || stripped.front() == ';') {
        TakeLine(end, stripped, false);
        return;
    }
    const LineWords words = ReadWords(stripped);
    TakeLine(end, stripped, words.ends);
    NoteModes(words, lineNumber, notes);
    if (words.arc) {
        notes.arcsSkipped.Add(lineNumber);
    } else if (HasMovePrefix(stripped)) {
        notes.otherGSkipped.Add(lineNumber);
    } else if (words.first == 'n' && words.linear) {
        notes.numberedSkipped.Add(lineNumber);
    } else if (!words.wholeG &&
               (words.firstAfterN == 'x' || words.firstAfterN == 'y' || words.firstAfterN == 'z')) {
        notes.coordinateSkipped.Add(lineNumber);
    }
}

}  // namespace

std::size_t TranslateGCode(TextChunks& gcode, std::string_view velocity,
                           std::string_view acceleration, MoveSink& sink, TranslationNotes* notes,
                           const ReadingOptions& options) {
    if (options.machine) return ReadAsMachine(gcode, velocity, acceleration, options, sink, notes);
    tsLast last{RunningValue("0"), RunningValue("0"), RunningValue("0"), RunningValue(velocity),
                acceleration};
    std::size_t lineNumber = 0;
    std::size_t moves = 0;
    std::uint8_t given = 0;
    ProgramEnd end;
    for (std::string_view piece; !(piece = gcode.Next()).empty();) {
        ForEachLine(piece, [&](std::string_view line) {
            ++lineNumber;
            const std::string_view stripped = Strip(line);
            const GCode code = HasMovePrefix(stripped) ? MoveCodeOf(stripped) : GCode::kUnknown;
            if (code == GCode::kUnknown) {
                if (notes) NoteOther(stripped, lineNumber, *notes, end);
                return;
            }
            std::size_t feedWords = 0;
            WordFindings findings;
            const std::uint8_t scanned =
                stripped.data() + stripped.size() < piece.data() + piece.size()
                    ? ScanMoveWords<true>(stripped, last, given, feedWords, findings)
                    : ScanMoveWords<false>(stripped, last, given, feedWords, findings);
            if (notes) {
                if (!findings.blankBeforeNumber.empty())
                    notes->blankBeforeNumber.Add(lineNumber, findings.blankBeforeNumber);
                if (!findings.notNumber.empty())
                    notes->notNumbers.Add(lineNumber, findings.notNumber);
                if (findings.gluedToG) notes->gluedToG.Add(lineNumber, stripped);
                if (scanned & kParenthesis)
                    if (const std::string_view comment = CommentWithValues(stripped);
                        !comment.empty())
                        notes->commentWords.Add(lineNumber, comment);
                if (feedWords != 0) {
                    if (!notes->feedWords) notes->feedWords.firstLine = lineNumber;
                    notes->feedWords.count += feedWords;
                    TakeLargestFeed(last.VEL.view(), *notes);
                }
                if (end.ended) notes->convertedAfterEnd.Add(lineNumber);
                bool endsProgram = false;
                if (scanned & (kLetterG | kLetterM)) {
                    const LineWords words = ReadWords(stripped);
                    NoteModes(words, lineNumber, *notes);
                    endsProgram = words.ends;
                }
                TakeLine(end, stripped, endsProgram);
                if (given != kAllGiven) notes->axesNotGiven.Add(lineNumber);
                if ((scanned & kFeedWord) && IsZeroOrBelow(last.VEL.view()))
                    notes->nonPositiveFeeds.Add(lineNumber);
            }
            sink.AddMove(Move{.x = last.X.view(),
                              .y = last.Y.view(),
                              .z = last.Z.view(),
                              .velocity = last.VEL.view(),
                              .acceleration = last.ACC,
                              .rapid = code == GCode::kRapid,
                              .feed = last.velFromFeed,
                              .numbers = &last.numbers},
                         lineNumber);
            ++moves;
        });
        if (gcode.Lasting()) continue;
        // The running values are the next piece's first; this one's text goes.
        last.X.Keep();
        last.Y.Keep();
        last.Z.Keep();
        last.VEL.Keep();
    }
    if (notes) notes->moves = moves;
    return lineNumber;
}

std::size_t TranslateGCode(std::string_view gcode, std::string_view velocity,
                           std::string_view acceleration, MoveSink& sink, TranslationNotes* notes,
                           const ReadingOptions& options) {
    WholeText text(gcode);
    return TranslateGCode(text, velocity, acceleration, sink, notes, options);
}

}  // namespace gcode2xml
