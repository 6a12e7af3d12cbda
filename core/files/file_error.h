// File failures, reported in the one message the user sees for any of them:
// "File handling error occurred. Details: EInOutError/<runtime text>", and, where there is room
// for more (the command line, the window's notes), the system's own words for the cause.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace gcode2xml {

// What the program was doing when the platform reported a failure; a failed write reads
// "Disk Full" whatever the platform said, and so does a full disk (or quota) at any step; a
// missing file is told from a missing folder only when opening for reading.
enum class IoStep { OpenRead, Read, OpenWrite, Write };

inline constexpr std::string_view kFileErrorPrefix =
    "File handling error occurred. Details: EInOutError/";

// A failed file operation.
struct FileError {
    // What the window's message box shows: the file error message ("File handling error
    // occurred. Details: EInOutError/Disk Full"), or for a file too large to read, "too large to
    // read".
    std::string message;
    // The system's words for the cause ("No space left on device"), or how large is too large;
    // empty when there are none.
    std::string reason;
    // The input was larger than the program reads, or memory ran out: no file error, so the
    // window shows it with the file's name and the reason, as the command line does.
    bool tooLarge = false;

    bool operator==(const FileError&) const = default;
};

// The whole message for a runtime text such as "File not found".
std::string FileErrorMessage(std::string_view runtimeText);

// "MESSAGE (REASON)", or the message alone when there is no reason.
std::string Described(const FileError& error);
// Writes Described(error) (for diagnostics and tests).
std::ostream& operator<<(std::ostream& out, const FileError& error);
// A failure as the command line and the window's notes report it: "INPUT: MESSAGE (REASON)"
// for a file read, "INPUT: OUTPUT: MESSAGE (REASON)" for the output written from it, the names
// as ShownName shows them.
std::string DescribeInputFailure(std::string_view input, const FileError& error);
std::string DescribeOutputFailure(std::string_view input, std::string_view output,
                                  const FileError& error);

// An input of more than `limit` bytes, which is not read: "too large to read (over N MB)".
FileError TooLargeError(std::uint64_t limit);
// Memory ran out reading or converting an input: "too large to read (out of memory)".
FileError OutOfMemoryError();
// The reading of a FIFO or device was given up before its input ended: "reading given up (a
// pipe or device that had not ended)".
FileError ReadStoppedError();

// "Unknown Run-Time error : %3.3d", with codes 19 to 31 raised by 131 as the runtime does.
std::string UnknownRuntimeErrorText(long code);

// The runtime text for an errno value. For ENOENT while opening for reading, `path` tells a
// missing file ("File not found") from a missing folder ("Invalid filename").
std::string PosixRuntimeText(int err, IoStep step, std::string_view path = {});
// The C library's text for an errno value (strerror).
std::string PosixReason(int err);

// The runtime text for a Win32 error code (GetLastError). Pure, so it is tested everywhere.
std::string Win32RuntimeText(unsigned long code, IoStep step);

}  // namespace gcode2xml
