#include "core/files/file_io_common.h"

namespace gcode2xml {

bool HasUtf16CtrlZ(std::string_view units, TextEncoding encoding) {
    return ForEachUtf16(units, encoding, [](char32_t c, bool) { return c != 0x1A; }) < units.size();
}

ReadResult DecodeUtf16File(std::string bytes, std::optional<FileError> failure) {
    ReadResult result;
    result.encoding = EncodingOf(bytes);
    std::string_view units = std::string_view(bytes).substr(kUtf16MarkSize);
    // A failure after a Ctrl-Z leaves the text whole, as in a file read as bytes; before one,
    // the text keeps the whole lines read before it.
    if (failure && !HasUtf16CtrlZ(units, result.encoding)) {
        std::size_t whole = 0;
        std::size_t at = 0;
        ForEachUtf16(units, result.encoding, [&](char32_t c, bool) {
            at += c >= 0x10000 ? 4 : 2;
            if (c == '\n' || c == '\r') whole = at;
            return true;
        });
        units = units.substr(0, whole);
        result.error = std::move(failure);
    }
    // G-code is ASCII: half the bytes, as a rule.
    result.bytes.reserve(units.size() / 2 + 1);
    const Utf16Decoding decoding = DecodeUtf16(units, result.encoding, result.bytes);
    if (decoding.ctrlZ) {
        result.ctrlZ = true;
        TextAfterCtrlZ after;
        ForEachUtf16(units.substr(decoding.used + 2), result.encoding, [&](char32_t c, bool) {
            after.TakeCharacter(c);
            return true;
        });
        if (after.Lines() != 0)
            result.textAfterCtrlZ = {.count = after.Lines(), .firstLine = LineAfter(result.bytes)};
    }
    if (!decoding.ctrlZ && !result.error) result.unterminated = UnterminatedLastLine(result.bytes);
    if (decoding.replaced != 0)
        result.undecodable = {
            .count = decoding.replaced,
            .firstLine =
                LineAfter(std::string_view(result.bytes).substr(0, decoding.firstReplaced))};
    return result;
}

}  // namespace gcode2xml
