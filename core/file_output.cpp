// The output files of both platforms, built on the primitives of file_io_platform.h.
#include <cstdio>
#include <random>

#include "core/byte_output.h"
#include "core/file_io_common.h"
#include "core/file_io_platform.h"
#include "core/replacing_file.h"

namespace gcode2xml {

bool DescriptorOutput::Write(std::string_view bytes) {
    if (error_) return false;
    if (const auto code = platform::WriteAll(platform::StandardFile(fd_), bytes)) {
        error_ = platform::Message(code, IoStep::Write);
        return false;
    }
    return true;
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (file_ != kNoFile) platform::Close(file_);
    file_ = kNoFile;
    if (!temporary_.empty()) platform::Remove(temporary_);
    temporary_.clear();
}

std::optional<std::string> ReplacingFile::Open(const std::string& path) {
    Discard();
    error_.reset();
    if (path.empty()) return error_ = FileErrorMessage("Invalid filename");

    platform::Target target;
    if (const auto code = platform::InspectTarget(path, target))
        return error_ = platform::Message(code, IoStep::OpenWrite);
    target_ = std::move(target.path);
    if (target.inPlace) {
        file_ = target.file;
        return std::nullopt;
    }

    const std::string folder = FolderOf(target_, platform::kSeparators);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "%c.gcode2xml-%08x.tmp", platform::kSeparator,
                      static_cast<unsigned>(random()));
        std::string candidate = folder + name;
        const auto code = platform::CreateNew(candidate, target.exists, target.mode, file_);
        if (code == 0) {
            temporary_ = std::move(candidate);
            return std::nullopt;
        }
        file_ = kNoFile;
        if (code != platform::kExists) return error_ = platform::Message(code, IoStep::OpenWrite);
    }
    return error_ = platform::Message(platform::kExists, IoStep::OpenWrite);
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (error_ || file_ == kNoFile) return false;
    if (const auto code = platform::WriteAll(file_, bytes)) {
        error_ = platform::Message(code, IoStep::Write);
        Discard();
        return false;
    }
    return true;
}

std::optional<std::string> ReplacingFile::Commit() {
    if (error_) return error_;
    if (file_ == kNoFile) return error_ = platform::Message(platform::kNoFileCode, IoStep::Write);
    // Not flushed to the disk: the exchange of names alone keeps readers from ever seeing a
    // partial file, and a failed write leaves the earlier file. A crash of the system within
    // half a minute or so may leave an empty or partial file, which converting the source again
    // mends; flushing 170 MB would multiply the time of every conversion.
    const NativeFile file = file_;
    file_ = kNoFile;
    if (const auto code = platform::Close(file)) {
        error_ = platform::Message(code, IoStep::Write);
        Discard();
        return error_;
    }
    if (temporary_.empty()) return std::nullopt;
    if (const auto code = platform::Replace(temporary_, target_)) {
        error_ = platform::Message(code, IoStep::OpenWrite);
        Discard();
        return error_;
    }
    temporary_.clear();
    return std::nullopt;
}

}  // namespace gcode2xml
