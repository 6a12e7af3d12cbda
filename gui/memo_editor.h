// The G-code memo: a QScintilla editor that holds the document's text, with line numbers,
// G-code highlighting, markers on the lines the notes speak of (their tooltips say why), a find
// field, and Tab that leaves it. Every Scintilla message the window needs is sent here; the
// window asks in words ("mark these lines", "go to line").
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "document/editor_text.h"

class GCodeLexer;
class QLineEdit;

class MemoEditor final : public QsciScintilla, public document::EditorText {
    Q_OBJECT

public:
    // Scintilla keeps a style byte beside each byte of text. A larger text gets a document
    // without them: it is shown without highlighting, and the memo holds about one copy of it
    // instead of two.
    static constexpr std::size_t kHighlightedSizeLimit = 16 << 20;
    // Wrapping is laid out line by line in idle time: over 80 s of a core per million lines,
    // and Ctrl+End or a jump far down waits for the lines above it. Longer texts are shown
    // unwrapped (G-code lines are short; a line longer than the memo scrolls sideways).
    static constexpr int kWrappedLineLimit = 200000;
    // QScintilla's accessible text counts the characters from the text's start to the caret on
    // every caret move, scroll and edit (about 8 ms a megabyte before the caret: seconds at the
    // end of a large file), whether or not any assistive tool listens. A larger text is offered
    // to those tools as a plain editable widget instead.
    static constexpr std::size_t kAccessibleTextLimit = 2 << 20;

    explicit MemoEditor(QWidget* parent = nullptr);

    std::string_view Text() const override;
    std::size_t LineCount() const override;
    void SetText(std::string_view text) override;
    std::unique_ptr<document::TextFill> BeginLoad(std::uintmax_t expectedBytes) override;
    void ShowFilled(std::unique_ptr<document::TextFill> fill, std::size_t length) override;
    void SetReadOnly(bool readOnly) override { setReadOnly(readOnly); }
    void SetLineEnds(document::LineEnd lineEnd) override;

    // Whether the text has the style bytes that highlighting needs.
    bool Highlighted() const;
    // Whether assistive tools are offered the text, or a plain editable widget.
    bool OffersAccessibleText() const;
    GCodeLexer& Lexer() const { return *lexer_; }

    // Marks `lines` (counted from 1) in the margin instead of those marked before; `tip` gives
    // the tooltip of a marked line.
    void MarkLines(const std::vector<std::size_t>& lines, std::function<QString(std::size_t)> tip);
    // The tooltip of the marker at `line` (counted from 1); empty without one.
    QString MarkerTip(std::size_t line) const;
    // The tooltip of the line numbers (the text itself has none: it would cover what is read).
    void SetHelpTip(const QString& tip) { helpTip_ = tip; }
    // The caret at the start of `line` (counted from 1), the line shown, the memo focused.
    void GoToLine(std::size_t line);
    // `line` (counted from 1) selected with the caret at its start, and shown.
    void SelectLine(std::size_t line);
    // The line (counted from 1) the caret is on.
    std::size_t CaretLine() const;

    // `field` becomes the memo's find field: Enter finds the next match from the caret, Esc
    // closes it; a text not found turns it red.
    void AttachFindField(QLineEdit& field);
    // Ctrl+F: the find field shown and focused.
    void ShowFind();

signals:
    // The caret moved to another line or column; `line` is counted from 1.
    void caretMoved(std::size_t line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What follows any new text: caret, wrapping, margins, nothing to undo.
    void TextSet();
    // Gives the memo an empty document of its own, with or without room for highlighting.
    void UseNewDocument(bool highlighted);
    void SetAccessibleText(bool accessible);
    void FindNext();

    GCodeLexer* lexer_;
    QLineEdit* findField_ = nullptr;
    std::function<QString(std::size_t)> markerTip_;
    QString helpTip_;
    // The document that has the markers, as the memo names it; 0 for none.
    long markedDocument_ = 0;
};
