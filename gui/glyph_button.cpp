/*
 * Paints the button in layers: the style draws the bare bevel, then the picture, the caption and,
 * with focus, the focus frame go on top.
 */
#include "gui/glyph_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void GlyphButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QSize glyph = iconSize();
    const QFontMetrics metrics(font());
    const int textHeight = metrics.height();
    // Picture, gap and caption are centred as one block: with height 60, picture 24 and text 14,
    // top is (60 - 24 - 4 - 14) / 2 = 9 and the caption starts at 37.
    const int top = (height() - glyph.height() - kSpacing - textHeight) / 2;
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap((width() - glyph.width()) / 2, top,
                       icon().pixmap(glyph, devicePixelRatio(), mode));
    const QRect textRect(0, top + glyph.height() + kSpacing, width(), textHeight);
    painter.drawItemText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic,
                         palette(), isEnabled(), text(), QPalette::ButtonText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
