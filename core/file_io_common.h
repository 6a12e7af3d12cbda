// What the POSIX and the Win32 file layers do alike: where a path's folder is, and how a file's
// bytes are read into the G-code text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/gcode_file.h"
#include "core/gcode_text.h"
#include "core/huge_pages.h"

namespace gcode2xml {

inline constexpr std::size_t kReadChunk = 1 << 20;

// The folder that holds `path`: "." for a bare name, the root for a name in the root. A
// separator is any of `separators`; a ":" (a Windows drive) stays with the folder.
std::string FolderOf(std::string_view path, std::string_view separators);

// The lines of the bytes after a Ctrl-Z that hold more than blanks, control characters and
// further Ctrl-Z, taken a piece at a time.
class TextAfterCtrlZ {
public:
    void Take(std::string_view bytes) {
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '\n' || byte == '\r') {
                lines_ += text_ ? 1 : 0;
                text_ = false;
            } else if (byte > 0x20 && byte != 0x1A) {
                text_ = true;
            }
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

// Reads chunks with `read(into, size, error)`, which returns the bytes it read, 0 at the end,
// or a negative number with `error` set to the file error. Stops at the first Ctrl-Z (0x1A),
// which cuts the text there (the rest, up to `limit` bytes, is read only to tell whether it
// holds text); after a failure the text keeps the whole lines read before it, so that no line
// reaches the G-code text cut short. More than `limit` bytes, or more than memory holds, give no
// text and the error that says so.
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
        for (;;) {
            const std::size_t old = result.bytes.size();
            result.bytes.resize(old + kReadChunk);
            FileError error;
            const auto got = read(result.bytes.data() + old, kReadChunk, error);
            if (got < 0) {
                result.bytes.resize(old);
                const auto lastEnd = result.bytes.find_last_of("\r\n");
                result.bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
                result.error = std::move(error);
                return result;
            }
            const auto size = static_cast<std::size_t>(got);
            result.bytes.resize(old + size);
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
                    after.Take(std::string_view(rest.data(), static_cast<std::size_t>(more)));
                }
                if (after.Lines() != 0)
                    result.textAfterCtrlZ = {.count = after.Lines(),
                                             .firstLine = LineAfter(result.bytes)};
            }
            if (result.bytes.size() > limit) {
                result.bytes = std::string();
                result.textAfterCtrlZ = {};
                result.error = TooLargeError(limit);
                return result;
            }
            if (z || size == 0) return result;
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    result.bytes = std::string();
    result.error = OutOfMemoryError();
    return result;
}

}  // namespace gcode2xml
