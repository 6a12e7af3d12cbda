// The output files of both platforms, built on the primitives of file_io_platform.h.
#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/byte_output.h"
#include "core/files/file_io_common.h"
#include "core/files/file_io_platform.h"
#include "core/files/replacing_file.h"

namespace gcode2xml {

bool DescriptorOutput::Write(std::string_view bytes) {
    if (error_) return false;
    if (const auto code = platform::WriteAll(platform::StandardFile(fd_), bytes)) {
        error_ = platform::Error(code, IoStep::Write);
        return false;
    }
    return true;
}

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
    if (mode_ == Mode::Replace) {
        platform::ReleaseTemporary(guard_);
        guard_ = -1;
        platform::Remove(temporary_);
    } else if (mode_ == Mode::Rewrite) {
        // The old bytes go back; the copy stays whenever they could not.
        NativeFile target = kNoFile;
        NativeFile copy = kNoFile;
        platform::ErrorCode code = platform::OpenExisting(target_, true, target);
        if (!code) code = platform::OpenExisting(temporary_, false, copy);
        if (!code) code = platform::Truncate(target);
        if (!code) code = platform::CopyRest(copy, target);
        if (!code && Synced()) code = platform::Sync(target);
        if (target != kNoFile) {
            const auto closed = platform::Close(target);
            if (!code) code = closed;
        }
        if (copy != kNoFile) platform::Close(copy);
        if (!code) platform::Remove(temporary_);
    }
    temporary_.clear();
    mode_ = Mode::None;
}

std::optional<FileError> ReplacingFile::Open(const std::string& path) {
    Discard();
    error_.reset();
    closed_ = false;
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
    platform::RemoveStaleTemporaries(folder);
    if (!target.linked) {
        if (auto error = OpenTemporary(folder)) return error_ = std::move(error);
        if (!target.exists || platform::KeepAttributes(target, file_)) return std::nullopt;
        Discard();
    }
    return StartRewrite();
}

std::optional<FileError> ReplacingFile::OpenTemporary(const std::string& folder) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "%c.gcode2xml-%08x.tmp", platform::kSeparator,
                      static_cast<unsigned>(random()));
        std::string candidate = folder + name;
        const auto code = platform::CreateNew(candidate, false, file_);
        if (code == 0) {
            temporary_ = std::move(candidate);
            guard_ = platform::GuardTemporary(temporary_);
            mode_ = Mode::Replace;
            return std::nullopt;
        }
        file_ = kNoFile;
        if (code != platform::kExists) return platform::Error(code, IoStep::OpenWrite);
    }
    return platform::Error(platform::kExists, IoStep::OpenWrite);
}

// The file stays whole until its copy is complete (and on the disk); only then is it emptied
// for the new bytes.
std::optional<FileError> ReplacingFile::StartRewrite() {
    const std::string copyName = BackupName(target_);
    NativeFile original = kNoFile;
    if (const auto code = platform::OpenExisting(target_, false, original))
        return error_ = platform::Error(code, IoStep::OpenWrite);
    NativeFile copy = kNoFile;
    if (const auto code = platform::CreateNew(copyName, true, copy)) {
        platform::Close(original);
        if (code != platform::kExists) return error_ = platform::Error(code, IoStep::OpenWrite);
        // The copy may be all that is left of the earlier program: it stays as it is.
        error_ = platform::Error(platform::kDenied, IoStep::OpenWrite);
        error_->reason = "a copy of the earlier program is in the way, " + copyName +
                         ": another run is replacing it, or one was interrupted";
        return error_;
    }
    platform::ErrorCode code = platform::CopyRest(original, copy);
    platform::Close(original);
    if (!code && Synced()) code = platform::Sync(copy);
    if (const auto closed = platform::Close(copy); !code) code = closed;
    // The copy's name too must survive a crash before the file is emptied.
    if (!code && Synced()) code = platform::SyncFolder(FolderOf(target_, platform::kSeparators));
    if (!code) code = platform::OpenExisting(target_, true, file_);
    if (code) {
        file_ = kNoFile;
        platform::Remove(copyName);
        return error_ = platform::Error(code, IoStep::Write);
    }
    temporary_ = copyName;
    mode_ = Mode::Rewrite;
    if (const auto emptied = platform::Truncate(file_)) {
        error_ = platform::Error(emptied, IoStep::Write);
        Discard();
        return error_;
    }
    return std::nullopt;
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (error_ || file_ == kNoFile) return false;
    if (const auto code = platform::WriteAll(file_, bytes)) {
        error_ = platform::Error(code, IoStep::Write);
        Discard();
        return false;
    }
    return true;
}

std::optional<FileError> ReplacingFile::Commit() {
    if (auto error = Close()) return error;
    return Place(true);
}

namespace {
// The most files flushed at once by CommitAll.
constexpr std::size_t kFlushThreads = 32;
}  // namespace

std::optional<FileError> ReplacingFile::CommitAll(
    std::span<const std::unique_ptr<ReplacingFile>> files) {
    for (const auto& file : files)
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
    std::vector<std::string> folders;
    for (const auto& file : files) {
        const bool flushes = file->Synced() && file->mode_ != Mode::InPlace;
        if (auto error = file->Place(false)) return error;
        if (flushes) folders.push_back(FolderOf(file->target_, platform::kSeparators));
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders)
        if (const auto synced = platform::SyncFolder(folder))
            return platform::Error(synced, IoStep::Write);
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

std::optional<FileError> ReplacingFile::Place(bool syncFolder) {
    if (error_) return error_;
    if (!closed_) return error_ = platform::Error(platform::kNoFileCode, IoStep::Write);
    const Mode mode = std::exchange(mode_, Mode::None);
    const std::string folder = FolderOf(target_, platform::kSeparators);
    if (mode == Mode::Rewrite) {
        platform::Remove(temporary_);
        temporary_.clear();
        if (Synced() && syncFolder) platform::SyncFolder(folder);
        return std::nullopt;
    }
    if (mode != Mode::Replace) return std::nullopt;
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
    if (Synced() && syncFolder) {
        if (const auto synced = platform::SyncFolder(folder))
            return error_ = platform::Error(synced, IoStep::Write);
    }
    return std::nullopt;
}

}  // namespace gcode2xml
