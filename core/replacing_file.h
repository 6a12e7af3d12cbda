// An output file that replaces the earlier one only once it is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/byte_output.h"

namespace gcode2xml {

// The bytes go to a temporary file in the same folder as `path`, which Commit renames over
// `path`. Until then, and whenever anything fails, an earlier file at `path` stays as it was
// and no temporary file is left behind.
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
    std::string temporary_;
    std::optional<std::string> error_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace gcode2xml
