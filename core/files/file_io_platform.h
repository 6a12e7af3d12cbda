// The few file operations that differ between POSIX (file_io_posix.cpp) and Win32
// (file_io_win32.cpp); what is built on them is written once (file_output.cpp,
// output_path.cpp).
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/replacing_file.h"

namespace gcode2xml::platform {

// errno or GetLastError; 0 is success.
using ErrorCode = unsigned long;

// kSeparator joins a temporary file's name to its folder; kSeparators end a folder's name.
// kExists is what CreateNew returns when the name is taken; kNoFileCode what a write to no file
// reports; kMissing what an empty name gives; kDenied a refusal of the program's own.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr std::string_view kSeparators = "\\/:";
inline constexpr ErrorCode kExists = 80;     // ERROR_FILE_EXISTS
inline constexpr ErrorCode kNoFileCode = 6;  // ERROR_INVALID_HANDLE
inline constexpr ErrorCode kMissing = 3;     // ERROR_PATH_NOT_FOUND
inline constexpr ErrorCode kDenied = 5;      // ERROR_ACCESS_DENIED
#else
inline constexpr char kSeparator = '/';
inline constexpr std::string_view kSeparators = "/";
inline constexpr ErrorCode kExists = EEXIST;
inline constexpr ErrorCode kNoFileCode = EBADF;
inline constexpr ErrorCode kMissing = ENOENT;
inline constexpr ErrorCode kDenied = EACCES;
#endif

// The file error for `code` at `step`, with the system's words for it.
FileError Error(ErrorCode code, IoStep step);

// What an output path names, links followed.
struct Target {
    std::string path;  // the file a link names (also one still to be made), or the path itself
    // A device, FIFO or socket: opened as it is into `file` and written in place.
    bool inPlace = false;
    bool exists = false;
    // An existing file that other names (hard links) share: a new file in its place would
    // leave them with the old program.
    bool linked = false;
    NativeFile file = kNoFile;
};

// Checks that the target may be written (a folder or a read-only file may not; nor a link to a
// missing file that someone else could have planted), and opens it when it is written in
// place, without truncating it. A refusal of the program's own gives its reason in `why`.
ErrorCode InspectTarget(const std::string& path, Target& target, std::string& why);
// Creates a file that must not exist yet: readable by its owner alone when `private_`. A
// temporary file is locked while it is open (see RemoveStaleTemporaries).
ErrorCode CreateNew(const std::string& path, bool private_, NativeFile& file);
// Gives `file`, new, what the existing `target` has that a new file would not: its owner,
// group, mode and extended attributes. False when any of them cannot be given.
bool KeepAttributes(const Target& target, NativeFile file);
// Opens an existing file for reading, or for writing without truncating it.
ErrorCode OpenExisting(const std::string& path, bool write, NativeFile& file);
ErrorCode WriteAll(NativeFile file, std::string_view bytes);
// Reads up to `size` bytes from where the file stands; `got` is 0 at its end.
ErrorCode ReadSome(NativeFile file, char* into, std::size_t size, std::size_t& got);
// Empties the file and writes from its start again.
ErrorCode Truncate(NativeFile file);
ErrorCode Rewind(NativeFile file);
// Starts writing the file's bytes out to the disk without waiting: files flushed one after the
// other then wait for their disk writes together, not each in turn.
void StartSync(NativeFile file);
// Starts writing `length` bytes of the file from `offset` out to the disk, without waiting for
// them (Linux; elsewhere the flush writes them all at the end).
void StartWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length);
// Waits until the writing out that StartWriteback started of those bytes is done (the disk may
// still hold them in its cache: Sync flushes them).
void AwaitWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length);
// Flushes the file's bytes to the disk.
ErrorCode Sync(NativeFile file);
ErrorCode Close(NativeFile file);
// Renames `from`, complete, over `to`; `synced` when `from` has been flushed to the disk, and
// the rename is to be as durable.
ErrorCode Replace(const std::string& from, const std::string& to, bool synced);
// Flushes a folder's entries (a rename in it) to the disk.
ErrorCode SyncFolder(const std::string& folder);
void Remove(const std::string& path);
// The file of a standard descriptor (1 standard output, 2 standard error).
NativeFile StandardFile(int fd);

// A temporary file removed if the program is interrupted (SIGINT, SIGTERM, SIGHUP) before
// Release: the signal's handler removes it and raises the signal again. -1 when none could be
// kept.
int GuardTemporary(const std::string& path);
void ReleaseTemporary(int guard);
// Removes the temporary files (".gcode2xml-*.tmp") in `folder` that runs interrupted long ago
// left behind: those of this user, unchanged for a day, that no run holds open, and that no
// journal of an unfinished commit names (`spared`, names in the folder).
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& spared);

// The interruption handlers and holds of interruptions.h; `mask` is kMaskSize bytes, where a
// hold keeps the thread's signal mask.
inline constexpr std::size_t kMaskSize = 128;
void CatchInterruptions();
void HoldInterruptions(void* mask);
void ReleaseInterruptions(const void* mask);

// The names in `folder` that begin with `prefix` and end with `suffix`, sorted.
std::vector<std::string> FolderNames(const std::string& folder, std::string_view prefix,
                                     std::string_view suffix);
// Opens an existing file of the user's own to read and write it, unless a run holds it (the
// file that CreateNew made, still open): a journal left by a run that is gone.
ErrorCode OpenUnheld(const std::string& path, NativeFile& file);
// Removes a file that CreateNew or OpenUnheld opened, and closes it.
void RemoveOpen(const std::string& path, NativeFile file);
// The path from the root (on Windows, with its drive) of a path relative to the working folder.
std::string AbsolutePath(const std::string& path);

// What tells one file from another, whatever names it has.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// Of the file `path` names, links followed; nothing when there is none. `regular` tells a
// regular file from a device, FIFO or socket; `size` is its size.
std::optional<FileIdentity> IdentityOf(const std::string& path, bool* regular = nullptr,
                                       std::uint64_t* size = nullptr);

// The most bytes of G-code read: half the physical memory, at most kMostRead.
inline constexpr std::uint64_t kMostRead = std::uint64_t{1} << 30;
std::uint64_t ReadLimit();

}  // namespace gcode2xml::platform
