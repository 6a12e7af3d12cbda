/*
 * Fills a Scintilla document through its loader, which the destructor releases unless TakeDocument
 * has already handed the document over.
 */
#include "gui/scintilla_fill.h"

ScintillaFill::~ScintillaFill() {
    if (loader_) loader_->Release();
}

bool ScintillaFill::Append(std::string_view bytes) {
    return loader_->AddData(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())) == 0;
}

void* ScintillaFill::TakeDocument() {
    void* document = loader_->ConvertToDocument();
    loader_ = nullptr;
    return document;
}
