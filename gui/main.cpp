// Starts the converter: one window, until it is closed.
#include <QApplication>

#include "gui/application.h"
#include "gui/tform1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setDesktopFileName(QStringLiteral(GCODE2XML_APP_ID));
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
