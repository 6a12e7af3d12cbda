/*
 * Converts text between UTF-16 in either byte order and UTF-8, and tells the encoding from a byte
 * order mark. Decoding puts replacements in the text for what it cannot read and counts them,
 * while encoding gives up at the first byte that is no valid UTF-8. Both append to the caller's
 * string, and both take an encoding other than kUtf16Be as little-endian. NextUtf8 is the strict
 * reader that encoding relies on.
 */
#include "core/text/text_encoding.h"

#include <algorithm>

namespace gcode2xml {

namespace {

// No range check here: `c` must be at most 0x10FFFF. Each branch bounds `c`, so the lead byte
// needs no mask: U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
    const auto byte = [&](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// Bits above the sixteenth would be lost, so larger characters must be split into surrogates
// first.
void AppendUnit(char32_t unit, bool bigEndian, std::string& out) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
}

}  // namespace

// `at` must be before the text's end. It moves only on success; after a failure `c` may hold a
// half-built value.
bool NextUtf8(std::string_view text, std::size_t& at, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        ++at;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        // Continuation bytes, C0 and C1 (only overlong forms) and F5 upwards (beyond U+10FFFF)
        // cannot start a character.
        return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return false;
        c = c << 6 | (next & 0x3F);
    }
    // Overlong forms fall below `min`: E0 80 80 gives 0, under 0x800. Surrogates are refused too,
    // such as ED A0 80, which is 0xD800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    at += length;
    return true;
}

// A text shorter than two bytes has no mark and counts as kBytes.
TextEncoding EncodingOf(std::string_view start) {
    if (start.starts_with("\xFF\xFE")) return TextEncoding::kUtf16Le;
    if (start.starts_with("\xFE\xFF")) return TextEncoding::kUtf16Be;
    return TextEncoding::kBytes;
}

std::string_view ByteOrderMark(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::kUtf16Le: return "\xFF\xFE";
        case TextEncoding::kUtf16Be: return "\xFE\xFF";
        case TextEncoding::kBytes: break;
    }
    return {};
}

Utf16Decoding DecodeUtf16(std::string_view units, TextEncoding encoding, std::string& text) {
    const bool bigEndian = encoding == TextEncoding::kUtf16Be;
    // Rounded down to whole units: 7 bytes give 6, and the odd one is dealt with after the loop.
    const std::size_t whole = units.size() & ~std::size_t{1};
    Utf16Decoding decoding;
    std::size_t at = 0;
    while (at < whole) {
        // A run of ASCII but Ctrl-Z (G-code is mostly that) is measured and then copied in one
        // go, a cache's worth at a time: some 4 times as fast as a character at a time.
        constexpr std::size_t kRun = 64 << 10;
        std::size_t end = at;
        for (const std::size_t last = std::min(whole, at + kRun); end < last; end += 2) {
            const char32_t unit = detail::Unit(units.data() + end, bigEndian);
            // Ctrl-Z must leave the run, since only the slower path below ends the decoding at it.
            if (unit >= 0x80 || unit == 0x1A) break;
        }
        if (end != at) {
            const std::size_t out = text.size();
            text.resize(out + (end - at) / 2);
            char* into = text.data() + out;
            for (std::size_t i = at; i < end; i += 2)
                *into++ = static_cast<char>(detail::Unit(units.data() + i, bigEndian));
            at = end;
            continue;
        }
        // Any other character.
        bool ctrlZ = false;
        bool taken = false;
        // Four bytes are enough for a surrogate pair, but may also hold two characters; `taken`
        // refuses the second, which is left to the next pass.
        at += ForEachUtf16(units.substr(at, std::min<std::size_t>(4, whole - at)), encoding,
                           [&](char32_t c, bool replaced) {
                               if (taken) return false;
                               taken = true;
                               ctrlZ = c == 0x1A;
                               if (ctrlZ) return false;
                               // Noted before the append, so it is the replacement's own offset in
                               // `text`, counting whatever the string held on entry.
                               if (replaced && decoding.replaced++ == 0)
                                   decoding.firstReplaced = text.size();
                               AppendUtf8(c, text);
                               return true;
                           });
        // The text ends here: Ctrl-Z itself is not appended, and `used` tells the caller how far
        // the reading came.
        if (ctrlZ) {
            decoding.used = at;
            decoding.ctrlZ = true;
            return decoding;
        }
    }
    // An odd byte is taken as broken, not kept for a later call, so input given in pieces must be
    // cut between units.
    if (units.size() != whole) {  // a last byte without its pair
        if (decoding.replaced++ == 0) decoding.firstReplaced = text.size();
        AppendUtf8(kReplacementCharacter, text);
    }
    decoding.used = units.size();
    return decoding;
}

bool EncodeUtf16(std::string_view text, TextEncoding encoding, std::string& out) {
    const bool bigEndian = encoding == TextEncoding::kUtf16Be;
    const std::size_t old = out.size();
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!NextUtf8(text, at, c)) {
            // Drops what this call appended, so on failure the caller's string is as it was.
            out.resize(old);
            return false;
        }
        if (c < 0x10000) {
            AppendUnit(c, bigEndian, out);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
            AppendUnit(0xD800 + ((c - 0x10000) >> 10), bigEndian, out);
            AppendUnit(0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian, out);
        }
    }
    return true;
}

}  // namespace gcode2xml
