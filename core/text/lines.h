// G-code text: one buffer of UTF-8 bytes whose lines end at LF, CR or CR LF.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace gcode2xml {

// Calls fn(line) for each line, without its terminator. A terminator at the very end does not
// start another line, so "a\n" is one line and "" is none; "a\n\rb" is "a", "" and "b".
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto find = [end](const char* from, char c) {
        const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return found ? static_cast<const char*>(found) : end;
    };
    // The next LF and the next CR are looked for only once passed, so that every byte is read
    // once by each search, whichever line ends the file uses.
    const bool hasCr = find(p, '\r') != end;
    const char* nextLf = p;
    const char* nextCr = hasCr ? p : end;
    bool first = true;
    while (p < end) {
        if (first || nextLf < p) nextLf = find(p, '\n');
        if (hasCr && (first || nextCr < p)) nextCr = find(p, '\r');
        first = false;
        const char* lineEnd = nextLf < nextCr ? nextLf : nextCr;
        fn(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
        if (lineEnd == end) return;
        p = lineEnd + ((*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1);
    }
}

// How much of `text` to keep to hold at most `limit` bytes (at least 1) without splitting a
// UTF-8 character; in bytes that are no UTF-8, at most 3 bytes short of the limit.
inline std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    for (int back = 0;
         back < 3 && cut > 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return cut;
}

// How often something happened and on which line (counted from 1) it happened first.
struct LineTally {
    std::size_t count = 0;
    std::size_t firstLine = 0;

    void Add(std::size_t line) {
        if (count++ == 0) firstLine = line;
    }
    explicit operator bool() const { return count != 0; }
};

}  // namespace gcode2xml
