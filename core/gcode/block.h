// Machine reading: a line's words as its stages hand them on, read (block_reader.h), checked
// (block_check.h) and executed (machine_reader.cpp). Internal to the machine reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/gcode/gcode_codes.h"
#include "core/text/decimal.h"

namespace gcode2xml::machine {

// Letters as indexes into a block's words.
constexpr int Letter(char c) { return c - 'a'; }
constexpr std::uint32_t Bit(char c) { return std::uint32_t{1} << Letter(c); }
constexpr std::uint32_t kAxisWords = Bit('x') | Bit('y') | Bit('z');
// The polar coordinates' words, "@" (radius) and "^" (angle), after the letters' places.
constexpr int kRadiusWord = 26;
constexpr int kAngleWord = 27;
constexpr std::uint32_t kPolarWords =
    (std::uint32_t{1} << kRadiusWord) | (std::uint32_t{1} << kAngleWord);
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
    kMWords = 32,           // M words
};

// One line's words.
struct Block {
    static constexpr int kMaxGCodes = 16;
    static constexpr int kMaxMCodes = 8;
    std::array<GCode, kMaxGCodes> gCodes{};
    int gCount = 0;
    bool hasM = false;
    std::uint8_t flags = 0;  // BlockFlag
    std::array<MCode, kMaxMCodes> mCodes{};
    int mCount = 0;
    std::uint32_t present = 0;   // letters other than G, M, N, O with a number, and kPolarWords
    std::uint32_t repeated = 0;  // of those, the ones given twice
    // Where the number of a line's first word, an O word, begins (npos for an O word after
    // others); read by ReadOWord into these.
    std::size_t oNumberAt = 0;
    OWord oWord = OWord::kOther;
    std::string oLabel;  // "100" for O100 and O0100, "<name>" for O<Name>
    // The number of each letter's word, by Letter(); of G, M and N, the last one's, read only for
    // its code.
    std::array<Decimal, 28> words{};  // and the polar words'
};

enum class LineKind {
    kBlank,        // nothing but blanks and control characters
    kEmpty,        // nothing to do: a comment, a message after an M word
    kPercent,      // a "%" line: the "%" alone (IsPercentLine)
    kWords,        // read
    kOWord,        // a line of subroutines or control flow (O words): not followed
    kExpressions,  // parameters or expressions: not followed
    kUnreadable,   // not G-code
};

}  // namespace gcode2xml::machine
