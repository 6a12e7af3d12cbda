// One G-code file being opened away from the window's thread: read, put into an editor document
// and translated into a move table, the last two side by side. The window starts a load, goes on
// answering its user, and takes what the load made, the text first and then the table, on its
// own thread once told that something is ready.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/move_table.h"
#include "core/reading_options.h"
#include "core/translation_notes.h"

#if defined(_WIN32)
#define GCODE2XML_SCINTILLA_METHOD __stdcall
#else
#define GCODE2XML_SCINTILLA_METHOD
#endif

// Scintilla's interface for filling a document on another thread (its ILoader.h, which
// QScintilla does not install). SCI_CREATELOADER makes one; the document it fills is not shown
// by any editor until it is handed to one with SCI_SETDOCPOINTER.
class ScintillaLoader {
public:
    virtual int GCODE2XML_SCINTILLA_METHOD Release() = 0;
    // 0, or one of Scintilla's SC_STATUS_ codes.
    virtual int GCODE2XML_SCINTILLA_METHOD AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* GCODE2XML_SCINTILLA_METHOD ConvertToDocument() = 0;

protected:
    ~ScintillaLoader() = default;
};

// The memo shows lines cut at this many bytes (a whole character kept), then "…": the editor lays
// out a line whole, and one of a megabyte takes it many seconds. Real G-code lines stay below a
// few thousand characters; longer ones (a binary file, a hostile one) are shown cut short.
inline constexpr std::size_t kMemoLineLimit = 10000;

// The text with every line longer than kMemoLineLimit cut short and marked with "…"; nothing
// when no line is that long.
std::optional<std::string> ShortenedLines(std::string_view text);

class FileLoad {
public:
    struct Request {
        std::string path;  // as the file system takes it
        std::string velocity;
        std::string acceleration;
        gcode2xml::ReadingOptions reading;
        // Fills this document when given (it then belongs to the load until its text is taken);
        // otherwise the text to show is handed over as bytes.
        ScintillaLoader* loader = nullptr;
    };

    // What the memo is to show.
    struct Text {
        // The document filled (the load's reference to it passes to the taker), or null when no
        // loader was given or the load was cancelled.
        void* document = nullptr;
        // The text to show when no loader was given.
        std::string bytes;
        // The length of the text shown, in bytes.
        std::size_t length = 0;
        // Lines were cut short: the memo shows them so and may not be edited.
        bool shortened = false;
        std::optional<std::string> error;  // the file error message
    };

    struct Translation {
        gcode2xml::MoveTable table;
        gcode2xml::TranslationNotes notes;
        // The whole file, when the memo shows its lines cut short.
        std::optional<std::string> held;
        // What the translation raised (memory running out), for the window's thread to raise.
        std::exception_ptr failure;
    };

    // Starts the load at once. `ready` is called on the load's own thread each time the text or
    // the translation can be taken.
    FileLoad(Request request, std::function<void()> ready);
    // Cancels what is left and waits for the load's threads.
    ~FileLoad();
    FileLoad(const FileLoad&) = delete;
    FileLoad& operator=(const FileLoad&) = delete;

    // Each once, when ready; nothing before, or after it was taken.
    std::optional<Text> TakeText();
    std::optional<Translation> TakeTranslation();
    // Waits until both are ready.
    void Wait();
    // Stops filling the document as soon as it can; the translation runs to its end.
    void Cancel() { cancelled_ = true; }
    // Both ready, whether or not taken.
    bool Done() const { return done_; }

private:
    void Run();

    Request request_;
    std::function<void()> ready_;
    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> done_ = false;
    std::mutex mutex_;
    std::optional<Text> text_;
    std::optional<Translation> translation_;
    std::thread worker_;
};
