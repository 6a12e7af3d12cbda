/*
 * Turns G-code bytes into style bytes and limits how many are styled in one go. The editor calls
 * styleText, which hands the range to Style; that copies the bytes out, runs StyleGCode over them
 * and writes the styles back. A request that is too long is styled only near its end, and the rest
 * is noted in skipped_. Each UI update then styles the noted parts that have come into view.
 * skipped_ has to stay sorted and free of overlaps, because styleText trims it from the back.
 */
#include "gui/gcode_lexer.h"

#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <algorithm>
#include <vector>

namespace {

bool IsValueByte(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; }

// Setting bit 0x20 folds an ASCII capital to its small letter, so 'G' (0x47) and 'g' (0x67) take
// the same case.
GCodeStyle WordStyle(char letter) {
    switch (letter | 0x20) {
        case 'g':
        case 'm': return kCommandStyle;
        case 'x':
        case 'y':
        case 'z': return kAxisStyle;
        case 'f': return kFeedStyle;
        case 'n': return kNumberStyle;
        default: return kPlainStyle;
    }
}

}  // namespace

void StyleGCode(std::string_view text, char* styles) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            styles[i++] = kPlainStyle;
        } else if (c == ';' || c == '(') {
            const char close = c == ';' ? '\0' : ')';
            // j stops after the closing parenthesis or on the line break, so an unclosed "("
            // colours no further than its own line.
            std::size_t j = i + 1;
            while (j < size && text[j] != '\n' && text[j] != '\r') {
                if (text[j++] == close) break;
            }
            for (; i < j; ++i) styles[i] = kCommentStyle;
        } else {
            const GCodeStyle style = WordStyle(c);
            styles[i++] = style;
            // Only a coloured letter takes its value along: in "X-2.5" all five bytes get the axis
            // style, while the digits of "S100" come round the loop one by one as plain. A blank
            // ends the run, so the 10 in "X 10" is plain too.
            if (style == kPlainStyle) continue;
            while (i < size && IsValueByte(text[i])) styles[i++] = style;
        }
    }
}

GCodeLexer::GCodeLexer(QObject* parent) : QsciLexerCustom(parent) {}

// QScintilla takes an empty description to mean that the style number is unused, so a new style
// needs a case here for its colour and font to be applied.
QString GCodeLexer::description(int style) const {
    switch (style) {
        case kPlainStyle: return QStringLiteral("Default");
        case kCommandStyle: return QStringLiteral("G and M words");
        case kAxisStyle: return QStringLiteral("Axis words");
        case kFeedStyle: return QStringLiteral("Feed words");
        case kCommentStyle: return QStringLiteral("Comments");
        case kNumberStyle: return QStringLiteral("Line numbers");
        default: return {};
    }
}

QColor GCodeLexer::defaultColor(int style) const {
    switch (style) {
        case kCommandStyle: return QColor(0x00, 0x33, 0xb3);
        case kAxisStyle: return QColor(0x87, 0x10, 0x94);
        case kFeedStyle: return QColor(0x06, 0x7d, 0x17);
        case kCommentStyle: return QColor(0x8c, 0x8c, 0x8c);
        case kNumberStyle: return QColor(0x99, 0x66, 0x00);
        default: return QColor(Qt::black);
    }
}

QFont GCodeLexer::defaultFont(int style) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (style == kCommandStyle) font.setBold(true);
    if (style == kCommentStyle) font.setItalic(true);
    return font;
}

namespace {

// The most the editor is given in one request: a few hundred screens, a few milliseconds.
constexpr int kLongestStyled = 256 * 1024;

}  // namespace

void GCodeLexer::setEditor(QsciScintilla* memo) {
    // The old editor must be read before the base class replaces it. Its connection has to go, or
    // its updates would still reach this lexer.
    if (QsciScintilla* old = editor()) disconnect(old, nullptr, this, nullptr);
    QsciLexerCustom::setEditor(memo);
    skipped_.clear();
    if (memo)
        connect(memo, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { StyleShownSkipped(); });
}

void GCodeLexer::styleText(int start, int end) {
    QsciScintilla* memo = editor();
    if (!memo || end <= start) return;
    if (memo->SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS) &
        QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE) {
        // A document without styles (a large text): marked styled at once, which costs nothing.
        skipped_.clear();
        startStyling(start);
        setStyling(end - start, kPlainStyle);
        return;
    }
    // The editor restyles from `start` on after any change there: what was skipped beyond it
    // is unstyled for it again, and is asked for when shown.
    while (!skipped_.empty() && skipped_.back().first >= start) skipped_.pop_back();
    // Only the last range left can reach past `start`. With (0, 900) skipped and a restyle from
    // 400, it becomes (0, 400).
    if (!skipped_.empty() && skipped_.back().second > start) skipped_.back().second = start;
    if (end - start > kLongestStyled) {
        // Goes back to the start of the line holding that byte, as StyleGCode must begin at a
        // line's start. For 0 to 1000000 that byte is 737856, so slightly more than the limit may
        // be styled.
        const long line = memo->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                              static_cast<unsigned long>(end - kLongestStyled));
        const auto from = static_cast<int>(memo->SendScintilla(
            QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
        // When one huge line reaches back to `start` or before it, nothing is skipped and the
        // whole range is styled.
        if (from > start) {
            skipped_.emplace_back(start, from);
            start = from;
        }
    }
    // This leaves the editor's styled mark at `end`, so it counts the skipped bytes as styled and
    // only skipped_ remembers them.
    Style(start, end);
}

void GCodeLexer::Style(int start, int end) {
    QsciScintilla* memo = editor();
    const auto length = static_cast<std::size_t>(end - start);
    // A copy of the range asked for (a screenful, or a wrapping step's lines) costs about what
    // styling it does, and leaves the editor's buffer as it is.
    std::vector<char> text(length + 1);
    // The editor ends the copy with a NUL, which the extra byte holds and the view passed to
    // StyleGCode leaves out.
    memo->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, static_cast<long>(start),
                        static_cast<long>(end), text.data());
    std::vector<char> styles(length);
    StyleGCode(std::string_view(text.data(), length), styles.data());
    startStyling(start);
    memo->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<uintptr_t>(length),
                        styles.data());
}

void GCodeLexer::StyleShownSkipped() {
    QsciScintilla* memo = editor();
    if (!memo || skipped_.empty()) return;
    // A wrapped line fills several display lines, so the first visible one is converted to a
    // document line.
    const long firstShown = memo->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                                static_cast<unsigned long>(memo->SendScintilla(
                                                    QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)));
    const long lastShown =
        firstShown + memo->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    const auto from = static_cast<int>(memo->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                                           static_cast<unsigned long>(firstShown)));
    long to = memo->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                  static_cast<unsigned long>(lastShown + 1));
    // The position is -1 when the line asked for lies past the last one; the text's end is used
    // then.
    if (to < 0) to = memo->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long endStyled = memo->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    bool styled = false;
    std::vector<std::pair<int, int>> kept;
    for (const auto& [start, end] : skipped_) {
        // Only the overlap with the shown lines is styled. For (0, 1000) with 400 to 600 shown,
        // (0, 400) and (600, 1000) are kept, still in order and at line starts.
        const int first = std::max(start, from);
        const int last = std::min(end, static_cast<int>(to));
        if (first >= last) {
            kept.emplace_back(start, end);
            continue;
        }
        Style(first, last);
        styled = true;
        if (start < first) kept.emplace_back(start, first);
        if (last < end) kept.emplace_back(last, end);
    }
    skipped_ = std::move(kept);
    // Without this, every update would ask for another repaint even with nothing new styled.
    if (!styled) return;
    // Styling moved the editor's mark of the last styled byte back; what followed was styled.
    startStyling(static_cast<int>(endStyled));
    memo->viewport()->update();
}
