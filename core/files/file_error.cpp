/*
 * Turns platform error codes into a small fixed set of runtime texts, and builds the lines that
 * report a failure. PosixRuntimeText and Win32RuntimeText return the bare text, which
 * FileErrorMessage prefixes to make a FileError's message; PosixReason gives the separate words
 * for its reason. Described joins the two, and the stream operator and both Describe functions
 * build on it, so a failure reads alike wherever it is shown. No state is kept between calls.
 */
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <system_error>

#include "core/text/path_text.h"

namespace gcode2xml {

namespace {

constexpr std::string_view kFileNotFound = "File not found";
constexpr std::string_view kInvalidFilename = "Invalid filename";
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::string_view kTooManyOpenFiles = "Too many open files";
constexpr std::string_view kInvalidDrive = "Invalid drive specified";
constexpr std::string_view kDiskFull = "Disk Full";

// Follows symbolic links, so a link to a folder counts as one. A stat that fails for whatever
// reason, a denied search included, counts as no folder. The call may change errno, so the
// caller's code must already be saved, as PosixRuntimeText's `err` is.
bool FolderOfExists(std::string_view path) {
    const std::string folder = FolderOf(path, "/");
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FileErrorMessage(std::string_view runtimeText) {
    std::string message(kFileErrorPrefix);
    message += runtimeText;
    return message;
}

std::string Described(const FileError& error) {
    if (error.reason.empty()) return error.message;
    return error.message + " (" + error.reason + ")";
}

std::ostream& operator<<(std::ostream& out, const FileError& error) {
    return out << Described(error);
}

std::string DescribeInputFailure(std::string_view input, const FileError& error) {
    std::string text = ShownName(input);
    text += ": ";
    text += Described(error);
    return text;
}

std::string DescribeOutputFailure(std::string_view input, std::string_view output,
                                  const FileError& error) {
    std::string text = ShownName(input);
    text += ": ";
    text += ShownName(output);
    text += ": ";
    text += Described(error);
    return text;
}

// The shift gives whole units of 1048576 bytes, rounded down: 67108864 reads "over 64 MB", and a
// limit below 1048576 would read "over 0 MB".
FileError TooLargeError(std::uint64_t limit) {
    return {"too large to read", "over " + std::to_string(limit >> 20) + " MB", true};
}

FileError OutOfMemoryError() { return {"too large to read", "out of memory", true}; }

FileError ReadStoppedError() {
    return {"reading given up", "a pipe or device that had not ended", false};
}

// Codes below 100 are padded with zeros to three digits: 5 gives "005", while 21 is first raised
// to 152. The longest 64-bit value still fits the buffer.
std::string UnknownRuntimeErrorText(long code) {
    if (code >= 19 && code <= 31) code += 131;
    char text[64];
    std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3ld", code);
    return text;
}

std::string PosixRuntimeText(int err, IoStep step, std::string_view path) {
    if (step == IoStep::Write) return std::string(kDiskFull);
    switch (err) {
        case ENOENT:
            // An empty path, a missing folder or another step falls through to "Invalid filename".
            if (step == IoStep::OpenRead && !path.empty() && FolderOfExists(path))
                return std::string(kFileNotFound);
            return std::string(kInvalidFilename);
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP:
        case EILSEQ: return std::string(kInvalidFilename);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
        case EBUSY: return std::string(kAccessDenied);
        case EMFILE:
        case ENFILE: return std::string(kTooManyOpenFiles);
        // No room: no free block or inode, or the user's quota spent, whatever the step.
        case ENOSPC:
#ifdef EDQUOT
        // Not every platform defines EDQUOT, hence the guard.
        case EDQUOT:
#endif
            return std::string(kDiskFull);
        default: return UnknownRuntimeErrorText(err);
    }
}

std::string PosixReason(int err) { return std::generic_category().message(err); }

// Needs no path, unlike PosixRuntimeText: Windows has separate codes for a missing file (2) and a
// missing folder (3). The codes are plain numbers so that this builds without the Windows headers.
std::string Win32RuntimeText(unsigned long code, IoStep step) {
    if (step == IoStep::Write) return std::string(kDiskFull);
    switch (code) {
        case 2:  // ERROR_FILE_NOT_FOUND
            return std::string(kFileNotFound);
        case 3:    // ERROR_PATH_NOT_FOUND
        case 123:  // ERROR_INVALID_NAME
        case 161:  // ERROR_BAD_PATHNAME
        case 206:  // ERROR_FILENAME_EXCED_RANGE
            return std::string(kInvalidFilename);
        case 5:   // ERROR_ACCESS_DENIED
        case 32:  // ERROR_SHARING_VIOLATION
        case 33:  // ERROR_LOCK_VIOLATION
            return std::string(kAccessDenied);
        case 4:  // ERROR_TOO_MANY_OPEN_FILES
            return std::string(kTooManyOpenFiles);
        case 15:  // ERROR_INVALID_DRIVE
            return std::string(kInvalidDrive);
        case 39:   // ERROR_HANDLE_DISK_FULL
        case 112:  // ERROR_DISK_FULL
            return std::string(kDiskFull);
        // Codes 19 to 31 not listed above are shifted here too: 21 reads 152.
        default: return UnknownRuntimeErrorText(static_cast<long>(code));
    }
}

}  // namespace gcode2xml
