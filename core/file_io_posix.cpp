// POSIX file access. Windows has its own in file_io_win32.cpp.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_error.h"
#include "core/file_io_common.h"
#include "core/file_io_platform.h"
#include "core/gcode_file.h"

namespace gcode2xml {

namespace {

std::string Message(int err, IoStep step, std::string_view path = {}) {
    return FileErrorMessage(PosixRuntimeText(err, step, path));
}

ReadResult ReadAll(int fd, std::size_t sizeHint, bool file) {
    return ReadUntilCtrlZ(sizeHint, file, [fd](char* into, std::size_t size, std::string& error) {
        for (;;) {
            const ssize_t got = ::read(fd, into, size);
            if (got >= 0 || errno != EINTR) {
                if (got < 0) error = Message(errno, IoStep::Read);
                return got;
            }
        }
    });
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
    ReadResult result = ReadAll(fd, hint, S_ISREG(st.st_mode));
    ::close(fd);
    return result;
}

ReadResult ReadGCodeDescriptor(int fd) { return ReadAll(fd, 0, false); }

namespace platform {

std::string Message(ErrorCode code, IoStep step) {
    return gcode2xml::Message(static_cast<int>(code), step);
}

ErrorCode InspectTarget(const std::string& path, Target& target) {
    // A link is followed, so that the file it names is the one replaced.
    target.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target.path = real;
            std::free(real);
        }
    }
    if (::stat(target.path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) {
        // A device, FIFO or socket: renaming a file over it would put a regular file in its
        // place (as root, over /dev/null), and truncating it is not ours to do. A FIFO's open
        // waits for its reader, as any writer's does.
        const int fd = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return errno;
        target.inPlace = true;
        target.file = fd;
        return 0;
    }
    // The write bits decide, not the right to write: root may write a read-only file, and
    // replacing it would undo what its owner asked for.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    const int probe = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) return errno;
    ::close(probe);
    target.exists = true;
    target.mode = st.st_mode & 07777;
    return 0;
}

ErrorCode CreateNew(const std::string& path, bool keepMode, unsigned mode, NativeFile& file) {
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) return errno;
    if (keepMode) ::fchmod(file, static_cast<mode_t>(mode));
    return 0;
}

ErrorCode WriteAll(NativeFile file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(file, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

ErrorCode Close(NativeFile file) { return ::close(file) == 0 ? 0 : errno; }

ErrorCode Replace(const std::string& from, const std::string& to) {
#ifdef __linux__
    // Exchanged, then the old file (now under the temporary name) removed: a rename over an
    // existing file makes ext4 (auto_da_alloc) and btrfs write the new file out to the disk
    // first, which cost a second and more for a large program. Readers still see the old file
    // or the new one, whole, at every moment.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.c_str()) == 0) return 0;
        // Not a file any more (a folder put there meanwhile): the old one goes back.
        const int err = errno;
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        return static_cast<ErrorCode>(err);
    }
    // No file there any more, or a file system that cannot exchange: a rename does it.
#endif
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

NativeFile StandardFile(int fd) { return fd; }

}  // namespace platform

}  // namespace gcode2xml

#endif  // _WIN32
