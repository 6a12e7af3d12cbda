// What the document needs of the editor that shows and edits its text: the text itself lives in
// the editor (a million lines are held once, not twice), and the document reaches it only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace document {

// An empty text being filled on another thread, for the editor to show once full.
class TextFill {
public:
    virtual ~TextFill() = default;
    // Appends `bytes`; false when the text could not take them (memory). Called from one thread
    // at a time, which need not be the window's.
    virtual bool Append(std::string_view bytes) = 0;
};

// How the lines of a text end.
enum class LineEnd { kCrLf, kLf, kCr };

class EditorText {
public:
    virtual ~EditorText() = default;

    // The whole text as one buffer, valid until the text changes.
    virtual std::string_view Text() const = 0;
    // Its lines; a line end at the very end starts no line.
    virtual std::size_t LineCount() const = 0;
    // Replaces the text; not an edit to undo.
    virtual void SetText(std::string_view text) = 0;

    // A file of `expectedBytes` is about to be loaded: the text is emptied and cannot be edited
    // until the loaded one is shown. Returns an empty text to fill on another thread, or null
    // where the editor takes its text on its own thread only (SetText).
    virtual std::unique_ptr<TextFill> BeginLoad(std::uintmax_t expectedBytes) = 0;
    // Shows a text filled from BeginLoad, `length` bytes long.
    virtual void ShowFilled(std::unique_ptr<TextFill> fill, std::size_t length) = 0;
    // Whether the text may be edited.
    virtual void SetReadOnly(bool readOnly) = 0;
    // How the lines typed from now on end: as those of the file the text came from.
    virtual void SetLineEnds(LineEnd lineEnd) = 0;
};

}  // namespace document
