// An output file that replaces the earlier one only once it is complete, and, unless told not
// to, only once it is on the disk.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/files/byte_output.h"
#include "core/files/file_error.h"

namespace gcode2xml {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

// Whether a program is flushed to the disk before it takes the old one's place. Unsynced, a
// crash of the system (power, kernel) soon after a conversion may leave the program empty or
// cut short; the conversion is faster by the time the disk takes to write it.
enum class Durability { Synced, Unsynced };

// For a regular file or a new one, the bytes go to a temporary file in the same folder as
// `path` (links followed, also a link to a file still to be made), which Commit flushes to the
// disk and renames over it, and then flushes the folder. Until then, and whenever anything
// fails, an earlier file at `path` stays as it was and no temporary file is left behind; an
// interrupted program (SIGINT, SIGTERM, SIGHUP) removes its temporary file.
//
// The new file keeps the earlier one's owner, group, mode and extended attributes. Where it
// cannot (another user's file, replaced by someone who may not give files away), or where the
// earlier file has other hard links, the file is rewritten in place instead: a complete copy of
// it is made beside it (".NAME.gcode2xml-backup"), flushed, and removed once the new bytes are
// on the disk; a failure writes the old bytes back from it. A crash meanwhile leaves that copy.
//
// A device, FIFO or socket is not ours to replace: it is written in place, as it is.
class ReplacingFile final : public ByteOutput {
public:
    explicit ReplacingFile(Durability durability = Durability::Synced) : durability_(durability) {}
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() override;

    // The file error when the file cannot be created.
    std::optional<FileError> Open(const std::string& path);
    bool Write(std::string_view bytes) override;
    // Closes the file and puts it in the target's place; the file error on failure.
    std::optional<FileError> Commit();
    // The output is a device, FIFO or socket, opened as it is: what was written has gone to it
    // (a reader may have it), and nothing is discarded on a failure.
    bool WritesInPlace() const { return mode_ == Mode::InPlace; }
    // Commits every file, as if one after the other, but flushed to the disk together: the
    // files, then their renames, then each folder once (a program in 200 parts took 200 times
    // a file's and a folder's flush). On the first failure, the files not yet committed are
    // left as they are (their destructors discard them).
    static std::optional<FileError> CommitAll(
        std::span<const std::unique_ptr<ReplacingFile>> files);

    // The name of the copy kept while the file at `target` (links followed) is rewritten in
    // place.
    static std::string BackupName(const std::string& target);

private:
    enum class Mode { None, Replace, InPlace, Rewrite };
    std::optional<FileError> OpenTemporary(const std::string& folder);
    std::optional<FileError> StartRewrite();
    // Ends a failed or unfinished file: removes the temporary file, or writes the old bytes
    // back from the copy.
    void Discard();
    bool Synced() const { return durability_ == Durability::Synced; }
    // Flushes the file to the disk (as its mode and durability ask) and closes it.
    std::optional<FileError> Close();
    // Puts the closed file in the target's place, and flushes the folder when told.
    std::optional<FileError> Place(bool syncFolder);

    Durability durability_;
    Mode mode_ = Mode::None;
    std::string target_;
    std::string temporary_;  // the temporary file, or the copy of a file rewritten
    int guard_ = -1;
    std::optional<FileError> error_;
    NativeFile file_ = kNoFile;
    bool closed_ = false;
};

}  // namespace gcode2xml
