#include "gui/gcode_lexer.h"

#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <vector>

namespace {

bool IsValueByte(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; }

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
            std::size_t j = i + 1;
            while (j < size && text[j] != '\n' && text[j] != '\r') {
                if (text[j++] == close) break;
            }
            for (; i < j; ++i) styles[i] = kCommentStyle;
        } else {
            const GCodeStyle style = WordStyle(c);
            styles[i++] = style;
            if (style == kPlainStyle) continue;
            while (i < size && IsValueByte(text[i])) styles[i++] = style;
        }
    }
}

GCodeLexer::GCodeLexer(QObject* parent) : QsciLexerCustom(parent) {}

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

void GCodeLexer::styleText(int start, int end) {
    QsciScintilla* memo = editor();
    if (!memo || end <= start) return;
    const auto length = static_cast<std::size_t>(end - start);
    // A copy of the range asked for (a screenful, or a wrapping step's lines) costs about what
    // styling it does, and leaves the editor's buffer as it is.
    std::vector<char> text(length + 1);
    memo->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, static_cast<long>(start),
                        static_cast<long>(end), text.data());
    std::vector<char> styles(length);
    StyleGCode(std::string_view(text.data(), length), styles.data());
    startStyling(start);
    memo->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<uintptr_t>(length),
                        styles.data());
}
