// Where the XML program of a source file goes, and when it must not be written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gcode2xml {

// Where the extension of `path` begins, or its length when it has none. The extension is the
// last component's part from its last "." on; a leading "." of the component does not start one,
// and "\", "/" and ":" end a component. Every name made from another (a program's beside its
// source, a part's beside its program) keeps or replaces it by this rule.
std::size_t ExtensionStart(std::string_view path);

// The source path with its extension replaced by ".XML", or ".XML" appended when it has none.
std::string XmlPathFor(std::string_view sourcePath);

inline constexpr std::string_view kEmptySourceMessage =
    "No XML file written: no source file is given.";
inline constexpr std::string_view kOutputIsSourcePrefix =
    "No XML file written: it would overwrite the source file ";
inline constexpr std::string_view kOutputTakenMiddle = " is already the output of ";

// Why the program read from `sourcePath` must not be written to `outputPath` (the names as
// ShownName shows them), or nothing when it may: the source is unnamed, or the output names the
// source file itself (also through another spelling on a file system that ignores case, or through
// a link).
std::optional<std::string> RefuseOutput(std::string_view sourcePath, std::string_view outputPath);

struct OutputChoice {
    std::string path;
    std::optional<std::string> refusal;  // why nothing may be written to `path`
};

// Where the program read from `sourcePath` goes: to `outputPath` when one is given, else beside
// the source (XmlPathFor), and whether it must be refused there (RefuseOutput).
OutputChoice ChooseOutput(std::string_view sourcePath,
                          std::optional<std::string_view> outputPath = std::nullopt);

// The outputs of one command, each claimed for one of its inputs before anything is written:
// none may be one of the command's inputs (the same file under any name, or the same path),
// nor an output claimed before (the same file, or the same path once "." and ".." and the links
// of its folders are resolved; letter case aside on Windows). Every file a command writes is
// claimed here first, whatever makes its name.
class OutputPlan {
public:
    // The command's inputs as given; "-" (standard input) and "" name no file.
    explicit OutputPlan(std::vector<std::string> inputs);

    // Claims `output` for the input at `index`: why nothing may be written there (naming the
    // input it would overwrite, or the input whose output it already is), or nothing when it
    // may. A refused output is not claimed. "-" (standard output) is never refused; nor is a
    // device, FIFO or socket claimed twice.
    std::optional<std::string> Claim(std::size_t index, const std::string& output);
    // Claims all of `outputs` (the parts of one program) for the input at `index`, or, when any
    // of them is refused (also for being another of them), none: the first refusal.
    std::optional<std::string> Claim(std::size_t index, const std::vector<std::string>& outputs);

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>;  // device and file

    std::vector<std::string> inputs_;
    std::map<Identity, std::size_t> inputFiles_;
    std::map<std::string, std::size_t> inputPaths_;
    std::map<Identity, std::size_t> outputFiles_;
    std::map<std::string, std::size_t> outputPaths_;
};

}  // namespace gcode2xml
