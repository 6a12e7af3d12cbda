// A field that takes a positive number (the velocity, the acceleration): a text that is none is
// marked, and the field's tooltip says why above its own help. The text is written into the
// program as it stands all the same.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

class PositiveNumberMark final : public QObject {
    Q_OBJECT

public:
    // Marks `field` whenever its text changes; a child of `field`, whose tooltip is its help.
    explicit PositiveNumberMark(QLineEdit& field);

private:
    void Show();

    QLineEdit& field_;
    QString help_;
};
