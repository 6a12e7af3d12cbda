// FIFOs for tests of what must not wait for one for good (POSIX only).
#pragma once

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace gcode2xml::testing {

// Makes a FIFO at `path`.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Turns a hang on a FIFO into a failure. Armed for as long as it lives: if it is still alive
// after `patience`, the test fails and the FIFO is opened at both ends for a moment, which ends
// the wait of a reader (for a writer, and then its bytes) and of a writer (for a reader), so
// that the test goes on to its end; if it still has not ended after as long again, the program
// aborts. A writer released so may get EPIPE (or SIGPIPE) for its next write.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo,
                          std::chrono::seconds patience = std::chrono::seconds(20))
        : fifo_(std::move(fifo)), thread_([this, patience] { Watch(patience); }) {}
    ~FifoWatchdog() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

private:
    void Watch(std::chrono::seconds patience) {
        std::unique_lock lock(mutex_);
        if (ended_.wait_for(lock, patience, [this] { return done_; })) return;
        ADD_FAILURE() << "still waiting on " << fifo_ << " after " << patience.count() << " s";
        // (O_RDWR opens a FIFO at once on Linux, as a reader and a writer.)
        const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        if (ended_.wait_for(lock, patience, [this] { return done_; })) return;
        std::abort();
    }

    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// Whether this process holds `path` open (Linux: one of /proc/self/fd names it).
inline bool HeldOpen(const std::string& path) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == real)
            held = true;
    }
    ::closedir(fds);
    return held;
}

// Returns once this process holds `path` open: a reader on another thread has opened the FIFO
// and waits for its bytes. (Under a FifoWatchdog, which ends a wait that never ends.)
inline void AwaitOpened(const std::string& path, const std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!HeldOpen(path)) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << path << " was never opened";
            return;
        }
        std::this_thread::yield();
    }
}

}  // namespace gcode2xml::testing

#endif  // _WIN32
