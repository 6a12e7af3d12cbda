// One G-code file being opened away from the window's thread: read, put into an editor's text
// and translated into a move table, the last two side by side. The document starts a load, the
// window goes on answering its user, and the document takes what the load made, the text first
// and then the table, on the window's thread once told that something is ready.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/conversion.h"
#include "core/files/file_error.h"
#include "core/gcode/reading_options.h"
#include "core/gcode/translation_notes.h"
#include "core/program/move_table.h"
#include "core/program/program_parts.h"
#include "core/robot/robot_setup.h"
#include "core/text/text_encoding.h"
#include "document/editor_text.h"

namespace document {

// The editor shows lines cut at this many bytes (a whole character kept), then "…": it lays out
// a line whole, and one of a megabyte takes it many seconds. Real G-code lines stay below a few
// thousand characters; longer ones (a binary file, a hostile one) are shown cut short.
inline constexpr std::size_t kShownLineLimit = 10000;

// The text with every line longer than kShownLineLimit cut short and marked with "…"; nothing
// when no line is that long. `cut`, when given, counts the lines cut short.
std::optional<std::string> ShortenedLines(std::string_view text,
                                          gcode2xml::LineTally* cut = nullptr);

class FileLoad {
public:
    struct Request {
        std::string path;  // as the file system takes it
        std::string velocity;
        std::string acceleration;
        gcode2xml::ReadingOptions reading;
        gcode2xml::RobotSetup setup;
        // Filled with the text when given (it then belongs to the load until its text is
        // taken); otherwise the text to show is handed over as bytes.
        std::unique_ptr<TextFill> fill;
    };

    // What the editor is to show.
    struct Text {
        // The text filled, or null when no fill was given or the load was cancelled.
        std::unique_ptr<TextFill> fill;
        // The text to show when no fill was given.
        std::string bytes;
        // The length of the text shown, in bytes.
        std::size_t length = 0;
        // Lines were cut short: the editor shows them so and may not be edited.
        bool shortened = false;
        gcode2xml::LineTally linesCut;
        std::optional<gcode2xml::FileError> error;
        // The file ended at a Ctrl-Z, and text followed it (not shown: the file is more).
        bool ctrlZ = false;
        bool textAfterCtrlZ = false;
        // What the text was decoded from, and whether some of it could not be (UTF-16 read as
        // U+FFFD: the file's bytes there are not in the text).
        gcode2xml::TextEncoding encoding = gcode2xml::TextEncoding::kBytes;
        bool undecodable = false;
    };

    struct Translation {
        gcode2xml::MoveTable table;
        gcode2xml::TranslationNotes notes;
        std::optional<gcode2xml::MoveError> moveError;  // a move the setup cannot take
        // The whole file, when the editor shows its lines cut short.
        std::optional<std::string> held;
        // What the translation raised (memory running out), for the window's thread to raise.
        std::exception_ptr failure;
    };

    // Starts the load at once. `ready` is called on the load's own thread each time the text or
    // the translation can be taken.
    FileLoad(Request request, std::function<void()> ready);
    // Stops the load: the wait for a FIFO's or device's bytes within gcode2xml::kStopCheckMs,
    // the translation within some thousand moves, the text between pieces. An editor's text is
    // filled in one piece (in pieces it would be moved and grown many times): a fill still
    // running is left to end on its own thread, which frees what the load made, so that
    // closing the window during a large load ends the program at once.
    ~FileLoad();
    FileLoad(const FileLoad&) = delete;
    FileLoad& operator=(const FileLoad&) = delete;

    // Each once, when ready; nothing before, or after it was taken.
    std::optional<Text> TakeText();
    std::optional<Translation> TakeTranslation();
    // Waits until both are ready.
    void Wait();
    // Stops filling the text as soon as it can, and the translation: neither is to be taken.
    void Cancel();
    // Both ready, whether or not taken.
    bool Done() const { return state_->done; }
    // The file is still being read: a FIFO or device may be waiting for its writer.
    bool Reading() const { return state_->reading; }
    // How far the translation has come, in percent of the lines the file is thought to hold
    // (from its first megabyte); -1 until that is known. 100 only when done.
    int Percent() const;

private:
    // What the load's thread and the load share: the thread may outlive the load.
    struct State {
        Request request;
        std::function<void()> ready;  // emptied when the load goes
        // Also ends the wait for a FIFO's or device's bytes.
        std::atomic<bool> cancelled = false;
        std::atomic<bool> reading = true;
        std::atomic<bool> done = false;
        // The translation's thread began and ended (under `mutex`); none begins once the load
        // is cancelled.
        bool translating = false;
        bool translated = false;
        std::atomic<std::size_t> linesExpected = 0;
        gcode2xml::TranslationProgress progress;
        std::mutex mutex;
        std::condition_variable translationEnded;
        std::optional<Text> text;
        std::optional<Translation> translation;
    };
    static void Run(State& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace document
