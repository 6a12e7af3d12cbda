#include "gui/tform1.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <string>

#include "core/gcode_file.h"
#include "core/gcode_text.h"
#include "core/output_path.h"
#include "core/translator.h"
#include "core/xml_writer.h"
#include "gui/move_table_model.h"
#include "gui/toolpath_window.h"
#include "gui/ui_tform1.h"

static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr QSize kLogoSize(228, 130);

// The editor lays out a line whole: one of a megabyte takes it many seconds. Real G-code lines
// stay below a few thousand characters; longer ones (a binary file, a hostile one) are shown
// cut short.
constexpr std::size_t kMemoLineLimit = 10000;

// The text with every line longer than the limit cut short and marked with "…"; nothing when
// no line is that long.
std::optional<std::string> ShortenedLines(std::string_view text) {
    bool anyLong = false;
    gcode2xml::ForEachLine(
        text, [&](std::string_view line) { anyLong = anyLong || line.size() > kMemoLineLimit; });
    if (!anyLong) return std::nullopt;
    std::string shown;
    gcode2xml::ForEachLine(text, [&](std::string_view line) {
        shown.append(line.substr(0, gcode2xml::Utf8CutLength(line, kMemoLineLimit)));
        if (line.size() > kMemoLineLimit) shown.append("\xE2\x80\xA6");
        shown.push_back('\n');
    });
    return shown;
}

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

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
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
    // A million rows of one height: fixed sections keep the header from measuring each.
    ui_->CSVDataStringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui_->CSVDataStringGrid->verticalHeader()->setDefaultSectionSize(
        ui_->CSVDataStringGrid->fontMetrics().height() + 6);

    QsciScintilla& memo = *ui_->GCODEMemo;
    memo.setUtf8(true);
    memo.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo.setMarginWidth(1, 0);
    memo.setEolMode(QsciScintilla::EolWindows);
    SetMemoText("GCODEMemo");

    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui_->GenerateXMLBtn, &QPushButton::clicked, this, &TForm1::GenerateXMLBtnClick);
    connect(ui_->ToolpathBtn, &QPushButton::clicked, this, &TForm1::ShowToolpath);
    connect(new QShortcut(QKeySequence(Qt::Key_F6), this), &QShortcut::activated, this,
            &TForm1::ShowToolpath);

    // A file dropped anywhere on the window counts, also on the edits, the grid and the memo,
    // which would otherwise take it as text: every drop passes through eventFilter.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::FormShow() { model_->WriteTitles(); }

void TForm1::FormDropFiles(const QStringList& fileNames) {
    if (fileNames.isEmpty()) return;
    ui_->SourceFileLabeledEdit->setText(fileNames.last());
    ui_->GenerateXMLBtn->setEnabled(true);
    LoadGCodeFile(ui_->SourceFileLabeledEdit->text());
    TranslateGCode_2_StringGrid();
}

void TForm1::BitBtn1Click() { TranslateGCode_2_StringGrid(); }

void TForm1::GenerateXMLBtnClick() {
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
    gcode2xml::ReadResult result = gcode2xml::ReadGCodeFile(FilePath(path));
    heldText_.reset();
    ui_->GCODEMemo->setReadOnly(false);
    if (auto shown = ShortenedLines(result.bytes)) {
        // The memo shows the lines cut short and cannot be edited; the whole text is kept
        // here for "Translate" and "Generate XML File".
        SetMemoText(*shown);
        ui_->GCODEMemo->setReadOnly(true);
        heldText_ = std::move(result.bytes);
    } else {
        SetMemoText(result.bytes);
    }
    if (result.error) ShowMessage(FromUtf8(*result.error));
    if (heldText_)
        ShowMessage(
            QStringLiteral("Lines longer than %1 characters are shown cut short, and the text "
                           "cannot be edited here. Translate and Generate XML File use the whole "
                           "file.")
                .arg(kMemoLineLimit));
}

void TForm1::TranslateGCode_2_StringGrid() {
    const std::string velocity = ui_->VelocityEdit->text().toUtf8().toStdString();
    const std::string acceleration = ui_->accEdit->text().toUtf8().toStdString();
    const std::string_view gcode = GCodeText();
    model_->Rewrite([&](gcode2xml::MoveTable& table) {
        gcode2xml::TranslateIntoTable(gcode, velocity, acceleration, table);
    });
}

std::optional<std::size_t> TForm1::GenerateXMLFile(const QString& fileName) {
    const gcode2xml::WriteResult result =
        gcode2xml::WriteProgramFile(FilePath(fileName), model_->table());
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
    memo.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    memo.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    if (!text.empty())
        memo.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()),
                           text.data());
    memo.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    memo.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    memo.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    memo.setWrapMode(QsciScintilla::WrapWord);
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
