// The output files of both platforms, built on the primitives of file_io_platform.h.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/byte_output.h"
#include "core/files/commit_journal.h"
#include "core/files/file_io_common.h"
#include "core/files/file_io_platform.h"
#include "core/files/interruptions.h"
#include "core/files/replacing_file.h"

namespace gcode2xml {

void CatchInterruptions() { platform::CatchInterruptions(); }

InterruptionHold::InterruptionHold() {
    static_assert(sizeof mask_ >= platform::kMaskSize);
    platform::HoldInterruptions(mask_);
}

InterruptionHold::~InterruptionHold() { platform::ReleaseInterruptions(mask_); }

bool DescriptorOutput::Write(std::string_view bytes) {
    if (error_) return false;
    if (const auto code = platform::WriteAll(platform::StandardFile(fd_), bytes)) {
        error_ = platform::Error(code, IoStep::Write);
        return false;
    }
    return true;
}

// A file rewritten in place: its new bytes are in the temporary file, and at the commit the copy
// of the earlier file is made beside it.
struct ReplacingFile::Rewriting {
    Checksum written;             // the new bytes
    std::string backupTemporary;  // the copy, until it is whole and takes its name
    platform::FileIdentity backupIdentity;
    std::uint64_t backupSize = 0;
    std::uint64_t backupChecksum = 0;
    bool backupPlaced = false;  // under its name: the file may be emptied
    bool emptied = false;       // the file is being written
};

namespace {

ReplacingFile::TestHook testHook = nullptr;

void Reached(CommitStep step, std::size_t placed) {
    if (testHook) testHook(step, placed);
}

// The temporary files that runs interrupted long ago left in `folder`, and that no unfinished
// commit still needs, go; once a folder per process.
void RemoveStaleFiles(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        const std::lock_guard lock(mutex);
        if (!done.insert(folder).second) return;
    }
    platform::RemoveStaleTemporaries(folder, JournaledNames(folder));
}

std::string NameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of(platform::kSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

void ReplacingFile::SetTestHook(TestHook hook) { testHook = hook; }

ReplacingFile::ReplacingFile(Durability durability) : durability_(durability) {}

ReplacingFile::~ReplacingFile() { Discard(); }

std::string ReplacingFile::BackupName(const std::string& target) {
    const std::size_t separator = target.find_last_of(platform::kSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::string backup = target.substr(0, nameStart);
    backup += '.';
    backup += target.substr(nameStart);
    backup += ".gcode2xml-backup";
    return backup;
}

void ReplacingFile::Discard() {
    if (file_ != kNoFile) platform::Close(file_);
    file_ = kNoFile;
    platform::ReleaseTemporary(guard_);
    guard_ = -1;
    if (mode_ == Mode::Replace) {
        platform::Remove(temporary_);
    } else if (mode_ == Mode::Rewrite) {
        const std::string backup = BackupName(target_);
        if (rewriting_->emptied) {
            // The old bytes go back; the copy (and the journal) stay whenever they could not.
            if (RewriteFrom(target_, backup, Synced()))
                unfinished_ = true;
            else
                platform::Remove(backup);
        } else if (rewriting_->backupPlaced) {
            platform::Remove(backup);
        }
        if (!rewriting_->backupTemporary.empty()) platform::Remove(rewriting_->backupTemporary);
        if (!unfinished_) platform::Remove(temporary_);
    }
    temporary_.clear();
    rewriting_.reset();
    mode_ = Mode::None;
}

std::optional<FileError> ReplacingFile::Open(const std::string& path) {
    Discard();
    error_.reset();
    closed_ = false;
    unfinished_ = false;
    leftovers_.clear();
    if (path.empty()) return error_ = platform::Error(platform::kMissing, IoStep::OpenWrite);

    platform::Target target;
    std::string why;
    if (const auto code = platform::InspectTarget(path, target, why)) {
        error_ = platform::Error(code, IoStep::OpenWrite);
        if (!why.empty()) error_->reason = std::move(why);
        return error_;
    }
    target_ = target.path;
    if (target.inPlace) {
        file_ = target.file;
        mode_ = Mode::InPlace;
        return std::nullopt;
    }

    const std::string folder = FolderOf(target_, platform::kSeparators);
    RemoveStaleFiles(folder);
    if (!target.linked) {
        if (auto error = OpenTemporary(folder, false)) return error_ = std::move(error);
        mode_ = Mode::Replace;
        if (!target.exists || platform::KeepAttributes(target, file_)) return std::nullopt;
        Discard();
    }
    return StartRewrite();
}

std::optional<FileError> ReplacingFile::OpenTemporary(const std::string& folder, bool private_) {
    // Made and guarded as one step: an interruption that came in between (while the system made
    // the file, which can take a while) would leave it behind.
    const InterruptionHold hold;
    written_ = 0;
    sent_ = 0;
    if (auto error = CreateUnique(folder, ".tmp", private_, file_, temporary_)) return error;
    guard_ = platform::GuardTemporary(temporary_);
    return std::nullopt;
}

std::optional<FileError> ReplacingFile::BackupInTheWay(bool journaled) const {
    const std::string copyName = BackupName(target_);
    if (!platform::IdentityOf(copyName)) return std::nullopt;
    // One that a journal names is an interrupted commit's, which the commit finishes first.
    if (!journaled) {
        const auto names = JournaledNames(FolderOf(target_, platform::kSeparators));
        if (std::find(names.begin(), names.end(), NameOf(copyName)) != names.end())
            return std::nullopt;
    }
    // The copy may be all that is left of the earlier program: it stays as it is.
    FileError error = platform::Error(platform::kDenied, IoStep::OpenWrite);
    error.reason = "a copy of the earlier program is in the way, " + copyName +
                   ": another run is replacing it, or one was interrupted";
    return error;
}

// The file stays as it is until the commit: the new bytes go to a temporary file, readable by
// its maker alone (they are copied into the file, which keeps its own owner and mode).
std::optional<FileError> ReplacingFile::StartRewrite() {
    if (auto refusal = BackupInTheWay(false)) return error_ = std::move(refusal);
    if (auto error = OpenTemporary(FolderOf(target_, platform::kSeparators), true))
        return error_ = std::move(error);
    mode_ = Mode::Rewrite;
    rewriting_ = std::make_unique<Rewriting>();
    return std::nullopt;
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (error_ || file_ == kNoFile) return false;
    if (const auto code = platform::WriteAll(file_, bytes)) {
        error_ = platform::Error(code, IoStep::Write);
        Discard();
        return false;
    }
    if (rewriting_) rewriting_->written.Add(bytes);
    if (mode_ != Mode::InPlace && Synced()) SendWritten(bytes.size());
    return true;
}

namespace {
// A durable file's bytes are sent to the disk in pieces as they are written, so that its
// flush before the commit finds little left to write: flushed only at the end, a 1.7 GB program
// waited 0.2-0.3 s for the disk after everything else was done. The writing waits for the
// pieces sent kPiecesAhead before the last to be on their way, which keeps that much at most
// waiting in memory for the disk.
constexpr std::uint64_t kWritebackPiece = std::uint64_t{8} << 20;
constexpr std::uint64_t kPiecesAhead = 4;
}  // namespace

void ReplacingFile::SendWritten(std::size_t added) {
    written_ += added;
    while (written_ - sent_ >= kWritebackPiece) {
        platform::StartWriteback(file_, sent_, kWritebackPiece);
        sent_ += kWritebackPiece;
        if (sent_ > kPiecesAhead * kWritebackPiece)
            platform::AwaitWriteback(file_, sent_ - (kPiecesAhead + 1) * kWritebackPiece,
                                     kWritebackPiece);
    }
}

std::optional<FileError> ReplacingFile::Commit(std::vector<Recovery>* recoveries) {
    ReplacingFile* self = this;
    return CommitFiles(std::span<ReplacingFile* const>(&self, 1), recoveries);
}

std::optional<FileError> ReplacingFile::CommitAll(
    std::span<const std::unique_ptr<ReplacingFile>> files, std::vector<Recovery>* recoveries) {
    std::vector<ReplacingFile*> all;
    for (const auto& file : files) all.push_back(file.get());
    return CommitFiles(all, recoveries);
}

std::vector<Recovery> ReplacingFile::Recover(const std::vector<std::string>& targets) {
    const InterruptionHold hold;
    return RecoverCommits(targets);
}

namespace {
// The most files flushed at once by CommitAll.
constexpr std::size_t kFlushThreads = 32;
}  // namespace

std::optional<FileError> ReplacingFile::CommitFiles(std::span<ReplacingFile* const> files,
                                                    std::vector<Recovery>* recoveries) {
    if (files.size() > 1)
        for (ReplacingFile* file : files)
            if (!file->error_ && file->file_ != kNoFile && file->mode_ != Mode::InPlace &&
                file->Synced())
                platform::StartSync(file->file_);
    // Flushed on a few threads at once: the file system then writes the journal entries of
    // many files in one commit, where one after the other each waited for a commit of its own
    // (some 3 ms on the disks measured).
    std::vector<std::optional<FileError>> closed(files.size());
    const std::size_t threads = std::min<std::size_t>(kFlushThreads, files.size());
    {
        std::vector<std::jthread> flushing;
        for (std::size_t first = 1; first < threads; ++first)
            flushing.emplace_back([&, first] {
                for (std::size_t i = first; i < files.size(); i += threads)
                    closed[i] = files[i]->Close();
            });
        for (std::size_t i = 0; i < files.size(); i += std::max<std::size_t>(threads, 1))
            closed[i] = files[i]->Close();
    }
    for (auto& error : closed)
        if (error) return error;

    // From here until every file is in place, an interruption waits; a kill cannot be held, and
    // the journal tells the next run what was under way.
    const InterruptionHold hold;
    std::vector<ReplacingFile*> placed;
    std::vector<std::string> targets;
    bool rewrites = false;
    for (ReplacingFile* file : files)
        if (file->mode_ == Mode::Replace || file->mode_ == Mode::Rewrite) {
            placed.push_back(file);
            targets.push_back(file->target_);
            rewrites = rewrites || file->mode_ == Mode::Rewrite;
        }
    if (placed.empty()) return std::nullopt;
    std::vector<Recovery> found = RecoverCommits(targets);
    if (recoveries) recoveries->insert(recoveries->end(), found.begin(), found.end());
    for (ReplacingFile* file : placed)
        if (file->mode_ == Mode::Rewrite)
            if (auto error = file->MakeBackup()) return error;

    // One file renamed is in place or not; more, or one rewritten, need the journal.
    Journal journal;
    if (placed.size() > 1 || rewrites) {
        std::vector<JournalEntry> entries;
        for (ReplacingFile* file : placed) {
            JournalEntry entry;
            entry.temporary = file->temporary_;
            entry.target = file->target_;
            const auto identity = platform::IdentityOf(file->temporary_, nullptr, &entry.size);
            if (!identity) return file->error_ = platform::Error(platform::kMissing, IoStep::Write);
            entry.identity = *identity;
            if (file->mode_ == Mode::Rewrite) {
                const Rewriting& rewriting = *file->rewriting_;
                entry.rewrite = true;
                entry.checksum = rewriting.written.Value();
                entry.backup = BackupName(file->target_);
                entry.backupTemporary = rewriting.backupTemporary;
                entry.backupIdentity = rewriting.backupIdentity;
                entry.backupSize = rewriting.backupSize;
                entry.backupChecksum = rewriting.backupChecksum;
            }
            entries.push_back(std::move(entry));
        }
        // A file rewritten first flushes the folder itself, with its copy's name, before it is
        // emptied.
        if (auto error = journal.Write(entries, FolderOf(placed[0]->target_, platform::kSeparators),
                                       placed[0]->Synced(), placed[0]->mode_ != Mode::Rewrite))
            return error;
        Reached(CommitStep::kJournalWritten, 0);
    }

    std::optional<FileError> failure;
    std::vector<std::string> folders;
    std::size_t index = 0;
    for (ReplacingFile* file : placed) {
        const bool flushes = file->Synced();
        if ((failure = file->Place(index))) break;
        if (flushes) folders.push_back(FolderOf(file->target_, platform::kSeparators));
        Reached(CommitStep::kPlaced, ++index);
    }
    if (!failure) {
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (const auto& folder : folders)
            if (const auto synced = platform::SyncFolder(folder)) {
                failure = platform::Error(synced, IoStep::Write);
                break;
            }
    }
    if (!failure) Reached(CommitStep::kAllPlaced, index);
    // The copies first, the journal last: a journal found names what may still be needed.
    bool unfinished = false;
    for (ReplacingFile* file : placed) {
        for (const std::string& leftover : file->leftovers_) platform::Remove(leftover);
        file->leftovers_.clear();
        unfinished = unfinished || file->unfinished_;
    }
    if (unfinished)
        journal.Keep();
    else
        journal.Remove();
    return failure;
}

std::optional<FileError> ReplacingFile::MakeBackup() {
    // After the recovery: now any copy there is another run's.
    if (auto refusal = BackupInTheWay(true)) {
        error_ = std::move(refusal);
        Discard();
        return error_;
    }
    Rewriting& rewriting = *rewriting_;
    NativeFile original = kNoFile;
    NativeFile copy = kNoFile;
    platform::ErrorCode code = platform::OpenExisting(target_, false, original);
    if (code) {
        error_ = platform::Error(code, IoStep::OpenWrite);
        Discard();
        return error_;
    }
    if (auto error = CreateUnique(FolderOf(target_, platform::kSeparators), ".tmp", true, copy,
                                  rewriting.backupTemporary)) {
        platform::Close(original);
        error_ = std::move(error);
        Discard();
        return error_;
    }
    Checksum sum;
    code = CopyBytes(original, copy, &sum);
    platform::Close(original);
    if (!code && Synced()) code = platform::Sync(copy);
    if (const auto closed = platform::Close(copy); !code) code = closed;
    const auto identity = platform::IdentityOf(rewriting.backupTemporary);
    if (!code && !identity) code = platform::kMissing;
    if (code) {
        error_ = platform::Error(code, IoStep::Write);
        Discard();
        return error_;
    }
    rewriting.backupIdentity = *identity;
    rewriting.backupSize = sum.Size();
    rewriting.backupChecksum = sum.Value();
    return std::nullopt;
}

std::optional<FileError> ReplacingFile::Close() {
    if (error_) return error_;
    if (closed_) return std::nullopt;
    if (file_ == kNoFile) return error_ = platform::Error(platform::kNoFileCode, IoStep::Write);
    // Flushed before it takes the old one's place: a rename reaches the disk before the file's
    // bytes otherwise, and a crash soon after would leave an empty file and no old one (ext4
    // writes a renamed file's bytes first only for a plain rename, and not at once). Devices,
    // FIFOs and sockets have nothing to flush.
    const NativeFile file = std::exchange(file_, kNoFile);
    platform::ErrorCode code = 0;
    if (mode_ != Mode::InPlace && Synced()) code = platform::Sync(file);
    if (const auto closed = platform::Close(file); !code) code = closed;
    if (code) {
        error_ = platform::Error(code, IoStep::Write);
        Discard();
        return error_;
    }
    closed_ = true;
    return std::nullopt;
}

std::optional<FileError> ReplacingFile::Place(std::size_t index) {
    if (error_) return error_;
    if (!closed_) return error_ = platform::Error(platform::kNoFileCode, IoStep::Write);
    if (mode_ == Mode::Rewrite) return PlaceRewrite(index);
    if (mode_ != Mode::Replace) return std::nullopt;
    mode_ = Mode::None;
    // From here on an interruption leaves the temporary file (a later run removes it): the
    // name may be the new program's.
    platform::ReleaseTemporary(guard_);
    guard_ = -1;
    if (const auto replaced = platform::Replace(temporary_, target_, Synced())) {
        error_ = platform::Error(replaced, IoStep::OpenWrite);
        platform::Remove(temporary_);
        temporary_.clear();
        return error_;
    }
    temporary_.clear();
    return std::nullopt;
}

std::optional<FileError> ReplacingFile::PlaceRewrite(std::size_t index) {
    platform::ReleaseTemporary(guard_);
    guard_ = -1;
    Rewriting& rewriting = *rewriting_;
    const std::string backup = BackupName(target_);
    // The copy takes its name once whole and on the disk; only then is the file emptied.
    platform::ErrorCode code = platform::Replace(rewriting.backupTemporary, backup, true);
    if (!code) {
        rewriting.backupTemporary.clear();
        rewriting.backupPlaced = true;
        if (Synced()) code = platform::SyncFolder(FolderOf(target_, platform::kSeparators));
    }
    if (!code)
        code = RewriteFrom(target_, temporary_, Synced(), [&] {
            rewriting.emptied = true;
            Reached(CommitStep::kRewriting, index);
        });
    if (code) {
        error_ = platform::Error(code, IoStep::Write);
        Discard();
        return error_;
    }
    leftovers_ = {backup, temporary_};
    temporary_.clear();
    rewriting_.reset();
    mode_ = Mode::None;
    return std::nullopt;
}

}  // namespace gcode2xml
