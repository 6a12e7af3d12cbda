// The bounds a robot setup's TOML text is held to before the parser sees it. toml++ makes a
// table for each part of a dotted name and frees them by recursion (a name of 50,000 parts
// overflows the stack), it keeps every value of a large file in memory, and a character that is
// not ASCII after a value leads it to undefined behaviour. A setup needs none of that: it is a
// few hundred bytes, two levels of tables and lists of three numbers. The limits lie far above
// any real setup.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gcode2xml {

inline constexpr std::size_t kSetupBytesLimit = std::size_t{1} << 20;  // 1 MB
inline constexpr std::size_t kNamePartsLimit = 256;                    // parts of one dotted name
inline constexpr std::size_t kNestingLimit = 32;  // lists and inline tables in one another
inline constexpr std::size_t kDepthLimit = 512;   // tables and lists, all told

// "is over 1 MB, too large for `what`".
std::string OverSizeReason(std::string_view what);

struct TextRefusal {
    std::size_t line = 0;  // counted from 1
    std::string reason;
    bool notAscii = false;  // for a character that is not ASCII outside a string or comment
};

// Where `text`, TOML, first goes beyond the bounds, if it does: a dotted name of more than
// kNamePartsLimit parts, lists and inline tables nested more than kNestingLimit deep, tables and
// lists more than kDepthLimit deep all told, or a character that is not ASCII outside a string
// or comment (strings and comments keep any UTF-8; a byte-order mark may begin the text), or,
// in a multi-line string, right after a backslash and the blanks and line ends it passes over,
// or soon after a date, a blank and a digit (toml++ asks there whether it is a blank, and that
// is undefined for some). Its size is not looked at. Text that is no valid TOML is followed as far
// as it is, and past that only as far as the bounds need: the parser refuses it at its first fault
// in any case.
std::optional<TextRefusal> CheckSetupText(std::string_view text);

}  // namespace gcode2xml
