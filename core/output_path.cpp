/*
 * Derives the path of the XML program from that of its source and decides whether writing there
 * would destroy the source. ChooseOutput settles the path first and then tests it, so a derived
 * path is checked just like a given one.
 */
#include "core/output_path.h"

#include <filesystem>
#include <system_error>

namespace gcode2xml {

std::string XmlPathFor(std::string_view sourcePath) {
    const std::size_t componentStart = [&] {
        const auto separator = sourcePath.find_last_of("\\/:");
        return separator == std::string_view::npos ? std::size_t{0} : separator + 1;
    }();
    const auto dot = sourcePath.rfind('.');
    std::string path(sourcePath);
    // In "a.b/part" the last dot (1) comes before the component (4), so nothing is cut and the
    // result is "a.b/part.XML".
    if (dot != std::string_view::npos && dot > componentStart) path.resize(dot);
    path += ".XML";
    return path;
}

std::optional<std::string> RefuseOutput(std::string_view sourcePath, std::string_view outputPath) {
    if (sourcePath.empty()) return std::string(kEmptySourceMessage);
    const auto refusal = [&] {
        std::string message(kOutputIsSourcePrefix);
        message += sourcePath;
        return message;
    };
    if (sourcePath == outputPath) return refusal();
    std::error_code error;
    const std::filesystem::path source(std::u8string(sourcePath.begin(), sourcePath.end()));
    const std::filesystem::path output(std::u8string(outputPath.begin(), outputPath.end()));
    // An output that does not exist yet gives no refusal here; a source named "part.XML" is
    // already caught by the comparison of texts above.
    if (std::filesystem::equivalent(source, output, error) && !error) return refusal();
    return std::nullopt;
}

OutputChoice ChooseOutput(std::string_view sourcePath, std::optional<std::string_view> outputPath) {
    OutputChoice choice;
    choice.path = outputPath ? std::string(*outputPath) : XmlPathFor(sourcePath);
    choice.refusal = RefuseOutput(sourcePath, choice.path);
    return choice;
}

}  // namespace gcode2xml
