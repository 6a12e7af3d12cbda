// G-code text handed over a piece at a time, so that a reading need not hold a whole file.
#pragma once

#include <cstddef>
#include <string_view>

namespace gcode2xml {

// The pieces of one text, in order. Each piece ends just after a line end (LF, CR or CR LF),
// never between the CR and the LF of one, except the text's last piece, which may end without
// one: the lines of the pieces, each read with ForEachLine, are the lines of the whole text.
class TextChunks {
public:
    virtual ~TextChunks() = default;
    // The next piece, never empty but at the end; valid until the next call, or for good when
    // Lasting().
    virtual std::string_view Next() = 0;
    // Whether the text is in memory, as one piece that stays valid as long as the source does
    // (WholeText): a reading may then keep views of it instead of copies.
    virtual bool Lasting() const { return false; }
    // The text's size in bytes when it is known beforehand (a regular file's), else 0.
    virtual std::size_t SizeHint() const { return 0; }
};

// A text in memory, handed over as one piece.
class WholeText final : public TextChunks {
public:
    explicit WholeText(std::string_view text) : text_(text) {}
    std::string_view Next() override {
        const std::string_view piece = text_;
        text_ = {};
        return piece;
    }
    bool Lasting() const override { return true; }
    std::size_t SizeHint() const override { return text_.size(); }

private:
    std::string_view text_;
};

}  // namespace gcode2xml
