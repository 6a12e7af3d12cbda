// Where the XML program of a source file goes, and when it must not be written there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gcode2xml {

// The source path with its extension replaced by ".XML", or ".XML" appended when it has none.
// The extension is the last component's part from its last "." on; a leading "." of the
// component does not start one, and "\", "/" and ":" end a component.
std::string XmlPathFor(std::string_view sourcePath);

inline constexpr std::string_view kEmptySourceMessage =
    "No XML file written: no source file is given.";
inline constexpr std::string_view kOutputIsSourcePrefix =
    "No XML file written: it would overwrite the source file ";

// Why the program read from `sourcePath` must not be written to `outputPath`, or nothing when
// it may: the source is unnamed, or the output names the source file itself (also through
// another spelling on a file system that ignores case, or through a link).
std::optional<std::string> RefuseOutput(std::string_view sourcePath, std::string_view outputPath);

struct OutputChoice {
    std::string path;
    std::optional<std::string> refusal;  // why nothing may be written to `path`
};

// Where the program read from `sourcePath` goes: to `outputPath` when one is given, else beside
// the source (XmlPathFor), and whether it must be refused there (RefuseOutput).
OutputChoice ChooseOutput(std::string_view sourcePath,
                          std::optional<std::string_view> outputPath = std::nullopt);

}  // namespace gcode2xml
