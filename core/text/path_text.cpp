/*
 * Cuts a path at its last separator to get its folder, and rewrites a name so that it prints on
 * one line, using NextUtf8 to tell characters from stray bytes.
 */
#include "core/text/path_text.h"

#include <cstddef>

#include "core/text/text_encoding.h"

namespace gcode2xml {

std::string FolderOf(std::string_view path, std::string_view separators) {
    const auto separator = path.find_last_of(separators);
    if (separator == std::string_view::npos) return ".";
    // The colon is kept: "C:part.nc" gives "C:", not "C".
    if (path[separator] == ':') return std::string(path.substr(0, separator + 1));
    return std::string(path.substr(0, separator == 0 ? 1 : separator));
}

std::string ShownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t start = at;
        char32_t c = 0;
        const bool character = NextUtf8(name, at, c);
        if (character && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != 0x2028 &&
            c != 0x2029) {
            shown.append(name.substr(start, at - start));
            continue;
        }
        // NextUtf8 leaves `at` alone when it fails, so without this step the loop would stay on
        // the same byte forever.
        if (!character) at = start + 1;  // a byte that is no UTF-8, alone
        // Runs over the bytes of one refused character: U+2028 comes out as \xE2\x80\xA8.
        for (std::size_t i = start; i < at; ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            if (byte == '\n') {
                shown.append("\\n");
            } else if (byte == '\r') {
                shown.append("\\r");
            } else if (byte == '\t') {
                shown.append("\\t");
            } else {
                constexpr char kHex[] = "0123456789ABCDEF";
                shown.append("\\x").push_back(kHex[byte >> 4]);
                shown.push_back(kHex[byte & 15]);
            }
        }
    }
    return shown;
}

}  // namespace gcode2xml
