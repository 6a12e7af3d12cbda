#include "core/text/huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace gcode2xml {

void PreferHugePages(void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::size_t kHuge = std::size_t{1} << 21;
    if (bytes < 4 * kHuge) return;
    // Every small page the block touches, so that a block mapped on its own stays one mapping:
    // advice for a part of a mapping splits it, and the C library's realloc can then no longer
    // move the block's pages (mremap takes one mapping) and copies it instead. The kernel puts
    // huge pages only where whole ones fit.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace gcode2xml
