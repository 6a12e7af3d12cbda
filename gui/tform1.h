// The main window: the source file, velocity and acceleration, the G-code memo, the move table,
// and the two buttons that translate and write. It wires the controls to the document, which
// holds what they give and decides what is written where, and the document to the memo, the
// grid, the notes and the preview; each handler passes the controls on to the document, puts the
// questions it asks and shows the result.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "document/gcode_document.h"
#include "gui/busy_cursor.h"
#include "gui/message_boxes.h"

class GrowingLayout;
class MoveTableModel;
class RowLineLink;
class ToolpathWindow;

namespace Ui {
class TForm1;
}

class RobotDialog;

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

    // Replaces the memo's text with the file's, and the table with its translation (see
    // GCodeDocument::Load).
    void LoadGCodeFile(const QString& path);
    // Rebuilds the move table from the memo and the velocity and acceleration fields.
    void TranslateGCode_2_StringGrid();
    // Writes the move table to `fileName`; the count of moves written, or nothing when it
    // failed (the failure has been shown).
    std::optional<std::size_t> GenerateXMLFile(const QString& fileName);

    // "Toolpath" and F6: shows the preview window, made on first use.
    void ShowToolpath();
    ToolpathWindow* Toolpath() const { return toolpath_; }
    // Opens `path` as if it alone had been dropped on the window.
    void OpenFile(const QString& path);
    // Ctrl+O: a file dialog filtered to G-code files; the file chosen is opened.
    void OpenFileDialog();
    // The program's arguments: the paths after the program's name are taken as a drop.
    void OpenArguments(const QStringList& arguments);
    // Ctrl+S: the memo's text saved over the file it was loaded from (see GCodeDocument::Save);
    // false, with the reason shown, when it was not.
    bool SaveGCodeFile();
    // F1, and "About..." in the window's system menu on Windows: the version, the licence, and
    // the Qt and QScintilla versions (a message, for the message handler).
    void ShowAbout();

    // "Robot...": the robot setup's dialog, made on first use; OK puts its setup in force.
    void ShowRobotDialog();
    RobotDialog* RobotSetupDialog() const { return robotDialog_; }
    // Puts `setup`, read from `file` (empty: none, or not saved), in force and remembers the file
    // for the next run.
    void UseSetup(const gcode2xml::RobotSetup& setup, const QString& file, bool matchesFile);

    document::GCodeDocument& Document() { return *document_; }
    const MoveTableModel& Model() const { return *model_; }
    Ui::TForm1& Controls() { return *ui_; }

    // Messages go to modal boxes; a handler set here receives them instead (for tests).
    using MessageHandler = std::function<void(const QString&)>;
    void SetMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
    // Questions go to modal boxes, which give the index of the button pressed; a handler set here
    // answers them instead (for tests).
    using Question = message_boxes::Question;
    using QuestionHandler = std::function<int(const Question&)>;
    void SetQuestionHandler(QuestionHandler handler) { questionHandler_ = std::move(handler); }

    // The "About..." entry's command in the window's system menu on Windows.
    static constexpr unsigned kAboutCommand = 0x0010;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void ShowMessage(const QString& text);
    int Ask(const Question& question);
    // Whether the memo's text may be replaced or dropped: true when it holds no unsaved edits,
    // or the user chose to save (and it was saved) or to discard them.
    bool MayDropEdits();
    // Pressing Enter in the source field loads the file it names.
    void SourceEntered();
    // The caption: the file loaded and whether its text has unsaved edits.
    void ShowTitle();
    // The document's notes, and the memo's own remark (a text shown without highlighting).
    void ShowNotes();
    void ShowStale(bool stale);
    void ShowLoading(bool loading);
    void SetUpKeys();
    // The setup's name beside the button, its file in the tooltip.
    void ShowSetupName();

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<document::GCodeDocument> document_;
    MoveTableModel* model_;  // a child: Qt owns it
    bool shown_ = false;
    MessageHandler messageHandler_;
    QuestionHandler questionHandler_;
    // Goes before the document it reads.
    std::unique_ptr<RowLineLink> link_;
    std::unique_ptr<GrowingLayout> layout_;
    // The caption without a file.
    QString caption_;
    // The busy sign is shown while a large file loads.
    LoadingCursor loadingCursor_;
    // A child window, so that it closes with this one; Qt owns it.
    ToolpathWindow* toolpath_ = nullptr;
    RobotDialog* robotDialog_ = nullptr;  // a child, made on first use
};
