/*
 * Looks again at the text of lines the machine reading does not follow, to tell more about them.
 * One function decides in a single left-to-right scan whether a line is a printer's named command.
 * The other walks a line outside its comments and adds each unknown G code, spelled in one normal
 * form, to the notes it is handed. Neither keeps anything between calls; the names gathered so far
 * live in the notes.
 */
#include "core/gcode/unread_lines.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/gcode/gcode_codes.h"
#include "core/text/decimal.h"

namespace gcode2xml::machine {

namespace {

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsNameChar(char c) { return IsCapital(c) || IsDecimalDigit(c) || c == '_'; }
bool IsKeyChar(char c) { return IsNameChar(c) || (c >= 'a' && c <= 'z'); }
// Without the cast, a byte of 0x80 or above would be negative where char is signed, and UTF-8 text
// would count as blank.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The name of a G word's code: "G" and its number without leading zeros nor zeros ending its
// fraction ("G070.0" is "G70"); empty for a number too large, or too fine, to be a code.
std::string CodeName(Decimal number) {
    while (number.scale > 0 && number.digits % 10 == 0) {
        number.digits /= 10;
        --number.scale;
    }
    // Checked after the zeros are stripped, so they do not count against the limit; 10^18 still
    // fits in the 64 bits of `ten`.
    if (number.tooLarge || number.scale > 18) return {};
    std::uint64_t ten = 1;
    for (int i = 0; i < number.scale; ++i) ten *= 10;
    std::string name = number.negative ? "G-" : "G";
    name += std::to_string(number.digits / ten);
    if (number.scale > 0) {
        const std::string fraction = std::to_string(number.digits % ten);
        name.push_back('.');
        // The remainder loses the zeros that lead the fraction: 501 with scale 2 leaves 1, so one
        // '0' goes before it and the name is "G5.01".
        name.append(static_cast<std::size_t>(number.scale) - fraction.size(), '0');
        name += fraction;
    }
    return name;
}

}  // namespace

bool IsExtendedCommand(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlankOrControl(line[i])) ++i;
    const std::size_t name = i;
    if (line.size() - i < 2 || !IsCapital(line[i]) ||
        !(IsCapital(line[i + 1]) || line[i + 1] == '_'))
        return false;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    const bool underscore = line.substr(name, i - name).find('_') != std::string_view::npos;
    bool settings = false;
    for (;;) {
        // A word ends at a blank: the name or a value that goes on otherwise is no command.
        if (i < line.size() && !IsBlankOrControl(line[i]) && line[i] != ';') return false;
        while (i < line.size() && IsBlankOrControl(line[i])) ++i;
        // A bare word without an underscore, such as "START", is refused here.
        if (i == line.size() || line[i] == ';') return underscore || settings;
        const std::size_t key = i;
        while (i < line.size() && IsKeyChar(line[i])) ++i;
        if (i == key || i == line.size() || line[i] != '=') return false;
        ++i;
        // A quoted value may hold blanks and ';'. An unquoted one runs to the next blank, so a ';'
        // inside it belongs to the value.
        if (i < line.size() && line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close + 1;
        } else {
            while (i < line.size() && !IsBlankOrControl(line[i])) ++i;
        }
        settings = true;
    }
}

void NameUnknownCodes(std::string_view line, TranslationNotes& notes) {
    std::vector<std::string>& names = notes.unknownCodeNames;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i++];
        if (c == ';') return;
        if (c == '(') {
            const std::size_t close = line.find(')', i);
            if (close == std::string_view::npos) return;
            i = close + 1;
            continue;
        }
        if ((c | 0x20) != 'g') continue;
        Decimal number;
        if (!ScanDecimal(line, i, kWordSyntax, number) || GCodeOf(number) != GCode::kUnknown)
            continue;
        // Set before the limit on names is looked at, so a full list does not hide it.
        notes.olderUnitsCodes |= MayBeOlderUnits(number);
        std::string name = CodeName(number);
        if (!name.empty() && names.size() < TranslationNotes::kUnknownCodesNamed &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
}

}  // namespace gcode2xml::machine
