// The journal of a commit that puts several files in place, or rewrites one in place: written
// and flushed before the first file is put in place and removed after the last, so that a later
// commit of any of those files finds a commit that a kill or a crash cut off, and finishes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/file_io_platform.h"
#include "core/files/replacing_file.h"

namespace gcode2xml {

// A running checksum of bytes, with their count. Not cryptographic: it tells a whole file from
// one cut short or left holding the disk's zeros.
class Checksum {
public:
    void Add(std::string_view bytes);
    std::uint64_t Value() const;
    std::uint64_t Size() const { return size_; }

private:
    void Mix(std::uint64_t word);
    std::uint64_t hash_ = 0x243F6A8885A308D3ull;
    std::uint64_t size_ = 0;
    unsigned char pending_[8] = {};
    std::size_t filled_ = 0;
};

// One file of a commit: a new file (`temporary`) renamed over `target`, or, for a rewrite,
// copied into it after a copy of the target was made whole under `backup`.
struct JournalEntry {
    bool rewrite = false;
    std::string temporary;
    std::string target;
    platform::FileIdentity identity;  // of the temporary file, as it was made
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;  // a rewrite's new bytes
    // A rewrite's copy of the earlier file: made whole under `backupTemporary`, flushed, then
    // renamed to `backup` before the target is emptied.
    std::string backup;
    std::string backupTemporary;
    platform::FileIdentity backupIdentity;
    std::uint64_t backupSize = 0;
    std::uint64_t backupChecksum = 0;
};

// The journal's text, its paths relative to `folder` (where it is kept) where they are in it.
std::string JournalText(const std::vector<JournalEntry>& entries, const std::string& folder);
// The entries of a journal kept in `folder`; `complete` is false for one cut short, which then
// gives the entries before the cut.
std::vector<JournalEntry> ParseJournal(std::string_view text, const std::string& folder,
                                       bool& complete);

// A commit's journal, held (locked) while it is alive, removed when it ends.
class Journal {
public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal() { Remove(); }
    // Writes it in `folder`; with `synced` flushes it, and with `syncFolder` the folder too.
    std::optional<FileError> Write(const std::vector<JournalEntry>& entries,
                                   const std::string& folder, bool synced, bool syncFolder);
    void Remove();
    // Leaves it for the next run: a file could not be put back whole.
    void Keep();

private:
    std::string path_;
    NativeFile file_ = kNoFile;
};

// Finishes the commits, cut off, of any of `targets`, that journals in the targets' folders
// tell of: what each found, and what it did.
std::vector<Recovery> RecoverCommits(const std::vector<std::string>& targets);
// The names in `folder` of the files that journals there name: not to be taken for files left
// behind.
std::vector<std::string> JournaledNames(const std::string& folder);

// Creates a new file named ".gcode2xml-XXXXXXXX" + `suffix` in `folder` (CreateNew); its path.
std::optional<FileError> CreateUnique(const std::string& folder, std::string_view suffix,
                                      bool private_, NativeFile& file, std::string& path);
// Copies the rest of `from` to `to` (to none: reads it only), adding the bytes to `sum`.
platform::ErrorCode CopyBytes(NativeFile from, NativeFile to, Checksum* sum);
// Empties `target` and writes `source`'s bytes into it (flushed when `synced`): the same file,
// with all its names. `emptied` is called once it is empty.
platform::ErrorCode RewriteFrom(const std::string& target, const std::string& source, bool synced,
                                const std::function<void()>& emptied = {});
// `folder` and `name` joined; a bare name for the working folder.
std::string JoinPath(const std::string& folder, std::string_view name);

}  // namespace gcode2xml
