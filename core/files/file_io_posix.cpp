// POSIX file access. Windows has its own in file_io_win32.cpp.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/statfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/file_io_common.h"
#include "core/files/file_io_platform.h"
#include "core/files/gcode_file.h"

namespace gcode2xml {

namespace {

FileError Error(int err, IoStep step, std::string_view path = {}) {
    return {FileErrorMessage(PosixRuntimeText(err, step, path)), PosixReason(err)};
}

// Waits until `fd` has bytes to read or has ended, or until `stop` is set (false then).
bool AwaitInput(int fd, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop) return false;
        pollfd poll{fd, POLLIN, 0};
        const int ready = ::poll(&poll, 1, kStopCheckMs);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return !stop;  // the read tells a failure
    }
}

// Reads `fd` to its end. With `stop`, the descriptor was opened without blocking, and each read
// first waits for its bytes until `stop` is set (a file on a disk has them at once).
ReadResult ReadAll(int fd, std::size_t sizeHint, std::uint64_t limit,
                   const std::atomic<bool>* stop = nullptr) {
    return ReadUntilCtrlZ(
        sizeHint, limit, [fd, stop](char* into, std::size_t size, FileError& error) -> ssize_t {
            for (;;) {
                if (stop && !AwaitInput(fd, *stop)) {
                    error = ReadStoppedError();
                    return -1;
                }
                const ssize_t got = ::read(fd, into, size);
                if (got >= 0) return got;
                if (errno == EINTR || (stop && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
                error = Error(errno, IoStep::Read);
                return -1;
            }
        });
}

// Whether the regular file open as `fd`, of status `before` when its reading began, has
// another size or modification time now.
bool ChangedSince(int fd, const struct stat& before) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    return now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

ReadResult ReadNamed(const std::string& path, std::uint64_t limit, const std::atomic<bool>* stop) {
    if (path.empty()) return {{}, Error(ENOENT, IoStep::OpenRead)};
    // Without a way to give up, a FIFO's open waits for its writer, as cat's does; with one, it
    // returns at once, and the reads wait instead (AwaitInput).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (stop ? O_NONBLOCK : 0));
    if (fd < 0) return {{}, Error(errno, IoStep::OpenRead, path)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return {{}, Error(err, IoStep::Read)};
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {{}, Error(EISDIR, IoStep::OpenRead)};
    }
    const bool regular = S_ISREG(st.st_mode);
    const std::uint64_t size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (size > limit) {
        ::close(fd);
        return {{}, TooLargeError(limit)};
    }
    // (A kernel's file tells itself regular, and may wait: /proc/kmsg.)
    ReadResult result = ReadAll(fd, static_cast<std::size_t>(size), limit, stop);
    result.changed = regular && !result.error && ChangedSince(fd, st);
    ::close(fd);
    return result;
}

}  // namespace

std::uint64_t MaxInputSize() { return platform::ReadLimit(); }

ReadResult ReadGCodeFile(const std::string& path) { return ReadGCodeFile(path, MaxInputSize()); }

ReadResult ReadGCodeFile(const std::string& path, std::uint64_t limit) {
    return ReadNamed(path, limit, nullptr);
}

ReadResult ReadGCodeFile(const std::string& path, std::uint64_t limit,
                         const std::atomic<bool>& stop) {
    return ReadNamed(path, limit, &stop);
}

bool MayWaitForInput(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode)) return true;
#ifdef __linux__
    // The kernel's files tell a size of 0 (or a page); some of them wait for what they tell.
    constexpr unsigned long kKernelFileSystems[] = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x64626720,  // debugfs
        0x74726163,  // tracefs
    };
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems),
                     static_cast<unsigned long>(fs.f_type)) != std::end(kKernelFileSystems);
#else
    return false;
#endif
}

ReadResult ReadGCodeDescriptor(int fd) { return ReadGCodeDescriptor(fd, MaxInputSize()); }

ReadResult ReadGCodeDescriptor(int fd, std::uint64_t limit) {
    // A file given as standard input tells its size, as a named one does.
    struct stat st {};
    std::uint64_t size = 0;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at < st.st_size) size = static_cast<std::uint64_t>(st.st_size - at);
    }
    if (size > limit) return {{}, TooLargeError(limit)};
    ReadResult result = ReadAll(fd, static_cast<std::size_t>(size), limit);
    result.changed = regular && !result.error && ChangedSince(fd, st);
    return result;
}

namespace platform {

namespace {

bool WorldWritable(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

// Why a link (at `link`, with `st` its own status) must not be followed to write, or nothing.
// Another user's link in a folder that anyone may write is the classic trap: it can name any
// file the program's user may write (as the kernel's protected_symlinks refuses for opening,
// which a rename to the file it names would pass by). To a missing file, only the user's own
// links in folders of their own are followed: the file is made where the link points.
const char* LinkRefusal(const std::string& link, const struct stat& st, bool missing) {
    const bool others = st.st_uid != ::geteuid();
    const bool open = WorldWritable(FolderOf(link, kSeparators));
    if (missing && others) return "a link to a missing file, made by another user";
    if (missing && open) return "a link to a missing file, in a folder that anyone may write";
    if (others && open) return "another user's link, in a folder that anyone may write";
    return nullptr;
}

// Follows the links from `path` one by one to the file they name, which may be missing.
ErrorCode FollowLinks(const std::string& path, bool missing, std::string& target,
                      std::string& why) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return static_cast<ErrorCode>(errno);
            target = current;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = current;
            return 0;
        }
        if (const char* refusal = LinkRefusal(current, st, missing)) {
            why = refusal;
            return EACCES;
        }
        std::vector<char> text(PATH_MAX);
        const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
        if (length < 0) return static_cast<ErrorCode>(errno);
        if (static_cast<std::size_t>(length) == text.size()) return ENAMETOOLONG;
        std::string next(text.data(), static_cast<std::size_t>(length));
        if (!next.starts_with('/')) next = FolderOf(current, kSeparators) + "/" + next;
        current = std::move(next);
    }
    return ELOOP;
}

}  // namespace

FileError Error(ErrorCode code, IoStep step) {
    return gcode2xml::Error(static_cast<int>(code), step);
}

ErrorCode InspectTarget(const std::string& path, Target& target, std::string& why) {
    // A link is followed, so that the file it names is the one replaced (or made).
    target.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const bool missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
        if (const auto code = FollowLinks(path, missing, target.path, why)) return code;
        if (!missing) {
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                target.path = real;
                std::free(real);
            }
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
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        why = "the file is read-only";
        return EACCES;
    }
    const int probe = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) return errno;
    ::close(probe);
    target.exists = true;
    target.linked = st.st_nlink > 1;
    return 0;
}

ErrorCode CreateNew(const std::string& path, bool private_, NativeFile& file) {
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_ ? 0600 : 0666);
    if (file < 0) return errno;
#ifdef F_OFD_SETLK
    // Held until the file is closed: a later run leaves a locked file alone however old it is.
    // Where locks are not to be had (some network file systems), the age alone decides.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(file, F_OFD_SETLK, &lock);
#endif
    return 0;
}

#ifdef __linux__
namespace {

// The names of a file's extended attributes (of the file at `path` or of `fd`), or nothing on
// a failure; none where the file system has none.
std::optional<std::vector<std::string>> AttributeNames(const std::string* path, int fd) {
    for (;;) {
        const ssize_t size =
            path ? ::llistxattr(path->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>();
            return std::nullopt;
        }
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = path ? ::llistxattr(path->c_str(), list.data(), list.size())
                                 : ::flistxattr(fd, list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // grew meanwhile
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            names.emplace_back(list.data() + at);
            at += names.back().size() + 1;
        }
        return names;
    }
}

bool CopyAttribute(const std::string& path, const std::string& name, int fd) {
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return false;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            return false;
        }
        return ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
    }
}

// The old file's extended attributes (ACLs, security labels, users' own) on the new one, and
// none else: a new file may have been given a folder's default ACL that the old one lacked.
bool CopyAttributes(const std::string& path, int fd) {
    const auto names = AttributeNames(&path, -1);
    const auto present = AttributeNames(nullptr, fd);
    if (!names || !present) return false;
    for (const std::string& name : *present)
        if (std::find(names->begin(), names->end(), name) == names->end() &&
            ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    for (const std::string& name : *names)
        if (!CopyAttribute(path, name, fd)) return false;
    return true;
}

}  // namespace
#endif

bool KeepAttributes(const Target& target, NativeFile file) {
    struct stat old {};
    struct stat now {};
    if (::stat(target.path.c_str(), &old) != 0 || ::fstat(file, &now) != 0) return false;
    // The owner first: giving a file away takes its set-user and set-group bits, which the mode
    // then gives back.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(file, old.st_uid, old.st_gid) != 0)
        return false;
    if (::fchmod(file, old.st_mode & 07777) != 0) return false;
#ifdef __linux__
    if (!CopyAttributes(target.path, file)) return false;
#endif
    return true;
}

ErrorCode OpenExisting(const std::string& path, bool write, NativeFile& file) {
    file = ::open(path.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
    return file < 0 ? errno : 0;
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

ErrorCode ReadSome(NativeFile file, char* into, std::size_t size, std::size_t& got) {
    for (;;) {
        const ssize_t read = ::read(file, into, size);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

ErrorCode Truncate(NativeFile file) {
    if (::ftruncate(file, 0) != 0) return errno;
    return Rewind(file);
}

ErrorCode Rewind(NativeFile file) { return ::lseek(file, 0, SEEK_SET) < 0 ? errno : 0; }

void StartSync(NativeFile file) {
#ifdef __linux__
    ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

// Failures are left to the flush at the end (Sync), which reports them: these only start the
// disk's work early.
void StartWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
    ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)offset, (void)length;
#endif
}

void AwaitWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
    ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WAIT_BEFORE);
#else
    (void)file, (void)offset, (void)length;
#endif
}

ErrorCode Sync(NativeFile file) {
    while (::fdatasync(file) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

ErrorCode Close(NativeFile file) { return ::close(file) == 0 ? 0 : errno; }

ErrorCode Replace(const std::string& from, const std::string& to, bool synced) {
#ifdef __linux__
    // Not flushed: exchanged, then the old file (now under the temporary name) removed. A
    // rename over an existing file makes ext4 (auto_da_alloc) and btrfs start writing the new
    // file out to the disk, which cost a second and more for a large program. Readers still
    // see the old file or the new one, whole, at every moment.
    if (!synced) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
            if (::unlink(from.c_str()) == 0) return 0;
            // Not a file any more (a folder put there meanwhile): the old one goes back.
            const int err = errno;
            ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
            return static_cast<ErrorCode>(err);
        }
        // No file there any more, or a file system that cannot exchange: a rename does it.
    }
#else
    (void)synced;
#endif
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

ErrorCode SyncFolder(const std::string& folder) {
    // A folder that cannot be opened for reading (write and search permission alone) cannot
    // be flushed by its user: its entries reach the disk with the file system's next commit.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    ErrorCode code = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file system that does not flush folders this way has nothing to flush.
        if (errno != EINVAL && errno != EROFS) code = errno;
        break;
    }
    ::close(fd);
    return code;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

NativeFile StandardFile(int fd) { return fd; }

namespace {

// The temporary files open now, for the signal handler: a fixed table (a handler may not
// allocate or lock), its names owned by the guards. A name is freed only while no handler has
// begun: one that began sees every name still in the table, each still there.
constexpr std::size_t kGuards = 256;
std::atomic<char*> guarded[kGuards];
std::atomic<bool> interrupted = false;
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
// The holds alive, and the first interruption that came during one (0: none). Lock-free
// atomics, which a handler may use.
std::atomic<int> holds = 0;
std::atomic<int> heldSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

sigset_t InterruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterruptions) sigaddset(&set, signal);
    return set;
}

void RemoveTemporaries() {
    interrupted = true;
    for (auto& slot : guarded)
        if (const char* name = slot.load()) ::unlink(name);
}

extern "C" void OnInterruption(int signal) {
    // Noted first, then the holds read: a hold that ends meanwhile sees the note (its end reads
    // them in the other order), so that one of the two ends the program.
    int none = 0;
    heldSignal.compare_exchange_strong(none, signal);
    if (holds.load() > 0) return;
    RemoveTemporaries();
    // Ended by the signal, as it would have been without the handler (the shell's status): it
    // is blocked in its handler, and arrives as the handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallHandlers() {
    for (const int signal : kInterruptions) {
        // A program that handles or ignores the signal itself (nohup) keeps its way.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = OnInterruption;
        action.sa_mask = InterruptionSet();
        // A signal noted during a hold lets the other threads' calls go on.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void CatchInterruptions() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
}

int GuardTemporary(const std::string& path) {
    CatchInterruptions();
    char* name = ::strdup(path.c_str());
    if (!name) return -1;
    for (std::size_t slot = 0; slot < kGuards; ++slot) {
        char* empty = nullptr;
        if (guarded[slot].compare_exchange_strong(empty, name)) return static_cast<int>(slot);
    }
    std::free(name);
    return -1;
}

void ReleaseTemporary(int guard) {
    if (guard < 0) return;
    char* name = guarded[guard].exchange(nullptr);
    // A handler that began before the exchange may still be reading the name (on another
    // thread): it is left to the end of the program, which that handler is.
    if (!interrupted) std::free(name);
}

void HoldInterruptions(void* mask) {
    static_assert(sizeof(sigset_t) <= kMaskSize);
    CatchInterruptions();
    holds.fetch_add(1);
    const sigset_t set = InterruptionSet();
    ::pthread_sigmask(SIG_BLOCK, &set, static_cast<sigset_t*>(mask));
}

void ReleaseInterruptions(const void* mask) {
    if (holds.fetch_sub(1) == 1) {
        if (const int signal = heldSignal.load()) {
            // Noted by a handler on another thread: it ends the program now, by the signal.
            RemoveTemporaries();
            ::signal(signal, SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signal);
            ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            ::raise(signal);
            ::_exit(128 + signal);  // not reached
        }
    }
    // A signal that waited for this thread (or for the program, every thread holding) arrives
    // now, to a handler that no hold stops.
    ::pthread_sigmask(SIG_SETMASK, static_cast<const sigset_t*>(mask), nullptr);
}

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& spared) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    constexpr std::string_view kPrefix = ".gcode2xml-";
    constexpr std::string_view kSuffix = ".tmp";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != kPrefix.size() + 8 + kSuffix.size() || !name.starts_with(kPrefix) ||
            !name.ends_with(kSuffix) ||
            name.substr(kPrefix.size(), 8).find_first_not_of("0123456789abcdef") !=
                std::string_view::npos)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime > dayAgo ||
            std::find(spared.begin(), spared.end(), name) != spared.end())
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        bool stale =
            ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
#ifdef F_OFD_SETLK
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        stale = stale && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
#endif
        if (stale) ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

std::vector<std::string> FolderNames(const std::string& folder, std::string_view prefix,
                                     std::string_view suffix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix))
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

ErrorCode OpenUnheld(const std::string& path, NativeFile& file) {
    file = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return errno;
    struct stat st {};
    ErrorCode code = 0;
    // Only a regular file of the user's own is read: one of another user's could name any file
    // the user may write.
    if (::fstat(file, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        code = EACCES;
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (!code && ::fcntl(file, F_OFD_SETLK, &lock) != 0 && errno != EINVAL && errno != ENOLCK)
        code = EBUSY;  // the run that wrote it is still at work
#endif
    if (code) {
        ::close(file);
        file = kNoFile;
    }
    return code;
}

void RemoveOpen(const std::string& path, NativeFile file) {
    // Removed while its lock is held: no other run takes it for one left behind meanwhile.
    ::unlink(path.c_str());
    ::close(file);
}

std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::vector<char> folder(PATH_MAX);
    if (!::getcwd(folder.data(), folder.size())) return path;
    std::string absolute = folder.data();
    if (!absolute.ends_with('/')) absolute += '/';
    return absolute + path;
}

std::optional<FileIdentity> IdentityOf(const std::string& path, bool* regular,
                                       std::uint64_t* size) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (regular) *regular = S_ISREG(st.st_mode);
    if (size) *size = static_cast<std::uint64_t>(st.st_size);
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::uint64_t ReadLimit() {
    constexpr std::uint64_t kMost = kMostRead;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kMost;
    return std::min(kMost,
                    static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2);
}

}  // namespace platform

}  // namespace gcode2xml

#endif  // _WIN32
