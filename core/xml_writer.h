// The Talvo program: an XML document with one Linear element per move, written as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_output.h"
#include "core/file_error.h"
#include "core/move.h"
#include "core/move_table.h"
#include "core/replacing_file.h"

namespace gcode2xml {

inline constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Program>\r\n<Header /> \r\n";
inline constexpr std::string_view kXmlTail = "</Program>\r\n";

// A cell as an attribute value: "," becomes "."; "&", "<", ">", "\"" and "'" become entity
// references, tab, LF and CR character references; other control characters and bytes that
// are no UTF-8 (or no XML character) become U+FFFD. Anything else is copied byte for byte.
void AppendAttributeValue(std::string& out, std::string_view cell);

// Writes a program to `out` as moves arrive: the head at once, a Linear line per move and the
// tail on Finish. Buffers its text and hands it over in large pieces.
class XmlProgramWriter final : public MoveSink {
public:
    explicit XmlProgramWriter(ByteOutput& out);

    void AddMove(const Move& move, std::size_t line) override;
    // Writes the tail and what is still buffered; false when any write failed.
    bool Finish();
    std::size_t Count() const { return count_; }

private:
    void Flush();
    void CountUp();
    void RebuildMiddle(std::string_view vel, std::string_view acc);
    void RebuildTail(std::string_view z);
    void AddLongLinear(const Move& move);

    ByteOutput& out_;
    std::string buffer_;  // its size is the room there is; size_ bytes of it are used
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    bool ok_ = true;
    char nr_[24];  // count_ as decimal text
    std::size_t nrLength_;
    std::string velKey_, accKey_, middle_;
    std::string zKey_, tail_;
};

struct WriteResult {
    std::size_t count = 0;  // Linear lines in the file; 0 when nothing was written
    std::optional<FileError> error;
};

// Writes the moves of `table` (its rows that hold anything) to `fileName`,
// replacing an existing file only once the new one is complete (ReplacingFile).
WriteResult WriteProgramFile(const std::string& fileName, const MoveTable& table,
                             Durability durability = Durability::Synced);

}  // namespace gcode2xml
