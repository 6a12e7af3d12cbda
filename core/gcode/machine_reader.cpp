#include "core/gcode/machine_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/gcode/arc.h"
#include "core/gcode/gcode_codes.h"
#include "core/text/decimal.h"
#include "core/text/lengths.h"
#include "core/text/lines.h"

namespace gcode2xml {

namespace {

// Letters as indexes into a block's words.
constexpr int Letter(char c) { return c - 'a'; }
constexpr std::uint32_t Bit(char c) { return std::uint32_t{1} << Letter(c); }
constexpr std::uint32_t kAxisWords = Bit('x') | Bit('y') | Bit('z');
constexpr std::uint32_t kCentreWords = Bit('i') | Bit('j') | Bit('k') | Bit('r');
constexpr std::uint32_t kOtherAxisWords =
    Bit('a') | Bit('b') | Bit('c') | Bit('u') | Bit('v') | Bit('w');

// What an O word's line does to the blocks of subroutines and control flow.
enum class OWord : std::uint8_t {
    kOther,   // a call, return, break, else, a program number: the line alone
    kOpens,   // sub, if, repeat
    kDo,      // do: closed by the "while" of its label
    kWhile,   // closes the open "do" of its label, or else opens a loop
    kCloses,  // endsub, endif, endwhile, endrepeat
};

// What is rare on a line, gathered in one word so that a usual line costs one test.
enum BlockFlag : std::uint8_t {
    kTooManyCodes = 1,      // more G or M codes than a Block holds
    kRepeated = 2,          // a letter other than G and M given twice (N too)
    kComma = 4,             // a decimal comma
    kBlockDelete = 8,       // a "/" at the start
    kUnclosedComment = 16,  // a "(" without its ")"
    kMCodes = 32,           // M words
};

// One line's words.
struct Block {
    static constexpr int kMaxGCodes = 16;
    static constexpr int kMaxMCodes = 8;
    std::array<GCode, kMaxGCodes> gCodes{};
    int gCount = 0;
    bool hasM = false;
    std::uint8_t flags = 0;                // BlockFlag
    std::array<int, kMaxMCodes> mCodes{};  // -1: with a fraction, or out of range
    int mCount = 0;
    std::uint32_t present = 0;   // letters other than G, M, N, O with a number
    std::uint32_t repeated = 0;  // of those, the ones given twice
    // Where the number of a line's first word, an O word, begins (npos for an O word after
    // others); read by ReadOWord into these.
    std::size_t oNumberAt = 0;
    OWord oWord = OWord::kOther;
    std::string oLabel;  // "100" for O100 and O0100, "<name>" for O<Name>
    std::array<Decimal, 26> words{};
};

enum class LineKind {
    kBlank,        // nothing but blanks and control characters
    kEmpty,        // nothing to do: a comment, a message after an M word
    kPercent,      // a "%" line
    kWords,        // read
    kOWord,        // a line of subroutines or control flow (O words): not followed
    kExpressions,  // parameters or expressions: not followed
    kUnreadable,   // not G-code
};

// What a byte is to a line of words: a letter's index, or one of these.
enum CharKind : std::uint8_t {
    kLetters = 26,
    kSpace = kLetters,  // a blank or a control character
    kLineComment,       // ";" and a "*" checksum end the words
    kOpenComment,       // "("
    kExpression,        // "#" and "["
    kOtherChar,
};

constexpr std::array<std::uint8_t, 256> kCharKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t kind = kOtherChar;
        if (c <= 0x20)
            kind = kSpace;
        else if (c >= 'a' && c <= 'z')
            kind = static_cast<std::uint8_t>(c - 'a');
        else if (c >= 'A' && c <= 'Z')
            kind = static_cast<std::uint8_t>(c - 'A');
        else if (c == ';' || c == '*')
            kind = kLineComment;
        else if (c == '(')
            kind = kOpenComment;
        else if (c == '#' || c == '[')
            kind = kExpression;
        kinds[static_cast<std::size_t>(c)] = kind;
    }
    return kinds;
}();

// The words whose numbers are used; of the others, only their presence counts, and their numbers
// are passed, not worked out.
constexpr std::uint32_t kValuedWords = Bit('g') | Bit('m') | kAxisWords | kCentreWords | Bit('f');
constexpr std::uint32_t kBlockWords = ~(Bit('g') | Bit('m') | Bit('n'));  // held in Block::words

// The code of an M word's number, -1 for one with a fraction or beyond M999.
int MCodeOf(Decimal number) {
    while (number.scale > 0 && number.digits % 10 == 0) {  // "M30.0"
        number.digits /= 10;
        --number.scale;
    }
    if (number.negative || number.tooLarge || number.scale > 0 || number.digits > 999) return -1;
    return static_cast<int>(number.digits);
}

// Reads the label and the keyword of the O word whose number begins at line[i]; one after
// other words is the line alone.
void ReadOWord(std::string_view line, std::size_t i, Block& block) {
    block.oWord = OWord::kOther;
    if (i == std::string_view::npos) return;
    const auto skipBlanks = [&] {
        while (i < line.size() && IsDecimalBlank(line[i])) ++i;
    };
    skipBlanks();
    block.oLabel.clear();
    if (i < line.size() && line[i] == '<') {
        for (; i < line.size() && line[i] != '>'; ++i)
            if (!IsDecimalBlank(line[i]))
                block.oLabel.push_back(
                    static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
        block.oLabel.push_back('>');
        ++i;
    } else {
        for (; i < line.size() && (IsDecimalDigit(line[i]) || IsDecimalBlank(line[i])); ++i)
            if (IsDecimalDigit(line[i]) && (line[i] != '0' || !block.oLabel.empty()))
                block.oLabel.push_back(line[i]);
    }
    skipBlanks();
    std::string keyword;
    for (; i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])); ++i)
        keyword.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
    if (keyword == "sub" || keyword == "if" || keyword == "repeat")
        block.oWord = OWord::kOpens;
    else if (keyword == "do")
        block.oWord = OWord::kDo;
    else if (keyword == "while")
        block.oWord = OWord::kWhile;
    else if (keyword == "endsub" || keyword == "endif" || keyword == "endwhile" ||
             keyword == "endrepeat")
        block.oWord = OWord::kCloses;
}

// Reads a line's words into `block`; the bytes up to `readable`, at or beyond the line's end, can
// be read.
inline LineKind ReadBlock(std::string_view line, const char* readable, Block& block) {
    block.gCount = 0;
    block.hasM = false;
    block.flags = 0;
    block.mCount = 0;
    block.present = 0;
    block.repeated = 0;
    std::size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= 0x20) ++i;
    if (i == line.size()) return LineKind::kBlank;
    if (line[i] == '%') return LineKind::kPercent;
    if (line[i] == '/') {  // block delete: the line is read
        block.flags |= kBlockDelete;
        ++i;
    }
    const bool terminated = line.data() + line.size() < readable;
    bool any = false;
    bool lineNumber = false;
    bool startsWithM = false;  // after any line number
    Decimal other;             // the number of a G, M or N word
    // The last word's number when read the quick way, where it ended, and the G or M code made
    // of it.
    Decimal* last = nullptr;
    std::size_t lastEnd = 0;
    GCode* lastGCode = nullptr;
    int* lastMCode = nullptr;
    // Block::present and Block::repeated, kept here while the words are read.
    std::uint32_t present = 0;
    std::uint32_t repeated = 0;
    while (i < line.size()) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const int kind = kCharKinds[c];
        if (kind >= kLetters) {
            switch (kind) {
                case kSpace: ++i; continue;
                case kOpenComment: {
                    const std::size_t close = line.find(')', i);
                    if (close == std::string_view::npos) {
                        // A message after an M word may hold a "(" of its own.
                        if (!startsWithM) block.flags |= kUnclosedComment;
                        break;
                    }
                    i = close + 1;
                    continue;
                }
                case kExpression: return LineKind::kExpressions;
                case kOtherChar:
                    if (last &&
                        (IsDecimalDigit(static_cast<char>(c)) ||
                         ((c == '.' || c == ',') && !last->point)) &&
                        std::all_of(line.begin() + static_cast<std::ptrdiff_t>(lastEnd),
                                    line.begin() + static_cast<std::ptrdiff_t>(i),
                                    IsDecimalBlank)) {
                        // The last number goes on after blanks ("X1 2.5") or a decimal comma
                        // ("X1,5"): read as a whole.
                        i = static_cast<std::size_t>(last->text - line.data());
                        ScanDecimal(line, i, kWordSyntax, *last);
                        if (last->comma) block.flags |= kComma;
                        if (lastGCode) *lastGCode = GCodeOf(*last);
                        if (lastMCode) *lastMCode = MCodeOf(*last);
                        last = nullptr;
                        continue;
                    }
                    return startsWithM ? LineKind::kEmpty : LineKind::kUnreadable;
                default: break;  // kLineComment
            }
            break;
        }
        ++i;
        if (kind == Letter('o')) {
            block.oNumberAt = any ? std::string_view::npos : i;
            return LineKind::kOWord;
        }
        // A word's number is read into its place; a failed reading ends the line unread.
        const std::uint32_t bit = std::uint32_t{1} << kind;
        Decimal& number = (bit & kBlockWords) ? block.words[static_cast<std::size_t>(kind)] : other;
        const bool read = (bit & kValuedWords)
                              ? (terminated ? ReadWordDecimal<true, true>(line, i, number)
                                            : ReadWordDecimal<false, true>(line, i, number))
                              : (terminated ? ReadWordDecimal<true, false>(line, i, number)
                                            : ReadWordDecimal<false, false>(line, i, number));
        if (!read) {
            if (i < line.size() && (line[i] == '#' || line[i] == '['))
                return LineKind::kExpressions;
            // "M117 Printing..." and the like: text after an M word is its message.
            return startsWithM ? LineKind::kEmpty : LineKind::kUnreadable;
        }
        if (number.text) {
            last = &number;
        } else {
            // Read by ScanDecimal, the only one that takes a comma.
            last = nullptr;
            if (number.comma) block.flags |= kComma;
        }
        lastEnd = i;
        lastGCode = nullptr;
        lastMCode = nullptr;
        if (kind == Letter('n')) {
            if (lineNumber) block.flags |= kRepeated;
            lineNumber = true;
            continue;
        }
        if (kind == Letter('m') && !any) startsWithM = true;
        any = true;
        if (kind == Letter('g')) {
            if (block.gCount < Block::kMaxGCodes) {
                lastGCode = &block.gCodes[static_cast<std::size_t>(block.gCount++)];
                *lastGCode = GCodeOf(number);
            } else {
                block.flags |= kTooManyCodes;
            }
        } else if (kind == Letter('m')) {
            block.hasM = true;
            block.flags |= kMCodes;
            if (block.mCount < Block::kMaxMCodes) {
                lastMCode = &block.mCodes[static_cast<std::size_t>(block.mCount++)];
                *lastMCode = MCodeOf(number);
            } else {
                block.flags |= kTooManyCodes;
            }
        } else {
            repeated |= present & bit;
            present |= bit;
        }
    }
    block.present = present;
    block.repeated = repeated;
    if (repeated) block.flags |= kRepeated;
    return any ? LineKind::kWords : LineKind::kEmpty;
}

// What a line's M codes ask for, by RS274NGC's modal groups of M codes: two of one group on a
// line contradict each other (M3 M5), but for mist and flood coolant (M7 M8), which may run
// together.
struct MCodes {
    bool ends = false;      // M2, M30
    bool calls = false;     // M98, M99: subprograms
    bool conflict = false;  // two of one group
};

MCodes CheckMCodes(const Block& block) {
    enum : std::uint32_t {
        kStopping = 1,
        kToolChange = 2,
        kSpindle = 4,
        kMist = 8,
        kFlood = 16,
        kCoolantOff = 32,
        kOverrides = 64,
        kSubprogram = 128,
    };
    MCodes codes;
    std::uint32_t used = 0;
    for (int i = 0; i < block.mCount; ++i) {
        std::uint32_t group = 0;
        std::uint32_t clashes = 0;
        switch (block.mCodes[static_cast<std::size_t>(i)]) {
            case 2:
            case 30: codes.ends = true; [[fallthrough]];
            case 0:
            case 1:
            case 60: group = clashes = kStopping; break;
            case 6: group = clashes = kToolChange; break;
            case 3:
            case 4:
            case 5: group = clashes = kSpindle; break;
            case 7: group = kMist, clashes = kMist | kCoolantOff; break;
            case 8: group = kFlood, clashes = kFlood | kCoolantOff; break;
            case 9: group = clashes = kMist | kFlood | kCoolantOff; break;
            case 48:
            case 49:
            case 50:
            case 51:
            case 52:
            case 53: group = clashes = kOverrides; break;
            case 98:
            case 99: codes.calls = true, group = clashes = kSubprogram; break;
            default: break;  // a printer's, a machine's own: no group
        }
        codes.conflict |= (used & clashes) != 0;
        used |= group;
    }
    return codes;
}

enum class GCodeCheck { kFine, kConflict, kBareOffset };

// Two G codes of one modal group, or two that both use the axis words, contradict each other
// (G20 G21, G0 G1, G92 X0 G0 Y3); G92 without axis words means different things on different
// controllers.
GCodeCheck CheckGCodes(const Block& block) {
    std::uint32_t groups = 0;
    int axisWordUsers = 0;
    bool setsOffset = false;
    for (int i = 0; i < block.gCount; ++i) {
        const GCode code = block.gCodes[static_cast<std::size_t>(i)];
        if (code == GCode::kUnknown) continue;
        const std::uint32_t group = std::uint32_t{1} << static_cast<unsigned>(GroupOf(code));
        if (groups & group) return GCodeCheck::kConflict;
        groups |= group;
        axisWordUsers += UsesAxisWords(code) ? 1 : 0;
        setsOffset |= code == GCode::kSetOffset;
    }
    if (axisWordUsers > 1) return GCodeCheck::kConflict;
    if (setsOffset && (block.present & (kAxisWords | kOtherAxisWords | Bit('e'))) == 0)
        return GCodeCheck::kBareOffset;
    return GCodeCheck::kFine;
}

enum class Motion { kNone, kRapid, kLinear, kClockwise, kCounterClockwise, kNotFollowed };

// The text of one running value, formatted again only when the value changes. Its view points
// into its own bytes or, for a value taken as written, into the G-code text, which outlives the
// reading.
struct AxisText {
    std::int64_t nanometres = 0;
    std::array<char, kMillimetreChars> text{};
    std::string_view view = "0";

    std::string_view Get(std::int64_t value, std::string_view written = {}) {
        if (value != nanometres) {
            nanometres = value;
            view = written.empty()
                       ? std::string_view(text.data(), FormatMillimetres(value, text.data()))
                       : written;
        }
        return view;
    }
};

class MachineReader {
public:
    MachineReader(std::string_view velocity, std::string_view acceleration,
                  const ReadingOptions& options, MoveSink& sink, TranslationNotes& notes)
        : velocity_(velocity), acceleration_(acceleration), sink_(sink), notes_(notes) {
        tolerance_ = options.arcTolerance > 0 ? options.arcTolerance : 0.01;
        pointText_ = options.pointText;
        rowLimit_ = options.rowLimit;
    }

    // Reads one line of `text`, whose bytes all may be read.
    void Read(std::string_view text, std::string_view line, std::size_t lineNumber) {
        line_ = lineNumber;
        readable_ = text.data() + text.size();
        const LineKind kind = ReadBlock(line, readable_, block_);
        // The usual line, told apart with few tests: words, at most one G code (not G92), no M
        // code, nothing rare, read in the body of the program.
        // (Execute called from one place only stays inside the reading's loop.)
        if ((kind == LineKind::kWords && !unusual_ && block_.flags == 0 && block_.gCount <= 1 &&
             block_.gCodes[0] != GCode::kSetOffset) ||
            IsFollowed(kind, line))
            Execute();
    }

    std::size_t Moves() const { return moves_; }

private:
    // Any line, the one just read into block_: whether it is to be executed; what is not, is
    // told.
    bool IsFollowed(LineKind kind, std::string_view line) {
        if (stopped_) return false;
        if (ended_) {
            // Told, not read: a machine never gets there.
            if (kind == LineKind::kWords && (block_.present & kAxisWords) != 0 &&
                !(block_.hasM && block_.gCount == 0))
                notes_.afterEndSkipped.Add(line_);
            return false;
        }
        if (kind == LineKind::kBlank) return false;
        const bool firstLine = !begun_;
        begun_ = true;
        UpdateUnusual();
        if (kind == LineKind::kPercent) {
            // A file that begins with "%" ends at the next one, as a tape does.
            if (firstLine)
                percentOpened_ = true;
            else if (percentOpened_)
                End();
            return false;
        }
        if (!blocks_.empty() || kind == LineKind::kOWord) {
            FollowBlocks(kind, line);
            return false;
        }
        if (block_.flags & kUnclosedComment) notes_.unclosedComments.Add(line_);
        switch (kind) {
            case LineKind::kEmpty:
                // "M30 (end" is words; "M30 end" a message after the M word.
                if (block_.mCount != 0 && CheckMCodes(block_).ends) End();
                return false;
            case LineKind::kExpressions: notes_.expressionsSkipped.Add(line_); return false;
            case LineKind::kUnreadable: notes_.unreadableSkipped.Add(line_); return false;
            default: break;  // kWords
        }
        const MCodes mCodes = block_.mCount != 0 ? CheckMCodes(block_) : MCodes{};
        // The end holds even on a line that is skipped: what follows it is never read.
        if (mCodes.ends) End();
        if (block_.flags & kTooManyCodes) {
            notes_.unreadableSkipped.Add(line_);
            return false;
        }
        if (block_.flags & kRepeated) {
            notes_.repeatedWords.Add(line_);
            return false;
        }
        switch (mCodes.conflict ? GCodeCheck::kConflict : CheckGCodes(block_)) {
            case GCodeCheck::kConflict: notes_.modalConflicts.Add(line_); return false;
            case GCodeCheck::kBareOffset: notes_.bareOffsetSkipped.Add(line_); return false;
            case GCodeCheck::kFine: break;
        }
        if (mCodes.calls) {
            notes_.subroutinesSkipped.Add(line_);
            return false;
        }
        if (block_.flags & kBlockDelete) notes_.blockDelete.Add(line_);
        if (block_.flags & kComma) notes_.decimalCommas.Add(line_);
        return true;
    }

    void End() {
        ended_ = true;
        UpdateUnusual();
    }

    // Whether every line is to be looked at closely: before the first line of text, inside
    // O-word blocks, after the end.
    void UpdateUnusual() { unusual_ = !begun_ || ended_ || stopped_ || !blocks_.empty(); }

    // Lines of O-word subroutines and control flow are not followed: every line from a block's
    // start to its end is skipped, and told. An unclosed block runs to the end of the file.
    void FollowBlocks(LineKind kind, std::string_view line) {
        if (kind == LineKind::kEmpty) return;
        notes_.subroutinesSkipped.Add(line_);
        if (kind != LineKind::kOWord) return;
        ReadOWord(line, block_.oNumberAt, block_);
        const auto open = [&](bool isDo) { blocks_.push_back({block_.oLabel, isDo}); };
        switch (block_.oWord) {
            case OWord::kOther: break;
            case OWord::kOpens: open(false); break;
            case OWord::kDo: open(true); break;
            case OWord::kWhile:
                if (!blocks_.empty() && blocks_.back().isDo &&
                    blocks_.back().label == block_.oLabel)
                    blocks_.pop_back();
                else
                    open(false);
                break;
            case OWord::kCloses: {
                // Closes its own block and any left open inside it.
                const auto own =
                    std::find_if(blocks_.rbegin(), blocks_.rend(),
                                 [&](const OBlock& b) { return b.label == block_.oLabel; });
                if (own != blocks_.rend()) blocks_.erase(std::prev(own.base()), blocks_.end());
                break;
            }
        }
        UpdateUnusual();
    }

    bool Has(char letter) const { return (block_.present & Bit(letter)) != 0; }
    const Decimal& Word(char letter) const {
        return block_.words[static_cast<std::size_t>(Letter(letter))];
    }
    // The word as a length in nm, in the current units; false beyond the limit.
    bool Length(char letter, std::int64_t& out) const {
        return ToNanometres(Word(letter), inches_, out);
    }

    void Execute() {
        // What the line's G codes ask for, applied in a machine's order: modes first, then
        // offsets, then motion. Beyond setting a mode, what they ask for is gathered as the bits
        // of one word: cheaper on every line than a flag each.
        enum : unsigned {
            kSetsOffset = 1,
            kClearsOffset = 2,
            kUnknownPosition = 4,
            kNotApplied = 8,
            kUnknownCode = 16,
            kAxisWordsUsed = 32,
            kHomes = 64,
        };
        unsigned asks = 0;
        Motion motion = motion_;
        for (int i = 0; i < block_.gCount; ++i) {
            switch (block_.gCodes[static_cast<std::size_t>(i)]) {
                case GCode::kRapid: motion = Motion::kRapid; break;
                case GCode::kLinear: motion = Motion::kLinear; break;
                case GCode::kClockwiseArc: motion = Motion::kClockwise; break;
                case GCode::kCounterClockwiseArc: motion = Motion::kCounterClockwise; break;
                case GCode::kCancelMotion: motion = Motion::kNone; break;
                case GCode::kPlaneXY: plane_ = 0; break;
                case GCode::kPlaneZX: plane_ = 1; break;
                case GCode::kPlaneYZ: plane_ = 2; break;
                case GCode::kInches: inches_ = true; break;
                case GCode::kMillimetres: inches_ = false; break;
                case GCode::kAbsolute: relative_ = false; break;
                case GCode::kIncremental: relative_ = true; break;
                case GCode::kAbsoluteArcCentre: centreAbsolute_ = true; break;
                case GCode::kIncrementalArcCentre: centreAbsolute_ = false; break;
                case GCode::kInverseTimeFeed:
                case GCode::kFeedPerRevolution:
                    feedPerMinute_ = false;
                    notes_.feedModes.Add(line_);
                    break;
                case GCode::kFeedPerMinute: feedPerMinute_ = true; break;
                case GCode::kSetOffset: asks |= kSetsOffset | kAxisWordsUsed; break;
                case GCode::kClearOffset:
                case GCode::kSuspendOffset: asks |= kClearsOffset; break;
                case GCode::kHome:
                case GCode::kSecondHome:
                    asks |= kHomes;  // without words too: to a stored position
                    [[fallthrough]];
                case GCode::kProbe:
                case GCode::kMachineCoordinates:
                case GCode::kProbeToward:
                case GCode::kProbeTowardNoError:
                case GCode::kProbeAway:
                case GCode::kProbeAwayNoError: asks |= kUnknownPosition | kAxisWordsUsed; break;
                case GCode::kStoreHome:
                case GCode::kStoreSecondHome: asks |= kAxisWordsUsed; break;  // store a position
                case GCode::kDwell:
                case GCode::kUnretract:
                case GCode::kCompensationOff:
                case GCode::kToolLengthOffsetOff:
                case GCode::kCoordinateSystem1:
                case GCode::kExactPath:
                case GCode::kExactStop:
                case GCode::kBlending: break;
                case GCode::kSetDataOrRetract:
                    // Firmware retraction without words; with words, it sets offsets or tables.
                    if (block_.present != 0) asks |= kNotApplied;
                    asks |= kAxisWordsUsed;
                    break;
                case GCode::kCompensationLeft:
                case GCode::kDynamicCompensationLeft:
                case GCode::kCompensationRight:
                case GCode::kDynamicCompensationRight:
                case GCode::kToolLengthOffset:
                case GCode::kDynamicToolLengthOffset:
                case GCode::kAddedToolLengthOffset:
                case GCode::kCoordinateSystem2:
                case GCode::kCoordinateSystem3:
                case GCode::kCoordinateSystem4:
                case GCode::kCoordinateSystem5:
                case GCode::kCoordinateSystem6:
                case GCode::kCoordinateSystem7:
                case GCode::kCoordinateSystem8:
                case GCode::kCoordinateSystem9: asks |= kNotApplied; break;
                case GCode::kCubicSpline:
                case GCode::kQuadraticSpline:
                case GCode::kNurbs:
                case GCode::kSpindleSynchronised:
                case GCode::kRigidTapping:
                case GCode::kHighSpeedPeck:
                case GCode::kThreading:
                case GCode::kDrilling:
                case GCode::kDrillingWithDwell:
                case GCode::kPeckDrilling:
                case GCode::kTapping:
                case GCode::kBoring:
                case GCode::kBoringSpindleStopped:
                case GCode::kBackBoring:
                case GCode::kBoringManualOut:
                case GCode::kBoringWithDwell: motion = Motion::kNotFollowed; break;
                case GCode::kUnknown: asks |= kUnknownCode; break;
            }
        }
        if (asks & kUnknownCode) {
            // A code it does not know may move or use the line's words in its own way.
            notes_.unknownCodes.Add(line_);
            return;
        }
        if (asks & kNotApplied) notes_.notApplied.Add(line_);
        motion_ = motion;

        if (Has('f') && feedPerMinute_) SetVelocity(Word('f'));
        // Printers' M codes take axis letters as their settings ("M201 X500", "M73 P0 R74").
        if (block_.hasM && block_.gCount == 0) return;
        if (asks & kClearsOffset) offset_ = {};
        if (asks & kSetsOffset) {
            SetOffset();
            return;
        }
        const std::uint32_t moving = block_.present & (kAxisWords | kCentreWords);
        if (asks & kUnknownPosition) {
            if ((asks & kHomes) || (block_.present & (kAxisWords | kOtherAxisWords)))
                notes_.unknownPositionSkipped.Add(line_);
            return;
        }
        if (asks & kAxisWordsUsed) return;
        if (moving == 0) {
            if (block_.present & kOtherAxisWords && motion_ != Motion::kNone)
                notes_.otherAxes.Add(line_);
            return;
        }
        switch (motion_) {
            case Motion::kNone: notes_.noMotionMode.Add(line_); return;
            case Motion::kNotFollowed: notes_.motionNotFollowed.Add(line_); return;
            case Motion::kRapid:
            case Motion::kLinear:
                if ((block_.present & kAxisWords) == 0) return;  // I, J, K, R alone
                break;
            case Motion::kClockwise:
            case Motion::kCounterClockwise: break;
        }
        std::array<std::int64_t, 3> target;
        std::array<std::string_view, 3> written;
        if (!Target(target, written)) {
            notes_.unreadableSkipped.Add(line_);
            return;
        }
        if (block_.present & kOtherAxisWords) notes_.otherAxes.Add(line_);
        const std::size_t movesBefore = moves_;
        if (motion_ == Motion::kRapid || motion_ == Motion::kLinear)
            MoveTo(target, written);
        else
            ArcTo(target, written, motion_ == Motion::kClockwise);
        if (known_ != kAxisWords && moves_ != movesBefore) {
            // Where the tool starts is not known: a relative move from there stays unknown.
            if (!relative_) known_ |= block_.present & kAxisWords;
            if (known_ != kAxisWords) notes_.axesNotGiven.Add(line_);
        }
    }

    void SetVelocity(const Decimal& feed) {
        // A velocity of 0 or below, or beyond reading, is no velocity: the last one stays.
        if (feed.tooLarge || feed.negative || feed.digits == 0) {
            notes_.feedsNotTaken.Add(line_);
            return;
        }
        // One division of exact values, so that F1000 gives the double nearest 1000 / 60 and
        // F600 in inches exactly 254.
        const int exponent = feed.scale + (inches_ ? 1 : 0);
        const double numerator = static_cast<double>(feed.digits * (inches_ ? 254 : 1));
        const double denominator =
            60 * (exponent < 20
                      ? static_cast<double>(kPowersOfTen[static_cast<std::size_t>(exponent)])
                      : std::pow(10.0, exponent));
        const double perSecond = numerator / denominator;
        if (!(perSecond > 0)) {  // so small that it is 0 as a double
            notes_.feedsNotTaken.Add(line_);
            return;
        }
        const auto result =
            std::to_chars(velocityText_.data(), velocityText_.data() + velocityText_.size(),
                          perSecond, std::chars_format::fixed);
        velocity_ = std::string_view(velocityText_.data(),
                                     static_cast<std::size_t>(result.ptr - velocityText_.data()));
    }

    void SetOffset() {
        // G92: the current position takes the values given; later positions shift with it.
        std::array<std::int64_t, 3> offset = offset_;
        for (int axis = 0; axis < 3; ++axis) {
            const char letter = static_cast<char>('x' + axis);
            if (!Has(letter)) continue;
            std::int64_t value;
            if (!Length(letter, value) || !Within(position_[axis] - value)) {
                notes_.unreadableSkipped.Add(line_);
                return;
            }
            offset[axis] = position_[axis] - value;
        }
        offset_ = offset;
        // It says where the tool stands, in the program's coordinates ("G92 X0 Y0 Z0": here).
        known_ |= block_.present & kAxisWords;
    }

    // Where the line's X, Y and Z words go, in the program's absolute frame; `written` is the
    // text of each word that FormatMillimetres would write for its target as it stands, else
    // empty.
    bool Target(std::array<std::int64_t, 3>& target,
                std::array<std::string_view, 3>& written) const {
        target = position_;
        written = {};
        const bool absoluteMillimetres = !relative_ && !inches_;
        for (int axis = 0; axis < 3; ++axis) {
            const char letter = static_cast<char>('x' + axis);
            if (!Has(letter)) continue;
            std::int64_t value;
            if (!Length(letter, value)) return false;
            const bool asWritten = absoluteMillimetres && offset_[axis] == 0;
            target[axis] = value + (relative_ ? position_[axis] : offset_[axis]);
            if (!Within(target[axis])) return false;
            if (asWritten && IsWrittenAsFormatted(Word(letter), value))
                written[axis] = std::string_view(Word(letter).text, Word(letter).textLength);
        }
        return true;
    }

    void MoveTo(const std::array<std::int64_t, 3>& target,
                const std::array<std::string_view, 3>& written = {}) {
        position_ = target;
        for (std::size_t axis = 0; axis < 3; ++axis)
            millimetres_[axis] = static_cast<double>(target[axis]) / kNanometresPerMillimetre;
        const auto text = [&](AxisText& axis, std::size_t i) {
            return pointText_ ? axis.Get(target[i], written[i]) : std::string_view();
        };
        sink_.AddMove(Move{.x = text(x_, 0),
                           .y = text(y_, 1),
                           .z = text(z_, 2),
                           .velocity = velocity_,
                           .acceleration = acceleration_,
                           .rapid = motion_ == Motion::kRapid,
                           .position = &millimetres_},
                      line_);
        ++moves_;
    }

    void ArcTo(const std::array<std::int64_t, 3>& target,
               const std::array<std::string_view, 3>& written, bool clockwise) {
        // The plane's axes, in the order that makes its normal the third (see PlanarArc).
        static constexpr int kAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
        static constexpr char kCentreLetters[3] = {'i', 'j', 'k'};
        const int a = kAxes[plane_][0], b = kAxes[plane_][1], c = kAxes[plane_][2];
        PlanarArc arc;
        arc.clockwise = clockwise;
        arc.startA = ToMillimetres(position_[a]);
        arc.startB = ToMillimetres(position_[b]);
        arc.startC = ToMillimetres(position_[c]);
        arc.endA = ToMillimetres(target[a]);
        arc.endB = ToMillimetres(target[b]);
        arc.endC = ToMillimetres(target[c]);
        if (Has('p')) {
            notes_.motionNotFollowed.Add(line_);  // turns: their count differs between dialects
            return;
        }
        bool fits = true;
        if (Has('r')) {
            std::int64_t radius;
            const bool sameEnds = target[a] == position_[a] && target[b] == position_[b];
            if (!Length('r', radius) || sameEnds) {
                fits = false;
            } else if (const auto centre =
                           CentreFromRadius(arc.startA, arc.startB, arc.endA, arc.endB,
                                            ToMillimetres(radius), clockwise)) {
                arc.centreA = (*centre)[0];
                arc.centreB = (*centre)[1];
            } else {
                fits = false;
            }
        } else if (block_.present & (Bit('i') | Bit('j') | Bit('k'))) {
            std::array<std::int64_t, 3> centre{};
            for (int axis = 0; axis < 3; ++axis) {
                std::int64_t value = 0;
                if (Has(kCentreLetters[axis]) && !Length(kCentreLetters[axis], value)) {
                    notes_.unreadableSkipped.Add(line_);
                    return;
                }
                centre[axis] = value + (centreAbsolute_ ? offset_[axis] : position_[axis]);
            }
            arc.centreA = ToMillimetres(centre[a]);
            arc.centreB = ToMillimetres(centre[b]);
            const double startRadius =
                std::hypot(arc.startA - arc.centreA, arc.startB - arc.centreB);
            const double endRadius = std::hypot(arc.endA - arc.centreA, arc.endB - arc.centreB);
            fits = startRadius > 0 && endRadius > 0 && RadiiAgree(startRadius, endRadius);
        } else {
            notes_.arcsWithoutCentre.Add(line_);
            MoveTo(target, written);
            return;
        }
        if (!fits) {
            notes_.badArcs.Add(line_);
            MoveTo(target, written);
            return;
        }
        const ChordCount rows = CountArcChords(arc, tolerance_);
        if (rowLimit_ != 0 && moves_ + rows.chords > rowLimit_) {
            notes_.rowLimitReached.Add(line_);
            notes_.rowLimit = rowLimit_;
            stopped_ = true;
            UpdateUnusual();
            return;
        }
        if (rows.chords > kLongArcRows && !rows.limited) notes_.longArcs.Add(line_);
        std::array<std::int64_t, 3> point = position_;
        const ChordCount count =
            ForEachArcPoint(arc, tolerance_, [&](double pa, double pb, double pc) {
                point[a] = std::llround(pa * kNanometresPerMillimetre);
                point[b] = std::llround(pb * kNanometresPerMillimetre);
                point[c] = std::llround(pc * kNanometresPerMillimetre);
                MoveTo(point);
            });
        if (count.limited) notes_.arcsLimited.Add(line_);
        MoveTo(target, written);
    }

    struct OBlock {
        std::string label;
        bool isDo = false;
    };

    std::string_view velocity_;
    std::string_view acceleration_;
    MoveSink& sink_;
    TranslationNotes& notes_;
    double tolerance_ = 0.01;
    std::size_t rowLimit_ = 0;

    std::size_t line_ = 0;
    const char* readable_ = nullptr;
    std::size_t moves_ = 0;
    Block block_;
    Motion motion_ = Motion::kNone;
    int plane_ = 0;  // G17, G18, G19
    bool inches_ = false;
    bool relative_ = false;
    bool centreAbsolute_ = false;
    bool feedPerMinute_ = true;
    bool begun_ = false;          // a line that is not blank was read
    bool percentOpened_ = false;  // the first such line was "%"
    bool ended_ = false;          // by M2, M30 or the closing "%"
    bool stopped_ = false;        // at the row limit
    bool unusual_ = true;         // see UpdateUnusual
    std::vector<OBlock> blocks_;  // the O-word blocks open
    std::uint32_t known_ = 0;     // the axes (kAxisWords) given an absolute position
    std::array<std::int64_t, 3> position_{};
    std::array<std::int64_t, 3> offset_{};  // G92: program frame to machine frame
    AxisText x_, y_, z_;
    std::array<char, 400> velocityText_{};
    std::array<double, 3> millimetres_{};  // position_ in mm
    bool pointText_ = true;
};

}  // namespace

void ReadAsMachine(std::string_view gcode, std::string_view velocity, std::string_view acceleration,
                   const ReadingOptions& options, MoveSink& sink, TranslationNotes* notes) {
    TranslationNotes scratch;
    MachineReader reader(velocity, acceleration, options, sink, notes ? *notes : scratch);
    // A byte-order mark says the text is UTF-8, which it is read as anyway.
    if (gcode.starts_with("\xEF\xBB\xBF")) gcode.remove_prefix(3);
    std::size_t lineNumber = 0;
    ForEachLine(gcode, [&](std::string_view line) { reader.Read(gcode, line, ++lineNumber); });
    if (notes) notes->moves = reader.Moves();
}

}  // namespace gcode2xml
