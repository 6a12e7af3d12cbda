// UTF-16 files as Windows editors write them, for tests of reading and saving them.
#pragma once

#include <string>
#include <string_view>

#include "core/text/text_encoding.h"

namespace gcode2xml::testing {

// The bytes of `units` in `encoding`, its byte-order mark first. Code units are given one by
// one, so that a surrogate without its pair can be written too.
inline std::string Utf16(TextEncoding encoding, std::u16string_view units) {
    std::string bytes(ByteOrderMark(encoding));
    for (const char16_t unit : units) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes +=
            encoding == TextEncoding::kUtf16Be ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}
inline std::string Le(std::u16string_view units) { return Utf16(TextEncoding::kUtf16Le, units); }
inline std::string Be(std::u16string_view units) { return Utf16(TextEncoding::kUtf16Be, units); }

}  // namespace gcode2xml::testing
