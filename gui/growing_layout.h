// Controls placed at fixed positions in a window of a starting size, which follow the window as
// it grows: each edge of a control moves by a share of the room gained beyond the starting size
// (the window's form places them with absolute geometry, which must stay exact at that size).
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

class GrowingLayout {
public:
    // The shares of the extra width by which a control's left and right edges move, and of the
    // extra height by which its top and bottom move: 0 keeps an edge where it is, 1 moves it as
    // far as the window's right or bottom edge.
    struct Shares {
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
    };

    // `start` is the size the controls' geometry is given for.
    explicit GrowingLayout(QSize start) : start_(start) {}

    // `widget` follows the window from its present geometry, taken as its starting one.
    void Add(QWidget& widget, Shares shares);
    // Places every control for a window (or parent) of `size`; below the starting size they
    // keep their starting geometry.
    void Apply(QSize size) const;
    // Where `start` lies in a window of `size`.
    static QRect Place(const QRect& start, const Shares& shares, int extraWidth, int extraHeight);

private:
    struct Control {
        QWidget* widget;
        QRect start;
        Shares shares;
    };
    QSize start_;
    std::vector<Control> controls_;
};
