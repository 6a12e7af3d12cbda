// Reading a G-code file: its bytes, as the G-code text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/files/file_error.h"
#include "core/text/lines.h"
#include "core/text/text_encoding.h"

namespace gcode2xml {

// How much of a file's start is looked at for NUL bytes, which text does not hold.
inline constexpr std::size_t kTextCheckSize = 64 << 10;

struct ReadResult {
    // The file's bytes up to the first Ctrl-Z (0x1A), unconverted: a byte-order mark stays,
    // line ends stay as they were (LF, CR or CR LF). A UTF-16 file (with its byte-order mark)
    // is decoded first: its text in UTF-8 without the mark, up to its first Ctrl-Z character,
    // its line ends as they were. After a failure, the whole lines read before it; nothing when
    // the file was too large.
    std::string bytes;
    std::optional<FileError> error;
    // The lines after the first Ctrl-Z (the rest of its own line the first of them) that hold
    // more than blanks, control characters and further Ctrl-Z, and the Ctrl-Z's line: a file cut
    // short by a stray Ctrl-Z is told, a Ctrl-Z that only ends the file is not.
    LineTally textAfterCtrlZ = {};
    // The text ended at a Ctrl-Z (with or without text after it).
    bool ctrlZ = false;
    // What `bytes` were decoded from.
    TextEncoding encoding = TextEncoding::kBytes;
    // UTF-16 code units before the Ctrl-Z that are no character (a surrogate without its pair,
    // a last byte without its pair), each read as U+FFFD, and the line of the first.
    LineTally undecodable = {};
    // NUL bytes in the first kTextCheckSize bytes of a file read as bytes (before or after a
    // Ctrl-Z): no text file holds them.
    std::size_t nulBytes = 0;
    // The last line, when no line end ends it (a count of 1, and its line): where a file that is
    // still being written stops. Not for a text that a Ctrl-Z ends, nor after a failure.
    LineTally unterminated = {};
    // A regular file whose size or modification time changed while it was read: its text may
    // be cut short or be part old and part new (a slicer still writing it).
    bool changed = false;
};

// The most bytes read from one input: 1 GiB, or half the physical memory where that is less.
// A larger input is refused with TooLargeError, and one for which memory runs out with
// OutOfMemoryError: neither ends the program. A regular file is refused by its size before
// anything is read; an input whose size is not known beforehand (a pipe, a device, an endless
// one such as /dev/zero) or that grows while it is read is read up to one byte beyond the
// limit, and holds no more memory than that.
std::uint64_t MaxInputSize();

// A FIFO's open waits for its writer, and its reads for the writer's bytes, as long as it takes
// (as cat waits).
ReadResult ReadGCodeFile(const std::string& path);
ReadResult ReadGCodeFile(const std::string& path, std::uint64_t limit);
// The same for a reader that must be able to give up: a FIFO or a device is opened without
// waiting for a writer, and its bytes (also those of a kernel's file, MayWaitForInput) are
// waited for only until `stop` is set (looked at every kStopCheckMs at least), which ends the
// reading with ReadStoppedError.
inline constexpr int kStopCheckMs = 50;
ReadResult ReadGCodeFile(const std::string& path, std::uint64_t limit,
                         const std::atomic<bool>& stop);

// Whether reading the file at `path` may wait for good, found without opening it (which may
// wait itself): a FIFO, a device or a socket, or a file of the kernel's that tells no size (in
// /proc, /sys or debugfs, such as /proc/kmsg). Not for a file on a disk, a folder or no file.
bool MayWaitForInput(const std::string& path);

// The bytes of an open descriptor (standard input), with the same rules.
ReadResult ReadGCodeDescriptor(int fd);
ReadResult ReadGCodeDescriptor(int fd, std::uint64_t limit);

}  // namespace gcode2xml
