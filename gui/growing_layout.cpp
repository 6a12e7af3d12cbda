#include "gui/growing_layout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

void GrowingLayout::Add(QWidget& widget, Shares shares) {
    controls_.push_back({&widget, widget.geometry(), shares});
}

void GrowingLayout::Apply(QSize size) const {
    const int extraWidth = std::max(0, size.width() - start_.width());
    const int extraHeight = std::max(0, size.height() - start_.height());
    for (const Control& control : controls_)
        control.widget->setGeometry(Place(control.start, control.shares, extraWidth, extraHeight));
}

QRect GrowingLayout::Place(const QRect& start, const Shares& shares, int extraWidth,
                           int extraHeight) {
    // Edges, not sizes, are moved: two edges of one share move alike, so that controls side by
    // side keep their gap whatever the rounding.
    const auto moved = [](int edge, double share, int extra) {
        return edge + static_cast<int>(std::lround(share * extra));
    };
    const int left = moved(start.left(), shares.left, extraWidth);
    const int right = moved(start.left() + start.width(), shares.right, extraWidth);
    const int top = moved(start.top(), shares.top, extraHeight);
    const int bottom = moved(start.top() + start.height(), shares.bottom, extraHeight);
    return QRect(left, top, right - left, bottom - top);
}
