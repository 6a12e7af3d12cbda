// The notes beside the memo: what a translation read and left out, each with its first line and
// count, a summary above them, and the warning that the table is older than the text. A click on
// a note asks to show its line, or, on the note that offers it, to read the file as a machine.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <cstddef>
#include <vector>

#include "core/gcode/translation_notes.h"

class NotesView final : public QTreeWidget {
    Q_OBJECT

public:
    // Where a note item keeps its line, and what it offers to do (gcode2xml::NoteAction).
    static constexpr int kLineRole = Qt::UserRole;
    static constexpr int kActionRole = Qt::UserRole + 1;

    explicit NotesView(QWidget* parent = nullptr);

    // The one note before any file: how to open one.
    void ShowHint();
    // A file is being read.
    void ShowReading(const QString& fileName);
    // How far it has come, in percent (nothing shown while negative).
    void ShowProgress(int percent);
    // The notes of a translation under `summary`, and `remarks` (notes on the whole text) after
    // the summary.
    void ShowNotes(const QString& summary, const QStringList& remarks,
                   const std::vector<gcode2xml::NoteLine>& notes);
    // Whether the warning that the table is older than the text stands first.
    void ShowStale(bool stale);

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    // A note was clicked or activated; `line` is counted from 1.
    void lineChosen(std::size_t line);
    // The note that offers machine reading was clicked or activated.
    void machineReadingChosen();

private:
    QTreeWidgetItem* AddNote(const QString& text);
    // The view does not measure wrapped text itself: each note gets the height its words need.
    void Fit(QTreeWidgetItem& item) const;

    QTreeWidgetItem* staleItem_ = nullptr;
    QTreeWidgetItem* readingItem_ = nullptr;
    QString reading_;
};
