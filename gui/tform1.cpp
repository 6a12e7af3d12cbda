/*
 * Turns clicks, keys, drops and window events into calls on the document, and the document's
 * signals back into what the controls show. A drop, Ctrl+O, Enter in the source field and the
 * program's arguments all end in FormDropFiles, which settles unsaved edits before anything is
 * replaced. Writing goes from GenerateXMLBtnClick, through the document's refusal and questions,
 * to GenerateXMLFile. The constructor fills the controls before it connects their signals, so
 * starting up does not count as editing. Messages and questions pass through ShowMessage and Ask,
 * where a handler can take the place of the modal boxes.
 */
#include "gui/tform1.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <string>

#include "document/file_path.h"
#include "gui/busy_cursor.h"
#include "gui/file_drops.h"
#include "gui/form_look.h"
#include "gui/memo_editor.h"
#include "gui/message_boxes.h"
#include "gui/move_grid.h"
#include "gui/move_table_model.h"
#include "gui/notes_view.h"
#include "gui/number_field.h"
#include "gui/robot_dialog.h"
#include "gui/row_line_link.h"
#include "gui/system_menu.h"
#include "gui/toolpath_window.h"
#include "gui/ui_tform1.h"
#include "gui/window_settings.h"

using document::FilePath;
using document::FromFilePath;
using document::GCodeDocument;
using document::ShownPath;

static const QString kFileFilter = QStringLiteral(
    "G-code files (*.gcode *.gco *.gc *.g *.nc *.ngc *.tap *.cnc *.txt);;All files (*)");

// A window of the system's usual kind: a sizing border, minimise, maximise and close. It does not
// shrink below the size its controls are placed for.
TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    // The size set up by the form is both the smallest size and the base of the layout made below,
    // so both are taken before anything resizes the window.
    setMinimumSize(size());
    caption_ = windowTitle();
    layout_ = form_look::Layout(*ui_, size());
    form_look::Dress(*this, *ui_);

    MemoEditor& memo = *ui_->GCODEMemo;
    document_ = std::make_unique<document::GCodeDocument>(memo);
    document::GCodeDocument& document = *document_;
    model_ = new MoveTableModel(document, this);
    ui_->CSVDataStringGrid->setModel(model_);
    // Set before textChanged is connected below, so that this first text does not reach
    // TextChanged as an edit.
    memo.SetText("GCODEMemo");
    memo.AttachFindField(*ui_->FindEdit);
    ui_->NotesList->ShowHint();
    // The fields start from the document's own texts. Their signals are connected further down, so
    // nothing is written back here.
    ui_->VelocityEdit->setText(QString::fromStdString(document.FieldTexts().velocity));
    ui_->accEdit->setText(QString::fromStdString(document.FieldTexts().acceleration));
    // Read as it was left at the last run.
    ui_->MachineReadingCheckBox->setChecked(window_settings::MachineReading());
    // Told directly, because toggled is not connected yet. A tick restored from the last run thus
    // neither translates nor stores the setting again.
    document.SetMachineReading(ui_->MachineReadingCheckBox->isChecked());
    new PositiveNumberMark(*ui_->VelocityEdit);
    new PositiveNumberMark(*ui_->accEdit);

    connect(&document, &GCodeDocument::loadStarted, ui_->NotesList, &NotesView::ShowReading);
    connect(&document, &GCodeDocument::loadingChanged, this, &TForm1::ShowLoading);
    connect(&document, &GCodeDocument::notesChanged, this, &TForm1::ShowNotes);
    connect(&document, &GCodeDocument::staleChanged, this, &TForm1::ShowStale);
    connect(&document, &GCodeDocument::message, this, &TForm1::ShowMessage);
    connect(&document, &GCodeDocument::fileChanged, this, &TForm1::ShowTitle);
    connect(&document, &GCodeDocument::setupChanged, this, &TForm1::ShowSetupName);
    connect(&document, &GCodeDocument::loadProgress, ui_->NotesList, &NotesView::ShowProgress);
    // After the model's own reset, which the grid follows.
    connect(&document, &GCodeDocument::tableChanged, ui_->CSVDataStringGrid,
            &MoveGrid::FitColumnsToContents);

    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui_->GenerateXMLBtn, &QPushButton::clicked, this, &TForm1::GenerateXMLBtnClick);
    connect(ui_->ToolpathBtn, &QPushButton::clicked, this, &TForm1::ShowToolpath);
    connect(ui_->RobotBtn, &QPushButton::clicked, this, &TForm1::ShowRobotDialog);
    // The signal comes only when the state really changes, by a click or by setChecked from the
    // notes list. The document must know the new reading before the translation that uses it.
    connect(ui_->MachineReadingCheckBox, &QCheckBox::toggled, this, [this](bool machine) {
        document_->SetMachineReading(machine);
        window_settings::SetMachineReading(machine);
        TranslateGCode_2_StringGrid();
    });
    connect(ui_->SourceFileLabeledEdit, &QLineEdit::returnPressed, this, &TForm1::SourceEntered);
    connect(ui_->NotesList, &NotesView::lineChosen, &memo, &MemoEditor::GoToLine);
    // Ticking the box translates again (above).
    connect(ui_->NotesList, &NotesView::machineReadingChosen, ui_->MachineReadingCheckBox,
            [this] { ui_->MachineReadingCheckBox->setChecked(true); });
    link_ = std::make_unique<RowLineLink>(document, *ui_->CSVDataStringGrid, memo);
    connect(&memo, &QsciScintilla::textChanged, &document, &GCodeDocument::TextChanged);
    connect(ui_->VelocityEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { document_->SetVelocity(text.toStdString()); });
    connect(ui_->accEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { document_->SetAcceleration(text.toStdString()); });
    SetUpKeys();
    document.RestoreSetup(FilePath(window_settings::SetupFile()));
    // Called whatever the restore did, so that the label reads "no setup" when there is none.
    ShowSetupName();
    // In place of the hint: why the setup used last is not in force.
    if (!document.SetupWarning().isEmpty())
        ui_->NotesList->ShowNotes(document.SetupWarning(), {}, {});

    // A file dropped anywhere on the window counts, also on the edits, the grid and the memo,
    // which would otherwise take it as text.
    connect(new FileDrops(*this), &FileDrops::dropped, this, &TForm1::FormDropFiles);

    // The window's own centre is subtracted because move() places its top left corner: on a free
    // area of 1920 by 1040, a window of 800 by 600 goes to (959 - 399, 519 - 299) = (560, 220).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// After this body the members go in reverse order of declaration: link_ before document_, and
// document_ before ui_. The controls themselves are children and live until QWidget's destructor,
// so whatever could still read the document through them has to be cut off here.
TForm1::~TForm1() {
    // The views read the document, which goes before Qt deletes them (and the grid lays itself
    // out once more as the closing window hides it).
    delete toolpath_;
    ui_->CSVDataStringGrid->setModel(nullptr);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing counts: a second pass would append the "About" entry to the system
    // menu again. The setup's name is set once more because the window now counts as visible and
    // the text can be elided.
    if (!shown_) {
        shown_ = true;
        system_menu::AddAbout(*this, kAboutCommand);
        ShowSetupName();
        FormShow();
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout places the controls first, since the label's new width decides how the setup's
    // name is elided.
    layout_->Apply(size());
    ShowSetupName();  // elided to the label's width
}

void TForm1::closeEvent(QCloseEvent* event) {
    // An ignored close event keeps the window open. That happens when the user cancels the
    // question and also when the save they asked for fails.
    if (MayDropEdits())
        QWidget::closeEvent(event);
    else
        event->ignore();
}

bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (system_menu::IsCommand(message, kAboutCommand)) {
        // After the system menu's own message is done, not inside it.
        QMetaObject::invokeMethod(this, &TForm1::ShowAbout, Qt::QueuedConnection);
        *result = 0;
        // True tells Qt that the message is dealt with, so Windows does not handle the command as
        // well. Every other message goes on to QWidget with the result untouched.
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm1::FormShow() { model_->WriteTitles(); }

void TForm1::FormDropFiles(const QStringList& fileNames) {
    // The question about unsaved edits comes before the source field changes, so a refusal leaves
    // field, memo and table as they were.
    if (fileNames.isEmpty() || !MayDropEdits()) return;
    // Of several files the last one counts: dropping a.nc and b.nc together loads b.nc.
    ui_->SourceFileLabeledEdit->setText(fileNames.last());
    ui_->GenerateXMLBtn->setEnabled(true);
    LoadGCodeFile(ui_->SourceFileLabeledEdit->text());
}

void TForm1::BitBtn1Click() { TranslateGCode_2_StringGrid(); }

void TForm1::GenerateXMLBtnClick() {
    // The document decides the target from the source field. A refusal ends here; otherwise its
    // questions are put in the order given, and nothing is written until the last one is answered.
    const document::OutputChoice output =
        document_->OutputFor(FilePath(ui_->SourceFileLabeledEdit->text()));
    if (output.refusal) {
        ShowMessage(QString::fromStdString(*output.refusal));
        return;
    }
    const QString target = FromFilePath(output.path);
    for (const document::OutputQuestion question : output.questions) {
        const Question asked = message_boxes::OutputQuestion(question, ShownPath(output.path));
        const int answer = Ask(asked);
        // Escape at any question abandons the whole writing, though a translation already agreed
        // to stays in the table.
        if (answer == asked.escapeButton) return;
        // Only this question does something of its own: button 0 translates now, so that the table
        // written below matches the text. Any other answer that is not the escape button writes
        // the table as it stands.
        if (question == document::OutputQuestion::kStaleTable && answer == 0)
            TranslateGCode_2_StringGrid();
    }
    // The test is for a value, not for a count above zero: a table written with 0 moves is still
    // reported, while a failure has already been shown by GenerateXMLFile.
    if (const auto count = GenerateXMLFile(target))
        ShowMessage(QStringLiteral("Created XMl File with %1 entries successfully").arg(*count));
}

void TForm1::LoadGCodeFile(const QString& path) { document_->Load(FilePath(path)); }

void TForm1::TranslateGCode_2_StringGrid() {
    const BusyCursor busy;
    document_->Translate();
}

std::optional<std::size_t> TForm1::GenerateXMLFile(const QString& fileName) {
    // The write sits in its own scope so that the busy cursor is gone before a message box can
    // open.
    const gcode2xml::PartsResult result = [&] {
        const BusyCursor busy;
        return document_->Write(FilePath(fileName), FilePath(ui_->SourceFileLabeledEdit->text()));
    }();
    if (result.error) {
        ShowMessage(QString::fromStdString(result.error->message));
        return std::nullopt;
    }
    std::size_t count = 0;
    // A table may be written in several parts, and the caller wants the total: parts of 1000, 1000
    // and 250 moves give 2250.
    for (const gcode2xml::WrittenPart& part : result.parts) count += part.count;
    return count;
}

void TForm1::ShowToolpath() {
    if (!toolpath_) toolpath_ = new ToolpathWindow(*document_, *ui_->CSVDataStringGrid, this);
    // All three calls are needed: show() for a window that is closed, raise() and activateWindow()
    // for one that is open behind another. Showing it makes it read the table itself.
    toolpath_->show();
    toolpath_->raise();
    toolpath_->activateWindow();
}

void TForm1::OpenFile(const QString& path) { FormDropFiles({path}); }

void TForm1::OpenFileDialog() {
    const QString current = ui_->SourceFileLabeledEdit->text();
    // The dialog opens beside the current source file only if the field holds an absolute path.
    // Otherwise no folder is given and Qt chooses where to start.
    const QString folder = QFileInfo(current).isAbsolute() ? QFileInfo(current).path() : QString();
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open G-code File"), folder, kFileFilter);
    // A cancelled dialog gives an empty path, and the present file stays.
    if (!path.isEmpty()) OpenFile(QDir::toNativeSeparators(path));
}

void TForm1::OpenArguments(const QStringList& arguments) {
    // The first argument is the program's name, so a start without files has size 1 and opens
    // nothing.
    if (arguments.size() > 1) FormDropFiles(arguments.mid(1));
}

bool TForm1::SaveGCodeFile() {
    if (const std::optional<std::string> error = document_->Save()) {
        ShowMessage(QString::fromStdString(*error));
        return false;
    }
    return true;
}

void TForm1::ShowAbout() {
    if (messageHandler_)
        messageHandler_(message_boxes::AboutText());
    else
        message_boxes::ShowAbout(this);
}

void TForm1::SourceEntered() {
    // The trimmed path is also what FormDropFiles writes back into the field. A field holding only
    // blanks does nothing.
    const QString path = ui_->SourceFileLabeledEdit->text().trimmed();
    if (!path.isEmpty()) FormDropFiles({path});
}

bool TForm1::MayDropEdits() {
    if (!document_->Modified()) return true;
    const int answer = Ask(message_boxes::UnsavedEditsQuestion(document_->NameOfFile()));
    // The numbers are the indexes of the question's buttons. After a save that failed the answer
    // is false, so the edits are not lost; 1 discards them, and anything else counts as a cancel.
    if (answer == 0) return SaveGCodeFile();
    return answer == 1;
}

void TForm1::ShowTitle() {
    const QString name = document_->NameOfFile();
    // "[*]" is where Qt shows the "*" of unsaved edits.
    setWindowTitle(name.isEmpty() ? caption_
                                  : QStringLiteral("%1[*] \u2014 %2").arg(name, caption_));
    setWindowModified(document_->Modified());
}

void TForm1::ShowRobotDialog() {
    // The connection is made once, together with the dialog. Made at each opening, it would apply
    // the setup several times for one OK.
    if (!robotDialog_) {
        robotDialog_ = new RobotDialog(this);
        connect(robotDialog_, &QDialog::accepted, this, [this] {
            UseSetup(robotDialog_->Setup(), robotDialog_->File(), robotDialog_->MatchesFile());
        });
    }
    // Filled anew at each opening, so that entries from a cancelled visit do not come back. open()
    // returns at once; the result arrives through the accepted signal above.
    robotDialog_->SetSetup(document_->Setup(), FromFilePath(document_->SetupFile()));
    robotDialog_->open();
}

void TForm1::UseSetup(const gcode2xml::RobotSetup& setup, const QString& file, bool matchesFile) {
    window_settings::SetSetupFile(file);
    document_->UseSetup(setup, FilePath(file), matchesFile);
}

void TForm1::ShowSetupName() {
    QLabel& label = *ui_->RobotSetupLabel;
    const QString name = document_->SetupName();
    const QString shown = name.isEmpty() ? QStringLiteral("no setup") : name;
    // Elided once the window is shown: measuring text in a window not yet shown makes Windows
    // create it early, without its system menu.
    label.setText(isVisible()
                      ? label.fontMetrics().elidedText(shown, Qt::ElideMiddle, label.width())
                      : shown);
    const std::string& file = document_->SetupFile();
    label.setToolTip(file.empty() ? shown : FromFilePath(file));
}

void TForm1::ShowNotes() {
    const document::GCodeDocument& document = *document_;
    MemoEditor& memo = *ui_->GCODEMemo;
    QStringList remarks = document.Remarks();
    if (!memo.Highlighted())
        remarks << QStringLiteral("The text is shown without highlighting: it is over %1 MB.")
                       .arg(MemoEditor::kHighlightedSizeLimit >> 20);
    ui_->NotesList->ShowNotes(document.Summary(), remarks, document.Notes());
    ui_->NotesList->ShowStale(document.Stale());
    std::vector<std::size_t> lines;
    for (const gcode2xml::NoteLine& note : document.Notes()) lines.push_back(note.line);
    // The function refers to the document, not to a copy of its notes, so it gives the notes as
    // they are when it is called.
    memo.MarkLines(lines, [&document](std::size_t line) {
        return QString::fromStdString(document.NotesOfLine(line));
    });
}

void TForm1::ShowStale(bool stale) {
    // The button's own font is copied and only its weight changed, so family and size stay as the
    // form set them.
    QFont font = ui_->BitBtn1->font();
    font.setBold(stale);
    ui_->BitBtn1->setFont(font);
    ui_->BitBtn1->setToolTip(stale ? QStringLiteral("Translate (F5): the table is older than "
                                                    "the text")
                                   : QStringLiteral("Translate (F5)"));
    ui_->NotesList->ShowStale(stale);
}

void TForm1::ShowLoading(bool loading) { loadingCursor_.Show(loading); }

void TForm1::SetUpKeys() {
    // An action reacts to its key only once addAction has put it on the window. With the window as
    // context the keys work wherever the focus is, also in the memo and the edits.
    const auto key = [this](const char* name, const QKeySequence& sequence, auto handler) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    key("TranslateAction", QKeySequence(Qt::Key_F5), [this] { BitBtn1Click(); });
    key("GenerateAction", QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
        // The key does not pass through the button, so the button's state has to be checked here:
        // until a file has been opened there may be nothing to write.
        if (ui_->GenerateXMLBtn->isEnabled()) GenerateXMLBtnClick();
    });
    key("OpenAction", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenFileDialog(); });
    key("FindAction", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ui_->GCODEMemo->ShowFind(); });
    key("SaveAction", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveGCodeFile(); });
    key("AboutAction", QKeySequence(Qt::Key_F1), [this] { ShowAbout(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F6), this), &QShortcut::activated, this,
            &TForm1::ShowToolpath);
}

void TForm1::ShowMessage(const QString& text) {
    if (messageHandler_)
        messageHandler_(text);
    else
        message_boxes::ShowMessage(this, text);
}

// Either way the result is the index of the button pressed, which the callers compare with 0, 1 or
// the question's escapeButton.
int TForm1::Ask(const Question& question) {
    if (questionHandler_) return questionHandler_(question);
    return message_boxes::Ask(this, question);
}
