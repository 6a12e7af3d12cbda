#include "gui/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <string>

#include "app/windows_api.h"
#include "core/output_path.h"
#include "gui/memo_editor.h"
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

// The paths of the files dropped, in the order delivered; a URL that names no local file
// stays as the URL's text, for the loader to report.
QStringList DroppedPaths(const QMimeData* mime) {
    QStringList paths;
    for (const QUrl& url : mime->urls())
        paths << (url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
    return paths;
}

// Windows lists Restore, Size, Minimize and Maximize (greyed) in the system menu even of a
// window that can do none of them; a dialog's border keeps only Move and Close. Qt has no flag
// for this, so they are taken out of the native menu.
void ReduceSystemMenu([[maybe_unused]] QWidget& window) {
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != QLatin1String("windows")) return;
    const HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(window.winId()), FALSE);
    if (!menu) return;
    for (const UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        ::DeleteMenu(menu, command, MF_BYCOMMAND);
#endif
}

QString Counted(std::size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

}  // namespace

// The system menu hint is what gives a window on Windows its close box and system menu at all
// (Qt adds them by itself only to dialogs, or with a minimise or maximise box).
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TForm1>()) {
    InitResources();
    ui_->setupUi(this);
    setFixedSize(size());
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    const QPixmap logo(QStringLiteral(":/logo.png"));
    ui_->Image1->setPixmap(logo.scaled(kLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui_->BitBtn1->setIcon(QIcon(QStringLiteral(":/translate.png")));

    MemoEditor& memo = *ui_->GCODEMemo;
    document_ = std::make_unique<app::GCodeDocument>(memo);
    model_ = new MoveTableModel(*document_, this);
    ui_->CSVDataStringGrid->setModel(model_);
    memo.SetText("GCODEMemo");
    memo.AttachFindField(*ui_->FindEdit);
    ui_->NotesList->ShowHint();

    app::GCodeDocument& document = *document_;
    connect(&document, &app::GCodeDocument::loadStarted, ui_->NotesList, &NotesView::ShowReading);
    connect(&document, &app::GCodeDocument::loadingChanged, this, &TForm1::ShowLoading);
    connect(&document, &app::GCodeDocument::notesChanged, this, &TForm1::ShowNotes);
    connect(&document, &app::GCodeDocument::staleChanged, this, &TForm1::ShowStale);
    connect(&document, &app::GCodeDocument::message, this, &TForm1::ShowMessage);

    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui_->GenerateXMLBtn, &QPushButton::clicked, this, &TForm1::GenerateXMLBtnClick);
    connect(ui_->ToolpathBtn, &QPushButton::clicked, this, &TForm1::ShowToolpath);
    connect(ui_->RobotBtn, &QPushButton::clicked, this, &TForm1::ShowRobotDialog);
    connect(ui_->MachineReadingCheckBox, &QCheckBox::toggled, this,
            &TForm1::TranslateGCode_2_StringGrid);
    connect(ui_->NotesList, &NotesView::lineChosen, &memo, &MemoEditor::GoToLine);
    connect(ui_->CSVDataStringGrid, &MoveGrid::currentRowChanged, this, &TForm1::GridRowChanged);
    connect(&memo, &MemoEditor::caretMoved, this, &TForm1::MemoCaretMoved);
    connect(&memo, &QsciScintilla::textChanged, &document, &app::GCodeDocument::Changed);
    connect(ui_->VelocityEdit, &QLineEdit::textChanged, &document, &app::GCodeDocument::Changed);
    connect(ui_->accEdit, &QLineEdit::textChanged, &document, &app::GCodeDocument::Changed);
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
        ReduceSystemMenu(*this);
        ShowSetupName();
        FormShow();
    }
}

void TForm1::FormShow() { model_->WriteTitles(); }

void TForm1::FormDropFiles(const QStringList& fileNames) {
    if (fileNames.isEmpty()) return;
    ui_->SourceFileLabeledEdit->setText(fileNames.last());
    ui_->GenerateXMLBtn->setEnabled(true);
    LoadGCodeFile(ui_->SourceFileLabeledEdit->text());
}

void TForm1::BitBtn1Click() { TranslateGCode_2_StringGrid(); }

void TForm1::GenerateXMLBtnClick() {
    const gcode2xml::OutputChoice output =
        gcode2xml::ChooseOutput(FilePath(ui_->SourceFileLabeledEdit->text()));
    if (output.refusal) {
        ShowMessage(QString::fromStdString(*output.refusal));
        return;
    }
    if (const auto count = GenerateXMLFile(FromFilePath(output.path)))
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

app::Fields TForm1::Fields() const {
    return {.velocity = ui_->VelocityEdit->text().toUtf8().toStdString(),
            .acceleration = ui_->accEdit->text().toUtf8().toStdString()};
}

void TForm1::ShowNotes() {
    const app::GCodeDocument& document = *document_;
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
    if (const auto& parts = document.WrittenParts(); !parts.empty()) {
        QStringList names;
        for (const gcode2xml::WrittenPart& part : parts)
            names << QStringLiteral("%1 (%2)").arg(QFileInfo(FromFilePath(part.path)).fileName(),
                                                   Counted(part.count, "move", "moves"));
        remarks
            << QStringLiteral("Written in %1 parts: %2").arg(parts.size()).arg(names.join(u", "));
    }
    if (const auto& stale = document.StaleFiles(); !stale.empty()) {
        QStringList names;
        for (const std::string& file : stale) names << FromFilePath(file);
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
    connect(new QShortcut(QKeySequence(Qt::Key_F6), this), &QShortcut::activated, this,
            &TForm1::ShowToolpath);
    ui_->BitBtn1->setToolTip(QStringLiteral("Translate (F5)"));
    ui_->GenerateXMLBtn->setToolTip(QStringLiteral("Generate XML File (Ctrl+G)"));
    ui_->SourceFileLabeledEdit->setToolTip(
        QStringLiteral("Drop a G-code file on the window, or open one with Ctrl+O"));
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
    MakeMessageBox(this, text)->exec();
}

std::unique_ptr<QMessageBox> TForm1::MakeMessageBox(QWidget* owner, const QString& text) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::NoIcon, QGuiApplication::applicationName(), text, QMessageBox::Ok, owner);
    box->setWindowModality(Qt::WindowModal);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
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
