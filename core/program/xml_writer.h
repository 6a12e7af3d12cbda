// The Talvo program: an XML document with one Linear element per move, written as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/byte_output.h"
#include "core/files/file_error.h"
#include "core/files/replacing_file.h"
#include "core/gcode/move.h"
#include "core/program/move_table.h"

namespace gcode2xml {

inline constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Program>\r\n<Header /> \r\n";
inline constexpr std::string_view kXmlTail = "</Program>\r\n";

// A cell as an attribute value: "," becomes "."; "&", "<", ">", "\"" and "'" become entity
// references, tab, LF and CR character references; other control characters and bytes that
// are no UTF-8 (or no XML character) become U+FFFD. Anything else is copied byte for byte.
void AppendAttributeValue(std::string& out, std::string_view cell);

// What every Linear line holds beside its move: the attribute texts of smooth and of the tool's
// a, b and c, and whether Descr names the G-code line ("line 12") or stays empty.
struct ProgramStyle {
    std::string smooth = "0";
    std::string a = "0";
    std::string b = "0";
    std::string c = "0";
    bool describeLines = false;
    // The external axis (1 to 3: e1, e2, e3) that each move's extrusion is written to; 0: none,
    // and e1, e2 and e3 are "0".
    int extruderAxis = 0;
};

// Writes a program to `out` as moves arrive: the head at once, a Linear line per move and the
// tail on Finish. Buffers its text and hands it over in large pieces.
class XmlProgramWriter final : public MoveSink {
public:
    explicit XmlProgramWriter(ByteOutput& out, const ProgramStyle& style = {});

    void AddMove(const Move& move, std::size_t line) override;
    // Writes the tail and what is still buffered; false when any write failed.
    bool Finish();
    // After Finish: begins another program on the same output, numbered from 1 again, without
    // making the writer's buffer anew (a megabyte and more of new pages to touch).
    void Restart();
    std::size_t Count() const { return count_; }

private:
    void Flush();
    void CountUp();
    void RebuildMiddle(std::string_view vel, std::string_view acc);
    void RebuildTail(std::string_view z);
    void AddLongLinear(const Move& move, std::size_t line);
    // Descr's text and the end of the line.
    char* WriteEnd(char* out, std::size_t line) const;

    ByteOutput& out_;
    bool describeLines_;
    std::string beforeX_;       // from the end of acc's value to x's
    std::string linearEnd_;     // from the end of z's value on, up to Descr's value (or, with an
                                // extruder axis, up to its value)
    std::string extrusionEnd_;  // with an extruder axis: from its value's end on
    bool extruder_ = false;
    std::string_view afterDescr_;
    ByteBuffer buffer_;  // its size is the room there is; size_ bytes of it are used
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    bool ok_ = true;
    char nr_[24] = {};  // count_ as decimal text
    std::size_t nrLength_;
    // The text from the end of Nr's value to x's, and from z's to the end of the line (or
    // to Descr's or the extruder axis' value), each followed by bytes of padding.
    std::string velKey_, accKey_, middle_;
    std::string zKey_, tail_;
    std::size_t middleSize_ = 0;
    std::size_t tailSize_ = 0;
};

struct WriteResult {
    std::size_t count = 0;  // Linear lines in the file; 0 when nothing was written
    std::optional<FileError> error;
};

// Writes the moves of `table` (its rows that hold anything) to `fileName`,
// replacing an existing file only once the new one is complete (ReplacingFile).
WriteResult WriteProgramFile(const std::string& fileName, const MoveTable& table,
                             const ProgramStyle& style = {},
                             Durability durability = Durability::Synced);

// Hands the moves of the table's rows `first` to `last` (not included) to `sink`, each with its
// G-code line: the rows that hold anything (a row added by hand and left empty is no move).
void HandRows(const MoveTable& table, std::size_t first, std::size_t last, MoveSink& sink);

// Writes the program of the table's rows `first` to `last` (not included) to `out` (HandRows);
// returns the Linear lines written, and false in `ok` when a write failed.
std::size_t WriteProgramRows(ByteOutput& out, const MoveTable& table, std::size_t first,
                             std::size_t last, const ProgramStyle& style, bool& ok);

}  // namespace gcode2xml
