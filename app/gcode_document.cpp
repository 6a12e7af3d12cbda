#include "app/gcode_document.h"

#include <QMetaObject>
#include <QTimer>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include "core/translator.h"

namespace app {

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The part of a path after its last folder separator.
std::string_view FileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

GCodeDocument::GCodeDocument(EditorText& editor, QObject* parent)
    : QObject(parent), editor_(editor) {}

GCodeDocument::~GCodeDocument() = default;

void GCodeDocument::Load(const std::string& path, const Fields& fields) {
    // A load still running is of a file no longer wanted: it stops as soon as it can.
    if (load_) {
        load_->Cancel();
        retired_.push_back(std::move(load_));
    }
    loadedTally_.reset();
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);

    // The former text and table go first: their memory is free for the new ones.
    heldText_.reset();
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
    textAfterCtrlZ_ = {};
    SetStale(false);
    emit loadStarted(FromUtf8(FileName(path)));
#ifdef __GLIBC__
    // The previous file's text and table were freed in blocks the allocator keeps for reuse;
    // after a large file a small one would otherwise leave the process at the large one's size.
    malloc_trim(0);
#endif

    FileLoad::Request request{
        .path = path,
        .velocity = fields.velocity,
        .acceleration = fields.acceleration,
        .reading = reading_,
        .fill = std::move(fill),
    };
    load_ = std::make_unique<FileLoad>(std::move(request), [this] {
        QMetaObject::invokeMethod(this, &GCodeDocument::TakeLoad, Qt::QueuedConnection);
    });
    if (sizeError || size <= kWaitedLoadSize) {
        FinishLoading();
    } else if (!announcedLoading_) {
        announcedLoading_ = true;
        emit loadingChanged(true);
    }
}

void GCodeDocument::FinishLoading() {
    // Not while a message of the load's is open (its sender goes on when it closes).
    while (load_ && !taking_) {
        load_->Wait();
        stepWaits_ = false;
        TakeLoad();
    }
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
    settingText_ = false;
    if (text.error) emit message(FromUtf8(*text.error));
    if (text.shortened)
        emit message(QStringLiteral("Lines longer than %1 characters are shown cut short, and the "
                                    "text cannot be edited here. Translate and Generate XML File "
                                    "use the whole file.")
                         .arg(kShownLineLimit));
}

void GCodeDocument::ShowLoadedTable(FileLoad::Translation translation) {
    if (translation.failure) std::rethrow_exception(translation.failure);
    heldText_ = std::move(translation.held);
    emit tableAboutToChange();
    table_ = std::move(translation.table);
    emit tableChanged();
    textAfterCtrlZ_ = translation.notes.textAfterCtrlZ;
    loadedTally_ = std::move(translation.notes);
}

void GCodeDocument::ShowLoadedNotes(const gcode2xml::TranslationNotes& tally) {
    // A field changed while the file was translated leaves the table older than the fields:
    // the staleness stays as it is.
    SetNotes(tally);
}

void GCodeDocument::Translate(const Fields& fields) {
    // A file still loading is shown and translated first: this translation is of its text.
    FinishLoading();
    gcode2xml::TranslationNotes tally;
    tally.textAfterCtrlZ = textAfterCtrlZ_;
    emit tableAboutToChange();
    gcode2xml::TranslateIntoTable(Text(), fields.velocity, fields.acceleration, table_, &tally,
                                  reading_);
    emit tableChanged();
    SetNotes(tally);
    SetStale(false);
}

gcode2xml::WriteResult GCodeDocument::Write(const std::string& path) {
    FinishLoading();
    // The table holds the moves up to where the reading stopped: no program of the file.
    if (tally_.rowLimitReached)
        return {.count = 0,
                .error = "No XML file written: the machine reading stopped at line " +
                         std::to_string(tally_.rowLimitReached.firstLine) +
                         ", where an arc would take the program beyond " +
                         std::to_string(tally_.rowLimit) + " rows."};
    return gcode2xml::WriteProgramFile(path, table_);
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

void GCodeDocument::SetNotes(const gcode2xml::TranslationNotes& tally) {
    tally_ = tally;
    notes_ = gcode2xml::DescribeNotes(tally);
    emit notesChanged();
}

void GCodeDocument::SetStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    emit staleChanged(stale);
}

}  // namespace app
