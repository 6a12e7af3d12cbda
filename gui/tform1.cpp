#include "gui/tform1.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include "core/gcode_file.h"
#include "core/gcode_text.h"
#include "core/huge_pages.h"
#include "core/output_path.h"
#include "core/translator.h"
#include "core/xml_writer.h"
#include "gui/gcode_lexer.h"
#include "gui/move_table_model.h"
#include "gui/toolpath_window.h"
#include "gui/ui_tform1.h"
#include "gui/windows_api.h"

static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr QSize kLogoSize(228, 130);

// Wrapping is laid out line by line in idle time: over 80 s of a core per million lines, and
// Ctrl+End or a jump far down waits for the lines above it. Longer texts are shown unwrapped
// (G-code lines are short; a line longer than the memo scrolls sideways).
constexpr int kWrappedLineLimit = 200000;

// Scintilla keeps a style byte beside each byte of text. A larger text gets a document without
// them: it is shown without highlighting, and the memo holds about one copy of it instead of two.
constexpr std::size_t kHighlightedSizeLimit = 16 << 20;

// A file up to this size is shown and translated before the drop's handler returns (some 25 ms);
// a larger one is read, shown and translated on other threads while the window goes on.
constexpr std::uintmax_t kWaitedLoadSize = 2 << 20;

// QScintilla's accessible text counts the characters from the text's start to the caret on every
// caret move, scroll and edit (about 8 ms a megabyte before the caret: seconds at the end of a
// large file), whether or not any assistive tool listens. A larger text is offered to those tools
// as a plain editable widget instead.
constexpr std::size_t kAccessibleTextLimit = 2 << 20;
const char* const kPlainAccessibleProperty = "plainAccessible";

QAccessibleInterface* PlainMemoAccessible(const QString& className, QObject* object) {
    // Asked for the memo's own class before QScintilla's factory is asked for its base class.
    if (className != QLatin1String("QsciScintilla") || !object ||
        !object->property(kPlainAccessibleProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
}

// The memo's margins: line numbers, then the marker of the notes' lines.
constexpr int kNumberMargin = 0;
constexpr int kMarkerMargin = 1;
constexpr int kNoteMarker = 0;

// Where a note item keeps its line.
constexpr int kLineRole = Qt::UserRole;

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

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

}  // namespace

// The system menu hint is what gives a window on Windows its close box and system menu at all
// (Qt adds them by itself only to dialogs, or with a minimise or maximise box).
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TForm1>()),
      model_(new MoveTableModel(this)) {
    InitResources();
    ui_->setupUi(this);
    setFixedSize(size());
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    const QPixmap logo(QStringLiteral(":/logo.png"));
    ui_->Image1->setPixmap(logo.scaled(kLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui_->BitBtn1->setIcon(QIcon(QStringLiteral(":/translate.png")));

    ui_->CSVDataStringGrid->setModel(model_);
    ui_->CSVDataStringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SetUpRowHeader(*ui_->CSVDataStringGrid->verticalHeader());

    SetUpMemo();
    SetMemoText("GCODEMemo");

    QTreeWidget& notes = *ui_->NotesList;
    notes.setColumnWidth(0, 52);
    notes.setColumnWidth(1, 46);
    auto* hint = new QTreeWidgetItem(&notes);
    hint->setText(2, QStringLiteral("Drop a G-code file on the window, or open one with Ctrl+O."));

    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui_->GenerateXMLBtn, &QPushButton::clicked, this, &TForm1::GenerateXMLBtnClick);
    connect(ui_->ToolpathBtn, &QPushButton::clicked, this, &TForm1::ShowToolpath);
    connect(ui_->MachineReadingCheckBox, &QCheckBox::toggled, this,
            &TForm1::TranslateGCode_2_StringGrid);
    connect(new QShortcut(QKeySequence(Qt::Key_F6), this), &QShortcut::activated, this,
            &TForm1::ShowToolpath);
    connect(&notes, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { GoToLine(item->data(0, kLineRole).toULongLong()); });
    connect(&notes, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { GoToLine(item->data(0, kLineRole).toULongLong()); });
    connect(ui_->CSVDataStringGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { GridRowChanged(current); });
    connect(ui_->GCODEMemo, &QsciScintilla::cursorPositionChanged, this,
            [this](int line, int) { MemoCaretMoved(line); });
    connect(ui_->GCODEMemo, &QsciScintilla::textChanged, this, [this] { SetStale(true); });
    connect(ui_->VelocityEdit, &QLineEdit::textChanged, this, [this] { SetStale(true); });
    connect(ui_->accEdit, &QLineEdit::textChanged, this, [this] { SetStale(true); });
    connect(ui_->FindEdit, &QLineEdit::returnPressed, this, &TForm1::FindNext);
    SetUpKeys();
    stale_ = false;

    // A file dropped anywhere on the window counts, also on the edits, the grid and the memo,
    // which would otherwise take it as text: every drop passes through eventFilter.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() {
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        ReduceSystemMenu(*this);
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
    FinishLoading();
    const gcode2xml::OutputChoice output =
        gcode2xml::ChooseOutput(FilePath(ui_->SourceFileLabeledEdit->text()));
    if (output.refusal) {
        ShowMessage(FromUtf8(*output.refusal));
        return;
    }
    if (const auto count = GenerateXMLFile(FromFilePath(output.path)))
        ShowMessage(QStringLiteral("Created XMl File with %1 entries successfully").arg(*count));
}

void TForm1::ShowToolpath() {
    if (!toolpath_) toolpath_ = new ToolpathWindow(*model_, *ui_->CSVDataStringGrid, this);
    toolpath_->show();
    toolpath_->raise();
    toolpath_->activateWindow();
}

void TForm1::LoadGCodeFile(const QString& path) {
    // A load still running is of a file no longer wanted: it stops as soon as it can.
    if (load_) {
        load_->Cancel();
        retired_.push_back(std::move(load_));
    }
    loadedNotes_.reset();
    const std::string filePath = FilePath(path);
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(filePath, sizeError);
    const bool highlighted = sizeError || size <= kHighlightedSizeLimit;

    // The former text and table go first: their memory is free for the new ones.
    heldText_.reset();
    QsciScintilla& memo = *ui_->GCODEMemo;
    ScintillaLoader* loader = MakeLoader(highlighted);
    memo.setWrapMode(QsciScintilla::WrapNone);
    UseNewDocument(true);
    memo.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    memo.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    memo.markerDeleteAll(kNoteMarker);
    markedDocument_ = 0;
    memo.setReadOnly(true);
    ReplaceTable([](gcode2xml::MoveTable& table) {
        table.Start();
        table.Finish();
    });
    notes_.clear();
    QTreeWidget& list = *ui_->NotesList;
    list.clear();
    auto* reading = new QTreeWidgetItem(&list);
    reading->setText(2,
                     QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()) + QChar(0x2026));
    FitNote(*reading);
    SetStale(false);
#ifdef __GLIBC__
    // The previous file's memo and table were freed in blocks the allocator keeps for reuse;
    // after a large file a small one would otherwise leave the window at the large one's size.
    malloc_trim(0);
#endif

    FileLoad::Request request{
        .path = filePath,
        .velocity = ui_->VelocityEdit->text().toUtf8().toStdString(),
        .acceleration = ui_->accEdit->text().toUtf8().toStdString(),
        .reading = {.machine = ui_->MachineReadingCheckBox->isChecked()},
        .loader = loader,
    };
    load_ = std::make_unique<FileLoad>(std::move(request), [this] {
        QMetaObject::invokeMethod(this, &TForm1::TakeLoad, Qt::QueuedConnection);
    });
    if (sizeError || size <= kWaitedLoadSize) {
        FinishLoading();
    } else if (!busyCursor_) {
        // The arrow with the busy sign: the window works on, and answers meanwhile.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursor_ = true;
    }
}

void TForm1::FinishLoading() {
    // Not while a message of the load's is open (its handler goes on when it closes).
    while (load_ && !taking_) {
        {
            const BusyCursor busy;
            load_->Wait();
        }
        stepWaits_ = false;
        TakeLoad();
    }
}

void TForm1::TakeLoad() {
    if (taking_) {
        // A message of the text's is open; the call showing it looks again afterwards.
        takeAgain_ = true;
        return;
    }
    taking_ = true;
    std::erase_if(retired_, [](const std::unique_ptr<FileLoad>& load) { return load->Done(); });
    // One step a call: the text, the table, the notes. The next one comes after what else is due
    // in the event loop (input, paint, timers; the load's own call, when posted meanwhile, would
    // come before them): each is a pause of its own.
    const auto nextStepLater = [this] {
        stepWaits_ = true;
        QTimer::singleShot(1, this, [this] {
            stepWaits_ = false;
            TakeLoad();
        });
    };
    if (load_ && !stepWaits_) {
        if (std::optional<FileLoad::Text> text = load_->TakeText()) {
            ShowLoadedText(std::move(*text));
            nextStepLater();
        } else if (std::optional<FileLoad::Translation> translation = load_->TakeTranslation()) {
            ShowLoadedTable(std::move(*translation));
            nextStepLater();
        } else if (loadedNotes_) {
            load_.reset();
            ShowLoadedNotes(*std::exchange(loadedNotes_, std::nullopt));
        }
    }
    if (!load_ && std::exchange(busyCursor_, false)) QApplication::restoreOverrideCursor();
    taking_ = false;
    if (std::exchange(takeAgain_, false))
        QMetaObject::invokeMethod(this, &TForm1::TakeLoad, Qt::QueuedConnection);
}

void TForm1::ShowLoadedText(FileLoad::Text text) {
    QsciScintilla& memo = *ui_->GCODEMemo;
    // Read-only while the file loaded, which would also refuse the text given here.
    memo.setReadOnly(false);
    if (text.document) {
        // Before the memo shows the text: assistive tools get what its size allows from the
        // start, not after the memo told them of a text they would then count (see
        // kAccessibleTextLimit).
        SetAccessibleText(text.length <= kAccessibleTextLimit);
        memo.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, text.document);
        // The memo holds the document now; the load's reference to it is not needed.
        memo.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, text.document);
        // Code page and line ends belong to the document (neither looks at the text).
        memo.setUtf8(true);
        memo.setEolMode(QsciScintilla::EolWindows);
        MemoTextSet();
    } else {
        SetMemoText(text.bytes);
    }
    // Lines cut short are shown so, and the text cannot be edited; "Translate" and "Generate
    // XML File" use the whole file, held with the table.
    memo.setReadOnly(text.shortened);
    if (text.error) ShowMessage(FromUtf8(*text.error));
    if (text.shortened)
        ShowMessage(
            QStringLiteral("Lines longer than %1 characters are shown cut short, and the text "
                           "cannot be edited here. Translate and Generate XML File use the whole "
                           "file.")
                .arg(kMemoLineLimit));
}

void TForm1::ShowLoadedTable(FileLoad::Translation translation) {
    if (translation.failure) std::rethrow_exception(translation.failure);
    heldText_ = std::move(translation.held);
    ReplaceTable([&](gcode2xml::MoveTable& table) { table = std::move(translation.table); });
    loadedNotes_ = std::move(translation.notes);
}

void TForm1::ShowLoadedNotes(const gcode2xml::TranslationNotes& notes) {
    // A field changed while the file was translated leaves the table older than the fields.
    const bool stale = stale_;
    ShowNotes(notes);
    stale_ = false;
    SetStale(stale);
}

ScintillaLoader* TForm1::MakeLoader(bool highlighted) {
    // SendScintilla gives a pointer back as a long (see UseNewDocument): where a long holds none,
    // the memo is given the text on this thread.
    if constexpr (sizeof(long) < sizeof(void*)) {
        return nullptr;
    } else {
        QsciScintilla& memo = *ui_->GCODEMemo;
        // Making a loader leaves the memo's view of its own document unusable until it is given
        // another one (LoadGCodeFile does so at once).
        return reinterpret_cast<ScintillaLoader*>(memo.SendScintilla(
            QsciScintillaBase::SCI_CREATELOADER, 0UL,
            static_cast<long>(highlighted ? QsciScintillaBase::SC_DOCUMENTOPTION_DEFAULT
                                          : QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE)));
    }
}

void TForm1::SetUpRowHeader(QHeaderView& header) {
    // A million rows of one height: fixed sections keep the header from measuring each.
    header.setSectionResizeMode(QHeaderView::Fixed);
    header.setDefaultSectionSize(ui_->CSVDataStringGrid->fontMetrics().height() + 6);
    header.setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TForm1::TranslateGCode_2_StringGrid() {
    // A file still loading is shown and translated first: this translation is of its text.
    FinishLoading();
    const BusyCursor busy;
    const std::string velocity = ui_->VelocityEdit->text().toUtf8().toStdString();
    const std::string acceleration = ui_->accEdit->text().toUtf8().toStdString();
    const std::string_view gcode = GCodeText();
    gcode2xml::TranslationNotes notes;
    ReplaceTable([&](gcode2xml::MoveTable& table) {
        gcode2xml::TranslateIntoTable(gcode, velocity, acceleration, table, &notes,
                                      {.machine = ui_->MachineReadingCheckBox->isChecked()});
    });
    ShowNotes(notes);
    SetStale(false);
}

void TForm1::ReplaceTable(const std::function<void(gcode2xml::MoveTable&)>& change) {
    const int rowsBefore = model_->rowCount();
    model_->Rewrite(change);
    // The row header keeps a few bytes for each row it ever had (tens of megabytes after a file
    // of millions of moves); a fresh one holds only what the table has now.
    constexpr int kHeaderRenewal = 100000;
    if (rowsBefore - model_->rowCount() > kHeaderRenewal) {
        QTableView& grid = *ui_->CSVDataStringGrid;
        auto* header = new QHeaderView(Qt::Vertical, &grid);
        grid.setVerticalHeader(header);  // deletes the former one
        SetUpRowHeader(*header);
        header->show();  // made hidden, as any widget given a parent that is shown
        header->installEventFilter(this);  // drops on it count, as everywhere
        for (QWidget* child : header->findChildren<QWidget*>()) child->installEventFilter(this);
    }
}

std::optional<std::size_t> TForm1::GenerateXMLFile(const QString& fileName) {
    const gcode2xml::WriteResult result = [&] {
        const BusyCursor busy;
        return gcode2xml::WriteProgramFile(FilePath(fileName), model_->table());
    }();
    if (result.error) {
        ShowMessage(FromUtf8(*result.error));
        return std::nullopt;
    }
    return result.count;
}

std::string_view TForm1::GCodeText() const {
    if (heldText_) return *heldText_;
    QsciScintilla& memo = *ui_->GCODEMemo;
    const auto length =
        static_cast<std::size_t>(memo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    // The editor's own buffer, made contiguous: no copy of a million lines.
    const auto* text = static_cast<const char*>(
        memo.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return text ? std::string_view(text, length) : std::string_view();
}

void TForm1::SetMemoText(std::string_view text) {
    QsciScintilla& memo = *ui_->GCODEMemo;
    // Wrapping a million lines up front takes seconds; set after the text, the editor wraps
    // what it shows first and the rest while idle. Loading is not an edit to undo.
    memo.setWrapMode(QsciScintilla::WrapNone);
    UseNewDocument(text.size() <= kHighlightedSizeLimit);
    SetAccessibleText(text.size() <= kAccessibleTextLimit);
    memo.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    memo.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    if (!text.empty()) {
        // The editor reports an insertion with a UTF-16 copy and a byte copy of the text it
        // inserted (for accessibility and for the signal): for a large file, a second and third
        // file's worth of memory and time that nothing here needs. The buffer is sized once
        // instead of grown in steps.
        const long events = memo.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
        memo.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
        // Room beyond the text: the editor moves the whole buffer to gain room when less than
        // two bytes are free, and asking for the text as one block (GCodeText) needs one.
        constexpr std::size_t kRoom = 64 << 10;
        memo.SendScintilla(QsciScintillaBase::SCI_ALLOCATE,
                           static_cast<unsigned long>(text.size() + kRoom));
        // The document's buffer, empty and just made, is filled next: huge pages spare a page
        // fault every 4 KB (a second for a file of 300 MB on the machines measured).
        gcode2xml::PreferHugePages(
            memo.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER), text.size());
        memo.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()),
                           text.data());
        memo.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                           static_cast<unsigned long>(events));
    }
    memo.markerDeleteAll(kNoteMarker);
    MemoTextSet();
}

void TForm1::MemoTextSet() {
    QsciScintilla& memo = *ui_->GCODEMemo;
    SetAccessibleText(static_cast<std::size_t>(memo.SendScintilla(
                          QsciScintillaBase::SCI_GETLENGTH)) <= kAccessibleTextLimit);
    memo.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    memo.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    memo.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    if (memo.lines() <= kWrappedLineLimit) {
        memo.setWrapMode(QsciScintilla::WrapWord);
        // setWrapMode keeps a layout for every line the editor wraps, which holds many times the
        // text's size; the shown page's layouts are all that painting reuses.
        memo.SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE,
                           static_cast<unsigned long>(QsciScintillaBase::SC_CACHE_PAGE));
    }
    // Room for the last line's number, and a digit more for typing.
    memo.setMarginWidth(kNumberMargin,
                        QString(QString::number(memo.lines()).size() + 1, QChar('9')));
}

void TForm1::UseNewDocument(bool highlighted) {
    QsciScintilla& memo = *ui_->GCODEMemo;
    // SendScintilla gives a pointer back as a long, which holds one only where a long is as wide
    // (not on 64-bit Windows): there the memo keeps its document and highlights every text.
    if constexpr (sizeof(long) >= sizeof(void*)) {
        // A fresh document for every text: the former one's memory goes back whole.
        const long made = memo.SendScintilla(
            QsciScintillaBase::SCI_CREATEDOCUMENT, 0UL,
            static_cast<long>(highlighted ? QsciScintillaBase::SC_DOCUMENTOPTION_DEFAULT
                                          : QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE));
        void* document = reinterpret_cast<void*>(made);
        if (!document) return;
        memo.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
        // The memo holds the document now; the reference its creation gave is not needed.
        memo.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, document);
        // Code page and line ends belong to the document, not to the memo.
        memo.setUtf8(true);
        memo.setEolMode(QsciScintilla::EolWindows);
    }
}

void TForm1::SetAccessibleText(bool accessible) {
    QsciScintilla& memo = *ui_->GCODEMemo;
    if (memo.property(kPlainAccessibleProperty).toBool() == !accessible) return;
    memo.setProperty(kPlainAccessibleProperty, !accessible);
    // The interface made for the memo so far goes; the next one asked for is of the new kind.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&memo))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool TForm1::MemoHighlighted() const {
    const long options = ui_->GCODEMemo->SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS);
    return !(options & QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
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

void TForm1::SetUpMemo() {
    QsciScintilla& memo = *ui_->GCODEMemo;
    // After the memo is made, whose class installs QScintilla's factory: the later one is asked
    // first.
    static const bool installed = [] {
        QAccessible::installFactory(PlainMemoAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    memo.setUtf8(true);
    memo.setEolMode(QsciScintilla::EolWindows);
    lexer_ = new GCodeLexer(&memo);
    memo.setLexer(lexer_);
    memo.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // QScintilla shows annotations by default, which the memo has none of; shown, the editor
    // looks at every line for them each time it is given a document (60 ms at 10M lines).
    memo.setAnnotationDisplay(QsciScintilla::AnnotationHidden);
    memo.setMarginType(kNumberMargin, QsciScintilla::NumberMargin);
    memo.setMarginsForegroundColor(QColor(0x80, 0x80, 0x80));
    memo.setMarginType(kMarkerMargin, QsciScintilla::SymbolMargin);
    memo.setMarginWidth(kMarkerMargin, 14);
    memo.setMarginMarkerMask(kNumberMargin, 0);
    memo.setMarginMarkerMask(kMarkerMargin, 1 << kNoteMarker);
    memo.markerDefine(QsciScintilla::RightTriangle, kNoteMarker);
    memo.setMarkerBackgroundColor(QColor(0xe0, 0x7b, 0x00), kNoteMarker);
    memo.setMarkerForegroundColor(QColor(0x9a, 0x52, 0x00), kNoteMarker);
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
    key("FindAction", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowFind(); });
    ui_->BitBtn1->setToolTip(QStringLiteral("Translate (F5)"));
    ui_->GenerateXMLBtn->setToolTip(QStringLiteral("Generate XML File (Ctrl+G)"));
    ui_->SourceFileLabeledEdit->setToolTip(
        QStringLiteral("Drop a G-code file on the window, or open one with Ctrl+O"));
    ui_->GCODEMemo->setToolTip(QString());
}

void TForm1::ShowFind() {
    ui_->FindEdit->show();
    ui_->FindEdit->raise();
    ui_->FindEdit->setFocus(Qt::ShortcutFocusReason);
    ui_->FindEdit->selectAll();
}

void TForm1::FindNext() {
    const QString text = ui_->FindEdit->text();
    if (text.isEmpty()) return;
    // From the caret on, which a match leaves at its end: Enter again finds the next one.
    const bool found = ui_->GCODEMemo->findFirst(text, false, false, false, true);
    QPalette palette = ui_->FindEdit->palette();
    palette.setColor(QPalette::Base, found ? QGuiApplication::palette().color(QPalette::Base)
                                           : QColor(0xff, 0xd6, 0xd6));
    ui_->FindEdit->setPalette(palette);
}

std::size_t TForm1::MemoLineCount() const {
    const QsciScintilla& memo = *ui_->GCODEMemo;
    const long length = memo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (length == 0) return 0;
    // The editor counts the empty line after a final line break; the G-code text does not.
    const long last = memo.SendScintilla(QsciScintillaBase::SCI_GETCHARAT,
                                         static_cast<unsigned long>(length - 1));
    const auto lines = static_cast<std::size_t>(memo.lines());
    return last == '\n' || last == '\r' ? lines - 1 : lines;
}

void TForm1::ShowNotes(const gcode2xml::TranslationNotes& notes) {
    notes_ = gcode2xml::DescribeNotes(notes);
    QTreeWidget& list = *ui_->NotesList;
    QsciScintilla& memo = *ui_->GCODEMemo;
    list.clear();
    // Deleting markers looks at every line: only done where there are some to delete (each
    // new text has a document of its own).
    const long document = memo.SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER);
    if (document == markedDocument_) memo.markerDeleteAll(kNoteMarker);
    markedDocument_ = 0;
    const std::size_t lines = MemoLineCount();
    auto* summary = new QTreeWidgetItem(&list);
    summary->setText(2,
                     QStringLiteral("%1 %2 read from %3 %4")
                         .arg(notes.moves)
                         .arg(notes.moves == 1 ? QStringLiteral("move") : QStringLiteral("moves"))
                         .arg(lines)
                         .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines")));
    if (!MemoHighlighted()) {
        auto* plain = new QTreeWidgetItem(&list);
        plain->setText(2,
                       QStringLiteral("The text is shown without highlighting: it is over %1 MB.")
                           .arg(kHighlightedSizeLimit >> 20));
        plain->setToolTip(2, plain->text(2));
        FitNote(*plain);
    }
    for (const gcode2xml::NoteLine& note : notes_) {
        auto* item = new QTreeWidgetItem(&list);
        const QString text = FromUtf8(note.text);
        if (note.line != 0) {
            item->setText(0, QString::number(note.line));
            item->setData(0, kLineRole, QVariant::fromValue<qulonglong>(note.line));
            memo.markerAdd(static_cast<int>(note.line - 1), kNoteMarker);
            markedDocument_ = document;
        }
        if (note.count != 0) item->setText(1, QString::number(note.count));
        item->setText(2, text);
        item->setToolTip(
            2, note.line != 0 ? QStringLiteral("Line %1: %2").arg(note.line).arg(text) : text);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignTop);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignTop);
        FitNote(*item);
    }
}

void TForm1::FitNote(QTreeWidgetItem& item) const {
    // The view does not measure wrapped text itself: each note gets the height its words need
    // in the note column (less the scroll bar it may come to need), so none is cut short.
    const QTreeWidget& list = *ui_->NotesList;
    // From the list's own width: before the window is first laid out its viewport has none.
    const int width = list.width() - 2 * list.frameWidth() - list.columnWidth(0) -
                      list.columnWidth(1) - list.style()->pixelMetric(QStyle::PM_ScrollBarExtent) -
                      8;
    const QFontMetrics metrics(item.font(2));
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, item.text(2));
    item.setSizeHint(2, QSize(width, bounds.height() + 2));
}

void TForm1::SetStale(bool stale) {
    if (stale && stale_) return;
    stale_ = stale;
    QFont font = ui_->BitBtn1->font();
    font.setBold(stale);
    ui_->BitBtn1->setFont(font);
    ui_->BitBtn1->setToolTip(stale ? QStringLiteral("Translate (F5): the table is older than "
                                                    "the text")
                                   : QStringLiteral("Translate (F5)"));
    if (!stale) return;
    auto* item = new QTreeWidgetItem();
    item->setText(2, QStringLiteral("The table is older than the text: Translate (F5) to "
                                    "update it and these notes."));
    item->setForeground(2, QColor(0xb0, 0x00, 0x00));
    QFont bold = ui_->NotesList->font();
    bold.setBold(true);
    item->setFont(2, bold);
    FitNote(*item);
    ui_->NotesList->insertTopLevelItem(0, item);
}

QString TForm1::MarkerTip(int line) const {
    QStringList tips;
    for (const gcode2xml::NoteLine& note : notes_)
        if (note.line == static_cast<std::size_t>(line) + 1) tips << FromUtf8(note.text);
    return tips.join(QChar('\n'));
}

void TForm1::GoToLine(std::size_t line) {
    if (line == 0) return;
    QsciScintilla& memo = *ui_->GCODEMemo;
    const int index = static_cast<int>(line - 1);
    memo.setFocus(Qt::OtherFocusReason);
    memo.setCursorPosition(index, 0);
    memo.ensureLineVisible(index);
}

void TForm1::GridRowChanged(const QModelIndex& current) {
    if (linking_ || stale_ || !current.isValid()) return;
    const auto row = static_cast<std::size_t>(current.row());
    if (row >= model_->table().Rows()) return;
    const std::size_t line = model_->table().LineOf(row);
    if (line == 0) return;
    linking_ = true;
    QsciScintilla& memo = *ui_->GCODEMemo;
    const auto index = static_cast<unsigned long>(line - 1);
    const long start = memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, index);
    const long end = memo.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, index);
    // The caret at the line's start, so that scrolling shows where the line begins.
    memo.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(end), start);
    memo.ensureLineVisible(static_cast<int>(index));
    linking_ = false;
}

void TForm1::MemoCaretMoved(int line) {
    if (linking_ || stale_) return;
    // Memo lines count from 0, G-code lines from 1.
    const std::optional<std::size_t> row =
        model_->table().RowOfLine(static_cast<std::size_t>(line) + 1);
    QTableView& grid = *ui_->CSVDataStringGrid;
    // The caret on the current row's line (as a row's selection puts it) keeps the cells the
    // user selected.
    if (!row || grid.currentIndex().row() == static_cast<int>(*row)) return;
    linking_ = true;
    const QModelIndex cell = model_->index(static_cast<int>(*row), gcode2xml::kX);
    grid.selectionModel()->setCurrentIndex(
        cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid.scrollTo(cell);
    linking_ = false;
}

bool TForm1::MemoKey(QKeyEvent* key) {
    // As in the window this one is modelled on, Tab leaves the memo; Ctrl+Tab types a tab.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
        if (!ui_->GCODEMemo->isReadOnly())
            ui_->GCODEMemo->replaceSelectedText(QStringLiteral("\t"));
        return true;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) return false;
    if (key->key() == Qt::Key_Backtab ||
        (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier))
        return focusNextPrevChild(false);
    if (key->key() == Qt::Key_Tab) return focusNextPrevChild(true);
    return false;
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
    QsciScintilla& memo = *ui_->GCODEMemo;
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((watched == &memo || watched == memo.viewport()) && MemoKey(key)) return true;
            if (watched == ui_->FindEdit && key->key() == Qt::Key_Escape) {
                ui_->FindEdit->hide();
                memo.setFocus(Qt::OtherFocusReason);
                return true;
            }
            break;
        }
        case QEvent::ToolTip: {
            if (watched != memo.viewport()) break;
            auto* help = static_cast<QHelpEvent*>(event);
            int margins = 0;
            for (int margin = 0; margin < memo.margins(); ++margin)
                margins += memo.marginWidth(margin);
            const long position = memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                                                     static_cast<unsigned long>(margins),
                                                     static_cast<long>(help->pos().y()));
            const int line = static_cast<int>(memo.SendScintilla(
                QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
            const QString tip = help->pos().x() < margins && (memo.markersAtLine(line) & 1)
                                    ? MarkerTip(line)
                                    : QString();
            if (tip.isEmpty()) {
                QToolTip::hideText();
                event->ignore();
            } else {
                QToolTip::showText(help->globalPos(), tip, memo.viewport());
            }
            return true;
        }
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
