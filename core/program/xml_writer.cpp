#include "core/program/xml_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/files/replacing_file.h"
#include "core/text/lines.h"

namespace gcode2xml {

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes that need more than a copy: control characters, the XML specials, the comma, and
// everything outside ASCII (which must be checked for being UTF-8).
constexpr auto kCareTable = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = c < 0x20 || c >= 0x80 || c == '&' || c == '<' ||
                                             c == '>' || c == '"' || c == '\'' || c == ',';
    return table;
}();

inline bool NeedsCare(unsigned char c) { return kCareTable[c]; }

// Length of the well-formed UTF-8 sequence at `text`, or 0. `xmlChar` tells whether the
// character may stand in an XML document (U+FFFE and U+FFFF may not).
std::size_t ValidSequence(std::string_view text, bool& xmlChar) {
    xmlChar = true;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        const unsigned code = ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        xmlChar = code != 0xFFFE && code != 0xFFFF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        const unsigned code = ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                              ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        return code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

// Writes the converted cell at `out`, which has room for kMaxGrowth bytes per cell byte.
char* WriteWithCare(char* out, std::string_view cell) {
    const auto put = [&out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    std::size_t i = 0;
    while (i < cell.size()) {
        const auto c = static_cast<unsigned char>(cell[i]);
        if (!NeedsCare(c)) {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            bool xmlChar = true;
            const std::size_t length = ValidSequence(cell.substr(i), xmlChar);
            if (length == 0) {
                put(kReplacement);
                ++i;
            } else {
                put(xmlChar ? cell.substr(i, length) : kReplacement);
                i += length;
            }
            continue;
        }
        switch (c) {
            case ',': *out++ = '.'; break;
            case '&': put("&amp;"); break;
            case '<': put("&lt;"); break;
            case '>': put("&gt;"); break;
            case '"': put("&quot;"); break;
            case '\'': put("&apos;"); break;
            // Written as references so that a reader gets them back: in an attribute a parser
            // turns a literal tab, LF or CR into a blank.
            case '\t': put("&#9;"); break;
            case '\n': put("&#10;"); break;
            case '\r': put("&#13;"); break;
            default: put(kReplacement); break;
        }
        ++i;
    }
    return out;
}

template <class Word>
inline Word Load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

template <class Word>
inline void Store(char* at, Word word) {
    std::memcpy(at, &word, sizeof word);
}

// Whether every byte of `word` is a digit, '-', '.' or '/': bytes copied as they are. (Each
// byte below 0x80 gets its high bit from the first sum when it is '-' or above, from the second
// when it is above '9'; no sum carries into the next byte.)
template <class Word>
inline bool PlainBytes(Word word) {
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
    constexpr Word kHigh = kOnes * 0x80;
    const Word fromMinus = word + kOnes * (0x80 - '-');
    const Word aboveNine = word + kOnes * (0x80 - '9' - 1);
    return (word & kHigh) == 0 && (fromMinus & ~aboveNine & kHigh) == kHigh;
}

// A value of 4 to 16 bytes of digits, signs and points (a coordinate, nearly always) is copied
// with two overlapping loads and stores of a word, checked as a whole; anything else byte by
// byte.
template <class Word>
inline bool CopyPlain(char*& out, const char* from, std::size_t size) {
    const Word head = Load<Word>(from);
    const Word tail = Load<Word>(from + size - sizeof(Word));
    if (!PlainBytes(head) || !PlainBytes(tail)) return false;
    Store(out, head);
    Store(out + size - sizeof(Word), tail);
    out += size;
    return true;
}

inline char* WriteValue(char* out, std::string_view cell) {
    const std::size_t size = cell.size();
    if (size >= 8 && size <= 16) {
        if (CopyPlain<std::uint64_t>(out, cell.data(), size)) return out;
    } else if (size >= 4 && size < 8) {
        if (CopyPlain<std::uint32_t>(out, cell.data(), size)) return out;
    }
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const auto c = static_cast<unsigned char>(cell[i]);
        if (NeedsCare(c)) [[unlikely]]
            return WriteWithCare(out, cell.substr(i));
        *out++ = static_cast<char>(c);
    }
    return out;
}

// Whether a move's value is the one kept. The values are a few bytes: two overlapping loads of
// a word compare them inline, where three calls of memcmp a move cost more than comparing.
// (Where the views point tells nothing: the machine reading and a lowered copy write a new
// value into the same bytes.)
inline bool SameText(std::string_view value, const std::string& kept) {
    const std::size_t n = value.size();
    if (n != kept.size()) return false;
    const char* const a = value.data();
    const char* const b = kept.data();
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return Load<std::uint64_t>(a) == Load<std::uint64_t>(b) &&
               Load<std::uint64_t>(a + n - 8) == Load<std::uint64_t>(b + n - 8);
    }
    if (n >= 4)
        return Load<std::uint32_t>(a) == Load<std::uint32_t>(b) &&
               Load<std::uint32_t>(a + n - 4) == Load<std::uint32_t>(b + n - 4);
    if (n >= 2)
        return Load<std::uint16_t>(a) == Load<std::uint16_t>(b) &&
               Load<std::uint16_t>(a + n - 2) == Load<std::uint16_t>(b + n - 2);
    return n == 0 || a[0] == b[0];
}

// The texts kept ready for every line are followed by this many bytes more, so that they are
// copied in whole blocks: a library call for each of a line's pieces cost more than the copy.
constexpr std::size_t kPadding = 16;

// Copies `size` bytes of a text followed by kPadding bytes, and writes up to kPadding - 1 bytes
// past them, into the room a line has (kLineOverhead).
inline char* CopyPadded(char* out, const char* from, std::size_t size) {
    for (std::size_t i = 0; i < size; i += kPadding) std::memcpy(out + i, from + i, kPadding);
    return out + size;
}

inline char* WriteLiteral(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The Linear line around its values: start, Nr, vel, acc, x, y, z, end.
constexpr std::string_view kLinearStart = "<Linear AbortCondition=\"False\" Nr=\"";
constexpr std::string_view kBeforeVel = "\" Source=\"Numerical\" vel=\"";
constexpr std::string_view kBeforeAcc = "\" acc=\"";
constexpr std::string_view kBeforeSmooth = "\" smooth=\"";
constexpr std::string_view kBeforeX = "\" x=\"";
constexpr std::string_view kBeforeY = "\" y=\"";
constexpr std::string_view kBeforeZ = "\" z=\"";
constexpr std::string_view kBeforeA = "\" a=\"";
constexpr std::string_view kBeforeB = "\" b=\"";
constexpr std::string_view kBeforeC = "\" c=\"";
constexpr std::string_view kBeforeDescr = "\" e1=\"0\" e2=\"0\" e3=\"0\" Descr=\"";
constexpr std::string_view kAfterDescr = "\" />\r\n";
constexpr std::string_view kDescrLine = "line ";

// The most one cell byte can grow to: "&quot;".
constexpr std::size_t kMaxGrowth = 6;
constexpr std::size_t kLineOverhead = 256;
// Values up to this length are written whole; the buffer has room for a line of five.
constexpr std::size_t kLongValue = 16 * 1024;

}  // namespace

void AppendAttributeValue(std::string& out, std::string_view cell) {
    const std::size_t old = out.size();
    out.resize(old + kMaxGrowth * cell.size());
    char* const end = WriteValue(out.data() + old, cell);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

XmlProgramWriter::XmlProgramWriter(ByteOutput& out, const ProgramStyle& style)
    : out_(out), describeLines_(style.describeLines) {
    beforeX_.assign(kBeforeSmooth);
    AppendAttributeValue(beforeX_, style.smooth);
    beforeX_.append(kBeforeX);
    linearEnd_.assign(kBeforeA);
    AppendAttributeValue(linearEnd_, style.a);
    linearEnd_.append(kBeforeB);
    AppendAttributeValue(linearEnd_, style.b);
    linearEnd_.append(kBeforeC);
    AppendAttributeValue(linearEnd_, style.c);
    // Without line numbers the end is the same on every line, and is kept with Z's text (or,
    // with an extruder axis, after its value).
    if (style.extruderAxis >= 1 && style.extruderAxis <= 3) {
        extruder_ = true;
        static constexpr std::string_view kAxes[] = {"\" e1=\"", "\" e2=\"", "\" e3=\""};
        const auto axis = static_cast<std::size_t>(style.extruderAxis - 1);
        for (std::size_t i = 0; i < 3; ++i) {
            std::string& part = i <= axis ? linearEnd_ : extrusionEnd_;
            part.append(kAxes[i]);
            if (i != axis) part.append("0");
        }
        extrusionEnd_.append("\" Descr=\"");
        if (!describeLines_) extrusionEnd_.append(kAfterDescr);
    } else {
        linearEnd_.append(kBeforeDescr);
        if (!describeLines_) linearEnd_.append(kAfterDescr);
    }
    buffer_ = ByteBuffer(kFlushSize + kLineOverhead + 5 * kMaxGrowth * kLongValue);
    Restart();
}

void XmlProgramWriter::Restart() {
    std::memcpy(buffer_.data(), kXmlHead.data(), kXmlHead.size());
    size_ = kXmlHead.size();
    count_ = 0;
    ok_ = true;
    nr_[0] = '0';
    nrLength_ = 1;
    RebuildMiddle({}, {});
    RebuildTail({});
}

void XmlProgramWriter::CountUp() {
    // The count as decimal text, counted up in place: cheaper than formatting it anew.
    for (std::size_t i = nrLength_; i-- > 0;) {
        if (nr_[i] != '9') {
            ++nr_[i];
            return;
        }
        nr_[i] = '0';
    }
    std::memmove(nr_ + 1, nr_, nrLength_);
    nr_[0] = '1';
    ++nrLength_;
}

// Velocity and acceleration change seldom, and Z once a layer: the text around them is kept
// ready and made again only when they change.
void XmlProgramWriter::RebuildMiddle(std::string_view vel, std::string_view acc) {
    velKey_.assign(vel);
    accKey_.assign(acc);
    middle_.assign(kBeforeVel);
    AppendAttributeValue(middle_, vel);
    middle_.append(kBeforeAcc);
    AppendAttributeValue(middle_, acc);
    middle_.append(beforeX_);
    middleSize_ = middle_.size();
    middle_.append(kPadding, '\0');
}

void XmlProgramWriter::RebuildTail(std::string_view z) {
    zKey_.assign(z);
    tail_.assign(kBeforeZ);
    AppendAttributeValue(tail_, z);
    tail_.append(linearEnd_);
    tailSize_ = tail_.size();
    tail_.append(kPadding, '\0');
}

char* XmlProgramWriter::WriteEnd(char* out, std::size_t line) const {
    if (!describeLines_) return out;
    out = WriteLiteral(out, kDescrLine);
    out = std::to_chars(out, out + 24, line).ptr;
    return WriteLiteral(out, kAfterDescr);
}

void XmlProgramWriter::AddMove(const Move& move, std::size_t line) {
    CountUp();
    ++count_;
    const std::size_t longest =
        std::max({move.velocity.size(), move.acceleration.size(), move.x.size(), move.y.size(),
                  move.z.size(), move.extrusion.size()});
    if (longest > kLongValue) [[unlikely]] {
        AddLongLinear(move, line);
        return;
    }
    if (!SameText(move.velocity, velKey_) || !SameText(move.acceleration, accKey_))
        RebuildMiddle(move.velocity, move.acceleration);
    if (!SameText(move.z, zKey_)) RebuildTail(move.z);
    const std::string_view x = move.x;
    const std::string_view y = move.y;

    const std::size_t most = kLineOverhead + nrLength_ + middle_.size() + tail_.size() +
                             extrusionEnd_.size() +
                             kMaxGrowth * (x.size() + y.size() + move.extrusion.size());
    if (size_ + most > buffer_.size()) Flush();
    char* out = buffer_.data() + size_;
    out = WriteLiteral(out, kLinearStart);
    std::memcpy(out, nr_, sizeof nr_);  // whole: a copy of a known size is made inline
    out += nrLength_;
    out = CopyPadded(out, middle_.data(), middleSize_);
    out = WriteValue(out, x);
    out = WriteLiteral(out, kBeforeY);
    out = WriteValue(out, y);
    out = CopyPadded(out, tail_.data(), tailSize_);
    if (extruder_) {
        out = move.extrusion.empty() ? WriteLiteral(out, "0") : WriteValue(out, move.extrusion);
        out = WriteLiteral(out, extrusionEnd_);
    }
    out = WriteEnd(out, line);
    size_ = static_cast<std::size_t>(out - buffer_.data());
    if (size_ >= kFlushSize) Flush();
}

// A line with a value longer than a buffer could hold once converted: written piece by piece,
// so that memory stays at the buffer's size whatever a line holds.
void XmlProgramWriter::AddLongLinear(const Move& move, std::size_t line) {
    const auto put = [this](std::string_view literal) {
        if (size_ + literal.size() > buffer_.size()) Flush();
        std::memcpy(buffer_.data() + size_, literal.data(), literal.size());
        size_ += literal.size();
    };
    const auto value = [this](std::string_view cell) {
        while (!cell.empty()) {
            // No character is split between two pieces.
            const std::size_t piece = Utf8CutLength(cell, kLongValue);
            if (size_ + kMaxGrowth * piece > buffer_.size()) Flush();
            char* const end = WriteValue(buffer_.data() + size_, cell.substr(0, piece));
            size_ = static_cast<std::size_t>(end - buffer_.data());
            cell.remove_prefix(piece);
        }
    };
    put(kLinearStart);
    put(std::string_view(nr_, nrLength_));
    put(kBeforeVel);
    value(move.velocity);
    put(kBeforeAcc);
    value(move.acceleration);
    put(beforeX_);
    value(move.x);
    put(kBeforeY);
    value(move.y);
    put(kBeforeZ);
    value(move.z);
    put(linearEnd_);
    if (extruder_) {
        if (move.extrusion.empty())
            put("0");
        else
            value(move.extrusion);
        put(extrusionEnd_);
    }
    if (describeLines_) {
        char end[64];
        put(std::string_view(end, static_cast<std::size_t>(WriteEnd(end, line) - end)));
    }
    if (size_ >= kFlushSize) Flush();
}

void XmlProgramWriter::Flush() {
    if (size_ == 0) return;
    ok_ = ok_ && out_.WriteBuffer(buffer_, size_);
    size_ = 0;
}

bool XmlProgramWriter::Finish() {
    if (size_ + kXmlTail.size() > buffer_.size()) Flush();
    std::memcpy(buffer_.data() + size_, kXmlTail.data(), kXmlTail.size());
    size_ += kXmlTail.size();
    Flush();
    return ok_;
}

void HandRows(const MoveTable& table, std::size_t first, std::size_t last, MoveSink& sink) {
    for (std::size_t row = first; row < last; ++row) {
        bool empty = true;
        for (int column = 0; column < kColCount && empty; ++column)
            empty = table.Cell(row, static_cast<Column>(column)).empty();
        if (empty) continue;
        sink.AddMove(table.MoveAt(row), table.LineOf(row));
    }
}

std::size_t WriteProgramRows(ByteOutput& out, const MoveTable& table, std::size_t first,
                             std::size_t last, const ProgramStyle& style, bool& ok) {
    XmlProgramWriter writer(out, style);
    HandRows(table, first, last, writer);
    ok = writer.Finish();
    return writer.Count();
}

WriteResult WriteProgramFile(const std::string& fileName, const MoveTable& table,
                             const ProgramStyle& style, Durability durability) {
    ReplacingFile file(durability);
    if (auto error = file.Open(fileName)) return {0, std::move(error)};
    bool ok = true;
    const std::size_t count = WriteProgramRows(file, table, 0, table.Rows(), style, ok);
    if (auto error = file.Commit()) return {0, std::move(error)};
    return {count, std::nullopt};
}

}  // namespace gcode2xml
