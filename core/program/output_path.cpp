/*
 * Derives the name of the XML output from the source name and refuses outputs that would overwrite
 * an input or another output. ChooseOutput settles a single pair of names, while OutputPlan keeps
 * track of a whole command: its constructor records the inputs, and successful claims add their
 * outputs. Files are compared both by identity, which sees through links, and by normalised path,
 * which also works for files that do not exist yet.
 */
#include "core/program/output_path.h"

#include <filesystem>
#include <system_error>

#include "core/files/file_io_platform.h"
#include "core/text/path_text.h"

namespace gcode2xml {

// In "dir/job.gcode" the component starts at 4 and the dot is at 7, so 7 is returned. In
// "v1.2/job" the last dot lies before the component, and in "dir/.job" right at its start, so both
// give the full length.
std::size_t ExtensionStart(std::string_view path) {
    const auto separator = path.find_last_of("\\/:");
    const std::size_t componentStart = separator == std::string_view::npos ? 0 : separator + 1;
    const auto dot = path.rfind('.');
    return dot != std::string_view::npos && dot > componentStart ? dot : path.size();
}

// A source already ending in ".XML" maps to itself; RefuseOutput then catches it.
std::string XmlPathFor(std::string_view sourcePath) {
    std::string path(sourcePath.substr(0, ExtensionStart(sourcePath)));
    path += ".XML";
    return path;
}

std::optional<std::string> RefuseOutput(std::string_view sourcePath, std::string_view outputPath) {
    if (sourcePath.empty()) return std::string(kEmptySourceMessage);
    const auto refusal = [&] {
        std::string message(kOutputIsSourcePrefix);
        message += ShownName(sourcePath);
        return message;
    };
    // Equal names are refused without asking the file system, so this holds even when the file
    // does not exist.
    if (sourcePath == outputPath) return refusal();
    std::error_code error;
    // Going through std::u8string makes the path read the bytes as UTF-8 on every platform.
    const std::filesystem::path source(std::u8string(sourcePath.begin(), sourcePath.end()));
    const std::filesystem::path output(std::u8string(outputPath.begin(), outputPath.end()));
    // A failed comparison, as when neither file exists, counts as not the same file.
    if (std::filesystem::equivalent(source, output, error) && !error) return refusal();
    return std::nullopt;
}

OutputChoice ChooseOutput(std::string_view sourcePath, std::optional<std::string_view> outputPath) {
    OutputChoice choice;
    choice.path = outputPath ? std::string(*outputPath) : XmlPathFor(sourcePath);
    choice.refusal = RefuseOutput(sourcePath, choice.path);
    return choice;
}

namespace {

// A path with "." and "..", and the links of the folders that exist, resolved: two names that
// give the same are the same file, whether or not it exists yet.
std::string NormalPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path normal = fs::absolute(fs::path(std::u8string(path.begin(), path.end())), error);
    if (error) return path;
    fs::path resolved = fs::weakly_canonical(normal, error);
    // If links cannot be resolved, "." and ".." are still removed by text alone. The generic form
    // gives "/" as separator throughout.
    const std::u8string text = (error ? normal.lexically_normal() : resolved).generic_u8string();
    std::string key(text.begin(), text.end());
#ifdef _WIN32
    // Windows' file systems ignore case.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return key;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> IdentityOf(const std::string& path,
                                                                  bool* regular = nullptr) {
    const auto identity = platform::IdentityOf(path, regular);
    if (!identity) return std::nullopt;
    return std::pair(identity->device, identity->file);
}

}  // namespace

OutputPlan::OutputPlan(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {
    for (std::size_t index = 0; index < inputs_.size(); ++index) {
        const std::string& input = inputs_[index];
        // Skipped inputs keep their place in inputs_, so the indexes still match the caller's.
        if (input.empty() || input == "-") continue;
        if (const auto identity = IdentityOf(input)) inputFiles_.emplace(*identity, index);
        inputPaths_.emplace(NormalPath(input), index);
    }
}

std::optional<std::string> OutputPlan::Claim(std::size_t index, const std::string& output) {
    return Claim(index, std::vector<std::string>{output});
}

// Checks the whole list before recording any of it, so a refusal leaves the plan as it was.
// `index` must be a valid position in the inputs, as messages look up the name there.
std::optional<std::string> OutputPlan::Claim(std::size_t index,
                                             const std::vector<std::string>& outputs) {
    struct Key {
        std::optional<Identity> identity;
        std::string path;
    };
    const auto find = [](const Key& key, const auto& files,
                         const auto& paths) -> std::optional<std::size_t> {
        if (key.identity)
            if (const auto found = files.find(*key.identity); found != files.end())
                return found->second;
        if (const auto found = paths.find(key.path); found != paths.end()) return found->second;
        return std::nullopt;
    };
    const auto taken = [&](const std::string& output, std::size_t by) {
        return "No XML file written: " + ShownName(output) + std::string(kOutputTakenMiddle) +
               ShownName(inputs_[by]);
    };

    std::vector<Key> claimed;
    for (const std::string& output : outputs) {
        if (output == "-") continue;
        bool regular = true;
        Key key{IdentityOf(output, &regular), NormalPath(output)};
        // Inputs are checked before the exemption for outputs that are not regular files, so such
        // an output is still refused when it is an input.
        if (const auto input = find(key, inputFiles_, inputPaths_))
            return std::string(kOutputIsSourcePrefix) + ShownName(inputs_[*input]);
        // Writing twice into /dev/null harms nothing.
        if (!regular) continue;
        if (const auto earlier = find(key, outputFiles_, outputPaths_))
            return taken(output, *earlier);
        // Compares with the outputs accepted earlier in this same list, which are not in the maps
        // yet. The test of key.identity is needed because two empty identities compare equal,
        // which would make any two outputs without one look like the same file.
        for (const Key& other : claimed)
            if (other.path == key.path || (key.identity && other.identity == key.identity))
                return taken(output, index);
        claimed.push_back(std::move(key));
    }
    for (Key& key : claimed) {
        if (key.identity) outputFiles_.emplace(*key.identity, index);
        outputPaths_.emplace(std::move(key.path), index);
    }
    return std::nullopt;
}

}  // namespace gcode2xml
