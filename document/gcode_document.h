// The G-code document: the text (held by the editor that shows it), its loading on worker
// threads, the move table translated from it, the notes of that translation and their text, how
// it is read, the velocity and acceleration, the robot setup in force, where the program goes
// and what must be asked before it is written, and whether the table is older than the text. It
// applies every change and announces it; the window and its views only show it and put its
// questions, so that it can be driven and tested without any window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/conversion.h"
#include "core/gcode/reading_options.h"
#include "core/gcode/translation_notes.h"
#include "core/program/move_table.h"
#include "core/program/program_parts.h"
#include "core/program/xml_writer.h"
#include "core/robot/robot_setup.h"
#include "core/text/text_encoding.h"
#include "document/editor_text.h"
#include "document/file_load.h"
#include "document/output_choice.h"

namespace document {

// The texts of the velocity and acceleration fields, as the translation takes them; at the start
// those of the command line, 100 mm/s and 40 %.
struct Fields {
    std::string velocity = "100";
    std::string acceleration = "40";
};

// How a robot setup is named to the user: the name of its `file`, marked when the setup no longer
// matches it; "unsaved setup" for one of no file, "" for none (an `empty` setup of no file).
QString SetupNameOf(const QString& file, bool matchesFile, bool empty);

class GCodeDocument final : public QObject {
    Q_OBJECT

public:
    // A file up to this size is shown and translated before Load returns (some 25 ms); a larger
    // one is read, shown and translated on other threads while the event loop goes on.
    static constexpr std::uintmax_t kWaitedLoadSize = 2 << 20;

    // The text is `editor`'s, which must outlive the document.
    explicit GCodeDocument(EditorText& editor, QObject* parent = nullptr);
    ~GCodeDocument() override;

    // Replaces the text with the file's at `path` (as the file system takes it), and the table
    // with its translation; a failure is announced with `message` and leaves what was read. A
    // small file is done when this returns; a larger one, and a FIFO or device (which may wait
    // for its writer for good: gcode2xml::MayWaitForInput), is done when FinishLoading returns
    // or the event loop has shown it (loadingChanged(false)). A later Load, or the document's
    // end, stops a load still running, also one waiting for a writer.
    void Load(const std::string& path, const Fields& fields);
    // Waits for the file being loaded and shows its text, table and notes. A FIFO or device
    // still being read is not waited for, as it may never end: its load is given up, its text
    // left empty, and the failure noted ("reading given up").
    void FinishLoading();
    // A file is being read or translated, or its text, table or notes are yet to be shown; or a
    // load given up for a later one has yet to end.
    bool Loading() const { return load_ != nullptr || !retired_.empty(); }

    // Rebuilds the table from the text (a file still loading is shown first). When memory runs
    // out, the table is left empty and `message` says so.
    void Translate(const Fields& fields);
    // Writes the table to `path`, or in parts beside it when the robot setup asks for them (a
    // file still loading is shown first), made from the text of `source` (named in the notes
    // when it fails). Nothing is written after a move the setup could not take, nor while the
    // text's failure stands (OutputFor). The files are written and flushed to the disk on a
    // thread of their own; meanwhile the event loop runs, without the user's input.
    gcode2xml::PartsResult Write(const std::string& path, const std::string& source = {});
    // The parts of the last program written in parts; empty after one written whole.
    const std::vector<gcode2xml::WrittenPart>& WrittenParts() const { return writtenParts_; }
    // Files of an earlier program that remained beside the last one written.
    const std::vector<std::string>& StaleFiles() const { return staleFiles_; }

    // The file whose text the document holds: the path (as the file system takes it) given to
    // the last Load, once its text is shown and was read without a failure; empty otherwise.
    const std::string& File() const { return file_; }
    // The name of File() without its folder, as the user is told of it; empty without one.
    QString NameOfFile() const;
    // Edits of the user's to the text of File() since it was loaded or saved.
    bool Modified() const { return modified_; }
    // Why Save would write nothing; nothing when it would write.
    std::optional<std::string> SaveRefusal() const;
    // Writes the text over File(), as the program files are written (the file is replaced only
    // once the new one is complete), with the bytes as they stand: the encoding and line ends as
    // loaded (UTF-16 encoded again, with its byte-order mark), lines typed ending as the file's
    // first line does, and a last Ctrl-Z kept. The message when it was refused or failed: a
    // failure with the system's reason ("File handling error occurred. Details:
    // EInOutError/Access denied (Permission denied)"), and noted among the Failures until the
    // next save or load.
    std::optional<std::string> Save();
    // The path last written by Write (the first part's, when in parts); empty before any.
    const std::string& LastWritten() const { return lastWritten_; }
    // How far the loading of a large file has come, in percent; -1 while not known.
    int LoadPercent() const;

    // How the text is read; the table follows the next translation.
    const gcode2xml::ReadingOptions& Reading() const { return reading_; }
    void SetMachineReading(bool machine) { reading_.machine = machine; }
    // The robot setup the table is written with; a change makes the table older than it.
    // SetSetup changes the setup alone, UseSetup (below) its file too.
    const gcode2xml::RobotSetup& Setup() const { return setup_; }
    void SetSetup(const gcode2xml::RobotSetup& setup);
    // The move the setup could not take in the last translation.
    const std::optional<gcode2xml::MoveError>& MoveError() const { return moveError_; }
    // The most rows a machine reading may make with its arcs (0: no limit); the window keeps
    // the default.
    void SetRowLimit(std::size_t rows) { reading_.rowLimit = rows; }

    // The G-code text as one buffer, valid until the text changes: the editor's own, or the
    // whole file's when the editor shows its lines cut short.
    std::string_view Text() const;
    // The lines of the text the editor shows.
    std::size_t LineCount() const { return editor_.LineCount(); }
    const gcode2xml::MoveTable& Table() const { return table_; }
    // What the last translation left out or took differently, as counts and as lines to read.
    const gcode2xml::TranslationNotes& Tally() const { return tally_; }
    const std::vector<gcode2xml::NoteLine>& Notes() const { return notes_; }
    // The notes whose first line is `line` (counted from 1), one a line.
    std::string NotesOfLine(std::size_t line) const;
    // The last load's, the last write's and the last save's failures, as the command line words
    // them ("part.gcode: File handling error occurred. Details: EInOutError/File not found (No
    // such file or directory)"; a save's begins "Not saved: "), to stand among the notes.
    std::vector<std::string> Failures() const;

    // True from a change of the text or the fields until the next translation: the table no
    // longer shows them.
    bool Stale() const { return stale_; }
    // The text or a field was changed by the user.
    void Changed();
    // The text was changed by the user (or by the document, which it tells apart).
    void TextChanged();

    // The velocity and acceleration fields' texts; a change makes the table older than them.
    const Fields& FieldTexts() const { return fields_; }
    void SetVelocity(const std::string& text);
    void SetAcceleration(const std::string& text);
    // Load and Translate with the fields as set.
    void Load(const std::string& path) { Load(path, fields_); }
    void Translate() { Translate(fields_); }

    // The file the setup in force was read from or saved to, as the file system takes it (empty:
    // none, or not saved), and whether the setup still holds what that file holds.
    const std::string& SetupFile() const { return setupFile_; }
    bool SetupMatchesFile() const { return setupMatchesFile_; }
    // Puts `setup`, from `file`, in force (setupChanged, notesChanged).
    void UseSetup(const gcode2xml::RobotSetup& setup, const std::string& file, bool matchesFile);
    // At the start, the setup file used at the last run (empty: none): in force if it still
    // reads; if not, no setup is, and SetupWarning says why until another setup is used. Only
    // setupChanged is announced: the notes are not shown yet.
    void RestoreSetup(const std::string& file);
    const QString& SetupWarning() const { return setupWarning_; }
    // The setup in force as the user is told of it (SetupNameOf).
    QString SetupName() const;

    // Where the program goes when the source field names `source` (as the file system takes
    // it), and what the window must ask first: whether to write beside a path typed over the
    // file loaded last, and what to do with a table older than the text. Refused while the
    // text's failure stands: after a load that could not read the file whole, until the next
    // load; after memory ran out translating, until a translation fits.
    OutputChoice OutputFor(const std::string& source) const {
        return ChooseOutput(source, path_, stale_, textFailure_);
    }

    // The notes' first line: "2 moves read from 3 lines", and the setup in force
    // (", robot setup robot.toml").
    QString Summary() const;
    // The remarks on the whole text, below the summary: the failures, why the setup used last is
    // not in force, the path last written, the parts written and the files of an earlier
    // program left beside them.
    QStringList Remarks() const;

    // The line (from 1) of a row's move, and the row of a line's move, while the table shows
    // the text (it is not Stale()); nothing otherwise, nor for a row read from no line.
    std::optional<std::size_t> LineOfRow(std::size_t row) const;
    std::optional<std::size_t> RowOfLine(std::size_t line) const;

signals:
    // A file began to load; `fileName` is its name without its folder, as messages show it
    // (gcode2xml::ShownName).
    void loadStarted(const QString& fileName);
    // The loading of a large file began or ended (for the busy sign).
    void loadingChanged(bool loading);
    // Around every change of the table.
    void tableAboutToChange();
    void tableChanged();
    void notesChanged();
    void staleChanged(bool stale);
    // File() or Modified() changed.
    void fileChanged();
    // The setup in force, its file or whether it matches its file changed.
    void setupChanged();
    // The loading of a large file has come this far (see LoadPercent).
    void loadProgress(int percent);
    // Something to tell the user at once (a file error); the document goes on when the slot
    // returns, which may run an event loop of its own meanwhile.
    void message(const QString& text);

private:
    // The reading, with the folder of `path` (none when empty), where the subroutines its
    // program calls by name without defining are looked for.
    gcode2xml::ReadingOptions ReadingFor(const std::string& path) const;
    // Shows what the load has made ready.
    void TakeLoad();
    // Stops the load of a FIFO or device still being read and notes it.
    void GiveUpLoad();
    void ShowLoadedText(FileLoad::Text text);
    void ShowLoadedTable(FileLoad::Translation translation);
    void ShowLoadedNotes(const gcode2xml::TranslationNotes& tally);
    void SetNotes(const gcode2xml::TranslationNotes& tally,
                  std::optional<gcode2xml::MoveError> moveError);
    void SetStale(bool stale);
    void SetText(std::string_view text);
    void SetFile(std::string file);
    void SetModified(bool modified);
    // Memory ran out reading or translating the text: the failure kept, and its message.
    QString OutOfMemory();
    // Waits for the program being written.
    void FinishWriting();

    EditorText& editor_;
    gcode2xml::ReadingOptions reading_;
    gcode2xml::RobotSetup setup_;
    gcode2xml::MoveTable table_;
    std::optional<gcode2xml::MoveError> moveError_;
    std::vector<gcode2xml::WrittenPart> writtenParts_;
    std::vector<std::string> staleFiles_;
    gcode2xml::MidPathCuts cutMidPath_;
    // What the last write found of an earlier one that a kill or a crash cut off, and did.
    std::vector<gcode2xml::Recovery> recoveries_;
    gcode2xml::TranslationNotes tally_;
    std::vector<gcode2xml::NoteLine> notes_;
    // What the loader found in the file loaded (text after a Ctrl-Z, NUL bytes, UTF-16 that
    // could not be decoded): told by every translation of its text until another file is
    // loaded.
    gcode2xml::TranslationNotes fileNotes_;
    bool stale_ = false;
    // Set while the document changes the text itself: that is no change of the user's.
    bool settingText_ = false;
    // The whole file, when the editor shows its lines cut short, and those lines (a note).
    std::optional<std::string> heldText_;
    gcode2xml::LineTally linesCut_;
    // The file loaded last; what failed reading or translating its text, and writing the last
    // program.
    std::string path_;
    std::optional<std::string> textFailure_;
    std::optional<std::string> writeFailure_;
    // The file loaded last was not read whole: its failure stands until the next load, however
    // the text is translated.
    bool textUnread_ = false;
    // Writes the program while Write waits.
    std::thread writer_;
    // The file the text is of (path_, once read whole), and what tells of saving it back.
    std::string file_;
    bool modified_ = false;
    std::optional<std::string> saveRefusal_;
    std::optional<std::string> saveFailure_;
    bool endsWithCtrlZ_ = false;
    gcode2xml::TextEncoding encoding_ = gcode2xml::TextEncoding::kBytes;
    std::string lastWritten_;
    // The fields of the translation whose notes are shown or due.
    Fields fieldsTranslated_;
    int loadPercent_ = -1;
    QTimer progressTimer_;

    // The file being loaded, and loads given up for a later one, until their threads end.
    std::unique_ptr<FileLoad> load_;
    // The file being loaded is a FIFO or device, which may wait for its writer for good
    // (gcode2xml::MayWaitForInput).
    bool loadMayWait_ = false;
    std::vector<std::unique_ptr<FileLoad>> retired_;
    // Set while TakeLoad runs (a message it sends may run an event loop), and when it is to
    // look again.
    bool taking_ = false;
    bool takeAgain_ = false;
    // A large file's load was announced (loadingChanged(true)).
    bool announcedLoading_ = false;
    // A step of the load was just shown; the next one waits for a later turn of the event loop.
    bool stepWaits_ = false;
    // The notes of the table just shown, to be shown next.
    std::optional<gcode2xml::TranslationNotes> loadedTally_;
    std::optional<gcode2xml::MoveError> loadedMoveError_;

    // The fields as the user left them, for the next load or translation.
    Fields fields_;
    std::string setupFile_;
    bool setupMatchesFile_ = false;
    QString setupWarning_;
};

}  // namespace document
