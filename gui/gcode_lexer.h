// G-code highlighting for the memo: G and M words, axis words, F words, line numbers and
// comments.
#pragma once

#include <Qsci/qscilexercustom.h>

#include <cstddef>
#include <string_view>

// The styles, one byte a character; also the memo's style numbers.
enum GCodeStyle : char {
    kPlainStyle = 0,
    kCommandStyle = 1,  // G and M words
    kAxisStyle = 2,     // X, Y, Z
    kFeedStyle = 3,     // F
    kCommentStyle = 4,  // ( ... ) and ; to the end of the line
    kNumberStyle = 5,   // N line numbers
};

// Writes the style of each byte of `text` to `styles` (as many bytes). The text starts at a
// line's start; a comment ends at its line's end, so no line depends on another.
void StyleGCode(std::string_view text, char* styles);

// Styles only what the editor asks for: the lines shown, and those it lays out for wrapping,
// never the whole file at once.
class GCodeLexer final : public QsciLexerCustom {
    Q_OBJECT

public:
    explicit GCodeLexer(QObject* parent = nullptr);

    const char* language() const override { return "G-code"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;
};
