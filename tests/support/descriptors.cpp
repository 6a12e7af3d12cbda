/*
 * Occupies the free descriptor numbers with /dev/null, then sets the soft limit to one above the
 * highest number in use, so that the next open fails. The hard limit stays as it was, which is
 * what lets the destructor raise the soft one again.
 */
#include "tests/support/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace gcode2xml::testing {

NoFreeDescriptors::NoFreeDescriptors() {
    int highest = 2;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        fillers_.push_back(fd);
        // open gives the lowest free number, so reaching highest proves the gaps are filled: with
        // 0, 1, 2 and 5 open, the fillers are 3, 4 and 6 and the limit becomes 7.
        if (fd >= highest) {
            highest = fd;
            break;
        }
    }
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    oldLimit_ = static_cast<long>(limit.rlim_cur);
    limit.rlim_cur = static_cast<rlim_t>(highest + 1);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

NoFreeDescriptors::~NoFreeDescriptors() {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(oldLimit_);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (const int fd : fillers_) ::close(fd);
}

}  // namespace gcode2xml::testing
