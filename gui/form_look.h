// What the window's form (tform1.ui) cannot say itself: its icons and logo, the help of the
// parts made in code, and how its controls grow with the window.
#pragma once

#include <QSize>
#include <memory>

#include "gui/growing_layout.h"

class QWidget;
namespace Ui {
class TForm1;
}

namespace form_look {

// The window's icon, the logo and the Translate button's picture; the help of the table's titles
// and of the memo, and the buttons' with their keys.
void Dress(QWidget& window, Ui::TForm1& ui);
// The controls stay where the form puts them at its size `start`; beyond it the memo takes half
// the width gained, the notes, the table and the buttons above it the other half, and the notes
// a third of the height gained, the table the rest. Fields and logo stay.
std::unique_ptr<GrowingLayout> Layout(Ui::TForm1& ui, QSize start);

}  // namespace form_look
