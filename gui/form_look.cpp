/*
 * Gives the form's controls their pictures and tooltips, and sets how they share the room when the
 * window grows. Dress works on the window and its controls directly, while Layout returns a
 * GrowingLayout that the caller owns. The shares are fractions of the growth, one for each edge of
 * a control: equal shares on opposite edges move it, unequal ones stretch it.
 */
#include "gui/form_look.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>

#include "gui/memo_editor.h"
#include "gui/move_grid.h"
#include "gui/ui_tform1.h"

// Q_INIT_RESOURCE declares a function and so cannot be used inside a namespace; hence this one
// stands outside form_look. It must run before any ":/" path is read.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace form_look {

namespace {

constexpr QSize kLogoSize(228, 130);

}  // namespace

void Dress(QWidget& window, Ui::TForm1& ui) {
    InitResources();
    window.setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    const QPixmap logo(QStringLiteral(":/logo.png"));
    // Fits the logo inside the box without distortion: a square one becomes 130 by 130.
    ui.Image1->setPixmap(logo.scaled(kLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui.BitBtn1->setIcon(QIcon(QStringLiteral(":/translate.png")));
    // With the keys the window gives them.
    ui.BitBtn1->setToolTip(QStringLiteral("Translate (F5)"));
    ui.GenerateXMLBtn->setToolTip(QStringLiteral("Generate XML File (Ctrl+G)"));
    ui.GCODEMemo->setToolTip(QString());
    ui.CSVDataStringGrid->horizontalHeader()->setToolTip(QStringLiteral(
        "The moves, one row per linear move, numbered as the program's Nr: CMD, the target X, Y "
        "and Z, the acceleration ACC (%) and the velocity VEL (mm/s). Selecting a row selects "
        "its line in the text; a value cut short shows whole in its tooltip."));
    ui.GCODEMemo->SetHelpTip(QStringLiteral(
        "The G-code text: edit it, then Translate (F5) to rebuild the table. Ctrl+S saves it to "
        "its file, Ctrl+F finds in it; a marker beside a line tells what the translation did "
        "with it."));
}

std::unique_ptr<GrowingLayout> Layout(Ui::TForm1& ui, QSize start) {
    auto layout = std::make_unique<GrowingLayout>(start);
    layout->Add(*ui.SourceFileLabeledEditLabel, {.right = 0.5});
    layout->Add(*ui.SourceFileLabeledEdit, {.right = 0.5});
    layout->Add(*ui.GCODEMemo, {.right = 0.5, .bottom = 1});
    layout->Add(*ui.FindEdit, {.left = 0.5, .right = 0.5});
    layout->Add(*ui.BitBtn1, {.left = 0.5, .right = 0.5, .top = 0.5, .bottom = 0.5});
    layout->Add(*ui.NotesList, {.left = 0.5, .right = 1, .bottom = 1.0 / 3});
    // The same 1/3 as the bottom of the notes list, so this row keeps its distance from the list.
    const GrowingLayout::Shares belowNotes = {
        .left = 0.5, .right = 0.5, .top = 1.0 / 3, .bottom = 1.0 / 3};
    layout->Add(*ui.MachineReadingCheckBox, belowNotes);
    layout->Add(*ui.RobotBtn, belowNotes);
    layout->Add(*ui.RobotSetupLabel, {.left = 0.5, .right = 1, .top = 1.0 / 3, .bottom = 1.0 / 3});
    layout->Add(*ui.ToolpathBtn, {.left = 1, .right = 1, .top = 1.0 / 3, .bottom = 1.0 / 3});
    // Centred above the table.
    layout->Add(*ui.GenerateXMLBtn,
                {.left = 0.75, .right = 0.75, .top = 1.0 / 3, .bottom = 1.0 / 3});
    // With the window 90 pixels taller, the top moves down 30 and the bottom 90, so the table
    // gains 60 and the notes list 30. The middle of its edges' shares, 0.5 and 1, is the button's
    // 0.75.
    layout->Add(*ui.CSVDataStringGrid, {.left = 0.5, .right = 1, .top = 1.0 / 3, .bottom = 1});
    return layout;
}

}  // namespace form_look
