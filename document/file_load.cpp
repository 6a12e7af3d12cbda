#include "document/file_load.h"

#include <algorithm>
#include <string_view>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif
#include "core/files/gcode_file.h"
#include "core/gcode/translator.h"
#include "core/text/lines.h"
#include "document/windows_api.h"

namespace document {

namespace {

// Whether a line of `text` is longer than `limit` bytes. Unless one is, the limit + 1 bytes from
// any line's start hold a line end: they are searched from their end, which finds the last line
// end among them after a few bytes instead of reading them all.
bool HasLineLongerThan(std::string_view text, std::size_t limit) {
    std::size_t start = 0;  // where a line starts
    while (text.size() - start > limit) {
        std::size_t end = start + limit + 1;
        while (end > start && text[end - 1] != '\n' && text[end - 1] != '\r') --end;
        if (end == start) return true;
        start = end;
    }
    return false;
}

// Where the text is filled in two: an editor's buffer grows by a part of what it holds when full
// (moving all of it), and a new one has a few bytes of room. Filled in one piece, the first
// characters typed after those would move the whole text; filled in two, the second piece makes
// it grow once while it holds only the first: by some 128 KB, for typing.
constexpr std::size_t kFirstPiece = 384 << 10;

// Fills `fill` with `text` unless `cancelled` is set first. False when it was, or when the fill
// could not take the text (memory); it then holds what it took.
bool Fill(TextFill& fill, std::string_view text, const std::atomic<bool>& cancelled) {
    // (A CR LF split by the border is joined by the editor, as when one is typed in two.)
    const std::size_t split = std::min(text.size(), kFirstPiece);
    for (const std::string_view piece : {text.substr(0, split), text.substr(split)}) {
        if (cancelled) return false;
        if (!piece.empty() && !fill.Append(piece)) return false;
    }
    return true;
}

// Puts the calling thread below the window's: with a core for each of a load's two threads, the
// window's own would otherwise wait for one to answer its user.
void GiveWayToTheWindow() {
#if defined(__linux__)
    // Linux gives each thread a niceness of its own.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#elif defined(_WIN32)
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
}

// About how many lines `text` holds, from the lines of its first megabyte.
std::size_t ExpectedLines(std::string_view text) {
    const std::string_view head = text.substr(0, 1 << 20);
    auto ends = std::count(head.begin(), head.end(), '\n');
    if (ends == 0) ends = std::count(head.begin(), head.end(), '\r');
    if (head.empty()) return 1;
    return std::max<std::size_t>(1, static_cast<std::size_t>(ends) * (text.size() / head.size()));
}

}  // namespace

std::optional<std::string> ShortenedLines(std::string_view text, gcode2xml::LineTally* cut) {
    if (!HasLineLongerThan(text, kShownLineLimit)) return std::nullopt;
    std::string shown;
    std::size_t lineNumber = 0;
    gcode2xml::ForEachLine(text, [&](std::string_view line) {
        ++lineNumber;
        shown.append(line.substr(0, gcode2xml::Utf8CutLength(line, kShownLineLimit)));
        if (line.size() > kShownLineLimit) {
            shown.append("\xE2\x80\xA6");
            if (cut) cut->Add(lineNumber);
        }
        shown.push_back('\n');
    });
    return shown;
}

FileLoad::FileLoad(Request request, std::function<void()> ready)
    : state_(std::make_shared<State>()) {
    state_->request = std::move(request);
    state_->ready = std::move(ready);
    worker_ = std::thread([state = state_] { Run(*state); });
}

FileLoad::~FileLoad() {
    Cancel();
    {
        std::unique_lock lock(state_->mutex);
        state_->ready = nullptr;
        // The translation uses tables that go when the program ends: it is waited for (it
        // stops within some thousand moves), and none begins after this.
        state_->translationEnded.wait(
            lock, [this] { return !state_->translating || state_->translated; });
    }
    if (!worker_.joinable()) return;
    if (state_->done) {
        worker_.join();
    } else {
        worker_.detach();
    }
}

void FileLoad::Cancel() {
    state_->cancelled = true;
    state_->progress.stop = true;
}

std::optional<FileLoad::Text> FileLoad::TakeText() {
    const std::lock_guard lock(state_->mutex);
    std::optional<Text> text = std::move(state_->text);
    state_->text.reset();
    return text;
}

std::optional<FileLoad::Translation> FileLoad::TakeTranslation() {
    const std::lock_guard lock(state_->mutex);
    // The text first: the window shows the table of a text it shows.
    if (state_->text) return std::nullopt;
    std::optional<Translation> translation = std::move(state_->translation);
    state_->translation.reset();
    return translation;
}

int FileLoad::Percent() const {
    if (state_->done) return 100;
    const std::size_t expected = state_->linesExpected.load(std::memory_order_relaxed);
    if (expected == 0) return -1;
    const std::size_t reached = state_->progress.lineReached.load(std::memory_order_relaxed);
    return static_cast<int>(std::min<std::size_t>(99, reached * 100 / expected));
}

void FileLoad::Wait() {
    if (worker_.joinable()) worker_.join();
}

void FileLoad::Run(State& state) {
    GiveWayToTheWindow();
    Request& request = state.request;
    Text text;
    Translation translation;
    bool textGiven = false;
    const auto ready = [&state] {
        const std::lock_guard lock(state.mutex);
        if (state.ready) state.ready();
    };
    const auto giveText = [&] {
        {
            const std::lock_guard lock(state.mutex);
            state.text = std::move(text);
        }
        textGiven = true;
        ready();
    };
    try {
        // A FIFO or device is waited for only until the load is cancelled.
        gcode2xml::ReadResult read =
            gcode2xml::ReadGCodeFile(request.path, gcode2xml::MaxInputSize(), state.cancelled);
        state.reading = false;
        gcode2xml::AddFileNotes(read, translation.notes);
        bool translate = false;
        {
            const std::lock_guard lock(state.mutex);
            translate = state.translating = !state.cancelled;
        }
        // The second core translates while this one fills the text.
        // (Joined also when what follows raises.)
        std::jthread translator;
        if (translate) {
            try {
                translator = std::jthread([&] {
                    GiveWayToTheWindow();
                    try {
                        state.linesExpected = ExpectedLines(read.bytes);
                        translation.moveError = gcode2xml::Translate(
                            read.bytes,
                            {.velocity = request.velocity,
                             .acceleration = request.acceleration,
                             .reading = request.reading,
                             .setup = request.setup},
                            translation.table, &translation.notes, &state.progress);
                    } catch (const gcode2xml::TranslationStopped&) {
                        // Cancelled: nobody takes it.
                    } catch (...) {
                        translation.failure = std::current_exception();
                    }
                    {
                        const std::lock_guard lock(state.mutex);
                        state.translated = true;
                    }
                    state.translationEnded.notify_all();
                });
            } catch (...) {
                {
                    const std::lock_guard lock(state.mutex);
                    state.translated = true;
                }
                state.translationEnded.notify_all();
                throw;
            }
        }
        std::optional<std::string> shortened = ShortenedLines(read.bytes, &text.linesCut);
        text.shortened = shortened.has_value();
        text.error = std::move(read.error);
        text.ctrlZ = read.ctrlZ;
        text.textAfterCtrlZ = read.textAfterCtrlZ.count != 0;
        text.encoding = read.encoding;
        text.undecodable = read.undecodable.count != 0;
        text.length = shortened ? shortened->size() : read.bytes.size();
        if (request.fill) {
            // A text that took only part of the file (memory ran out) is shown with that part,
            // as the editor shows what it could take of a text handed to it. A cancelled one
            // goes: nobody takes it.
            if (Fill(*request.fill, shortened ? *shortened : read.bytes, state.cancelled) ||
                !state.cancelled)
                text.fill = std::move(request.fill);
            request.fill.reset();
            giveText();
            if (translator.joinable()) translator.join();
            if (shortened) translation.held = std::move(read.bytes);
        } else {
            if (translator.joinable()) translator.join();
            if (shortened) {
                text.bytes = std::move(*shortened);
                translation.held = std::move(read.bytes);
            } else {
                text.bytes = std::move(read.bytes);
            }
        }
    } catch (...) {
        translation.failure = std::current_exception();
    }
    // After a failure the editor is still given what was filled, so that it shows a text.
    if (!textGiven && request.fill) text.fill = std::move(request.fill);
    state.reading = false;
    {
        const std::lock_guard lock(state.mutex);
        if (!textGiven) state.text = std::move(text);
        state.translation = std::move(translation);
        state.done = true;
    }
    ready();
}

}  // namespace document
