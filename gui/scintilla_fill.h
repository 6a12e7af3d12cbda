// A Scintilla document filled on another thread: the editor's loader (its ILoader.h, which
// QScintilla does not install) behind the document's TextFill.
#pragma once

#include <cstddef>
#include <string_view>

#include "document/editor_text.h"

#if defined(_WIN32)
#define GCODE2XML_SCINTILLA_METHOD __stdcall
#else
#define GCODE2XML_SCINTILLA_METHOD
#endif

// Scintilla's interface for filling a document on another thread, as its ILoader.h declares it.
// SCI_CREATELOADER makes one; the document it fills is shown by no editor until it is handed to
// one with SCI_SETDOCPOINTER.
class ScintillaLoader {
public:
    virtual int GCODE2XML_SCINTILLA_METHOD Release() = 0;
    // 0, or one of Scintilla's SC_STATUS_ codes.
    virtual int GCODE2XML_SCINTILLA_METHOD AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* GCODE2XML_SCINTILLA_METHOD ConvertToDocument() = 0;

protected:
    ~ScintillaLoader() = default;
};

class ScintillaFill final : public document::TextFill {
public:
    // Takes the loader's reference.
    explicit ScintillaFill(ScintillaLoader& loader) : loader_(&loader) {}
    // A document never taken goes with the fill.
    ~ScintillaFill() override;
    ScintillaFill(const ScintillaFill&) = delete;
    ScintillaFill& operator=(const ScintillaFill&) = delete;

    bool Append(std::string_view bytes) override;
    // The document filled, with its one reference, for SCI_SETDOCPOINTER; the fill is empty
    // afterwards.
    void* TakeDocument();

private:
    ScintillaLoader* loader_;
};
