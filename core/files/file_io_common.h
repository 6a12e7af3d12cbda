// What the POSIX and the Win32 file layers do alike: where a path's folder is, and how a file's
// bytes are read into the G-code text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/files/gcode_file.h"
#include "core/text/huge_pages.h"
#include "core/text/lines.h"
#include "core/text/path_text.h"

namespace gcode2xml {

inline constexpr std::size_t kReadChunk = 1 << 20;

// The lines of the text after a Ctrl-Z that hold more than blanks, control characters and
// further Ctrl-Z, taken a piece (or a character) at a time.
class TextAfterCtrlZ {
public:
    void Take(std::string_view bytes) {
        for (const char c : bytes) TakeCharacter(static_cast<unsigned char>(c));
    }
    void TakeCharacter(char32_t c) {
        if (c == '\n' || c == '\r') {
            lines_ += text_ ? 1 : 0;
            text_ = false;
        } else if (c > 0x20 && c != 0x1A) {
            text_ = true;
        }
    }
    std::size_t Lines() const { return lines_ + (text_ ? 1 : 0); }

private:
    std::size_t lines_ = 0;
    bool text_ = false;  // in the line being read
};

// The line (counted from 1) on which a Ctrl-Z stands after `text`.
inline std::size_t LineAfter(std::string_view text) {
    std::size_t lines = 0;
    ForEachLine(text, [&](std::string_view) { ++lines; });
    const bool terminated = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    return text.empty() || terminated ? lines + 1 : lines;
}

// The NUL bytes among the first kTextCheckSize bytes of a file, taken a piece at a time.
class NulBytes {
public:
    void Take(std::string_view bytes) {
        if (seen_ < kTextCheckSize) {
            const auto look = std::min<std::uint64_t>(bytes.size(), kTextCheckSize - seen_);
            count_ += static_cast<std::size_t>(std::count(bytes.data(), bytes.data() + look, '\0'));
        }
        seen_ += bytes.size();
    }
    std::size_t Count() const { return count_; }

private:
    std::uint64_t seen_ = 0;
    std::size_t count_ = 0;
};

// A UTF-16 file's bytes (its byte-order mark first), read whole or up to a failure, as the
// G-code text: decoded up to its first Ctrl-Z character, which ends it as a Ctrl-Z byte ends a
// file read as bytes. `failure` is what ended the reading early, if anything.
ReadResult DecodeUtf16File(std::string bytes, std::optional<FileError> failure);

// Whether the UTF-16 `units` of `encoding` hold a U+001A (Ctrl-Z).
bool HasUtf16CtrlZ(std::string_view units, TextEncoding encoding);

// The last line of `text` when no line end ends it: a count of 1, and its line.
inline LineTally UnterminatedLastLine(std::string_view text) {
    if (text.empty() || text.back() == '\n' || text.back() == '\r') return {};
    return {.count = 1, .firstLine = LineAfter(text)};
}

// Makes room in `bytes` (which holds at most `limit` bytes) for the next read, and tells how
// much that read may take: at most kReadChunk, and never so much that `bytes` would hold more
// than `limit` + 1 bytes, the one beyond the limit telling that the input is too large. The
// buffer grows by doubling, as a string grows, but straight to `limit` + 1 where doubling would
// pass the limit: an endless input (/dev/zero) then holds no more than the limit at its peak,
// the old buffer and its copy half the limit each, instead of twice the limit.
inline std::size_t MakeRoom(std::string& bytes, std::uint64_t limit) {
    const std::uint64_t most = limit + 1;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, most - bytes.size()));
    if (bytes.capacity() - bytes.size() < want) {
        const std::uint64_t doubled = std::uint64_t{bytes.capacity()} * 2;
        bytes.reserve(static_cast<std::size_t>(
            doubled < limit ? std::max<std::uint64_t>(doubled, bytes.size() + want) : most));
    }
    return want;
}

// Reads the rest of a UTF-16 input after its first bytes (`bytes`, its byte-order mark first)
// and decodes it. It is read whole before a Ctrl-Z is looked for (a byte 0x1A is part of many
// a character), up to `limit` bytes; beyond, it is too large unless a Ctrl-Z came before.
template <class ReadChunk>
ReadResult ReadUtf16(std::string bytes, std::uint64_t limit, ReadChunk& read) {
    std::optional<FileError> failure;
    for (;;) {
        const std::size_t old = bytes.size();
        const std::size_t want = MakeRoom(bytes, limit);
        bytes.resize(old + want);
        FileError error;
        const auto got = read(bytes.data() + old, want, error);
        if (got < 0) {
            bytes.resize(old);
            failure = std::move(error);
            break;
        }
        bytes.resize(old + static_cast<std::size_t>(got));
        if (bytes.size() > limit) {
            const TextEncoding encoding = EncodingOf(bytes);
            if (HasUtf16CtrlZ(std::string_view(bytes).substr(kUtf16MarkSize), encoding)) break;
            ReadResult result;
            result.encoding = encoding;
            result.error = TooLargeError(limit);
            return result;
        }
        if (got == 0) break;
    }
    return DecodeUtf16File(std::move(bytes), std::move(failure));
}

// Reads chunks with `read(into, size, error)`, which returns the bytes it read, 0 at the end,
// or a negative number with `error` set to the file error. Stops at the first Ctrl-Z (0x1A),
// which cuts the text there (the rest, up to `limit` bytes, is read only to tell whether it
// holds text); after a failure the text keeps the whole lines read before it, so that no line
// reaches the G-code text cut short. More than `limit` bytes, or more than memory holds, give no
// text and the error that says so; no more than `limit` + 1 bytes are held to tell it
// (MakeRoom). An input that begins with a UTF-16 byte-order mark is read whole and decoded
// (ReadUtf16).
template <class ReadChunk>
ReadResult ReadUntilCtrlZ(std::size_t sizeHint, std::uint64_t limit, ReadChunk&& read) {
    constexpr char kCtrlZ = '\x1A';
    ReadResult result;
    if (sizeHint > limit) {
        result.error = TooLargeError(limit);
        return result;
    }
    try {
        // Room for the file and one chunk more: the last read, which finds the end, then fits
        // too, and a regular file is read without the buffer ever being moved (a copy and twice
        // the memory at its peak).
        result.bytes.reserve(sizeHint + kReadChunk);
        PreferHugePages(result.bytes.data(), result.bytes.capacity());
        NulBytes nuls;
        bool encodingKnown = false;
        for (;;) {
            const std::size_t old = result.bytes.size();
            const std::size_t want = MakeRoom(result.bytes, limit);
            result.bytes.resize(old + want);
            FileError error;
            const auto got = read(result.bytes.data() + old, want, error);
            if (got < 0) {
                result.bytes.resize(old);
                const auto lastEnd = result.bytes.find_last_of("\r\n");
                result.bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
                result.error = std::move(error);
                result.nulBytes = nuls.Count();
                return result;
            }
            const auto size = static_cast<std::size_t>(got);
            result.bytes.resize(old + size);
            if (!encodingKnown) {
                // (A pipe may give the mark's first byte alone.)
                if (size != 0 && MayStartUtf16Mark(result.bytes)) continue;
                encodingKnown = true;
                if (EncodingOf(result.bytes) != TextEncoding::kBytes)
                    return ReadUtf16(std::move(result.bytes), limit, read);
                nuls.Take(result.bytes);
            } else {
                nuls.Take(std::string_view(result.bytes).substr(old));
            }
            const void* z = std::memchr(result.bytes.data() + old, kCtrlZ, size);
            if (z) {
                const auto at =
                    static_cast<std::size_t>(static_cast<const char*>(z) - result.bytes.data());
                TextAfterCtrlZ after;
                after.Take(std::string_view(result.bytes).substr(at + 1));
                result.bytes.resize(at);
                result.ctrlZ = true;
                // A failure reading the rest leaves the text whole: it ended at the Ctrl-Z. An
                // endless input is read no further than any other.
                std::string rest(kReadChunk, '\0');
                std::uint64_t restRead = size - (at - old);
                for (FileError ignored; restRead <= limit;) {
                    const auto more = read(rest.data(), rest.size(), ignored);
                    if (more <= 0) break;
                    restRead += static_cast<std::uint64_t>(more);
                    const std::string_view piece(rest.data(), static_cast<std::size_t>(more));
                    nuls.Take(piece);
                    after.Take(piece);
                }
                if (after.Lines() != 0)
                    result.textAfterCtrlZ = {.count = after.Lines(),
                                             .firstLine = LineAfter(result.bytes)};
            }
            result.nulBytes = nuls.Count();
            if (result.bytes.size() > limit) {
                result.bytes = std::string();
                result.textAfterCtrlZ = {};
                result.error = TooLargeError(limit);
                return result;
            }
            if (z) return result;
            if (size == 0) {
                result.unterminated = UnterminatedLastLine(result.bytes);
                return result;
            }
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    result = ReadResult();
    result.error = OutOfMemoryError();
    return result;
}

}  // namespace gcode2xml
