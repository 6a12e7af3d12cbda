// The window's modal boxes: its messages, its questions and About. Each is owned by the window
// (which is disabled meanwhile) and captioned with the application's name.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "document/output_choice.h"

class QMessageBox;
class QWidget;

namespace message_boxes {

// A message without an icon, with one OK button that Esc and the close box also press.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text);
// Shows the message until it is closed.
void ShowMessage(QWidget* owner, const QString& text);

// A question with its answers as buttons, in the order given: Enter presses `defaultButton`,
// Esc and the close box `escapeButton`.
struct Question {
    QString text;
    QStringList buttons;
    int defaultButton = 0;
    int escapeButton = 0;
};
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* owner, const Question& question);
// Shows the question until it is answered; the index of the button pressed.
int Ask(QWidget* owner, const Question& question);

// The window's questions. Whether to save the edits of the text of `fileName` before it is
// replaced or dropped: Save, Discard, Cancel.
Question UnsavedEditsQuestion(const QString& fileName);
// What the document asks before its program is written to `target` (as the window shows it).
// Esc answers "no": nothing is written.
Question OutputQuestion(document::OutputQuestion question, const QString& target);

// The version, the licence, and the Qt and QScintilla versions.
QString AboutText();
// AboutText in a box with the window's icon.
void ShowAbout(QWidget* owner);

}  // namespace message_boxes
