// An output file that replaces the earlier one only once it is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/byte_output.h"

namespace gcode2xml {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

// For a regular file or a new one, the bytes go to a temporary file in the same folder as
// `path` (links followed), which Commit renames over it. Until then, and whenever anything
// fails, an earlier file at `path` stays as it was and no temporary file is left behind.
// A device, FIFO or socket is not ours to replace: it is written in place, as it is.
class ReplacingFile final : public ByteOutput {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() override;

    // The file error message when the file cannot be created.
    std::optional<std::string> Open(const std::string& path);
    bool Write(std::string_view bytes) override;
    // Closes the file and renames it over the target; the file error message on failure.
    std::optional<std::string> Commit();

private:
    void Discard();

    std::string target_;
    std::string temporary_;  // empty when the target is written in place
    std::optional<std::string> error_;
    NativeFile file_ = kNoFile;
};

}  // namespace gcode2xml
