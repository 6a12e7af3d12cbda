// A user's text quoted in a message: a message stays one readable line however long the text
// it names (a 100 MB string, a key of a million letters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/lines.h"

namespace gcode2xml {

inline constexpr std::size_t kQuoteLimit = 200;  // bytes, and so at most as many characters

// `text` whole when it holds at most kQuoteLimit bytes; else as many of its first whole UTF-8
// characters as leave room for "...", which ends it: kQuoteLimit bytes at most either way.
inline std::string CutQuote(std::string_view text) {
    if (text.size() <= kQuoteLimit) return std::string(text);
    constexpr std::string_view kCut = "...";
    std::string cut(text.substr(0, Utf8CutLength(text, kQuoteLimit - kCut.size())));
    return cut.append(kCut);
}

}  // namespace gcode2xml
