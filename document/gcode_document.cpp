#include "document/gcode_document.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include "core/files/gcode_file.h"
#include "core/files/replacing_file.h"
#include "core/gcode/field_check.h"
#include "core/gcode/translator.h"
#include "core/text/path_text.h"
#include "document/file_path.h"

namespace document {

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How the first line of `text` ends; CR LF when none does.
LineEnd FirstLineEnd(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return LineEnd::kCrLf;
    if (text[end] == '\n') return LineEnd::kLf;
    return end + 1 < text.size() && text[end + 1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
}

// How often the percentage of a large load is looked at.
constexpr int kProgressMs = 200;

// The part of a path after its last folder separator.
std::string_view FileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool IsOutOfMemory(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

GCodeDocument::GCodeDocument(EditorText& editor, QObject* parent)
    : QObject(parent), editor_(editor) {
    progressTimer_.setInterval(kProgressMs);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        const int percent = load_ ? load_->Percent() : -1;
        if (percent == loadPercent_) return;
        loadPercent_ = percent;
        emit loadProgress(percent);
    });
}

GCodeDocument::~GCodeDocument() { FinishWriting(); }

void GCodeDocument::Load(const std::string& path, const Fields& fields) {
    // (Only while a program is written, from an event that reached the window meanwhile.)
    FinishWriting();
    // A load still running is of a file no longer wanted: it stops as soon as it can.
    if (load_) {
        load_->Cancel();
        retired_.push_back(std::move(load_));
    }
    loadedTally_.reset();
    loadedMoveError_.reset();
    fieldsTranslated_ = fields;
    saveRefusal_.reset();
    endsWithCtrlZ_ = false;
    encoding_ = gcode2xml::TextEncoding::kBytes;
    lastWritten_.clear();
    loadPercent_ = -1;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    loadMayWait_ = gcode2xml::MayWaitForInput(path);

    // The former text and table go first: their memory is free for the new ones.
    heldText_.reset();
    linesCut_ = {};
    settingText_ = true;
    std::unique_ptr<TextFill> fill = editor_.BeginLoad(sizeError ? 0 : size);
    settingText_ = false;
    emit tableAboutToChange();
    table_ = gcode2xml::MoveTable();
    table_.Start();
    table_.Finish();
    emit tableChanged();
    tally_ = {};
    notes_.clear();
    moveError_.reset();
    writtenParts_.clear();
    staleFiles_.clear();
    cutMidPath_ = {};
    recoveries_.clear();
    path_ = path;
    textFailure_.reset();
    writeFailure_.reset();
    saveFailure_.reset();
    textUnread_ = false;
    fileNotes_ = {};
    SetStale(false);
    SetFile({});
    emit loadStarted(FromUtf8(gcode2xml::ShownName(FileName(path))));
#ifdef __GLIBC__
    // The previous file's text and table were freed in blocks the allocator keeps for reuse;
    // after a large file a small one would otherwise leave the process at the large one's size.
    malloc_trim(0);
#endif

    FileLoad::Request request{
        .path = path,
        .velocity = fields.velocity,
        .acceleration = fields.acceleration,
        .reading = ReadingFor(path),
        .setup = setup_,
        .fill = std::move(fill),
    };
    load_ = std::make_unique<FileLoad>(std::move(request), [this] {
        QMetaObject::invokeMethod(this, &GCodeDocument::TakeLoad, Qt::QueuedConnection);
    });
    if (!loadMayWait_ && (sizeError || size <= kWaitedLoadSize)) {
        FinishLoading();
    } else {
        progressTimer_.start();
        if (!announcedLoading_) {
            announcedLoading_ = true;
            emit loadingChanged(true);
        }
    }
}

void GCodeDocument::FinishLoading() {
    if (load_ && loadMayWait_ && load_->Reading()) GiveUpLoad();
    // Not while a message of the load's is open (its sender goes on when it closes).
    while (load_ && !taking_) {
        load_->Wait();
        stepWaits_ = false;
        TakeLoad();
    }
}

void GCodeDocument::GiveUpLoad() {
    load_->Cancel();
    retired_.push_back(std::move(load_));
    textUnread_ = true;
    textFailure_ = gcode2xml::DescribeInputFailure(path_, gcode2xml::ReadStoppedError());
    // The text emptied for the file stays empty, and may be edited again.
    settingText_ = true;
    editor_.SetReadOnly(false);
    editor_.SetText({});
    settingText_ = false;
    TakeLoad();  // the end of the busy sign
}

void GCodeDocument::TakeLoad() {
    if (taking_) {
        // A message of the text's is open; the call sending it looks again afterwards.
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
        } else if (loadedTally_) {
            load_.reset();
            ShowLoadedNotes(*std::exchange(loadedTally_, std::nullopt));
        }
    }
    if (!load_) progressTimer_.stop();
    if (!load_ && std::exchange(announcedLoading_, false)) emit loadingChanged(false);
    taking_ = false;
    if (std::exchange(takeAgain_, false))
        QMetaObject::invokeMethod(this, &GCodeDocument::TakeLoad, Qt::QueuedConnection);
}

void GCodeDocument::ShowLoadedText(FileLoad::Text text) {
    settingText_ = true;
    // Read-only while the file loaded, which would also refuse the text given here.
    editor_.SetReadOnly(false);
    if (text.fill)
        editor_.ShowFilled(std::move(text.fill), text.length);
    else
        editor_.SetText(text.bytes);
    // Lines cut short are shown so, and the text cannot be edited; translating and writing use
    // the whole file, held with the table.
    editor_.SetReadOnly(text.shortened);
    if (!text.error) {
        // Text typed ends its lines as the file does. (Lines cut short end in LF; that text is
        // not edited.)
        editor_.SetLineEnds(FirstLineEnd(editor_.Text()));
        if (text.shortened)
            saveRefusal_ = "Not saved: the text shows lines longer than " +
                           std::to_string(kShownLineLimit) +
                           " characters cut short, and would be saved so.";
        else if (text.textAfterCtrlZ)
            saveRefusal_ =
                "Not saved: the file holds text after a Ctrl-Z character, which is not shown "
                "here and would be lost.";
        else if (text.undecodable)
            saveRefusal_ =
                "Not saved: the file holds UTF-16 that cannot be decoded, shown here as "
                "\xEF\xBF\xBD, and would be saved changed.";
        endsWithCtrlZ_ = text.ctrlZ;
        encoding_ = text.encoding;
        SetFile(path_);
    }
    settingText_ = false;
    if (text.error) {
        textUnread_ = true;
        textFailure_ = gcode2xml::DescribeInputFailure(path_, *text.error);
        // The window's own message for a file error; the command line's words for a file too
        // large, for which the window has none.
        emit message(FromUtf8(text.error->tooLarge ? *textFailure_ : text.error->message));
    }
    // Told in the notes (SetNotes), not in a box over the window: it is a remark on the file.
    linesCut_ = text.linesCut;
}

void GCodeDocument::ShowLoadedTable(FileLoad::Translation translation) {
    if (translation.failure) {
        if (!IsOutOfMemory(translation.failure)) std::rethrow_exception(translation.failure);
        // A file too large for this machine: an empty table, and the notes say why.
        emit tableAboutToChange();
        table_ = gcode2xml::MoveTable();
        table_.Start();
        table_.Finish();
        emit tableChanged();
        loadedTally_ = gcode2xml::TranslationNotes();
        emit message(OutOfMemory());
        return;
    }
    heldText_ = std::move(translation.held);
    emit tableAboutToChange();
    table_ = std::move(translation.table);
    emit tableChanged();
    gcode2xml::CopyFileNotes(translation.notes, fileNotes_);
    loadedTally_ = std::move(translation.notes);
    loadedMoveError_ = std::move(translation.moveError);
}

void GCodeDocument::ShowLoadedNotes(const gcode2xml::TranslationNotes& tally) {
    // A field changed while the file was translated leaves the table older than the fields:
    // the staleness stays as it is.
    SetNotes(tally, std::exchange(loadedMoveError_, std::nullopt));
}

void GCodeDocument::Translate(const Fields& fields) {
    // A file still loading is shown and translated first: this translation is of its text.
    FinishLoading();
    FinishWriting();
    gcode2xml::TranslationNotes tally;
    gcode2xml::CopyFileNotes(fileNotes_, tally);
    emit tableAboutToChange();
    fieldsTranslated_ = fields;
    bool fits = true;
    std::optional<gcode2xml::MoveError> moveError;
    try {
        moveError = gcode2xml::Translate(Text(),
                                         {.velocity = fields.velocity,
                                          .acceleration = fields.acceleration,
                                          .reading = ReadingFor(file_.empty() ? path_ : file_),
                                          .setup = setup_},
                                         table_, &tally);
    } catch (const std::bad_alloc&) {
        fits = false;
    } catch (const std::length_error&) {
        fits = false;
    }
    if (!fits) {
        table_ = gcode2xml::MoveTable();
        table_.Start();
        table_.Finish();
        tally = {};
        moveError.reset();
    }
    emit tableChanged();
    const QString failure = fits ? QString() : OutOfMemory();
    // Memory that ran out before is no failure of this table's.
    if (fits && !textUnread_) textFailure_.reset();
    SetNotes(tally, std::move(moveError));
    SetStale(false);
    if (!fits) emit message(failure);
}

void GCodeDocument::SetSetup(const gcode2xml::RobotSetup& setup) {
    if (setup == setup_) return;
    setup_ = setup;
    SetStale(true);
}

gcode2xml::PartsResult GCodeDocument::Write(const std::string& path, const std::string& source) {
    FinishLoading();
    FinishWriting();
    // Refused at once, without a thread to wait for; also when the load failed after OutputFor
    // was asked, while the file was still loading.
    if (textFailure_)
        return {.error = gcode2xml::WriteFailure(
                    gcode2xml::Refusal{.reason = gcode2xml::Refusal::Reason::kOutput,
                                       .text = FailedTextRefusal(*textFailure_)})};
    if (std::optional<gcode2xml::Refusal> refusal = gcode2xml::RefusalOf(moveError_, tally_))
        return {.error = gcode2xml::WriteFailure(std::move(*refusal))};
    // Flushing a large program to the disk takes a while (a second for some hundreds of
    // megabytes): the window goes on drawing itself meanwhile. Its user's input waits; an
    // event that changes the table (a drop) first waits for the writer (FinishWriting).
    gcode2xml::PartsResult result;
    std::atomic<bool> done = false;
    QEventLoop wait;
    writer_ = std::thread([&] {
        result = gcode2xml::WriteTable(table_, moveError_, tally_, setup_, {.path = path});
        done = true;
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done) wait.exec(QEventLoop::ExcludeUserInputEvents);
    FinishWriting();

    const bool hadFailure = writeFailure_.has_value();
    const auto* fileError =
        result.error ? std::get_if<gcode2xml::FileError>(&result.error->cause) : nullptr;
    if (fileError)
        writeFailure_ =
            gcode2xml::DescribeOutputFailure(source.empty() ? path_ : source, path, *fileError);
    else
        writeFailure_.reset();
    bool changed = result.error || hadFailure || !recoveries_.empty() || !result.recoveries.empty();
    recoveries_ = result.recoveries;
    if (!result.error) {
        writtenParts_ =
            result.parts.size() > 1 ? result.parts : std::vector<gcode2xml::WrittenPart>{};
        staleFiles_ = result.stale;
        cutMidPath_ = result.cutMidPath;
        lastWritten_ = result.parts.empty() ? path : result.parts.front().path;
        changed = true;
    }
    if (changed) emit notesChanged();
    return result;
}

void GCodeDocument::FinishWriting() {
    if (writer_.joinable()) writer_.join();
}

QString GCodeDocument::OutOfMemory() {
    textFailure_ = gcode2xml::DescribeInputFailure(path_, gcode2xml::OutOfMemoryError());
    return FromUtf8(*textFailure_);
}

std::vector<std::string> GCodeDocument::Failures() const {
    std::vector<std::string> failures;
    for (const auto* failure : {&textFailure_, &writeFailure_, &saveFailure_})
        if (*failure) failures.push_back(**failure);
    return failures;
}

std::optional<std::string> GCodeDocument::SaveRefusal() const {
    if (file_.empty()) return "Not saved: no G-code file is open.";
    return saveRefusal_;
}

std::optional<std::string> GCodeDocument::Save() {
    if (std::optional<std::string> refusal = SaveRefusal()) return refusal;
    // A UTF-16 file is written as UTF-16 again, made before the file is opened: a text that
    // cannot be leaves the file as it was.
    std::string encoded;
    if (encoding_ != gcode2xml::TextEncoding::kBytes) {
        encoded = gcode2xml::ByteOrderMark(encoding_);
        if (!gcode2xml::EncodeUtf16(editor_.Text(), encoding_, encoded) ||
            (endsWithCtrlZ_ && !gcode2xml::EncodeUtf16("\x1A", encoding_, encoded)))
            return "Not saved: the text holds bytes that are not UTF-8, which cannot be written "
                   "as UTF-16.";
    }
    // Flushed to the disk before it replaces the file: unlike a program, the text cannot be
    // made again from anything else.
    gcode2xml::ReplacingFile file(gcode2xml::Durability::Synced);
    std::optional<gcode2xml::FileError> error = file.Open(file_);
    if (!error) {
        if (encoding_ != gcode2xml::TextEncoding::kBytes) {
            file.Write(encoded);
        } else {
            file.Write(editor_.Text());
            if (endsWithCtrlZ_) file.Write("\x1A");
        }
        error = file.Commit();
    }
    const bool hadFailure = saveFailure_.has_value();
    if (error) {
        saveFailure_ = "Not saved: " + gcode2xml::DescribeInputFailure(file_, *error);
        emit notesChanged();
        return gcode2xml::Described(*error);
    }
    saveFailure_.reset();
    if (hadFailure) emit notesChanged();
    SetModified(false);
    return std::nullopt;
}

int GCodeDocument::LoadPercent() const { return load_ ? loadPercent_ : -1; }

gcode2xml::ReadingOptions GCodeDocument::ReadingFor(const std::string& path) const {
    gcode2xml::ReadingOptions reading = reading_;
    if (!path.empty()) reading.folder = gcode2xml::FolderOfFile(path);
    return reading;
}

std::string_view GCodeDocument::Text() const {
    if (heldText_) return *heldText_;
    return editor_.Text();
}

std::string GCodeDocument::NotesOfLine(std::size_t line) const {
    std::string tips;
    for (const gcode2xml::NoteLine& note : notes_) {
        if (note.line != line) continue;
        if (!tips.empty()) tips.push_back('\n');
        tips.append(note.text);
    }
    return tips;
}

void GCodeDocument::Changed() {
    if (!settingText_) SetStale(true);
}

void GCodeDocument::TextChanged() {
    if (settingText_) return;
    SetStale(true);
    if (!file_.empty()) SetModified(true);
}

void GCodeDocument::SetNotes(const gcode2xml::TranslationNotes& tally,
                             std::optional<gcode2xml::MoveError> moveError) {
    tally_ = tally;
    moveError_ = std::move(moveError);
    writtenParts_.clear();
    staleFiles_.clear();
    cutMidPath_ = {};
    recoveries_.clear();
    notes_ = gcode2xml::FieldNotes(fieldsTranslated_.velocity, fieldsTranslated_.acceleration);
    std::vector<gcode2xml::NoteLine> own;
    if (linesCut_)
        own.push_back({linesCut_.firstLine, linesCut_.count,
                       std::to_string(linesCut_.count) +
                           (linesCut_.count == 1 ? " line" : " lines") + " longer than " +
                           std::to_string(kShownLineLimit) +
                           " characters shown cut short: the text cannot be edited here; "
                           "Translate and Generate XML File use the whole file",
                       gcode2xml::NoteKind::kNote});
    std::vector<gcode2xml::NoteLine> described = gcode2xml::DescribeNotes(tally, std::move(own));
    notes_.insert(notes_.end(), std::make_move_iterator(described.begin()),
                  std::make_move_iterator(described.end()));
    if (moveError_) {
        // First among the notes: no program is written until it is mended.
        notes_.insert(notes_.begin(), gcode2xml::RefusalOf(moveError_, {})->Note());
    }
    emit notesChanged();
}

void GCodeDocument::SetFile(std::string file) {
    modified_ = false;
    file_ = std::move(file);
    emit fileChanged();
}

void GCodeDocument::SetModified(bool modified) {
    if (modified == modified_) return;
    modified_ = modified;
    emit fileChanged();
}

void GCodeDocument::SetStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    emit staleChanged(stale);
}

namespace {

// "1 move", "2 moves".
QString Counted(std::size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

}  // namespace

void GCodeDocument::SetVelocity(const std::string& text) {
    if (text == fields_.velocity) return;
    fields_.velocity = text;
    Changed();
}

void GCodeDocument::SetAcceleration(const std::string& text) {
    if (text == fields_.acceleration) return;
    fields_.acceleration = text;
    Changed();
}

QString GCodeDocument::NameOfFile() const { return QFileInfo(ShownPath(file_)).fileName(); }

QString SetupNameOf(const QString& file, bool matchesFile, bool empty) {
    if (file.isEmpty()) return empty ? QString() : QStringLiteral("unsaved setup");
    const QString name = QFileInfo(file).fileName();
    return matchesFile ? name : name + QStringLiteral(" (changed)");
}

void GCodeDocument::UseSetup(const gcode2xml::RobotSetup& setup, const std::string& file,
                             bool matchesFile) {
    setupFile_ = file;
    setupMatchesFile_ = matchesFile;
    setupWarning_.clear();
    SetSetup(setup);
    emit setupChanged();
    emit notesChanged();
}

void GCodeDocument::RestoreSetup(const std::string& file) {
    if (file.empty()) return;
    // A FIFO or a device may wait for a writer for good, and the window is starting.
    const gcode2xml::SetupResult read =
        gcode2xml::MayWaitForInput(file)
            ? gcode2xml::SetupResult{.setup = {},
                                     .error = gcode2xml::ShownName(file) +
                                              ": is a pipe or a device, which is not read at the "
                                              "start (it may wait for good)"}
            : gcode2xml::LoadRobotSetup(file);
    if (read.error) {
        setupFile_.clear();
        setupMatchesFile_ = false;
        setupWarning_ =
            QStringLiteral("The robot setup used last no longer reads, so no setup is in force: %1")
                .arg(FromUtf8(*read.error));
        SetSetup({});
    } else {
        setupFile_ = file;
        setupMatchesFile_ = true;
        setupWarning_.clear();
        SetSetup(read.setup);
    }
    emit setupChanged();
}

QString GCodeDocument::SetupName() const {
    return SetupNameOf(FromFilePath(setupFile_), setupMatchesFile_, setup_.Empty());
}

QString GCodeDocument::Summary() const {
    QString summary =
        QStringLiteral("%1 read from %2")
            .arg(Counted(tally_.moves, "move", "moves"), Counted(LineCount(), "line", "lines"));
    if (const QString setup = SetupName(); !setup.isEmpty())
        summary += QStringLiteral(", robot setup %1").arg(setup);
    return summary;
}

QStringList GCodeDocument::Remarks() const {
    QStringList remarks;
    for (const std::string& failure : Failures()) remarks << FromUtf8(failure);
    if (!setupWarning_.isEmpty()) remarks << setupWarning_;
    for (const gcode2xml::Recovery& recovery : recoveries_)
        remarks << (recovery.mended ? QString() : QStringLiteral("Warning: ")) +
                       FromUtf8(gcode2xml::ShownName(recovery.text));
    if (!lastWritten_.empty())
        remarks << QStringLiteral("Last written: %1")
                       .arg(QDir::toNativeSeparators(ShownPath(lastWritten_)));
    if (!writtenParts_.empty()) {
        QStringList names;
        for (const gcode2xml::WrittenPart& part : writtenParts_)
            names << QStringLiteral("%1 (%2%3)")
                         .arg(QFileInfo(ShownPath(part.path)).fileName(),
                              Counted(part.count, "move", "moves"),
                              part.time
                                  ? QStringLiteral(", ") +
                                        QString::fromStdString(gcode2xml::PartTime(*part.time))
                                  : QString());
        remarks << QStringLiteral("Written in %1 parts: %2")
                       .arg(writtenParts_.size())
                       .arg(names.join(u", "));
    }
    if (cutMidPath_.count > 0) {
        gcode2xml::MidPathCuts shown = cutMidPath_;
        shown.firstPart = QFileInfo(ShownPath(shown.firstPart)).fileName().toStdString();
        remarks << QStringLiteral("Line %1: %2")
                       .arg(shown.firstLine)
                       .arg(QString::fromStdString(
                           gcode2xml::MidPathWarning(shown, setup_.maxMoves.value_or(1))));
    }
    if (!staleFiles_.empty()) {
        QStringList names;
        for (const std::string& file : staleFiles_) names << ShownPath(file);
        remarks << QStringLiteral("Files of an earlier program remain beside it: %1")
                       .arg(names.join(u", "));
    }
    return remarks;
}

std::optional<std::size_t> GCodeDocument::LineOfRow(std::size_t row) const {
    if (stale_ || row >= table_.Rows()) return std::nullopt;
    const std::size_t line = table_.LineOf(row);
    if (line == 0) return std::nullopt;
    return line;
}

std::optional<std::size_t> GCodeDocument::RowOfLine(std::size_t line) const {
    if (stale_) return std::nullopt;
    return table_.RowOfLine(line);
}

}  // namespace document
