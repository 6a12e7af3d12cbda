#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gcode2xml::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// While it lives, the process can open no more files: every descriptor number below the limit
// is taken (by files of its own where there were gaps) and the limit is lowered to match.
class NoFreeDescriptors {
public:
    NoFreeDescriptors();
    ~NoFreeDescriptors();
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    std::vector<int> fillers_;
    long oldLimit_ = 0;
};
// Names in a folder, sorted.
std::string ListFolder(const std::string& path);

}  // namespace gcode2xml::testing
