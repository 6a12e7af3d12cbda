// Machine reading: the files of subroutines that a program calls by name without defining them.
// LinuxCNC looks for `o<name> call`'s subroutine as NAME.ngc in its subroutine path; here the
// path is the program's own folder, and only that: a plain name, a regular file in it, of a
// bounded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace gcode2xml::machine {

// The most bytes read of one subroutine file, and of all of them in one reading.
inline constexpr std::uint64_t kSubroutineFileLimit = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kSubroutineFilesLimit = std::uint64_t{64} << 20;

// Whether `name` (as the O word gives it, lower case) names a file of the folder itself: not
// empty, of letters, digits, '_', '-' and '.', and not beginning with '.' (no "..", no hidden
// file).
bool IsPlainSubroutineName(std::string_view name);

class SubroutineFiles {
public:
    // `folder` empty: no file is looked for (a text without a file, such as standard input).
    explicit SubroutineFiles(std::string folder) : folder_(std::move(folder)) {}

    // The text of NAME.ngc in the folder, without a byte-order mark, kept as long as this
    // lives; null when there is no folder, the name is not plain, there is no regular file of
    // that name (a link is not followed), it cannot be read whole, or it would pass a limit.
    const std::string* Load(std::string_view name);

private:
    std::string folder_;
    std::deque<std::string> texts_;  // stable: the reading's lines point into them
    std::uint64_t bytes_ = 0;
};

}  // namespace gcode2xml::machine
