// File bytes to G-code text: the loader gives back the bytes before the first Ctrl-Z,
// unconverted, and the lines split from them put back together with their ends are those bytes.
// A file that begins with a UTF-16 byte-order mark gives UTF-8 that, encoded again, is its code
// units before the first Ctrl-Z character (unless some could not be decoded).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/files/gcode_file.h"
#include "core/text/lines.h"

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
    const gcode2xml::TextEncoding encoding =
        bytes.starts_with("\xFF\xFE")   ? gcode2xml::TextEncoding::kUtf16Le
        : bytes.starts_with("\xFE\xFF") ? gcode2xml::TextEncoding::kUtf16Be
                                        : gcode2xml::TextEncoding::kBytes;
    if (result.encoding != encoding) Fail("the encoding is not the one the first bytes announce");
    if (encoding == gcode2xml::TextEncoding::kBytes) {
        const std::string_view expected = bytes.substr(0, bytes.find('\x1A'));
        if (result.bytes != expected) Fail("the text is not the bytes before Ctrl-Z");
        // Text after the Ctrl-Z is told, blanks, control characters and Ctrl-Z alone are not.
        const bool textAfter =
            expected.size() < bytes.size() &&
            std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(expected.size()), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != '\x1A'; });
        if (static_cast<bool>(result.textAfterCtrlZ) != textAfter)
            Fail("text after the Ctrl-Z is told wrongly");
        const std::string_view head = bytes.substr(0, 64 << 10);
        if (result.nulBytes != static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0')))
            Fail("the NUL bytes of the first 64 KB are counted wrongly");
    } else {
        // A Ctrl-Z character is a code unit 001A at an even offset (no surrogate is one).
        const std::string_view units = bytes.substr(2);
        const bool bigEndian = encoding == gcode2xml::TextEncoding::kUtf16Be;
        std::size_t end = 0;
        while (end + 1 < units.size() && !(units[end + (bigEndian ? 0 : 1)] == '\0' &&
                                           units[end + (bigEndian ? 1 : 0)] == '\x1A'))
            end += 2;
        if (end + 1 >= units.size()) end = units.size();
        if (result.ctrlZ != (end < units.size())) Fail("the Ctrl-Z character is missed");
        if (result.bytes.find('\x1A') != std::string::npos) Fail("a Ctrl-Z stays in the text");
        std::string again;
        if (!gcode2xml::EncodeUtf16(result.bytes, encoding, again)) Fail("the text is no UTF-8");
        if (result.undecodable.count == 0 && again != units.substr(0, end))
            Fail("the text encoded again is not the file's code units");
        if (result.nulBytes != 0) Fail("UTF-16 is checked for NUL bytes");
    }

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
