/*
 * Builds and runs the program's window-modal boxes, and words the questions and the about text
 * they show. A question travels as a Question value: one function fills in its text, buttons and
 * default and escape indices, MakeQuestionBox turns it into a box, and Ask runs that box and
 * returns the index of the answer. Plain messages go through MakeMessageBox, which offers OK
 * alone.
 */
#include "gui/message_boxes.h"

#include <Qsci/qsciglobal.h>

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace message_boxes {

namespace {

// Where a question's button keeps its index among the answers (a box orders its buttons by
// their roles, as the platform does).
const char* const kAnswerProperty = "answer";

}  // namespace

// The box is a child of `owner` and also held by the pointer returned, so it must be destroyed
// before `owner` is, or it would be deleted twice.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::NoIcon, QGuiApplication::applicationName(), text, QMessageBox::Ok, owner);
    box->setWindowModality(Qt::WindowModal);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void ShowMessage(QWidget* owner, const QString& text) { MakeMessageBox(owner, text)->exec(); }

std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* owner, const Question& question) {
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::NoIcon, QGuiApplication::applicationName(),
                                      question.text, QMessageBox::NoButton, owner);
    box->setWindowModality(Qt::WindowModal);
    for (int i = 0; i < question.buttons.size(); ++i) {
        // The role may decide where the platform puts the button, so its place in the box says
        // nothing of its index in `question.buttons`.
        QPushButton* button = box->addButton(question.buttons[i], i == question.escapeButton
                                                                      ? QMessageBox::RejectRole
                                                                      : QMessageBox::AcceptRole);
        button->setProperty(kAnswerProperty, i);
        if (i == question.defaultButton) box->setDefaultButton(button);
        if (i == question.escapeButton) box->setEscapeButton(button);
    }
    return box;
}

// Returns an index into `question.buttons`: with UnsavedEditsQuestion, 0 for Save, 1 for Discard,
// 2 for Cancel.
int Ask(QWidget* owner, const Question& question) {
    const std::unique_ptr<QMessageBox> box = MakeQuestionBox(owner, question);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // A box closed without a clicked button counts as the escape answer.
    return clicked ? clicked->property(kAnswerProperty).toInt() : question.escapeButton;
}

Question UnsavedEditsQuestion(const QString& fileName) {
    return {QStringLiteral("The text of %1 has edits that are not saved. Save them first?")
                .arg(fileName),
            {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")},
            0,
            2};
}

Question OutputQuestion(document::OutputQuestion question, const QString& target) {
    switch (question) {
        case document::OutputQuestion::kPathTypedOver:
            // Enter cancels too: the program may be another part's.
            return {QStringLiteral("Write to %1?").arg(QDir::toNativeSeparators(target)),
                    {QStringLiteral("Write"), QStringLiteral("Cancel")},
                    1,
                    1};
        // Leaves the switch for the return below, which does not use `target`.
        case document::OutputQuestion::kStaleTable: break;
    }
    return {QStringLiteral("The table is older than the text: the last changes to the text, the "
                           "velocity, the acceleration or the robot setup are not in it yet."),
            {QStringLiteral("Translate and write"), QStringLiteral("Write the table as it is"),
             QStringLiteral("Cancel")},
            0,
            2};
}

QString AboutText() {
    // All values go to one arg call, so a percent sign inside one is not taken for a placeholder.
    // %3 is the Qt compiled against, %4 the one loaded at run time.
    return QStringLiteral(
               "GCODE to XML Converter for Talvo Programs\n"
               "Version %1\n\n"
               "Copyright %2\n"
               "This program is free software under the GNU General Public License, version 3 "
               "or any later version (GPL-3.0-or-later). It comes with no warranty.\n\n"
               "Built with Qt %3 (running on Qt %4) and QScintilla %5.")
        .arg(QStringLiteral(GCODE2XML_VERSION), QString::fromUtf8(GCODE2XML_COPYRIGHT),
             QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
             QStringLiteral(QSCINTILLA_VERSION_STR));
}

void ShowAbout(QWidget* owner) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(owner, AboutText());
    // `owner` is dereferenced here, so it must not be null.
    box->setIconPixmap(owner->windowIcon().pixmap(64, 64));
    box->exec();
}

}  // namespace message_boxes
