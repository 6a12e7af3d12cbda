// A scratch folder for a test.
#pragma once

#include <string>
#include <string_view>

namespace gcode2xml::testing {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Joined with the platform's separator, as the programs under test show paths.
    std::string operator/(std::string_view name) const {
        return path_ + kSeparator + std::string(name);
    }

private:
    std::string path_;
};

}  // namespace gcode2xml::testing
