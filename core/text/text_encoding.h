// The encodings a G-code file is read in: its bytes as they stand, or UTF-16 with a byte-order
// mark (as Windows editors write "Unicode" text), decoded to the UTF-8 of the G-code text and
// encoded again to save it back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gcode2xml {

enum class TextEncoding {
    kBytes,    // the bytes as they stand, taken as UTF-8 (a UTF-8 byte-order mark stays)
    kUtf16Le,  // UTF-16 little-endian, byte-order mark FF FE
    kUtf16Be,  // UTF-16 big-endian, byte-order mark FE FF
};

inline constexpr std::size_t kUtf16MarkSize = 2;

// The encoding that a file's first bytes announce: UTF-16 by its byte-order mark; the bytes as
// they stand otherwise (also for fewer than two bytes).
TextEncoding EncodingOf(std::string_view start);

// Whether `start`, the first bytes of a file, may yet begin a UTF-16 byte-order mark: one byte,
// FF or FE.
inline bool MayStartUtf16Mark(std::string_view start) {
    return start.size() == 1 && (start[0] == '\xFF' || start[0] == '\xFE');
}

// The byte-order mark of `encoding`; empty for kBytes.
std::string_view ByteOrderMark(TextEncoding encoding);

// What DecodeUtf16 made of its bytes.
struct Utf16Decoding {
    // The bytes decoded: all of them, or those before the first U+001A (Ctrl-Z).
    std::size_t used = 0;
    // It stopped at a U+001A, which stands at `used` and is not decoded.
    bool ctrlZ = false;
    // Code units that are no character (a surrogate without its pair, a last byte without its
    // pair), each written as U+FFFD: what the file held there cannot be shown or saved back.
    std::size_t replaced = 0;
    // Where the first of them starts in the text written; npos when none.
    std::size_t firstReplaced = std::string::npos;
};

// Appends the UTF-8 of the UTF-16 `units` (the bytes after the byte-order mark, in the order
// `encoding` says) to `text`, up to the first U+001A (Ctrl-Z), which is left to the caller:
// the G-code text ends at a Ctrl-Z character. A last odd byte is replaced as a code unit
// without its pair is.
Utf16Decoding DecodeUtf16(std::string_view units, TextEncoding encoding, std::string& text);

// Calls fn(character, replaced) for each character of the UTF-16 `units` in turn, until it
// returns false; `replaced` is true for the U+FFFD given for a code unit without its pair or a
// last odd byte. Returns where it stopped: the offset of the character refused, or the size.
template <class Fn>
std::size_t ForEachUtf16(std::string_view units, TextEncoding encoding, Fn&& fn);

// The next character of UTF-8 `text` from `at` (below its size), which it moves past it; false
// for bytes that are no UTF-8 (a stray or missing continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF), `at` left where it was.
bool NextUtf8(std::string_view text, std::size_t& at, char32_t& c);

// Appends the UTF-16 of the UTF-8 `text` (without a byte-order mark) to `out`. False, with
// `out` as it was, when `text` is no UTF-8: it cannot be written as UTF-16.
bool EncodeUtf16(std::string_view text, TextEncoding encoding, std::string& out);

// ---------------------------------------------------------------------------------------------

namespace detail {
inline char32_t Unit(const char* at, bool bigEndian) {
    const auto first = static_cast<unsigned char>(at[0]);
    const auto second = static_cast<unsigned char>(at[1]);
    return bigEndian ? static_cast<char32_t>(first << 8 | second)
                     : static_cast<char32_t>(second << 8 | first);
}
inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace detail

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

template <class Fn>
std::size_t ForEachUtf16(std::string_view units, TextEncoding encoding, Fn&& fn) {
    const bool bigEndian = encoding == TextEncoding::kUtf16Be;
    const char* const start = units.data();
    const char* const end = start + (units.size() & ~std::size_t{1});
    const char* p = start;
    while (p < end) {
        const char* const at = p;
        const char32_t unit = detail::Unit(p, bigEndian);
        p += 2;
        bool go = true;
        if (detail::IsHighSurrogate(unit) && p < end &&
            detail::IsLowSurrogate(detail::Unit(p, bigEndian))) {
            const char32_t low = detail::Unit(p, bigEndian);
            p += 2;
            go = fn(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), false);
        } else if (detail::IsHighSurrogate(unit) || detail::IsLowSurrogate(unit)) {
            go = fn(kReplacementCharacter, true);
        } else {
            go = fn(unit, false);
        }
        if (!go) return static_cast<std::size_t>(at - start);
    }
    if (units.size() % 2 != 0 && !fn(kReplacementCharacter, true)) return units.size() - 1;
    return units.size();
}

}  // namespace gcode2xml
