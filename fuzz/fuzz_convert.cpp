// G-code text and field texts to XML: the program the writer makes must be well-formed, hold
// one Linear element per linear-move line with Nr counting from 1, and give back every value
// as the table holds it after comma-to-point and the replacement of what XML cannot hold. The
// command line's streaming path and the window's table path must write the same bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/conversion.h"
#include "core/gcode/translator.h"
#include "core/program/xml_writer.h"
#include "tests/support/move_lines.h"

namespace {

using namespace gcode2xml;

// The abort is what makes libFuzzer treat the input as a crash and keep it for replay; a plain
// return would let the broken property pass unseen.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Unlike assert, this also runs in builds with NDEBUG, so conditions with side effects such as
// Finish() may be passed to it.
void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// What an attribute must read back as, decided character by character.
std::string Expected(std::string_view cell) {
    // U+FFFD, the replacement character, in UTF-8.
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::string out;
    std::size_t i = 0;
    while (i < cell.size()) {
        const unsigned char c = static_cast<unsigned char>(cell[i]);
        if (c < 0x80) {
            // A comma becomes a point wherever it stands, not only inside numbers: "1,5" gives
            // "1.5" and "a,b" gives "a.b". Tab, LF and CR are the only characters below 0x20 that
            // XML 1.0 allows, so they stay.
            if (c == ',')
                out += '.';
            else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += kReplacement;
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length 0 marks a byte that cannot begin a character: a continuation byte (80 to BF), or
        // F8 and above. C0 and C1 get through here and fail on the least code below.
        int length = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        std::uint32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
        // The bound on the length comes first, so the loop never reads past the end of a cut-off
        // sequence.
        bool valid = length != 0 && i + length <= cell.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(cell[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (valid) {
            // Refuses codes written longer than needed, surrogates, and codes above 10FFFF. C0 AF
            // decodes to 2F, below 80, and ED A0 80 to D800, so both are invalid despite their
            // well-formed continuation bytes.
            const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        }
        if (!valid) {
            // Only one byte is passed over, so each byte of a bad sequence is judged anew and a
            // good character after it survives: E2 82 41 gives two replacements and then "A".
            out += kReplacement;
            ++i;
        } else {
            // FFFE and FFFF are valid UTF-8 but not XML characters; the whole three-byte sequence
            // gives a single replacement.
            out += (code == 0xFFFE || code == 0xFFFF) ? kReplacement
                                                      : std::string(cell.substr(i, length));
            i += length;
        }
    }
    return out;
}

void CheckValue(const std::string& attribute, std::string_view cell, const char* name,
                std::size_t row) {
    if (attribute == Expected(cell)) return;
    std::fprintf(stderr, "row %zu, %s: the file reads [%s], the table holds [%.*s]\n", row, name,
                 attribute.c_str(), static_cast<int>(cell.size()), cell.data());
    Fail(name);
}

// xmlGetProp returns an allocated copy with character references resolved, which must be freed
// after the text is taken from it. A parser turns a raw tab or line end in an attribute into a
// space, so such values compare equal only if the writer escaped them.
std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    Check(value != nullptr, "a Linear attribute is missing");
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Silences libxml2's own messages; a failed parse still shows as a null document.
void QuietErrors(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlSetGenericErrorFunc(nullptr, QuietErrors);
    return 0;
}

// The two fields take at most 12 bytes each from the front, and the rest is G-code. Changing the
// order or limits of these reads gives saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string velocity = provider.ConsumeRandomLengthString(12);
    const std::string acceleration = provider.ConsumeRandomLengthString(12);
    const std::string gcode = provider.ConsumeRemainingBytesAsString();

    StringOutput streamed;
    XmlProgramWriter writer(streamed);
    TranslateGCode(gcode, velocity, acceleration, writer);
    Check(writer.Finish(), "writing to memory failed");

    MoveTable table;
    TranslateIntoTable(gcode, velocity, acceleration, table);
    StringOutput fromTable;
    XmlProgramWriter tableWriter(fromTable);
    // Counted from the text itself, so that the writer, the table and the parsed document are all
    // measured against the same number.
    const std::size_t moves = testing::CountMoveLines(gcode);
    // The source line is passed as 0: a writer that let line numbers into its output would fail
    // the comparison below.
    for (std::size_t row = 0; row < moves; ++row) tableWriter.AddMove(table.MoveAt(row), 0);
    tableWriter.Finish();
    // Once the two texts are equal, the checks on the streamed one hold for both.
    Check(streamed.text == fromTable.text, "the streamed program differs from the table's");
    Check(writer.Count() == moves, "not one Linear element per move line");
    Check(table.Rows() == moves, "the table's row count");

    const std::string& xml = streamed.text;
    Check(xml.starts_with(kXmlHead) && xml.ends_with(kXmlTail), "head or tail");
    for (std::size_t i = 0; i < xml.size(); ++i)
        if (xml[i] == '\n') Check(i > 0 && xml[i - 1] == '\r', "a line not ended by CR LF");

    // XML_PARSE_NONET keeps the parser off the network; "program.xml" only names the document and
    // no such file is opened.
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "program.xml", nullptr,
                                XML_PARSE_NONET);
    Check(doc != nullptr, "the program is not well-formed XML");
    xmlNode* root = xmlDocGetRootElement(doc);
    Check(root && std::string_view(reinterpret_cast<const char*>(root->name)) == "Program",
          "root element");
    std::size_t nr = 0;
    for (xmlNode* node = root->children; node; node = node->next) {
        // Text between the elements, such as line ends, appears as nodes of its own.
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string_view name(reinterpret_cast<const char*>(node->name));
        if (name == "Header") continue;
        Check(name == "Linear", "an element other than Header and Linear");
        // Rows count from 0 and Nr from 1: the first Linear element is checked against row 0 and
        // must say "1".
        const std::size_t row = nr++;
        Check(Attribute(node, "Nr") == std::to_string(nr), "Nr does not count from 1");
        CheckValue(Attribute(node, "x"), table.Cell(row, kX), "x", row);
        CheckValue(Attribute(node, "y"), table.Cell(row, kY), "y", row);
        CheckValue(Attribute(node, "z"), table.Cell(row, kZ), "z", row);
        CheckValue(Attribute(node, "acc"), table.Cell(row, kAcc), "acc", row);
        CheckValue(Attribute(node, "vel"), table.Cell(row, kVel), "vel", row);
        Check(table.Cell(row, kCmd) == "G0/G1", "command column");
    }
    // Counts what a parser finds, where the earlier check relied on the writer's own Count().
    Check(nr == moves, "Linear elements counted in the document");
    xmlFreeDoc(doc);
    return 0;
}
