/*
 * Checks a line edit's text after each change and shows the verdict through the edit's background
 * colour and tooltip, leaving the text itself alone.
 */
#include "gui/number_field.h"

#include <QColor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <optional>
#include <string>

#include "core/gcode/field_check.h"

namespace {

// The field's background when its text is not a positive number.
const QColor kProblemColour(0xff, 0xd6, 0xd6);

}  // namespace

// The tooltip is copied once, so the help must be set before the mark is made; Show overwrites one
// set later.
PositiveNumberMark::PositiveNumberMark(QLineEdit& field)
    : QObject(&field), field_(field), help_(field.toolTip()) {
    connect(&field, &QLineEdit::textChanged, this, &PositiveNumberMark::Show);
}

void PositiveNumberMark::Show() {
    const std::optional<std::string> why =
        gcode2xml::NotPositiveNumber(field_.text().toUtf8().toStdString());
    QPalette palette = field_.palette();
    // Without a problem the colour comes from the application's palette, which undoes an earlier
    // mark.
    palette.setColor(QPalette::Base,
                     why ? kProblemColour : QGuiApplication::palette().color(QPalette::Base));
    field_.setPalette(palette);
    field_.setToolTip(why ? QStringLiteral("Not a positive number: %1. It is written into the "
                                           "program as it stands.\n\n%2")
                                .arg(QString::fromStdString(*why), help_)
                          : help_);
}
