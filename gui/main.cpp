// Starts the converter: one window, until it is closed.
#include <QApplication>
#include <QTimer>

#include "gui/application.h"
#include "gui/tform1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setDesktopFileName(QStringLiteral(GCODE2XML_APP_ID));
    TForm1 Form1;
    Form1.show();
    // A path given (as a file manager does when it opens a file with the converter) is loaded
    // as a drop, once the window is up.
    QTimer::singleShot(0, &Form1, [&Form1] { Form1.OpenArguments(QApplication::arguments()); });
    return application.exec();
}
