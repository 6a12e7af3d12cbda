// The main window: the source file, velocity and acceleration, the G-code memo, the move table,
// and the two buttons that translate and write.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/translation_notes.h"
#include "gui/file_load.h"

class GCodeLexer;
class MoveTableModel;
class QHeaderView;
class QKeyEvent;
class QMessageBox;
class ToolpathWindow;
class QModelIndex;
class QTreeWidgetItem;

namespace Ui {
class TForm1;
}

class TForm1 final : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The handlers of the window's four events.
    void FormShow();
    void FormDropFiles(const QStringList& fileNames);
    void BitBtn1Click();
    void GenerateXMLBtnClick();
    // "Toolpath" and F6: shows the preview window, made on first use.
    void ShowToolpath();
    ToolpathWindow* Toolpath() const { return toolpath_; }

    // Replaces the memo's text with the file's, and the table with its translation; a failure
    // is shown and leaves what was read. A small file is done when this returns; a larger one
    // is read, shown and translated on other threads while the window goes on answering, and
    // is done when FinishLoading returns.
    void LoadGCodeFile(const QString& path);
    // Waits for the file being loaded, and shows its text and table. "Translate" and "Generate
    // XML File" call it first.
    void FinishLoading();
    // A file is being read or translated, or its text or table is yet to be shown; or a load
    // given up for a later drop has yet to end.
    bool Loading() const { return load_ != nullptr || !retired_.empty(); }
    // Rebuilds the move table from the memo and the velocity and acceleration fields.
    void TranslateGCode_2_StringGrid();
    // Writes the move table to `fileName`; the count of moves written, or nothing when it
    // failed (the failure has been shown).
    std::optional<std::size_t> GenerateXMLFile(const QString& fileName);

    // Opens `path` as if it alone had been dropped on the window.
    void OpenFile(const QString& path);
    // Ctrl+O: a file dialog filtered to G-code files; the file chosen is opened.
    void OpenFileDialog();
    // The program's arguments: the paths after the program's name are taken as a drop.
    void OpenArguments(const QStringList& arguments);
    // Ctrl+F: the find field over the memo.
    void ShowFind();

    // True from a change of the memo, the velocity or the acceleration until the next
    // translation: the table no longer shows the text.
    bool TableIsStale() const { return stale_; }
    // What the memo's margin says of a line (counted from 0): the notes whose first line it is.
    QString MarkerTip(int line) const;

    // The G-code text as one buffer, valid until the memo changes: the memo's own, or the whole
    // file's when its lines were too long to show whole.
    std::string_view GCodeText() const;
    const MoveTableModel& Model() const { return *model_; }
    Ui::TForm1& Controls() { return *ui_; }

    // Messages go to modal boxes; a handler set here receives them instead (for tests).
    using MessageHandler = std::function<void(const QString&)>;
    void SetMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
    // The box a message is shown in: owned by `owner`, captioned with the application's name,
    // without an icon, with one OK button that Esc and the close box also press.
    static std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMessage(const QString& text);
    void SetMemoText(std::string_view text);
    // What follows any new text of the memo: caret, wrapping, margins, nothing to undo.
    void MemoTextSet();
    // A new, empty document for the memo to be filled on another thread; null where that
    // cannot be done.
    ScintillaLoader* MakeLoader(bool highlighted);
    // Shows what the load has made ready.
    void TakeLoad();
    void ShowLoadedText(FileLoad::Text text);
    void ShowLoadedTable(FileLoad::Translation translation);
    void ShowLoadedNotes(const gcode2xml::TranslationNotes& notes);
    void ReplaceTable(const std::function<void(gcode2xml::MoveTable&)>& change);
    // Gives the memo an empty document of its own, with or without room for highlighting.
    void UseNewDocument(bool highlighted);
    // Whether the memo offers assistive tools its text, or is a plain editable widget to them.
    void SetAccessibleText(bool accessible);
    bool MemoHighlighted() const;
    void SetUpMemo();
    void SetUpRowHeader(QHeaderView& header);
    void SetUpKeys();
    void ShowNotes(const gcode2xml::TranslationNotes& notes);
    void SetStale(bool stale);
    void FitNote(QTreeWidgetItem& item) const;
    void GoToLine(std::size_t line);
    void GridRowChanged(const QModelIndex& current);
    void MemoCaretMoved(int line);
    void FindNext();
    bool MemoKey(QKeyEvent* key);
    std::size_t MemoLineCount() const;

    std::unique_ptr<Ui::TForm1> ui_;
    MoveTableModel* model_;
    GCodeLexer* lexer_;
    bool shown_ = false;
    MessageHandler messageHandler_;
    std::optional<std::string> heldText_;
    // The file being loaded, and loads given up for a later drop, until their threads end.
    std::unique_ptr<FileLoad> load_;
    std::vector<std::unique_ptr<FileLoad>> retired_;
    // Set while TakeLoad runs (it may show a message), and when it is to look again.
    bool taking_ = false;
    bool takeAgain_ = false;
    // The busy cursor is shown while a large file loads.
    bool busyCursor_ = false;
    // A step of the load was just shown; the next one waits for a later turn of the event loop.
    bool stepWaits_ = false;
    // The notes of the table just shown, to be shown next.
    std::optional<gcode2xml::TranslationNotes> loadedNotes_;
    // A child window, so that it closes with this one; Qt owns it.
    ToolpathWindow* toolpath_ = nullptr;
    std::vector<gcode2xml::NoteLine> notes_;
    // The memo's document that has the notes' markers, as the memo names it; 0 for none.
    long markedDocument_ = 0;
    bool stale_ = false;
    // Set while a row selects its line or a line its row, so that neither answers the other.
    bool linking_ = false;
};
