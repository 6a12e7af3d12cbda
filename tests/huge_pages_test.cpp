// The converter's start with the C library asked for huge pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace {

using gcode2xml::testing::RunProcess;

// One start of the probe: the setting it finds, then the number of starts and the setting it must
// report. Two starts mean the setting was added and the program ran again; one means it was left
// as found.
struct Case {
    const char* name;
    std::optional<std::string> before;  // GLIBC_TUNABLES as the program is started
    std::string starts;
    std::string after;
};

TEST(RestartWithHugePages, StartsOnceMoreWithTheSettingAddedUnlessItIsThere) {
#if !defined(__linux__) || !defined(__GLIBC__)
    GTEST_SKIP() << "only the GNU C library on Linux reads the setting";
#else
    const Case cases[] = {
        {"none set", std::nullopt, "2", "glibc.malloc.hugetlb=1"},
        {"others set", "glibc.malloc.check=0", "2", "glibc.malloc.check=0:glibc.malloc.hugetlb=1"},
        {"the user's own", "glibc.malloc.hugetlb=0", "1", "glibc.malloc.hugetlb=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv("PROBE_STARTS");
        if (c.before)
            ::setenv("GLIBC_TUNABLES", c.before->c_str(), 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        // One argument holds a blank and one is empty, so a restart that split or dropped
        // arguments would change the lines printed after the setting.
        const auto result = RunProcess(GCODE2XML_RESTART_PROBE, {"a b", "", "c"}, ".");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.starts + "\n" + c.after + "\na b\n\nc\n")
            << "started so often, with this setting and the same arguments";
    }
    ::unsetenv("GLIBC_TUNABLES");
#endif
}

}  // namespace
