#include "gui/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <string>

#include "core/gcode/field_check.h"
#include "core/program/output_path.h"
#include "core/text/path_text.h"
#include "document/windows_api.h"
#include "gui/growing_layout.h"
#include "gui/memo_editor.h"
#include "gui/message_boxes.h"
#include "gui/move_grid.h"
#include "gui/move_table_model.h"
#include "gui/notes_view.h"
#include "gui/robot_dialog.h"
#include "gui/toolpath_window.h"
#include "gui/ui_tform1.h"
#include "gui/window_settings.h"

static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr QSize kLogoSize(228, 130);

const QString kFileFilter = QStringLiteral(
    "G-code files (*.gcode *.gco *.gc *.g *.nc *.ngc *.tap *.cnc *.txt);;All files (*)");

// The busy cursor while a handler runs that takes a noticeable time on a large file.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A path as the file system takes it: UTF-8 for the core's Win32 layer, the local encoding
// elsewhere.
std::string FilePath(const QString& path) {
#ifdef _WIN32
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// A path from the file system, for the window.
QString FromFilePath(const std::string& path) {
#ifdef _WIN32
    return QString::fromStdString(path);
#else
    return QFile::decodeName(path.c_str());
#endif
}

// A path as the notes and messages name it: its control characters escaped, so that no name can
// break a line or fake one.
QString ShownPath(const std::string& path) { return FromFilePath(gcode2xml::ShownName(path)); }

// The paths of the files dropped, in the order delivered; a URL that names no local file
// stays as the URL's text, for the loader to report.
QStringList DroppedPaths(const QMimeData* mime) {
    QStringList paths;
    for (const QUrl& url : mime->urls())
        paths << (url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
    return paths;
}

// The window has no menu bar (it would move the controls): on Windows, "About..." goes into the
// window's system menu, below Close.
void AddAboutToSystemMenu([[maybe_unused]] QWidget& window) {
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != QLatin1String("windows")) return;
    const HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(window.winId()), FALSE);
    if (!menu) return;
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, TForm1::kAboutCommand, L"About\u2026\tF1");
#endif
}

// A field's background when its text is not a positive number.
const QColor kProblemColour(0xff, 0xd6, 0xd6);

const QString kStaleQuestion = QStringLiteral(
    "The table is older than the text: the last changes to the text, the velocity, the "
    "acceleration or the robot setup are not in it yet.");

QString Counted(std::size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

}  // namespace

// A window of the system's usual kind: a sizing border, minimise, maximise and close. It does not
// shrink below the size its controls are placed for.
TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TForm1>()) {
    InitResources();
    ui_->setupUi(this);
    setMinimumSize(size());
    caption_ = windowTitle();
    SetUpLayout();
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    const QPixmap logo(QStringLiteral(":/logo.png"));
    ui_->Image1->setPixmap(logo.scaled(kLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui_->BitBtn1->setIcon(QIcon(QStringLiteral(":/translate.png")));

    MemoEditor& memo = *ui_->GCODEMemo;
    document_ = std::make_unique<document::GCodeDocument>(memo);
    model_ = new MoveTableModel(*document_, this);
    ui_->CSVDataStringGrid->setModel(model_);
    memo.SetText("GCODEMemo");
    memo.AttachFindField(*ui_->FindEdit);
    ui_->NotesList->ShowHint();
    // Read as it was left at the last run.
    ui_->MachineReadingCheckBox->setChecked(window_settings::MachineReading());
    document_->SetMachineReading(ui_->MachineReadingCheckBox->isChecked());
    SetUpHelp();

    document::GCodeDocument& document = *document_;
    connect(&document, &document::GCodeDocument::loadStarted, ui_->NotesList,
            &NotesView::ShowReading);
    connect(&document, &document::GCodeDocument::loadingChanged, this, &TForm1::ShowLoading);
    connect(&document, &document::GCodeDocument::notesChanged, this, &TForm1::ShowNotes);
    connect(&document, &document::GCodeDocument::staleChanged, this, &TForm1::ShowStale);
    connect(&document, &document::GCodeDocument::message, this, &TForm1::ShowMessage);
    connect(&document, &document::GCodeDocument::fileChanged, this, &TForm1::ShowTitle);
    connect(&document, &document::GCodeDocument::loadProgress, ui_->NotesList,
            &NotesView::ShowProgress);
    // After the model's own reset, which the grid follows.
    connect(&document, &document::GCodeDocument::tableChanged, ui_->CSVDataStringGrid,
            &MoveGrid::FitColumnsToContents);

    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui_->GenerateXMLBtn, &QPushButton::clicked, this, &TForm1::GenerateXMLBtnClick);
    connect(ui_->ToolpathBtn, &QPushButton::clicked, this, &TForm1::ShowToolpath);
    connect(ui_->RobotBtn, &QPushButton::clicked, this, &TForm1::ShowRobotDialog);
    connect(ui_->MachineReadingCheckBox, &QCheckBox::toggled, this, [this](bool machine) {
        window_settings::SetMachineReading(machine);
        TranslateGCode_2_StringGrid();
    });
    connect(ui_->SourceFileLabeledEdit, &QLineEdit::returnPressed, this, &TForm1::SourceEntered);
    connect(ui_->NotesList, &NotesView::lineChosen, &memo, &MemoEditor::GoToLine);
    // Ticking the box translates again (above).
    connect(ui_->NotesList, &NotesView::machineReadingChosen, ui_->MachineReadingCheckBox,
            [this] { ui_->MachineReadingCheckBox->setChecked(true); });
    connect(ui_->CSVDataStringGrid, &MoveGrid::currentRowChanged, this, &TForm1::GridRowChanged);
    connect(&memo, &MemoEditor::caretMoved, this, &TForm1::MemoCaretMoved);
    connect(&memo, &QsciScintilla::textChanged, &document, &document::GCodeDocument::TextChanged);
    connect(ui_->VelocityEdit, &QLineEdit::textChanged, &document,
            &document::GCodeDocument::Changed);
    connect(ui_->accEdit, &QLineEdit::textChanged, &document, &document::GCodeDocument::Changed);
    connect(ui_->VelocityEdit, &QLineEdit::textChanged, this,
            [this] { ShowFieldProblem(*ui_->VelocityEdit, velocityHelp_); });
    connect(ui_->accEdit, &QLineEdit::textChanged, this,
            [this] { ShowFieldProblem(*ui_->accEdit, accelerationHelp_); });
    SetUpKeys();
    UseRememberedSetup();

    // A file dropped anywhere on the window counts, also on the edits, the grid and the memo,
    // which would otherwise take it as text: every drop passes through eventFilter.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() {
    if (busyCursor_) QApplication::restoreOverrideCursor();
    // The views read the document, which goes before Qt deletes them (and the grid lays itself
    // out once more as the closing window hides it).
    delete toolpath_;
    ui_->CSVDataStringGrid->setModel(nullptr);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        AddAboutToSystemMenu(*this);
        ShowSetupName();
        FormShow();
    }
}

void TForm1::SetUpLayout() {
    // The controls stay where the form puts them at its size; beyond it the memo takes half the
    // width gained, the notes, the table and the buttons above it the other half, and the
    // notes a third of the height gained, the table the rest. Fields and logo stay.
    layout_ = std::make_unique<GrowingLayout>(size());
    GrowingLayout& layout = *layout_;
    Ui::TForm1& ui = *ui_;
    layout.Add(*ui.SourceFileLabeledEditLabel, {.right = 0.5});
    layout.Add(*ui.SourceFileLabeledEdit, {.right = 0.5});
    layout.Add(*ui.GCODEMemo, {.right = 0.5, .bottom = 1});
    layout.Add(*ui.FindEdit, {.left = 0.5, .right = 0.5});
    layout.Add(*ui.BitBtn1, {.left = 0.5, .right = 0.5, .top = 0.5, .bottom = 0.5});
    layout.Add(*ui.NotesList, {.left = 0.5, .right = 1, .bottom = 1.0 / 3});
    const GrowingLayout::Shares belowNotes = {
        .left = 0.5, .right = 0.5, .top = 1.0 / 3, .bottom = 1.0 / 3};
    layout.Add(*ui.MachineReadingCheckBox, belowNotes);
    layout.Add(*ui.RobotBtn, belowNotes);
    layout.Add(*ui.RobotSetupLabel, {.left = 0.5, .right = 1, .top = 1.0 / 3, .bottom = 1.0 / 3});
    layout.Add(*ui.ToolpathBtn, {.left = 1, .right = 1, .top = 1.0 / 3, .bottom = 1.0 / 3});
    // Centred above the table.
    layout.Add(*ui.GenerateXMLBtn,
               {.left = 0.75, .right = 0.75, .top = 1.0 / 3, .bottom = 1.0 / 3});
    layout.Add(*ui.CSVDataStringGrid, {.left = 0.5, .right = 1, .top = 1.0 / 3, .bottom = 1});
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout_->Apply(size());
    ShowSetupName();  // elided to the label's width
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!MayDropEdits()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#ifdef Q_OS_WIN
    const MSG& native = *static_cast<const MSG*>(message);
    if (native.message == WM_SYSCOMMAND && (native.wParam & 0xFFF0) == kAboutCommand) {
        // After the system menu's own message is done, not inside it.
        QMetaObject::invokeMethod(this, &TForm1::ShowAbout, Qt::QueuedConnection);
        *result = 0;
        return true;
    }
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm1::FormShow() { model_->WriteTitles(); }

void TForm1::FormDropFiles(const QStringList& fileNames) {
    if (fileNames.isEmpty() || !MayDropEdits()) return;
    ui_->SourceFileLabeledEdit->setText(fileNames.last());
    droppedPath_ = fileNames.last();
    ui_->GenerateXMLBtn->setEnabled(true);
    LoadGCodeFile(ui_->SourceFileLabeledEdit->text());
}

void TForm1::BitBtn1Click() { TranslateGCode_2_StringGrid(); }

void TForm1::GenerateXMLBtnClick() {
    const QString source = ui_->SourceFileLabeledEdit->text();
    const gcode2xml::OutputChoice output = gcode2xml::ChooseOutput(FilePath(source));
    if (output.refusal) {
        ShowMessage(QString::fromStdString(*output.refusal));
        return;
    }
    const QString target = FromFilePath(output.path);
    // A path typed over the one dropped: perhaps another part's, whose program this is not.
    if (!droppedPath_.isNull() && source != droppedPath_ &&
        Ask({QStringLiteral("Write to %1?").arg(QDir::toNativeSeparators(ShownPath(output.path))),
             {QStringLiteral("Write"), QStringLiteral("Cancel")},
             1,
             1}) != 0)
        return;
    if (document_->Stale()) {
        const int answer =
            Ask({kStaleQuestion,
                 {QStringLiteral("Translate and write"), QStringLiteral("Write the table as it is"),
                  QStringLiteral("Cancel")},
                 0,
                 2});
        if (answer == 2) return;
        if (answer == 0) TranslateGCode_2_StringGrid();
    }
    if (const auto count = GenerateXMLFile(target))
        ShowMessage(QStringLiteral("Created XMl File with %1 entries successfully").arg(*count));
}

void TForm1::LoadGCodeFile(const QString& path) { document_->Load(FilePath(path), Fields()); }

void TForm1::TranslateGCode_2_StringGrid() {
    const BusyCursor busy;
    document_->SetMachineReading(ui_->MachineReadingCheckBox->isChecked());
    document_->Translate(Fields());
}

std::optional<std::size_t> TForm1::GenerateXMLFile(const QString& fileName) {
    const gcode2xml::PartsResult result = [&] {
        const BusyCursor busy;
        return document_->Write(FilePath(fileName), FilePath(ui_->SourceFileLabeledEdit->text()));
    }();
    if (result.error) {
        ShowMessage(QString::fromStdString(result.error->message));
        return std::nullopt;
    }
    std::size_t count = 0;
    for (const gcode2xml::WrittenPart& part : result.parts) count += part.count;
    return count;
}

void TForm1::ShowToolpath() {
    if (!toolpath_) toolpath_ = new ToolpathWindow(*document_, *ui_->CSVDataStringGrid, this);
    toolpath_->show();
    toolpath_->raise();
    toolpath_->activateWindow();
}

void TForm1::OpenFile(const QString& path) { FormDropFiles({path}); }

void TForm1::OpenFileDialog() {
    const QString current = ui_->SourceFileLabeledEdit->text();
    const QString folder = QFileInfo(current).isAbsolute() ? QFileInfo(current).path() : QString();
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open G-code File"), folder, kFileFilter);
    if (!path.isEmpty()) OpenFile(QDir::toNativeSeparators(path));
}

void TForm1::OpenArguments(const QStringList& arguments) {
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
    const QString path = ui_->SourceFileLabeledEdit->text().trimmed();
    if (!path.isEmpty()) FormDropFiles({path});
}

bool TForm1::MayDropEdits() {
    if (!document_->Modified()) return true;
    const QString name = QFileInfo(ShownPath(document_->File())).fileName();
    const int answer = Ask(
        {QStringLiteral("The text of %1 has edits that are not saved. Save them first?").arg(name),
         {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")},
         0,
         2});
    if (answer == 0) return SaveGCodeFile();
    return answer == 1;
}

void TForm1::ShowTitle() {
    const std::string& file = document_->File();
    if (file.empty()) {
        setWindowTitle(caption_);
        return;
    }
    // "[*]" is where Qt shows the "*" of unsaved edits.
    setWindowTitle(
        QStringLiteral("%1[*] \u2014 %2").arg(QFileInfo(FromFilePath(file)).fileName(), caption_));
    setWindowModified(document_->Modified());
}

void TForm1::ShowFieldProblem(QLineEdit& field, const QString& help) {
    const std::optional<std::string> why =
        gcode2xml::NotPositiveNumber(field.text().toUtf8().toStdString());
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base,
                     why ? kProblemColour : QGuiApplication::palette().color(QPalette::Base));
    field.setPalette(palette);
    field.setToolTip(why ? QStringLiteral("Not a positive number: %1. It is written into the "
                                          "program as it stands.\n\n%2")
                               .arg(QString::fromStdString(*why), help)
                         : help);
}

void TForm1::SetUpHelp() {
    velocityHelp_ = ui_->VelocityEdit->toolTip();
    accelerationHelp_ = ui_->accEdit->toolTip();
    ui_->CSVDataStringGrid->horizontalHeader()->setToolTip(QStringLiteral(
        "The moves, one row per linear move, numbered as the program's Nr: CMD, the target X, Y "
        "and Z, the acceleration ACC (%) and the velocity VEL (mm/s). Selecting a row selects "
        "its line in the text; a value cut short shows whole in its tooltip."));
    ui_->GCODEMemo->SetHelpTip(QStringLiteral(
        "The G-code text: edit it, then Translate (F5) to rebuild the table. Ctrl+S saves it to "
        "its file, Ctrl+F finds in it; a marker beside a line tells what the translation did "
        "with it."));
}

void TForm1::ShowRobotDialog() {
    if (!robotDialog_) {
        robotDialog_ = new RobotDialog(this);
        connect(robotDialog_, &QDialog::accepted, this, [this] {
            UseSetup(robotDialog_->Setup(), robotDialog_->File(), robotDialog_->MatchesFile());
        });
    }
    robotDialog_->SetSetup(document_->Setup(), setupFile_);
    robotDialog_->open();
}

void TForm1::UseSetup(const gcode2xml::RobotSetup& setup, const QString& file, bool matchesFile) {
    setupFile_ = file;
    setupMatchesFile_ = matchesFile;
    setupWarning_.clear();
    window_settings::SetSetupFile(file);
    document_->SetSetup(setup);
    ShowSetupName();
    ShowNotes();
}

void TForm1::UseRememberedSetup() {
    const QString file = window_settings::SetupFile();
    if (!file.isEmpty()) {
        const gcode2xml::SetupResult read = gcode2xml::LoadRobotSetup(FilePath(file));
        if (read.error) {
            setupWarning_ = QStringLiteral(
                                "The robot setup used last no longer reads, so no "
                                "setup is in force: %1")
                                .arg(QString::fromStdString(*read.error));
        } else {
            setupFile_ = file;
            setupMatchesFile_ = true;
            document_->SetSetup(read.setup);
        }
    }
    ShowSetupName();
    if (!setupWarning_.isEmpty()) ui_->NotesList->ShowNotes(setupWarning_, {}, {});
}

QString TForm1::SetupName() const {
    return RobotDialog::NameOf(setupFile_, setupMatchesFile_, document_->Setup().Empty());
}

void TForm1::ShowSetupName() {
    QLabel& label = *ui_->RobotSetupLabel;
    const QString name = SetupName();
    const QString shown = name.isEmpty() ? QStringLiteral("no setup") : name;
    // Elided once the window is shown: measuring text in a window not yet shown makes Windows
    // create it early, without its system menu.
    label.setText(isVisible()
                      ? label.fontMetrics().elidedText(shown, Qt::ElideMiddle, label.width())
                      : shown);
    label.setToolTip(setupFile_.isEmpty() ? shown : setupFile_);
}

document::Fields TForm1::Fields() const {
    return {.velocity = ui_->VelocityEdit->text().toUtf8().toStdString(),
            .acceleration = ui_->accEdit->text().toUtf8().toStdString()};
}

void TForm1::ShowNotes() {
    const document::GCodeDocument& document = *document_;
    MemoEditor& memo = *ui_->GCODEMemo;
    QString summary = QStringLiteral("%1 read from %2")
                          .arg(Counted(document.Tally().moves, "move", "moves"),
                               Counted(document.LineCount(), "line", "lines"));
    if (const QString setup = SetupName(); !setup.isEmpty())
        summary += QStringLiteral(", robot setup %1").arg(setup);
    QStringList remarks;
    for (const std::string& failure : document.Failures())
        remarks << QString::fromUtf8(failure.data(), static_cast<qsizetype>(failure.size()));
    if (!setupWarning_.isEmpty()) remarks << setupWarning_;
    if (const std::string& written = document.LastWritten(); !written.empty())
        remarks
            << QStringLiteral("Last written: %1").arg(QDir::toNativeSeparators(ShownPath(written)));
    if (const auto& parts = document.WrittenParts(); !parts.empty()) {
        QStringList names;
        for (const gcode2xml::WrittenPart& part : parts)
            names << QStringLiteral("%1 (%2)").arg(QFileInfo(ShownPath(part.path)).fileName(),
                                                   Counted(part.count, "move", "moves"));
        remarks
            << QStringLiteral("Written in %1 parts: %2").arg(parts.size()).arg(names.join(u", "));
    }
    if (const auto& stale = document.StaleFiles(); !stale.empty()) {
        QStringList names;
        for (const std::string& file : stale) names << ShownPath(file);
        remarks << QStringLiteral("Files of an earlier program remain beside it: %1")
                       .arg(names.join(u", "));
    }
    if (!memo.Highlighted())
        remarks << QStringLiteral("The text is shown without highlighting: it is over %1 MB.")
                       .arg(MemoEditor::kHighlightedSizeLimit >> 20);
    ui_->NotesList->ShowNotes(summary, remarks, document.Notes());
    ui_->NotesList->ShowStale(document.Stale());
    std::vector<std::size_t> lines;
    for (const gcode2xml::NoteLine& note : document.Notes()) lines.push_back(note.line);
    memo.MarkLines(lines, [&document](std::size_t line) {
        return QString::fromStdString(document.NotesOfLine(line));
    });
}

void TForm1::ShowStale(bool stale) {
    QFont font = ui_->BitBtn1->font();
    font.setBold(stale);
    ui_->BitBtn1->setFont(font);
    ui_->BitBtn1->setToolTip(stale ? QStringLiteral("Translate (F5): the table is older than "
                                                    "the text")
                                   : QStringLiteral("Translate (F5)"));
    ui_->NotesList->ShowStale(stale);
}

void TForm1::ShowLoading(bool loading) {
    if (loading == busyCursor_) return;
    busyCursor_ = loading;
    // The arrow with the busy sign: the window works on, and answers meanwhile.
    if (loading)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm1::SetUpKeys() {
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
        if (ui_->GenerateXMLBtn->isEnabled()) GenerateXMLBtnClick();
    });
    key("OpenAction", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenFileDialog(); });
    key("FindAction", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ui_->GCODEMemo->ShowFind(); });
    key("SaveAction", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveGCodeFile(); });
    key("AboutAction", QKeySequence(Qt::Key_F1), [this] { ShowAbout(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F6), this), &QShortcut::activated, this,
            &TForm1::ShowToolpath);
    ui_->BitBtn1->setToolTip(QStringLiteral("Translate (F5)"));
    ui_->GenerateXMLBtn->setToolTip(QStringLiteral("Generate XML File (Ctrl+G)"));
    ui_->GCODEMemo->setToolTip(QString());
}

void TForm1::GridRowChanged(int row) {
    const gcode2xml::MoveTable& table = document_->Table();
    if (linking_ || document_->Stale() || row < 0 || static_cast<std::size_t>(row) >= table.Rows())
        return;
    const std::size_t line = table.LineOf(static_cast<std::size_t>(row));
    if (line == 0) return;
    linking_ = true;
    ui_->GCODEMemo->SelectLine(line);
    linking_ = false;
}

void TForm1::MemoCaretMoved(std::size_t line) {
    if (linking_ || document_->Stale()) return;
    const std::optional<std::size_t> row = document_->Table().RowOfLine(line);
    MoveGrid& grid = *ui_->CSVDataStringGrid;
    // The caret on the current row's line (as a row's selection puts it) keeps the cells the
    // user selected.
    if (!row || grid.currentRow() == static_cast<int>(*row)) return;
    linking_ = true;
    grid.setCurrentRow(static_cast<int>(*row));
    linking_ = false;
}

void TForm1::ShowMessage(const QString& text) {
    if (messageHandler_) {
        messageHandler_(text);
        return;
    }
    message_boxes::ShowMessage(this, text);
}

int TForm1::Ask(const Question& question) {
    if (questionHandler_) return questionHandler_(question);
    return message_boxes::Ask(this, question);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!drag->mimeData()->hasUrls()) break;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) break;
            drop->acceptProposedAction();
            FormDropFiles(DroppedPaths(drop->mimeData()));
            return true;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}
