/*
 * Writes moves as the text of an XML program. Cells are escaped into a line, lines gather in a
 * buffer, and the buffer goes to the output whenever it reaches the flush size. Finish has to be
 * the last call, since it adds the tail and hands over the rest. GenerateXMLFile runs this over
 * the rows of a table and commits the file afterwards.
 */
#include "xml_writer.h"

#include <charconv>

namespace gcode2xml {

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes that need more than a copy: control characters, the XML specials, the comma, and
// everything outside ASCII (which must be checked for being UTF-8).
constexpr bool NeedsCare(unsigned char c) {
    return c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' ||
           c == ',';
}

// Length of the well-formed UTF-8 sequence at `text`, or 0. `xmlChar` tells whether the
// character may stand in an XML document (U+FFFE and U+FFFF may not).
std::size_t ValidSequence(std::string_view text, bool& xmlChar) {
    xmlChar = true;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bounds test comes first, so a sequence cut off by the end of the cell counts as
    // malformed instead of being read past.
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    // Leads C0 and C1 could only begin overlong forms, and 80 to BF are stray continuation bytes;
    // they all fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. A result below 0x800 is an overlong form,
        // and D800 to DFFF are surrogates; both are refused.
        const unsigned code = ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        xmlChar = code != 0xFFFE && code != 0xFFFF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        const unsigned code = ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                              ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        // The lead byte alone does not settle the range: F0 can still begin an overlong form, and
        // F4 90 80 80 comes to 0x110000, past the last code point.
        return code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

void AppendWithCare(std::string& out, std::string_view cell) {
    std::size_t i = 0;
    while (i < cell.size()) {
        const auto c = static_cast<unsigned char>(cell[i]);
        if (!NeedsCare(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c >= 0x80) {
            bool xmlChar = true;
            const std::size_t length = ValidSequence(cell.substr(i), xmlChar);
            // Skips just one byte, so that a valid character right after a broken sequence
            // survives: E2 82 followed by "A" gives two replacements and then "A".
            if (length == 0) {
                out.append(kReplacement);
                ++i;
            } else {
                out.append(xmlChar ? cell.substr(i, length) : kReplacement);
                i += length;
            }
            continue;
        }
        switch (c) {
            case ',': out.push_back('.'); break;
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            case '\'': out.append("&apos;"); break;
            // Written as references so that a reader gets them back: in an attribute a parser
            // turns a literal tab, LF or CR into a blank.
            case '\t': out.append("&#9;"); break;
            case '\n': out.append("&#10;"); break;
            case '\r': out.append("&#13;"); break;
            default: out.append(kReplacement); break;
        }
        ++i;
    }
}

}  // namespace

// Cells without special bytes are appended in one piece. Nothing is written before the scan ends,
// so the careful path can start again from the first byte without doubling text.
void AppendAttributeValue(std::string& out, std::string_view cell) {
    for (const char c : cell) {
        if (NeedsCare(static_cast<unsigned char>(c))) {
            AppendWithCare(out, cell);
            return;
        }
    }
    out.append(cell);
}

void AppendLinearLine(std::string& out, std::size_t nr, std::string_view vel,
                      std::string_view acc, std::string_view x, std::string_view y,
                      std::string_view z) {
    // Room for the 20 digits of the largest 64-bit number, so the conversion cannot run out of
    // space. No terminator is written; the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, nr).ptr;
    out.append("<Linear AbortCondition=\"False\" Nr=\"");
    out.append(digits, static_cast<std::size_t>(end - digits));
    out.append("\" Source=\"Numerical\" vel=\"");
    AppendAttributeValue(out, vel);
    out.append("\" acc=\"");
    AppendAttributeValue(out, acc);
    out.append("\" smooth=\"0\" x=\"");
    AppendAttributeValue(out, x);
    out.append("\" y=\"");
    AppendAttributeValue(out, y);
    out.append("\" z=\"");
    AppendAttributeValue(out, z);
    out.append("\" a=\"0\" b=\"0\" c=\"0\" e1=\"0\" e2=\"0\" e3=\"0\" Descr=\"\" />\r\n");
}

XmlProgramWriter::XmlProgramWriter(ByteOutput& out) : out_(out) {
    // The flush test runs after a line is appended, so the buffer may pass the flush size by one
    // line; the extra 4096 bytes usually take that line without a reallocation.
    buffer_.reserve(kFlushSize + 4096);
    buffer_.append(kXmlHead);
}

void XmlProgramWriter::AddMove(const tsLast& move) {
    AddLinear(move.VEL, move.ACC, move.X, move.Y, move.Z);
}

void XmlProgramWriter::AddLinear(std::string_view vel, std::string_view acc, std::string_view x,
                                 std::string_view y, std::string_view z) {
    // Counts before writing, so Nr starts at 1 and count_ equals the number of the last line.
    AppendLinearLine(buffer_, ++count_, vel, acc, x, y, z);
    FlushIfFull();
}

void XmlProgramWriter::FlushIfFull() {
    if (buffer_.size() < kFlushSize) return;
    // After one failed write no further write is tried, but the buffer is still cleared, so memory
    // stays bounded while moves keep coming.
    ok_ = ok_ && out_.Write(buffer_);
    buffer_.clear();
}

// Call it once: a second call would append another tail.
bool XmlProgramWriter::Finish() {
    buffer_.append(kXmlTail);
    ok_ = ok_ && out_.Write(buffer_);
    buffer_.clear();
    return ok_;
}

WriteResult GenerateXMLFile(const std::string& fileName, const MoveTable& table) {
    ReplacingFile file;
    if (auto error = file.Open(fileName)) return {0, std::move(error)};
    XmlProgramWriter writer(file);
    // Starts at 1, so row 0 never becomes a Linear element.
    for (int row = 1; row < table.RowCount(); ++row) {
        bool empty = true;
        for (int column = 0; column < kColCount && empty; ++column)
            empty = table.Cells(column, row).empty();
        // The spare row a translation without moves leaves behind is no move.
        if (empty) continue;
        writer.AddLinear(table.Cells(kVel, row), table.Cells(kAcc, row), table.Cells(kX, row),
                         table.Cells(kY, row), table.Cells(kZ, row));
    }
    writer.Finish();
    if (auto error = file.Commit()) return {0, std::move(error)};
    // Counts the lines written, not the table's rows: blank rows are left out and leave no gap in
    // Nr.
    return {writer.Count(), std::nullopt};
}

}  // namespace gcode2xml
