// A push button with its picture centred above its caption, the two centred together.
#pragma once

#include <QPushButton>

class GlyphButton final : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    static constexpr int kSpacing = 4;  // between the picture and the caption

protected:
    void paintEvent(QPaintEvent* event) override;
};
