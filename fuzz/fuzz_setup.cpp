// A robot setup file and --set texts: reading them never crashes, never goes beyond the
// sanitizers' bounds and never takes unbounded memory; a setup that reads, written again, reads
// as the same setup; a setup that does not read gives no setup and an error of at most 1 KB
// that names the file or the --set text.
//
// The input is the file's text; each "\n--set " in it begins a --set text instead (at most 8).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/robot/robot_setup.h"

namespace {

using namespace gcode2xml;

[[noreturn]] void Fail(const char* what, std::string_view text = {}) {
    std::fprintf(stderr, "property broken: %s [%.*s]\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// The longest message: a --set text and a key cut to 200 bytes each, a choice cut so, and the
// reason; or the parser's message (511 bytes at most) after the file's name and place.
constexpr std::size_t kLongestError = 1024;

void CheckResult(const SetupResult& result, bool settings) {
    if (result.error) {
        if (!result.setup.Empty()) Fail("an error with a setup");
        if (result.error->size() > kLongestError) Fail("an error over 1 KB", *result.error);
        if (!result.error->starts_with("fuzz.toml") &&
            !(settings && result.error->starts_with("--set")))
            Fail("an error naming neither the file nor a --set text", *result.error);
        return;
    }
    const std::string written = WriteRobotSetup(result.setup);
    const SetupResult again = ReadRobotSetup(written, "again.toml");
    if (again.error) Fail("a written setup does not read", *again.error);
    if (!(again.setup == result.setup)) Fail("a written setup reads as another", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSet = "\n--set ";
    std::size_t end = input.find(kSet);
    const std::string_view text = input.substr(0, end);
    std::vector<std::string> settings;
    while (end != std::string_view::npos && settings.size() < 8) {
        const std::size_t start = end + kSet.size();
        end = input.find(kSet, start);
        settings.emplace_back(
            input.substr(start, end == std::string_view::npos ? end : end - start));
    }

    CheckResult(ReadRobotSetup(text, "fuzz.toml"), false);
    if (!settings.empty()) {
        CheckResult(ReadRobotSetup(text, "fuzz.toml", settings), true);
        // As the window's dialog reads each field: the settings alone.
        for (const std::string& setting : settings)
            CheckResult(ReadRobotSetup({}, {}, {setting}), true);
    }
    return 0;
}
