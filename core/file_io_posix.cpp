// POSIX file access. Windows has its own in file_io_win32.cpp.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/byte_output.h"
#include "core/file_error.h"
#include "core/file_io_common.h"
#include "core/gcode_file.h"
#include "core/replacing_file.h"

namespace gcode2xml {

namespace {

std::string Message(int err, IoStep step, std::string_view path = {}) {
    return FileErrorMessage(PosixRuntimeText(err, step, path));
}

ReadResult ReadAll(int fd, std::size_t sizeHint) {
    return ReadUntilCtrlZ(sizeHint, [fd](char* into, std::size_t size, std::string& error) {
        for (;;) {
            const ssize_t got = ::read(fd, into, size);
            if (got >= 0 || errno != EINTR) {
                if (got < 0) error = Message(errno, IoStep::Read);
                return got;
            }
        }
    });
}

bool WriteFully(int fd, std::string_view bytes, int& err) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

ReadResult ReadGCodeFile(const std::string& path) {
    if (path.empty()) return {{}, FileErrorMessage("Invalid filename")};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{}, Message(errno, IoStep::OpenRead, path)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return {{}, Message(err, IoStep::Read)};
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {{}, Message(EISDIR, IoStep::OpenRead)};
    }
    const std::size_t hint = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    ReadResult result = ReadAll(fd, hint);
    ::close(fd);
    return result;
}

ReadResult ReadGCodeDescriptor(int fd) { return ReadAll(fd, 0); }

bool DescriptorOutput::Write(std::string_view bytes) {
    if (error_) return false;
    int err = 0;
    if (WriteFully(fd_, bytes, err)) return true;
    error_ = Message(err, IoStep::Write);
    return false;
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::optional<std::string> ReplacingFile::Open(const std::string& path) {
    Discard();
    error_.reset();
    if (path.empty()) return error_ = FileErrorMessage("Invalid filename");

    // A link is followed, so that the file it names is the one replaced.
    target_ = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }

    bool existed = false;
    mode_t mode = 0;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return error_ = Message(EISDIR, IoStep::OpenWrite);
        // The write bits decide, not the right to write: root may write a read-only file, and
        // replacing it would undo what its owner asked for.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return error_ = Message(EACCES, IoStep::OpenWrite);
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0) return error_ = Message(errno, IoStep::OpenWrite);
        ::close(probe);
        existed = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return error_ = Message(errno, IoStep::OpenWrite);
    }

    const std::string folder = FolderOf(target_, "/");
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "/.gcode2xml-%08x.tmp", static_cast<unsigned>(random()));
        std::string candidate = folder + name;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            if (existed) ::fchmod(fd_, mode);
            return std::nullopt;
        }
        if (errno != EEXIST) return error_ = Message(errno, IoStep::OpenWrite);
    }
    return error_ = Message(EEXIST, IoStep::OpenWrite);
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (error_ || fd_ < 0) return false;
    int err = 0;
    if (WriteFully(fd_, bytes, err)) return true;
    error_ = Message(err, IoStep::Write);
    Discard();
    return false;
}

std::optional<std::string> ReplacingFile::Commit() {
    if (error_) return error_;
    if (fd_ < 0) return error_ = Message(EBADF, IoStep::Write);
    // Not flushed to the disk (no fsync): the rename alone keeps readers from ever seeing a
    // partial file, and a failed write leaves the earlier file. A crash of the system soon after
    // may leave an empty or partial file, which converting the source again mends; flushing
    // 170 MB would multiply the time of every conversion.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error_ = Message(errno, IoStep::Write);
        Discard();
        return error_;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = Message(errno, IoStep::OpenWrite);
        Discard();
        return error_;
    }
    temporary_.clear();
    return std::nullopt;
}

}  // namespace gcode2xml

#endif  // _WIN32
