// Machine reading, its first stage: a line read into a Block, its words with their numbers, the
// G and M codes they name, and what is rare on it (comments left open, repeated words, an O
// word). Internal to the machine reading: included by machine_reader.cpp, whose loop the
// reading of a line is part of.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/gcode/block.h"
#include "core/gcode/gcode_codes.h"
#include "core/gcode/program_end.h"
#include "core/text/decimal.h"

namespace gcode2xml::machine {

// Reads the label and the keyword of the O word whose number begins at line[i]; one after
// other words is the line alone.
void ReadOWord(std::string_view line, std::size_t i, Block& block);

// The lexer is the reading's own, in an unnamed namespace: the compiler then puts each of its
// steps, called from one place, into the reading's loop, as it did while they were one function
// in machine_reader.cpp (inline functions of a named namespace stayed calls, for 5% more
// instructions).
namespace {

// What a byte is to a line of words: a letter's index, or one of these.
enum CharKind : std::uint8_t {
    kLetters = 28,      // and "@", "^": kRadiusWord, kAngleWord
    kSpace = kLetters,  // a blank or a control character
    kLineComment,       // ";" and a "*" checksum end the words
    kOpenComment,       // "("
    kExpression,        // "#" and "["
    kOtherChar,
};

inline constexpr std::array<std::uint8_t, 256> kCharKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t kind = kOtherChar;
        if (c <= 0x20)
            kind = kSpace;
        else if (c >= 'a' && c <= 'z')
            kind = static_cast<std::uint8_t>(c - 'a');
        else if (c >= 'A' && c <= 'Z')
            kind = static_cast<std::uint8_t>(c - 'A');
        else if (c == '@')
            kind = kRadiusWord;
        else if (c == '^')
            kind = kAngleWord;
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
// are passed, not worked out. Q and L are the canned cycles' (canned_cycle.h), L and P G10's, E
// the extruder's, when the reading follows E (kValuedWithE); D and T cutter compensation's tools.
constexpr std::uint32_t kValuedWords = Bit('g') | Bit('m') | kAxisWords | kCentreWords | Bit('f') |
                                       Bit('q') | Bit('l') | Bit('p') | kPolarWords | Bit('d') |
                                       Bit('t');
constexpr std::uint32_t kValuedWithE = kValuedWords | Bit('e');

// The reading of one line, the machine reading's hot path. Its steps are inline and called from
// one place each, so that the compiler makes of them the one loop that they were as one
// function, with its state in registers.
class BlockLexer {
public:
    // The bytes up to `readable`, at or beyond the line's end, can be read; the numbers of the
    // words in `valued` (kValuedWords or kValuedWithE) are worked out.
    BlockLexer(std::string_view line, const char* readable, Block& block, std::uint32_t valued)
        : line_(line),
          block_(block),
          valued_(valued),
          terminated_(line.data() + line.size() < readable) {}

    LineKind Read() {
        Clear();
        // No member: its address goes to ScanDecimal, and a member's address taken would keep
        // every member in memory (6% more instructions for the reading).
        std::size_t i = 0;
        while (i < line_.size() && static_cast<unsigned char>(line_[i]) <= 0x20) ++i;
        if (i == line_.size()) return LineKind::kBlank;
        if (line_[i] == '%')
            return IsPercentLine(line_.substr(i)) ? LineKind::kPercent : LineKind::kUnreadable;
        if (line_[i] == '/') {  // block delete: the line is read
            block_.flags |= kBlockDelete;
            ++i;
        }
        while (i < line_.size()) {
            const int kind = kCharKinds[static_cast<unsigned char>(line_[i])];
            LineKind end = LineKind::kWords;
            if (kind >= kLetters) {
                if (PassOther(kind, i, end)) continue;
                if (end != LineKind::kWords) return end;
                break;  // a line comment, or a comment left open
            }
            ++i;
            if (!ReadWord(kind, i, end)) return end;
        }
        block_.present = present_;
        block_.repeated = repeated_;
        if (repeated_) block_.flags |= kRepeated;
        return any_ ? LineKind::kWords : LineKind::kEmpty;
    }

private:
    void Clear() {
        block_.gCount = 0;
        block_.hasM = false;
        block_.flags = 0;
        block_.mCount = 0;
        block_.present = 0;
        block_.repeated = 0;
    }

    // A byte that is no letter, at i: true when the words go on after it; else `end` says what
    // the line is, kWords when its words end there.
    bool PassOther(int kind, std::size_t& i, LineKind& end) {
        switch (kind) {
            case kSpace: ++i; return true;
            case kOpenComment: {
                const std::size_t close = line_.find(')', i);
                if (close == std::string_view::npos) {
                    // A message after an M word may hold a "(" of its own.
                    if (!startsWithM_) block_.flags |= kUnclosedComment;
                    return false;
                }
                i = close + 1;
                return true;
            }
            case kExpression: end = LineKind::kExpressions; return false;
            case kOtherChar:
                if (ReadOn(i)) return true;
                end = startsWithM_ ? LineKind::kEmpty : LineKind::kUnreadable;
                return false;
            default: return false;  // kLineComment
        }
    }

    // Whether the last number goes on at i after blanks ("X1 2.5") or a decimal comma
    // ("X1,5"): it is then read again as a whole.
    bool ReadOn(std::size_t& i) {
        const char c = line_[i];
        if (!last_ || !(IsDecimalDigit(c) || ((c == '.' || c == ',') && !last_->point)) ||
            !std::all_of(line_.begin() + static_cast<std::ptrdiff_t>(lastEnd_),
                         line_.begin() + static_cast<std::ptrdiff_t>(i), IsDecimalBlank))
            return false;
        i = static_cast<std::size_t>(last_->text - line_.data());
        ScanDecimal(line_, i, kWordSyntax, *last_);
        if (last_->comma) block_.flags |= kComma;
        if (lastGCode_) *lastGCode_ = GCodeOf(*last_);
        if (lastMCode_) *lastMCode_ = MCodeOf(*last_);
        last_ = nullptr;
        return true;
    }

    // The word of the letter `kind`, its number at i: false when the line ends unread there, as
    // `end` says.
    bool ReadWord(int kind, std::size_t& i, LineKind& end) {
        if (kind == Letter('o')) {
            block_.oNumberAt = any_ ? std::string_view::npos : i;
            end = LineKind::kOWord;
            return false;
        }
        // A word's number is read into its place in the block, a G, M or N word's too (not into
        // a member, whose address taken would keep every member in memory); a failed reading
        // ends the line unread.
        const std::uint32_t bit = std::uint32_t{1} << kind;
        Decimal& number = block_.words[static_cast<std::size_t>(kind)];
        const bool read = (bit & valued_)
                              ? (terminated_ ? ReadWordDecimal<true, true>(line_, i, number)
                                             : ReadWordDecimal<false, true>(line_, i, number))
                              : (terminated_ ? ReadWordDecimal<true, false>(line_, i, number)
                                             : ReadWordDecimal<false, false>(line_, i, number));
        if (!read) {
            if (i < line_.size() && (line_[i] == '#' || line_[i] == '['))
                end = LineKind::kExpressions;
            else  // "M117 Printing..." and the like: text after an M word is its message.
                end = startsWithM_ ? LineKind::kEmpty : LineKind::kUnreadable;
            return false;
        }
        if (number.text) {
            last_ = &number;
        } else {
            // Read by ScanDecimal, the only one that takes a comma.
            last_ = nullptr;
            if (number.comma) block_.flags |= kComma;
        }
        lastEnd_ = i;
        lastGCode_ = nullptr;
        lastMCode_ = nullptr;
        TakeWord(kind, bit, number);
        return true;
    }

    // Counts the word read, of the letter `kind` (whose bit is `bit`), in the block.
    void TakeWord(int kind, std::uint32_t bit, const Decimal& number) {
        if (kind == Letter('n')) {
            if (lineNumber_) block_.flags |= kRepeated;
            lineNumber_ = true;
            return;
        }
        if (kind == Letter('m') && !any_) startsWithM_ = true;
        any_ = true;
        if (kind == Letter('g')) {
            if (block_.gCount < Block::kMaxGCodes) {
                lastGCode_ = &block_.gCodes[static_cast<std::size_t>(block_.gCount++)];
                *lastGCode_ = GCodeOf(number);
            } else {
                block_.flags |= kTooManyCodes;
            }
        } else if (kind == Letter('m')) {
            block_.hasM = true;
            block_.flags |= kMWords;
            if (block_.mCount < Block::kMaxMCodes) {
                lastMCode_ = &block_.mCodes[static_cast<std::size_t>(block_.mCount++)];
                *lastMCode_ = MCodeOf(number);
            } else {
                block_.flags |= kTooManyCodes;
            }
        } else {
            repeated_ |= present_ & bit;
            present_ |= bit;
        }
    }

    const std::string_view line_;
    Block& block_;
    const std::uint32_t valued_;
    const bool terminated_;
    bool any_ = false;
    bool lineNumber_ = false;
    bool startsWithM_ = false;  // after any line number
    // The last word's number when read the quick way, where it ended, and the G or M code made
    // of it.
    Decimal* last_ = nullptr;
    std::size_t lastEnd_ = 0;
    GCode* lastGCode_ = nullptr;
    MCode* lastMCode_ = nullptr;
    // Block::present and Block::repeated, kept here while the words are read.
    std::uint32_t present_ = 0;
    std::uint32_t repeated_ = 0;
};

// Reads a line's words into `block`, working out the numbers of those in `valued`; the bytes up
// to `readable`, at or beyond the line's end, can be read.
inline LineKind ReadBlock(std::string_view line, const char* readable, Block& block,
                          std::uint32_t valued) {
    return BlockLexer(line, readable, block, valued).Read();
}

}  // namespace

}  // namespace gcode2xml::machine
