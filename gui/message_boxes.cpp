/*
 * Builds modal QMessageBoxes, runs them with exec and turns the button pressed into a plain index.
 * The Make functions return a box that is configured but not yet shown, so it can be examined or
 * changed first; ShowMessage, Ask and ShowAbout run such a box and destroy it on return. A
 * question's answer travels through a property on its button: MakeQuestionBox writes the index
 * there and Ask reads it back.
 */
#include "gui/message_boxes.h"

#include <Qsci/qsciglobal.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace message_boxes {

namespace {

// Where a question's button keeps its index among the answers (a box orders its buttons by
// their roles, as the platform does).
const char* const kAnswerProperty = "answer";

}  // namespace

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
        // With three answers and `escapeButton` 2, buttons 0 and 1 get AcceptRole and button 2
        // RejectRole.
        QPushButton* button = box->addButton(question.buttons[i], i == question.escapeButton
                                                                      ? QMessageBox::RejectRole
                                                                      : QMessageBox::AcceptRole);
        button->setProperty(kAnswerProperty, i);
        if (i == question.defaultButton) box->setDefaultButton(button);
        if (i == question.escapeButton) box->setEscapeButton(button);
    }
    return box;
}

int Ask(QWidget* owner, const Question& question) {
    const std::unique_ptr<QMessageBox> box = MakeQuestionBox(owner, question);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // The box names no clicked button when it was closed without one; that counts as the escape
    // answer.
    return clicked ? clicked->property(kAnswerProperty).toInt() : question.escapeButton;
}

QString AboutText() {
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
    // The pixmap takes the place of NoIcon. `owner` is dereferenced here, so About needs a window,
    // unlike the plain boxes.
    box->setIconPixmap(owner->windowIcon().pixmap(64, 64));
    box->exec();
}

}  // namespace message_boxes
