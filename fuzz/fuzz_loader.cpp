// File bytes to G-code text: the loader gives back the bytes before the first Ctrl-Z,
// unconverted, and the lines split from them put back together with their ends are those bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/gcode_file.h"
#include "core/gcode_text.h"

namespace {

std::string path;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("TMPDIR");
    path = std::string(folder && *folder ? folder : "/tmp") + "/fuzz_loader." +
           std::to_string(::getpid()) + ".gcode";
    std::atexit([] { std::remove(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        Fail("cannot write the input file");

    const gcode2xml::ReadResult result = gcode2xml::ReadGCodeFile(path);
    if (result.error) Fail("loading a readable file failed");
    const std::string_view expected = bytes.substr(0, bytes.find('\x1A'));
    if (result.bytes != expected) Fail("the text is not the bytes before Ctrl-Z");
    // Text after the Ctrl-Z is told, blanks, control characters and Ctrl-Z alone are not.
    const bool textAfter =
        expected.size() < bytes.size() &&
        std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(expected.size()), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != '\x1A'; });
    if (static_cast<bool>(result.textAfterCtrlZ) != textAfter)
        Fail("text after the Ctrl-Z is told wrongly");

    // Lines and their ends put back together give the text again.
    std::size_t at = 0;
    gcode2xml::ForEachLine(result.bytes, [&](std::string_view line) {
        if (line.data() != result.bytes.data() + at) Fail("a line does not start where expected");
        at += line.size();
        if (at < result.bytes.size()) {
            if (result.bytes[at] == '\r' && at + 1 < result.bytes.size() &&
                result.bytes[at + 1] == '\n')
                at += 2;
            else if (result.bytes[at] == '\r' || result.bytes[at] == '\n')
                at += 1;
            else
                Fail("a line ends on something other than a line end");
        }
    });
    if (at != result.bytes.size()) Fail("the lines do not cover the text");
    return 0;
}
