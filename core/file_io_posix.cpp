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

#include "file_error.h"
#include "file_io.h"

namespace gcode2xml {

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kReadChunk = 1 << 20;

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Message(int err, IoStep step, std::string_view path = {}) {
    return fileErrorMessage(posixRuntimeText(err, step, path));
}

// Reads until end of file or the first Ctrl-Z; on failure keeps the complete lines.
ReadResult ReadAll(int fd, std::size_t sizeHint) {
    ReadResult result;
    result.bytes.reserve(sizeHint);
    for (;;) {
        const std::size_t old = result.bytes.size();
        result.bytes.resize(old + kReadChunk);
        const ssize_t got = ::read(fd, result.bytes.data() + old, kReadChunk);
        if (got < 0) {
            if (errno == EINTR) {
                result.bytes.resize(old);
                continue;
            }
            const int err = errno;
            result.bytes.resize(old);
            const auto lastEnd = result.bytes.find_last_of("\r\n");
            result.bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
            result.error = Message(err, IoStep::Read);
            return result;
        }
        result.bytes.resize(old + static_cast<std::size_t>(got));
        if (const void* z = std::memchr(result.bytes.data() + old, kCtrlZ,
                                        static_cast<std::size_t>(got))) {
            result.bytes.resize(static_cast<std::size_t>(static_cast<const char*>(z) -
                                                         result.bytes.data()));
            return result;
        }
        if (got == 0) return result;
    }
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

ReadResult ReadTextFile(const std::string& path) {
    if (path.empty()) return {{}, fileErrorMessage("Invalid filename")};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{}, Message(errno, IoStep::OpenRead, path)};
    struct stat st{};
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

ReadResult ReadTextDescriptor(int fd) { return ReadAll(fd, 0); }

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
    if (path.empty()) return error_ = fileErrorMessage("Invalid filename");

    // A link is followed, so that the file it names is the one replaced.
    target_ = path;
    struct stat st{};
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

    const std::string folder = FolderOf(target_);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "/.gcode2xml-%08x.tmp",
                      static_cast<unsigned>(random()));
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
    // No fsync: the rename alone keeps readers from ever seeing a partial file, and a failed
    // write leaves the earlier file; flushing 170 MB to the disk would multiply the time of a
    // conversion whose source is still at hand to convert again.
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
