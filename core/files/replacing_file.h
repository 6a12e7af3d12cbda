// An output file that replaces the earlier one only once it is complete, and, unless told not
// to, only once it is on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What a commit found of an earlier commit of the same files that was cut off (the program
// killed, the system stopped) before all its files were in place, and what it did: finished it
// (`mended`), or could not (a file holds neither program whole, or the earlier one).
struct Recovery {
    bool mended = true;
    std::string text;
    bool operator==(const Recovery&) const = default;
};

// Where a commit stands, for the tests that stop it there as a kill or a signal would.
enum class CommitStep {
    kJournalWritten,  // no file in place yet
    kPlaced,          // one more file in place
    kRewriting,       // a file rewritten in place was emptied, its new bytes to come
    kAllPlaced,       // before the journal goes
};

// For a regular file or a new one, the bytes go to a temporary file in the same folder as
// `path` (links followed, also a link to a file still to be made), which Commit flushes to the
// disk and renames over it, and then flushes the folder. Until then, and whenever anything
// fails, an earlier file at `path` stays as it was and no temporary file is left behind; an
// interrupted program (SIGINT, SIGTERM, SIGHUP) removes its temporary file.
//
// The new file keeps the earlier one's owner, group, mode and extended attributes. Where it
// cannot (another user's file, replaced by someone who may not give files away), or where the
// earlier file has other hard links, the new bytes still go to a temporary file, and the commit
// rewrites the file in place: a copy of it is made whole (under a temporary name, flushed, then
// renamed ".NAME.gcode2xml-backup"), the file emptied and written, and the copy removed once
// the new bytes are on the disk; a failure writes the old bytes back from it.
//
// An interruption during a commit waits until every file is in place (InterruptionHold). Files
// committed together, or one rewritten in place, are listed first in a journal beside them
// (".gcode2xml-XXXXXXXX.journal", flushed): a commit that a kill or a crash cut off is found by
// the next commit of any of its files, which finishes it from the new files, or puts the earlier
// program back from its copy when only that is whole, before it goes on.
//
// A device, FIFO or socket is not ours to replace: it is written in place, as it is.
class ReplacingFile final : public ByteOutput {
public:
    explicit ReplacingFile(Durability durability = Durability::Synced);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() override;

    // The file error when the file cannot be created.
    std::optional<FileError> Open(const std::string& path);
    bool Write(std::string_view bytes) override;
    // Closes the file and puts it in the target's place; the file error on failure. What it
    // found of an earlier commit cut off is added to `recoveries`.
    std::optional<FileError> Commit(std::vector<Recovery>* recoveries = nullptr);
    // The output is a device, FIFO or socket, opened as it is: what was written has gone to it
    // (a reader may have it), and nothing is discarded on a failure.
    bool WritesInPlace() const { return mode_ == Mode::InPlace; }
    // Commits every file, as if one after the other, but flushed to the disk together: the
    // files, then their renames, then each folder once (a program in 200 parts took 200 times
    // a file's and a folder's flush). On the first failure, the files not yet committed are
    // left as they are (their destructors discard them).
    static std::optional<FileError> CommitAll(std::span<const std::unique_ptr<ReplacingFile>> files,
                                              std::vector<Recovery>* recoveries = nullptr);
    // Finishes the earlier commits, cut off, of any of `targets`, as a commit of them does
    // first.
    static std::vector<Recovery> Recover(const std::vector<std::string>& targets);

    // The name of the copy kept while the file at `target` (links followed) is rewritten in
    // place.
    static std::string BackupName(const std::string& target);

    // Called at each step of every commit (with the files put in place so far); none unless
    // a test sets one.
    using TestHook = void (*)(CommitStep step, std::size_t placed);
    static void SetTestHook(TestHook hook);

private:
    enum class Mode { None, Replace, InPlace, Rewrite };
    struct Rewriting;
    static std::optional<FileError> CommitFiles(std::span<ReplacingFile* const> files,
                                                std::vector<Recovery>* recoveries);
    std::optional<FileError> OpenTemporary(const std::string& folder, bool private_);
    std::optional<FileError> StartRewrite();
    // The refusal when a copy of the file, not one that a journal names, is where its copy
    // goes; with `journaled`, also one that a journal names.
    std::optional<FileError> BackupInTheWay(bool journaled) const;
    // Makes the copy of the file to be rewritten, whole, under a temporary name.
    std::optional<FileError> MakeBackup();
    // Ends a failed or unfinished file: removes the temporary file, or writes the old bytes
    // back from the copy.
    void Discard();
    bool Synced() const { return durability_ == Durability::Synced; }
    // Sends the bytes written so far to the disk, piece by piece, as they come (a durable file).
    void SendWritten(std::size_t added);
    // Flushes the file to the disk (as its mode and durability ask) and closes it.
    std::optional<FileError> Close();
    // Puts the closed file in the target's place (the `index`th of its commit).
    std::optional<FileError> Place(std::size_t index);
    std::optional<FileError> PlaceRewrite(std::size_t index);

    Durability durability_;
    Mode mode_ = Mode::None;
    std::string target_;
    std::string temporary_;  // the temporary file
    int guard_ = -1;
    std::optional<FileError> error_;
    NativeFile file_ = kNoFile;
    std::uint64_t written_ = 0;  // bytes written to file_
    std::uint64_t sent_ = 0;     // of them, those whose writing out to the disk was started
    bool closed_ = false;
    std::unique_ptr<Rewriting> rewriting_;
    // A file rewritten in place: its copy and the temporary file, removed once the commit's
    // files are all in place.
    std::vector<std::string> leftovers_;
    // Its old bytes could not be written back: the journal stays for the next run.
    bool unfinished_ = false;
};

}  // namespace gcode2xml
