// The few file operations that differ between POSIX (file_io_posix.cpp) and Win32
// (file_io_win32.cpp); what is built on them is written once (file_output.cpp).
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "core/file_error.h"
#include "core/replacing_file.h"

namespace gcode2xml::platform {

// errno or GetLastError; 0 is success.
using ErrorCode = unsigned long;

// kSeparator joins a temporary file's name to its folder; kSeparators end a folder's name.
// kExists is what CreateNew returns when the name is taken; kNoFileCode what a write to no file
// reports.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr std::string_view kSeparators = "\\/:";
inline constexpr ErrorCode kExists = 80;     // ERROR_FILE_EXISTS
inline constexpr ErrorCode kNoFileCode = 6;  // ERROR_INVALID_HANDLE
#else
inline constexpr char kSeparator = '/';
inline constexpr std::string_view kSeparators = "/";
inline constexpr ErrorCode kExists = EEXIST;
inline constexpr ErrorCode kNoFileCode = EBADF;
#endif

std::string Message(ErrorCode code, IoStep step);

// What an output path names, links followed.
struct Target {
    std::string path;  // the file a link names, or the path itself
    // A device, FIFO or socket: opened as it is into `file` and written in place.
    bool inPlace = false;
    bool exists = false;
    unsigned mode = 0;  // of an existing file, to give to its replacement
    NativeFile file = kNoFile;
};

// Checks that the target may be written (a folder or a read-only file may not), and opens it
// when it is written in place, without truncating it.
ErrorCode InspectTarget(const std::string& path, Target& target);
// Creates a file that must not exist yet, with `mode` when `keepMode`.
ErrorCode CreateNew(const std::string& path, bool keepMode, unsigned mode, NativeFile& file);
ErrorCode WriteAll(NativeFile file, std::string_view bytes);
ErrorCode Close(NativeFile file);
// Renames `from` over `to`.
ErrorCode Replace(const std::string& from, const std::string& to);
void Remove(const std::string& path);
// The file of a standard descriptor (1 standard output, 2 standard error).
NativeFile StandardFile(int fd);

}  // namespace gcode2xml::platform
