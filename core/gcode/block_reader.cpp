/*
 * Turns the text after a line's leading O into a label in one spelling and the effect its keyword
 * has on blocks, so that lines opening and closing the same block carry equal labels.
 */
#include "core/gcode/block_reader.h"

#include <cctype>

namespace gcode2xml::machine {

void ReadOWord(std::string_view line, std::size_t i, Block& block) {
    block.oWord = OWord::kOther;
    // An O word after others stays kOther, and oLabel keeps its earlier content.
    if (i == std::string_view::npos) return;
    const auto skipBlanks = [&] {
        while (i < line.size() && IsDecimalBlank(line[i])) ++i;
    };
    skipBlanks();
    block.oLabel.clear();
    if (i < line.size() && line[i] == '<') {
        // The loop copies the "<" too; the ">" is added even when the line ends without one.
        for (; i < line.size() && line[i] != '>'; ++i)
            if (!IsDecimalBlank(line[i]))
                block.oLabel.push_back(
                    static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
        block.oLabel.push_back('>');
        ++i;
    } else {
        // Zeros count only after another digit: "0100" gives "100".
        for (; i < line.size() && (IsDecimalDigit(line[i]) || IsDecimalBlank(line[i])); ++i)
            if (IsDecimalDigit(line[i]) && (line[i] != '0' || !block.oLabel.empty()))
                block.oLabel.push_back(line[i]);
    }
    skipBlanks();
    std::string keyword;
    // Stops at the first non-letter, so "if[" reads as "if".
    for (; i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])); ++i)
        keyword.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
    if (keyword == "sub" || keyword == "if" || keyword == "repeat")
        block.oWord = OWord::kOpens;
    else if (keyword == "do")
        block.oWord = OWord::kDo;
    else if (keyword == "while")
        block.oWord = OWord::kWhile;
    else if (keyword == "endsub" || keyword == "endif" || keyword == "endwhile" ||
             keyword == "endrepeat")
        block.oWord = OWord::kCloses;
}

}  // namespace gcode2xml::machine
