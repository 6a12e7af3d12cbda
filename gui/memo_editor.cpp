#include "gui/memo_editor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QToolTip>
#include <cstdint>

#include "gui/gcode_lexer.h"
#include "gui/scintilla_fill.h"

namespace {

const char* const kPlainAccessibleProperty = "plainAccessible";

QAccessibleInterface* PlainMemoAccessible(const QString& className, QObject* object) {
    // Asked for the memo's own class before QScintilla's factory is asked for its base class.
    if (className != QLatin1String("MemoEditor") || !object ||
        !object->property(kPlainAccessibleProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
}

// The margins: line numbers, then the marker of the notes' lines.
constexpr int kNumberMargin = 0;
constexpr int kMarkerMargin = 1;
constexpr int kNoteMarker = 0;

}  // namespace

MemoEditor::MemoEditor(QWidget* parent) : QsciScintilla(parent) {
    // After QScintilla's own factory, installed when its first editor was made: the later one
    // is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(PlainMemoAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setUtf8(true);
    setEolMode(QsciScintilla::EolWindows);
    lexer_ = new GCodeLexer(this);
    setLexer(lexer_);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // QScintilla shows annotations by default, which the memo has none of; shown, the editor
    // looks at every line for them each time it is given a document (60 ms at 10M lines).
    setAnnotationDisplay(QsciScintilla::AnnotationHidden);
    setMarginType(kNumberMargin, QsciScintilla::NumberMargin);
    setMarginsForegroundColor(QColor(0x80, 0x80, 0x80));
    setMarginType(kMarkerMargin, QsciScintilla::SymbolMargin);
    setMarginWidth(kMarkerMargin, 14);
    setMarginMarkerMask(kNumberMargin, 0);
    setMarginMarkerMask(kMarkerMargin, 1 << kNoteMarker);
    markerDefine(QsciScintilla::RightTriangle, kNoteMarker);
    setMarkerBackgroundColor(QColor(0xe0, 0x7b, 0x00), kNoteMarker);
    setMarkerForegroundColor(QColor(0x9a, 0x52, 0x00), kNoteMarker);

    viewport()->installEventFilter(this);
    connect(this, &QsciScintilla::cursorPositionChanged, this,
            [this](int line, int) { emit caretMoved(static_cast<std::size_t>(line) + 1); });
}

std::string_view MemoEditor::Text() const {
    const auto length = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    // The editor's own buffer, made contiguous: no copy of a million lines.
    const auto* text = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return text ? std::string_view(text, length) : std::string_view();
}

std::size_t MemoEditor::LineCount() const {
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length == 0) return 0;
    // The editor counts the empty line after a final line break; the G-code text does not.
    const long last = SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(length - 1));
    const auto count = static_cast<std::size_t>(lines());
    return last == '\n' || last == '\r' ? count - 1 : count;
}

void MemoEditor::SetText(std::string_view text) {
    // Wrapping a million lines up front takes seconds; set after the text, the editor wraps
    // what it shows first and the rest while idle. Loading is not an edit to undo.
    setWrapMode(QsciScintilla::WrapNone);
    UseNewDocument(text.size() <= kHighlightedSizeLimit);
    SetAccessibleText(text.size() <= kAccessibleTextLimit);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    // One line is left, which may keep a marker where the document is not a new one.
    markerDeleteAll(kNoteMarker);
    markedDocument_ = 0;
    if (!text.empty()) {
        // The editor reports an insertion with a UTF-16 copy and a byte copy of the text it
        // inserted (for accessibility and for the signal): for a large file, a second and third
        // file's worth of memory and time that nothing here needs. The buffer is sized once
        // instead of grown in steps.
        const long events = SendScintilla(SCI_GETMODEVENTMASK);
        SendScintilla(SCI_SETMODEVENTMASK, 0UL);
        // Room beyond the text: the editor moves the whole buffer to gain room when less than
        // two bytes are free, and asking for the text as one block (Text) needs one.
        constexpr std::size_t kRoom = 64 << 10;
        SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(text.size() + kRoom));
        SendScintilla(SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.data());
        SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(events));
    }
    TextSet();
}

std::unique_ptr<document::TextFill> MemoEditor::BeginLoad(std::uintmax_t expectedBytes) {
    const bool highlighted = expectedBytes <= kHighlightedSizeLimit;
    ScintillaLoader* loader = nullptr;
    // SendScintilla gives a pointer back as a long (see UseNewDocument): where a long holds
    // none, the memo is given the text on its own thread.
    if constexpr (sizeof(long) >= sizeof(void*)) {
        // Making a loader leaves the memo's view of its own document unusable until it is given
        // another one (done at once below).
        loader = reinterpret_cast<ScintillaLoader*>(
            SendScintilla(SCI_CREATELOADER, 0UL,
                          static_cast<long>(highlighted ? SC_DOCUMENTOPTION_DEFAULT
                                                        : SC_DOCUMENTOPTION_STYLES_NONE)));
    }
    setWrapMode(QsciScintilla::WrapNone);
    UseNewDocument(true);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    markerDeleteAll(kNoteMarker);
    markedDocument_ = 0;
    setReadOnly(true);
    if (!loader) return nullptr;
    return std::make_unique<ScintillaFill>(*loader);
}

void MemoEditor::ShowFilled(std::unique_ptr<document::TextFill> fill, std::size_t length) {
    // Only the fills BeginLoad made come back here.
    void* document = static_cast<ScintillaFill&>(*fill).TakeDocument();
    // Before the memo shows the text: assistive tools get what its size allows from the start,
    // not after the memo told them of a text they would then count.
    SetAccessibleText(length <= kAccessibleTextLimit);
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    // The memo holds the document now; the fill's reference to it is not needed.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    // Code page and line ends belong to the document (neither looks at the text).
    setUtf8(true);
    setEolMode(QsciScintilla::EolWindows);
    TextSet();
}

void MemoEditor::TextSet() {
    SetAccessibleText(static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH)) <=
                      kAccessibleTextLimit);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_GOTOPOS, 0UL);
    if (lines() <= kWrappedLineLimit) {
        setWrapMode(QsciScintilla::WrapWord);
        // setWrapMode keeps a layout for every line the editor wraps, which holds many times the
        // text's size; the shown page's layouts are all that painting reuses.
        SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    }
    // Room for the last line's number, and a digit more for typing.
    setMarginWidth(kNumberMargin, QString(QString::number(lines()).size() + 1, QChar('9')));
}

void MemoEditor::UseNewDocument(bool highlighted) {
    // SendScintilla gives a pointer back as a long, which holds one only where a long is as wide
    // (not on 64-bit Windows): there the memo keeps its document and highlights every text.
    if constexpr (sizeof(long) >= sizeof(void*)) {
        // A fresh document for every text: the former one's memory goes back whole.
        const long made =
            SendScintilla(SCI_CREATEDOCUMENT, 0UL,
                          static_cast<long>(highlighted ? SC_DOCUMENTOPTION_DEFAULT
                                                        : SC_DOCUMENTOPTION_STYLES_NONE));
        void* document = reinterpret_cast<void*>(made);
        if (!document) return;
        SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
        // The memo holds the document now; the reference its creation gave is not needed.
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
        // Code page and line ends belong to the document, not to the memo.
        setUtf8(true);
        setEolMode(QsciScintilla::EolWindows);
    }
}

void MemoEditor::SetAccessibleText(bool accessible) {
    if (property(kPlainAccessibleProperty).toBool() == !accessible) return;
    setProperty(kPlainAccessibleProperty, !accessible);
    // The interface made for the memo so far goes; the next one asked for is of the new kind.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void MemoEditor::SetLineEnds(document::LineEnd lineEnd) {
    switch (lineEnd) {
        case document::LineEnd::kCrLf: setEolMode(QsciScintilla::EolWindows); break;
        case document::LineEnd::kLf: setEolMode(QsciScintilla::EolUnix); break;
        case document::LineEnd::kCr: setEolMode(QsciScintilla::EolMac); break;
    }
}

bool MemoEditor::OffersAccessibleText() const {
    return !property(kPlainAccessibleProperty).toBool();
}

bool MemoEditor::Highlighted() const {
    const long options = SendScintilla(SCI_GETDOCUMENTOPTIONS);
    return !(options & SC_DOCUMENTOPTION_STYLES_NONE);
}

void MemoEditor::MarkLines(const std::vector<std::size_t>& lines,
                           std::function<QString(std::size_t)> tip) {
    // Deleting markers looks at every line: only done where there are some to delete (each new
    // text has a document of its own).
    const long document = SendScintilla(SCI_GETDOCPOINTER);
    if (document == markedDocument_) markerDeleteAll(kNoteMarker);
    markedDocument_ = 0;
    for (const std::size_t line : lines) {
        if (line == 0) continue;
        markerAdd(static_cast<int>(line - 1), kNoteMarker);
        markedDocument_ = document;
    }
    markerTip_ = std::move(tip);
}

QString MemoEditor::MarkerTip(std::size_t line) const {
    if (line == 0 || !markerTip_ || !(markersAtLine(static_cast<int>(line - 1)) & 1)) return {};
    return markerTip_(line);
}

void MemoEditor::GoToLine(std::size_t line) {
    if (line == 0) return;
    const int index = static_cast<int>(line - 1);
    setFocus(Qt::OtherFocusReason);
    setCursorPosition(index, 0);
    ensureLineVisible(index);
}

void MemoEditor::SelectLine(std::size_t line) {
    if (line == 0) return;
    const auto index = static_cast<unsigned long>(line - 1);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, index);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, index);
    // The caret at the line's start, so that scrolling shows where the line begins.
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(end), start);
    ensureLineVisible(static_cast<int>(index));
}

std::size_t MemoEditor::CaretLine() const {
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return static_cast<std::size_t>(line) + 1;
}

void MemoEditor::AttachFindField(QLineEdit& field) {
    findField_ = &field;
    connect(&field, &QLineEdit::returnPressed, this, &MemoEditor::FindNext);
    field.installEventFilter(this);
}

void MemoEditor::ShowFind() {
    if (!findField_) return;
    findField_->show();
    findField_->raise();
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

void MemoEditor::FindNext() {
    const QString text = findField_->text();
    if (text.isEmpty()) return;
    // From the caret on, which a match leaves at its end: Enter again finds the next one.
    const bool found = findFirst(text, false, false, false, true);
    QPalette palette = findField_->palette();
    palette.setColor(QPalette::Base, found ? QGuiApplication::palette().color(QPalette::Base)
                                           : QColor(0xff, 0xd6, 0xd6));
    findField_->setPalette(palette);
}

void MemoEditor::keyPressEvent(QKeyEvent* key) {
    // As in the window this one is modelled on, Tab leaves the memo; Ctrl+Tab types a tab.
    // (The editor's own focusNextPrevChild keeps Tab while it is editable: the widget's is
    // asked instead.)
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
        if (!isReadOnly()) replaceSelectedText(QStringLiteral("\t"));
        return;
    }
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        if (key->key() == Qt::Key_Backtab ||
            (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
            QWidget::focusNextPrevChild(false);
            return;
        }
        if (key->key() == Qt::Key_Tab) {
            QWidget::focusNextPrevChild(true);
            return;
        }
    }
    QsciScintilla::keyPressEvent(key);
}

bool MemoEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        findField_->hide();
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (watched == viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int margins = 0;
        for (int margin = 0; margin < this->margins(); ++margin) margins += marginWidth(margin);
        const long position =
            SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(margins),
                          static_cast<long>(help->pos().y()));
        const auto line = static_cast<std::size_t>(
            SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
        QString tip = help->pos().x() < margins ? MarkerTip(line + 1) : QString();
        if (tip.isEmpty() && help->pos().x() < marginWidth(kNumberMargin)) tip = helpTip_;
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QsciScintilla::eventFilter(watched, event);
}
