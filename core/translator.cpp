#include "translator.h"

#include "gcode_text.h"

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

void AssignLowered(std::string& target, std::string_view value) {
    target.resize(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) target[i] = Lower(value[i]);
}

inline bool IsLinearMoveLine(std::string_view stripped) {
    return stripped.size() >= 2 && Lower(stripped[0]) == 'g' &&
           (stripped[1] == '0' || stripped[1] == '1');
}

// The words of one linear-move line, scanned as the rules for rows say: only the blank
// separates words, the first character of a word of two or more characters names it, and a
// ";" where a word would begin ends the line.
void ScanMoveWords(std::string_view remaining, tsLast& last) {
    for (;;) {
        remaining = Strip(remaining);
        if (remaining.empty() || remaining.front() == ';') return;
        const std::size_t blank = remaining.find(' ');
        std::string_view word = remaining.substr(0, blank);
        remaining = blank == std::string_view::npos ? std::string_view{}
                                                    : remaining.substr(blank + 1);
        word = Strip(word);
        if (word.size() < 2) continue;
        switch (Lower(word.front())) {
            case 'x':
                AssignLowered(last.X, word.substr(1));
                break;
            case 'y':
                AssignLowered(last.Y, word.substr(1));
                break;
            case 'z':
                AssignLowered(last.Z, word.substr(1));
                break;
            case 'f':
                AssignLowered(last.VEL, word.substr(1));
                break;
            default:
                break;
        }
    }
}

// A looser reading of a line, as a machine would read it, only to tell the user what the
// rows leave out: words are a letter and a number, blanks may stand between them, "(...)"
// is a comment and ";" ends the line.
struct LineWords {
    char first = 0;            // letter of the first word
    char firstAfterN = 0;      // letter of the first word after a line number
    int firstG = -1;           // number of the first G word, -1 for none
    bool linear = false;       // holds G0 or G1
    bool arc = false;          // holds G2 or G3
    bool inches = false;       // holds G20
    bool relative = false;     // holds G91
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

// Most lines of a file hold neither G20 nor G91; looking for the digits first keeps the
// common line from a full reading.
bool MayHoldModeWord(std::string_view line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (Lower(line[i]) != 'g') continue;
        const char next = line[i + 1];
        if (next == '2' || next == '9' || next == '0' || next == '+' || next == ' ' ||
            next == '\t')
            return true;
    }
    return false;
}

void NoteLine(std::string_view stripped, bool isRow, std::size_t lineNumber,
              TranslationNotes& notes) {
    if (isRow) {
        std::size_t afterG = 1;
        const int g = GNumber(stripped, afterG);
        if (g != 0 && g != 1) notes.notLinearRows.Add(lineNumber);
        if (MayHoldModeWord(stripped.substr(2))) {
            const LineWords words = ReadWords(stripped);
            if (words.inches) notes.inches.Add(lineNumber);
            if (words.relative) notes.relative.Add(lineNumber);
        }
        return;
    }
    const LineWords words = ReadWords(stripped);
    if (words.inches) notes.inches.Add(lineNumber);
    if (words.relative) notes.relative.Add(lineNumber);
    if (words.arc) {
        notes.arcsSkipped.Add(lineNumber);
    } else if (words.first == 'n' && words.linear) {
        notes.numberedSkipped.Add(lineNumber);
    } else if (words.firstG < 0 && (words.firstAfterN == 'x' || words.firstAfterN == 'y' ||
                                    words.firstAfterN == 'z')) {
        notes.coordinateSkipped.Add(lineNumber);
    }
}

}  // namespace

void TranslateGCode(std::string_view gcode, std::string_view velocity,
                    std::string_view acceleration, MoveSink& sink, TranslationNotes* notes) {
    tsLast last{"0", "0", "0", std::string(velocity), std::string(acceleration)};

    std::size_t lineNumber = 0;
    std::size_t moves = 0;
    ForEachLine(gcode, [&](std::string_view line) {
        ++lineNumber;
        const std::string_view stripped = Strip(line);
        const bool isRow = IsLinearMoveLine(stripped);
        if (notes) NoteLine(stripped, isRow, lineNumber, *notes);
        if (!isRow) return;
        ScanMoveWords(stripped, last);
        sink.AddMove(last);
        ++moves;
    });
    if (notes) notes->moves = moves;
}

void TranslateGCode_2_StringGrid(std::string_view gcode, std::string_view velocity,
                                 std::string_view acceleration, MoveTable& table,
                                 TranslationNotes* notes) {
    struct TableSink final : MoveSink {
        MoveTable& table;
        explicit TableSink(MoveTable& t) : table(t) {}
        void AddMove(const tsLast& move) override { table.AddMove(move); }
    } sink(table);
    table.StartTranslation();
    TranslateGCode(gcode, velocity, acceleration, sink, notes);
    table.EndTranslation();
}

}  // namespace gcode2xml
