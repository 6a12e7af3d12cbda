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
#include "core/huge_pages.h"

namespace gcode2xml {

inline constexpr std::size_t kReadChunk = 1 << 20;

// The folder that holds `path`: "." for a bare name, the root for a name in the root. A
// separator is any of `separators`; a ":" (a Windows drive) stays with the folder.
std::string FolderOf(std::string_view path, std::string_view separators);

// Reads chunks with `read(into, size, error)`, which returns the bytes it read, 0 at the end,
// or a negative number with `error` set to the file error. Stops at the first Ctrl-Z (0x1A),
// which cuts the text there; after a failure the text keeps the whole lines read before it, so
// that no line reaches the G-code text cut short. More than `limit` bytes, or more than memory
// holds, give no text and the error that says so. Whether text follows the Ctrl-Z is told from
// the chunk and from `sizeHint`, a regular file's size (a pipe's rest is not waited for).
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
                result.ctrlZ = true;
                result.textAfterCtrlZ = at + 1 < old + size || at + 1 < sizeHint;
                result.bytes.resize(at);
            }
            if (result.bytes.size() > limit) {
                result.bytes = std::string();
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
