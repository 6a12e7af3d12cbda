// G-code highlighting for the memo: G and M words, axis words, F words, line numbers and
// comments.
#pragma once

#include <Qsci/qscilexercustom.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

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
// never the whole file at once. The editor asks for everything from the last styled byte to
// what it shows, so a jump to the end of a large file would ask for all of it: then only the
// lines near the end are styled, and the lines skipped are styled when they are shown. A
// document made without styles (SC_DOCUMENTOPTION_STYLES_NONE) is left plain.
class GCodeLexer final : public QsciLexerCustom {
    Q_OBJECT

public:
    explicit GCodeLexer(QObject* parent = nullptr);

    const char* language() const override { return "G-code"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;
    void setEditor(QsciScintilla* editor) override;

private:
    // Styles [start, end), both at a line's start or the text's end.
    void Style(int start, int end);
    // Styles the skipped lines that are shown.
    void StyleShownSkipped();

    // Ranges of whole lines the editor counts as styled but that were skipped, in order.
    std::vector<std::pair<int, int>> skipped_;
};
