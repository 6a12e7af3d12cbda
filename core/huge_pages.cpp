#include "core/huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace gcode2xml {

void PreferHugePages(void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    if (bytes < 4 * kHuge) return;
    // The whole huge pages inside the block only: the advice covers pages, not bytes.
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void RestartWithHugePages([[maybe_unused]] char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char* kName = "GLIBC_TUNABLES";
    constexpr const char* kSetting = "glibc.malloc.hugetlb";
    const char* tunables = std::getenv(kName);
    if (tunables && std::strstr(tunables, kSetting)) return;
    const std::string before = tunables ? tunables : "";
    const std::string setting = std::string(kSetting) + "=1";
    const std::string value = before.empty() ? setting : before + ":" + setting;
    if (::setenv(kName, value.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Not restarted: the program goes on as it was started.
    if (tunables)
        ::setenv(kName, before.c_str(), 1);
    else
        ::unsetenv(kName);
#endif
}

}  // namespace gcode2xml
