/*
 * Puts whole files on disk and reads them back as raw bytes for tests, lists a folder as one
 * string, and builds the file errors a program is expected to report.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include "core/files/file_io_platform.h"
#endif

namespace gcode2xml::testing {

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode keeps LF from becoming CR LF on Windows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    // A status that cannot be read comes back as file_type::none, which counts as not existing, so
    // the result is false rather than an exception.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string ListFolder(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorted, the files b and a give "a b", and an empty
    // folder gives "".
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : " ") + name;
    return list;
}

FileError Failure(std::string_view text, [[maybe_unused]] int posix,
                  [[maybe_unused]] unsigned long win32) {
#ifdef _WIN32
    return Failure(text, platform::Error(win32, IoStep::OpenRead).reason);
#else
    return Failure(text, std::strerror(posix));
#endif
}

// The other overload ends here too, so both build the message part alike.
FileError Failure(std::string_view text, std::string_view reason) {
    return {FileErrorMessage(text), std::string(reason)};
}

}  // namespace gcode2xml::testing
