// Starts the converter: one window, until it is closed.
#include <QApplication>

#include "tform1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvo_GCODE_2_XML_Converter"));
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
