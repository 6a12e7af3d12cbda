/*
 * Finds and reads a called subroutine's file, then keeps its text for the rest of the reading. The
 * name is checked before it becomes part of a path, and the bytes of each text count towards a
 * total that later loads share.
 */
#include "core/gcode/subroutine_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/files/gcode_file.h"

namespace gcode2xml::machine {

bool IsPlainSubroutineName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

const std::string* SubroutineFiles::Load(std::string_view name) {
    if (folder_.empty() || !IsPlainSubroutineName(name)) return nullptr;
    namespace fs = std::filesystem;
    const std::string path = folder_ + "/" + std::string(name) + ".ngc";
    std::error_code error;
    // Not a link, a FIFO or a device: a regular file of the folder itself.
    const std::u8string utf8(path.begin(), path.end());
    // With the error code given, a missing file does not throw: its type is simply not regular, so
    // it ends here too.
    if (fs::symlink_status(fs::path(utf8), error).type() != fs::file_type::regular) return nullptr;
    const std::uint64_t left = kSubroutineFilesLimit - bytes_;
    ReadResult read = ReadGCodeFile(path, std::min(kSubroutineFileLimit, left));
    if (read.error || read.changed) return nullptr;
    bytes_ += read.bytes.size();
    if (read.bytes.starts_with("\xEF\xBB\xBF")) read.bytes.erase(0, 3);
    return &texts_.emplace_back(std::move(read.bytes));
}

}  // namespace gcode2xml::machine
