// The window on Qt's offscreen platform: drops, keys, the two buttons, the grid, the memo and the
// notes showing the document, the toolpath window, and the messages. What the document does
// without any window is tested in document_test.cpp.
#include <Qsci/qsciglobal.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/files/gcode_file.h"
#include "core/gcode/translation_notes.h"
#include "core/gcode/translator.h"
#include "document/windows_api.h"
#include "gui/application.h"
#include "gui/gcode_lexer.h"
#include "gui/memo_editor.h"
#include "gui/message_boxes.h"
#include "gui/move_grid.h"
#include "gui/move_table_model.h"
#include "gui/notes_view.h"
#include "gui/robot_dialog.h"
#include "gui/tform1.h"
#include "gui/toolpath_window.h"
#include "gui/ui_robot_dialog.h"
#include "gui/ui_tform1.h"
#include "gui/window_settings.h"
#include "preview/geometry.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trap_cases.h"
#include "tests/support/utf16.h"

// Failures name the rows and columns, not the bytes.
void PrintTo(const MoveGrid::Range& range, std::ostream* out) {
    *out << "rows " << range.top << "-" << range.bottom << ", columns " << range.left << "-"
         << range.right;
}

namespace {

using gcode2xml::testing::Exists;
using gcode2xml::testing::ListFolder;
using gcode2xml::testing::ReadFile;
using gcode2xml::testing::TempDir;
using gcode2xml::testing::WriteFile;

// The common start of the file error messages. A test adds the reason, so kFileError + "File not
// found" is the complete text the message handler must receive for a missing file.
const QString kFileError = QStringLiteral("File handling error occurred. Details: EInOutError/");
// Written in the form NoteRows gives: the two leading bars are the empty line and count columns.
// Tests compare it with the first row of the list as a whole, so a change in the window's wording
// must be repeated here.
const std::string kStaleNote =
    "||The table is older than the text: Translate (F5) to update it and these notes.";

// Runs the event loop until `done`, or for a minute at most; whether it came.
bool RunUntil(const std::function<bool()>& done) {
    // The condition is asked before the clock, so one that holds already returns at once and no
    // event is run. Otherwise events are processed in rounds until it holds or a minute has
    // passed, which keeps a load that never ends from hanging the test run.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked again rather than assumed, because the loop also ends on the time limit. `done` is
    // therefore called at least twice and must have no effect that a second call would repeat.
    return done();
}

// The notes list as text: one "line|count|note" a row.
std::vector<std::string> NoteRows(const QTreeWidget& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem& item = *list.topLevelItem(i);
        rows.push_back((item.text(0) + "|" + item.text(1) + "|" + item.text(2)).toStdString());
    }
    return rows;
}

// What the command line says of the same text, in the list's form.
std::vector<std::string> CoreNotes(std::string_view gcode) {
    // Read from a file, as the window reads it: the loader's notes too.
    const TempDir dir;
    // The folder and the file live only as long as this call, so the notes returned must not
    // depend on them. They are copied into strings before `dir` is destroyed.
    WriteFile(dir / "a.gcode", gcode);
    const gcode2xml::ReadResult read = gcode2xml::ReadGCodeFile(dir / "a.gcode");
    gcode2xml::TranslationNotes notes;
    gcode2xml::AddFileNotes(read, notes);
    gcode2xml::MoveTable table;
    // "100" and "40" are the texts that the velocity and acceleration fields start with. The
    // result can be compared with the window's notes only while a test leaves these two fields,
    // and the default reading, as they are.
    gcode2xml::TranslateIntoTable(read.bytes, "100", "40", table, &notes);
    std::vector<std::string> rows;
    // A line or count of 0 stands for none and becomes an empty column, as in the list: a note
    // with a count of 3 and no line reads "|3|...". The offer to read as a machine has its link
    // words added here, because the window shows them as part of the note while the core's text
    // does not hold them.
    for (const gcode2xml::NoteLine& note : gcode2xml::DescribeNotes(notes))
        rows.push_back((note.line ? std::to_string(note.line) : std::string()) + "|" +
                       (note.count ? std::to_string(note.count) : std::string()) + "|" + note.text +
                       (note.action == gcode2xml::NoteAction::kReadAsMachine
                            ? ": click here to read as a machine"
                            : ""));
    return rows;
}

// Pixels of `image` inside `area` nearer `ink` than `paper`.
int InkPixels(const QImage& image, const QRect& area, const QColor& ink, const QColor& paper) {
    // The sum of the differences of the three channels. For black ink on white paper a grey of 100
    // is 300 from the ink and 465 from the paper and counts as ink; a grey of 128 is 384 from the
    // ink and 381 from the paper and does not. This makes the count tolerate smoothed glyph edges.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    int count = 0;
    // An area that reaches outside the image is counted only where it overlaps. Without an overlap
    // the rectangle is empty, its bottom lies above its top, and the loops below do not run.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const QColor pixel = image.pixelColor(x, y);
                distance(pixel, ink) < distance(pixel, paper))
                ++count;
    // A pixel as far from the ink as from the paper is not counted, since the comparison above is
    // strict. An area painted in the paper's colour therefore gives 0.
    return count;
}

// The pixels of `widget` nearer its text colour than its base colour.
int TextPixels(QWidget& widget) {
    // The whole widget is drawn into an image, so a frame or a text cursor may add pixels of its
    // own. Callers compare two counts of the same widget instead of trusting one count.
    const QImage image = widget.grab().toImage();
    return InkPixels(image, image.rect(), widget.palette().color(QPalette::Text),
                     widget.palette().color(QPalette::Base));
}

// Lines of "G1 X<n> Y1 ; c": `count` of them, or until the text is over `bytes` long.
std::string MoveLines(int count) {
    // Line n + 1 holds X<n>, so a test can tell from a value which line it sees. In the first
    // line, "G1 X0 Y1 ; c", the command is at byte 0, the X at byte 3 and the comment at byte 9,
    // which the highlighting tests rely on. 200000 lines make 3,488,890 bytes.
    std::string text;
    for (int i = 0; i < count; ++i) text += "G1 X" + std::to_string(i) + " Y1 ; c\n";
    return text;
}

// The size is checked before a line is added, so the text ends with a whole line and is above
// `bytes` by at most the length of that line. MovesOver(100) takes 8 lines of 13 bytes and returns
// 104 bytes.
std::string MovesOver(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() <= bytes; ++i) text += "G1 X" + std::to_string(i) + " Y1 ; c\n";
    return text;
}

// Each window starts without a setup or a reading remembered by an earlier test.
bool ForgetSettings() {
    // These settings outlive a window: a new TForm1 takes up the setup and the reading that were
    // remembered. Both are put back to their defaults here. The returned value carries nothing; it
    // lets the call initialise a member of the fixture.
    window_settings::SetSetupFile({});
    window_settings::SetMachineReading(false);
    return true;
}

// The fixture of most tests below: one shown window, a folder of its own for the files, and lists
// that collect what the window says and asks. Each test gets a new instance, so no text, table or
// message is carried over, and the remembered settings are cleared before the window is built.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // With this handler a message is only recorded. Otherwise the window would open a modal
        // box, as the WindowMessages test shows, and the call that caused the message would not
        // return until somebody closed it.
        form.SetMessageHandler([this](const QString& text) { messages.push_back(text); });
        // Answers a question without a box. `answers` is searched in its own order and the first
        // text that is also a button of the question wins: {"Write"} answers a question with the
        // buttons "Write" and "Cancel" with 0. If none fits, the Esc button's index is returned,
        // so a test that sets no answer declines.
        form.SetQuestionHandler([this](const TForm1::Question& question) {
            questions.push_back(question.text);
            asked = question;
            for (const QString& answer : answers)
                if (const auto i = question.buttons.indexOf(answer); i >= 0)
                    return static_cast<int>(i);
            return question.escapeButton;
        });
        // Shown last, after both handlers are in place, so that nothing said while the window
        // appears can open a real box.
        form.show();
    }

    // The controls are reached through the form's generated Ui class, so the tests use the names
    // given in the form file.
    Ui::TForm1& ui() { return form.Controls(); }

    // Rows of the grid below the titles, as text: "G0/G1 x y z acc vel".
    std::vector<std::string> Rows() {
        // The cells are joined by one blank, so a row with six empty cells is a text of five
        // blanks. That is how the single empty row of a table without moves appears in the
        // expected values below.
        std::vector<std::string> rows;
        const MoveTableModel& model = form.Model();
        for (int row = 0; row < model.rowCount(); ++row) {
            std::string text;
            for (int column = 0; column < model.columnCount(); ++column) {
                if (column) text += ' ';
                text += model.index(row, column).data().toString().toStdString();
            }
            rows.push_back(text);
        }
        return rows;
    }

    // Drops files on a widget the way the window system delivers them.
    void Drop(QWidget* target, const QStringList& paths) {
        // Turns paths into file URLs, the form in which a file manager hands them over, and sends
        // them through DropUrls. Their order is kept, which matters because the last file is the
        // one loaded.
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        DropUrls(target, urls);
    }

    // Sends the two events of a drag straight to the widget: the entry, which must be accepted,
    // and then the drop. `mime` lives on the stack and both events point to it, so they have to be
    // handled before this returns, which sendEvent ensures.
    void DropUrls(QWidget* target, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A failed ASSERT leaves only this helper, not the test that called it. The checks after
        // the call still run and may report further failures that follow from the refused drag.
        ASSERT_TRUE(enter.isAccepted()) << "the drag was refused";
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        ASSERT_TRUE(drop.isAccepted()) << "the drop was not taken";
    }

    // What the memo shows (a text with lines cut short is not the document's).
    std::string Memo() { return std::string(ui().GCODEMemo->Text()); }

    // The grid's row numbers: the widget between the grid's frame and its viewport.
    QWidget* RowNumbers() {
        // Finds the widget by a point one pixel inside the frame at the left and one pixel below
        // the top of the viewport. The result depends on the grid having its layout and is null if
        // no child lies there, so callers assert that it is not null before use.
        const MoveGrid& grid = *ui().CSVDataStringGrid;
        return grid.childAt(grid.frameWidth() + 1, grid.viewport()->geometry().top() + 1);
    }

    // Must stay above `form`. Members are initialised in the order of their declaration, and the
    // form takes up the remembered setup and reading in its constructor, so clearing them later
    // would leave the window with an earlier test's settings.
    const bool forgotten = ForgetSettings();
    TForm1 form;
    // The texts received, oldest first. Nothing clears the list between steps, so a test that
    // checks one step's messages empties it before that step.
    std::vector<QString> messages;
    // The questions asked, and the buttons pressed where a question has one of them (else the
    // one Esc presses).
    std::vector<QString> questions;
    // Holds the last question with its buttons, default and Esc index, while `questions` keeps
    // only the texts. It is empty until a question is asked, so a test asserts that one came
    // before reading it.
    std::optional<TForm1::Question> asked;  // the last question
    // Stays in force until a test sets it again, for several questions if they come. A test that
    // reloads a file over edits therefore sets "Discard" first and its real answer afterwards.
    QStringList answers;
    TempDir dir;
};

// Before any file is opened the grid shows four empty rows, not the single one that a translation
// without moves leaves. "Generate" is disabled although the source field holds a text, for that
// text is only a hint.
TEST_F(Window, StartsWithItsDefaults) {
    EXPECT_EQ(form.windowTitle(), "GCODE to XML Converter for Talvo Programs");
    EXPECT_EQ(form.size(), QSize(914, 644));
    EXPECT_EQ(ui().SourceFileLabeledEdit->text(), "Drag and drop File here...");
    EXPECT_EQ(ui().VelocityEdit->text(), "100");
    EXPECT_EQ(ui().accEdit->text(), "40");
    EXPECT_EQ(Memo(), "GCODEMemo");
    EXPECT_FALSE(ui().GenerateXMLBtn->isEnabled());
    EXPECT_TRUE(ui().BitBtn1->isEnabled());
    EXPECT_EQ(ui().BitBtn1->text(), "Translate");
    EXPECT_EQ(Rows(), std::vector<std::string>(4, "     "));
    const QStringList titles = {"CMD", "X", "Y", "Z", "ACC", "VEL"};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(form.Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  titles[column]);
        EXPECT_EQ(ui().CSVDataStringGrid->columnWidth(column), 64);
    }
}

TEST_F(Window, NoTextIsClipped) {
#ifdef Q_OS_WIN
    // The offscreen platform's fonts on Windows are not those the window is shown with: this is
    // checked on the windows platform (scripts/windows-build.sh runs it there).
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        GTEST_SKIP() << "the windows platform's fonts are checked with QT_QPA_PLATFORM=windows";
#endif
    for (QLabel* label : form.findChildren<QLabel*>()) {
        // An empty label takes no room and would tell nothing. For the others the size hint is
        // compared with the width, so a label's own margins count; for the buttons below only the
        // width of the text itself is compared.
        if (label->text().isEmpty()) continue;
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->objectName().toStdString();
    }
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
            << button->objectName().toStdString();
    // The logo shrunk with its proportions kept, into the 228 x 130 box.
    EXPECT_EQ(ui().Image1->pixmap().width(), 228);
    // One pixel of tolerance, because a scaled height that keeps the proportions is rounded to a
    // whole pixel. The width is the side that fills the box exactly.
    EXPECT_NEAR(ui().Image1->pixmap().height(), 130, 1);
    EXPECT_TRUE(ui().Image1->pixmap().hasAlphaChannel());
}

// scripts/windows-build.sh runs this on Windows' own platform too, under Wine, where the fields
// once showed neither their texts nor what was typed.
TEST_F(Window, TheFieldsDrawTheirTextAndWhatIsTyped) {
    // Each field is drawn three times: with its text, cleared, and after typing. Only differences
    // to the cleared field are judged, so the frame and anything else drawn in the text colour
    // drops out of the result.
    for (QLineEdit* field : {ui().SourceFileLabeledEdit, ui().VelocityEdit, ui().accEdit}) {
        SCOPED_TRACE(field->objectName().toStdString());
        const QString text = field->text();
        const int shown = TextPixels(*field);
        field->clear();
        const int empty = TextPixels(*field);
        // A digit of the window's font is some 15 to 40 such pixels.
        EXPECT_GT(shown - empty, 15) << "its text drawn";
        QTest::keyClicks(field, "250");
        EXPECT_EQ(field->text(), "250");
        EXPECT_GT(TextPixels(*field) - empty, 15) << "what was typed drawn";
        // Puts the field's first text back, so that the window is left as it was found when the
        // next field is measured.
        field->setText(text);
    }
}

TEST_F(Window, TheCommandColumnIsFixedAndNoCellIsEditable) {
    // No file is written under this name, so the load fails and the table is left with its one
    // empty row. The flags checked below are those of that row; the error message goes to the
    // handler and is not looked at.
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    const MoveTableModel& model = form.Model();
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
    for (int column = 1; column < 6; ++column) {
        EXPECT_TRUE(model.flags(model.index(0, column)) & Qt::ItemIsSelectable);
        EXPECT_FALSE(model.flags(model.index(0, column)) & Qt::ItemIsEditable);
    }
    // Fixed means here that the command column does not take part in a selection. Its width can
    // still be dragged by the user, which the interactive resize mode stands for.
    EXPECT_EQ(ui().CSVDataStringGrid->horizontalHeader()->sectionResizeMode(0),
              QHeaderView::Interactive);
}

TEST_F(Window, ADropAnywhereLoadsAndTranslatesTheFile) {
    // G21 gives no row. The second move names only X, so it keeps Y20, Z5 and the speed of 1500
    // from the move before, and becomes "G0/G1 15 20 5 40 1500"; 40 is the acceleration field's
    // text.
    const std::string path = dir / "part.gcode";
    WriteFile(path, "G21\r\nG1 X10 Y20 Z5 F1500\r\nG0 X15\r\n");
    QsciScintilla* memo = ui().GCODEMemo;
    QWidget* const rowNumbers = RowNumbers();
    ASSERT_NE(rowNumbers, nullptr);
    ASSERT_NE(rowNumbers, ui().CSVDataStringGrid->viewport());
    // One entry for each kind of widget that can lie under the mouse. Child widgets and the
    // viewports of scrolling widgets get drag events themselves, so each has to pass the drop on
    // to the window; a text field would otherwise insert the path as text.
    const std::vector<std::pair<const char*, QWidget*>> targets = {
        {"window", &form},
        {"source field", ui().SourceFileLabeledEdit},
        {"velocity field", ui().VelocityEdit},
        {"group box", ui().GroupBox2},
        {"grid", ui().CSVDataStringGrid->viewport()},
        {"grid's titles", ui().CSVDataStringGrid->horizontalHeader()->viewport()},
        {"grid's row numbers", rowNumbers},
        {"button", ui().GenerateXMLBtn},
        {"memo", memo->viewport()},
        {"notes", ui().NotesList->viewport()},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        // Loading a file that does not exist empties the memo and the table first. Without this
        // step the texts left by the previous target would make a drop that did nothing pass. The
        // error message it causes is cleared right after.
        form.FormDropFiles({QString::fromStdString(dir / "elsewhere.gcode")});
        messages.clear();
        Drop(target, {QString::fromStdString(path)});
        EXPECT_EQ(ui().SourceFileLabeledEdit->text().toStdString(), path);
        EXPECT_EQ(Memo(), "G21\r\nG1 X10 Y20 Z5 F1500\r\nG0 X15\r\n");
        EXPECT_EQ(Rows(),
                  (std::vector<std::string>{"G0/G1 10 20 5 40 1500", "G0/G1 15 20 5 40 1500"}));
        EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(ui().VelocityEdit->text(), "100") << "a drop must not insert text";
}

TEST_F(Window, OfManyFilesDroppedTheLastIsLoaded) {
    struct Case {
        const char* name;
        int files;
        QWidget* target;
    };
    // The hundred files dropped on the memo end with "G1 X99", so the row expected is "G0/G1 99 0
    // 0 40 100". Each file holds its own index as X, which shows which of them was loaded.
    const Case cases[] = {
        {"three on the window", 3, &form},
        {"a hundred on the memo", 100, ui().GCODEMemo->viewport()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        for (int i = 0; i < c.files; ++i) {
            const std::string number = std::to_string(i);
            const std::string path = dir / ("f" + number + ".gcode");
            WriteFile(path, "G1 X" + number + "\n");
            paths << QString::fromStdString(path);
        }
        Drop(c.target, paths);
        EXPECT_EQ(ui().SourceFileLabeledEdit->text(), paths.last());
        EXPECT_EQ(Rows(),
                  std::vector<std::string>{"G0/G1 " + std::to_string(c.files - 1) + " 0 0 40 100"});
    }
}

TEST_F(Window, AnUnreadableDropShowsTheErrorEmptiesTheMemoAndResetsTheTable) {
    WriteFile(dir / "good.gcode", "G1 X1\nG1 X2\n");
    // Goes through a URL like a real drop, so the path the window shows has made the way from a
    // path to a URL and back.
    const auto local = [](const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path));
    };
    struct Case {
        const char* name;
        QUrl url;
        QString field;  // what the source field shows
        QString message;
    };
    // A dropped file's path as the window shows it: with the system's separators.
    const auto shown = [](const std::string& path) {
        return QDir::toNativeSeparators(QString::fromStdString(path));
    };
    // Each case has its own words: a missing file in an existing folder, a file whose folder does
    // not exist, a folder in place of a file, and a URL that names no local file. The last is
    // shown in the source field as the URL itself, since it has no path.
    const Case cases[] = {
        {"missing", local(dir / "missing.gcode"), shown(dir / "missing.gcode"),
         kFileError + "File not found"},
        {"in no folder", local(dir / "no/such.gcode"), shown(dir / "no/such.gcode"),
         kFileError + "Invalid filename"},
        {"a folder", local(dir.path()), shown(dir.path()), kFileError + "Access denied"},
        {"not local", QUrl("https://example.com/part.gcode"), "https://example.com/part.gcode",
         kFileError + "Invalid filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads a good file first, so that there is a text and a table to lose. Otherwise an empty
        // memo and an empty row would prove nothing about the failed drop.
        form.FormDropFiles({QString::fromStdString(dir / "good.gcode")});
        messages.clear();
        DropUrls(ui().CSVDataStringGrid->viewport(), {c.url});
        EXPECT_EQ(ui().SourceFileLabeledEdit->text(), c.field);
        EXPECT_EQ(messages, std::vector<QString>{c.message});
        EXPECT_EQ(Memo(), "");
        EXPECT_EQ(Rows(), std::vector<std::string>{"     "});
        // "Generate" stays enabled after a failed load; whether it then writes anything is decided
        // when it is clicked.
        EXPECT_TRUE(ui().GenerateXMLBtn->isEnabled());
    }
}

TEST_F(Window, ToolpathFollowsTranslationsAndTheGridBothWays) {
    form.show();
    form.activateWindow();
    // Keys and focus are dependable only in an active window, so the test waits for that before it
    // presses F6.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(ui().ToolpathBtn->text(), "Toolpath");
    EXPECT_EQ(ui().ToolpathBtn->geometry(), QRect(800, 152, 98, 26));
    QTest::keyClick(&form, Qt::Key_F6);
    ToolpathWindow* window = form.Toolpath();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Toolpath");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Four lines with four rows, but the third row's Y is "abc". It stays in the table and is left
    // out of the drawing, so the rows 0, 1 and 3 are the drawn points 0, 1 and 2. That difference
    // is what the checks of the highlight below are about.
    ui().GCODEMemo->setText("G0 X0 Y0\nG1 X100\nG1 Yabc\nG1 X100 Y50\n");
    ui().BitBtn1->click();
    EXPECT_EQ(window->StatusText(), "3 moves drawn. Values skipped, not numbers: 1");

    ToolpathView& view = window->View();
    // Seen from above, X and Y lie in the plane of the screen, so the last move, from (100, 0) to
    // (100, 50), is a line that a click can hit. The projection is read only after this call,
    // because turning the view changes it.
    view.Face(preview::Facing::kTop);
    // A click on the middle of the last move, (100, 25), makes its row current: the 4th, row 3;
    // and the grid's current row is highlighted: the 3rd point drawn, as the 3rd row has none.
    const preview::Affine world = preview::WorldToWindow(view.View(), view.width(), view.height());
    const QPoint at(static_cast<int>(world.X(100, 25, 0)), static_cast<int>(world.Y(100, 25, 0)));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    MoveGrid& grid = *ui().CSVDataStringGrid;
    EXPECT_EQ(grid.currentRow(), 3);
    EXPECT_EQ(view.Highlight(), std::optional<std::size_t>(2));
    // The other way round: choosing a row in the grid highlights its point in the view. Row 0 is
    // point 0; the skipped row 2 clears the highlight instead of leaving that of an earlier row.
    grid.setCurrentRow(0);
    EXPECT_EQ(view.Highlight(), std::optional<std::size_t>(0));
    grid.setCurrentRow(2);  // the skipped row
    EXPECT_EQ(view.Highlight(), std::nullopt);

    // The toolpath window stays open and is updated by the translation, so the count of the former
    // text must be gone.
    ui().GCODEMemo->setText("G1 X1\n");
    ui().BitBtn1->click();
    EXPECT_EQ(window->StatusText(), "1 moves drawn. Values skipped, not numbers: 0");
}

TEST_F(Window, TranslateBeforeAnyDropFindsNoMove) {
    // The memo still holds its first text, "GCODEMemo", which contains no move. Translating it
    // replaces the four empty rows of the start by the single empty row that stands for a table
    // without moves, and it is no error.
    form.BitBtn1Click();
    EXPECT_EQ(Rows(), std::vector<std::string>{"     "});
    EXPECT_TRUE(messages.empty());
}

TEST_F(Window, TranslateReadsTheEditedMemoAndTheCurrentFields) {
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    // The comma is kept: the field's text is copied into the rows as it was typed. It applies to
    // the first move only, because F9 on the third line sets the speed for the second one. M5
    // gives no row.
    ui().VelocityEdit->setText("55,5");
    EXPECT_EQ(Rows().front(), "G0/G1 1 0 0 40 100") << "typing triggers nothing";

    // Changes the memo only. The file on disk keeps its three moves, which the last check reads
    // back: translating takes the text from the editor and saves nothing.
    ui().GCODEMemo->setText("G1 X7\nM5\nG1 Y8 F9\n");
    ui().BitBtn1->click();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 7 0 0 40 55,5", "G0/G1 7 8 0 40 9"}));
    EXPECT_EQ(ReadFile(dir / "a.gcode"), "G1 X1\nG1 X2\nG1 X3\n") << "the file is not touched";
}

// Which output is refused and why is the document's (document_test.cpp); the window tells it.
TEST_F(Window, GenerateRefusedOrFailedShowsWhyAndWritesNothing) {
    // The source already has the extension that the program would get, so the output's name is the
    // source's own name. Writing it would destroy the G-code, and the test checks after each case
    // that its bytes are unchanged.
    const std::string source = dir / "job.XML";
    WriteFile(source, "G1 X1\n");
    form.FormDropFiles({QString::fromStdString(source)});
    struct Case {
        const char* name;
        QString field;
        QString message;
    };
    const Case cases[] = {
        {"the source itself", QString::fromStdString(source),
         "No XML file written: it would overwrite the source file " +
             QString::fromStdString(source)},
        {"in no folder", QString::fromStdString(dir / "missing/a.gcode"),
         kFileError + "Invalid filename"},
    };
    // Needed because the second case types a path that differs from the loaded file, for which the
    // window first asks. Without this answer the question would be declined and the error behind
    // it would never be reached.
    answers = {"Write"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui().SourceFileLabeledEdit->setText(c.field);
        messages.clear();
        form.GenerateXMLBtnClick();
        EXPECT_EQ(messages, std::vector<QString>{c.message});
        EXPECT_EQ(ReadFile(source), "G1 X1\n");
        // The folder's listing must be the source alone, so that neither a program nor a partly
        // written file can have been left beside it.
        EXPECT_EQ(ListFolder(dir.path()), "job.XML");
    }
}

TEST_F(Window, HostileFilesLoadTranslateAndWrite) {
    struct Case {
        const char* name;
        std::string bytes;
        int moves;
    };
    // A megabyte of bytes from a simple generator with a fixed start value, so the content is the
    // same in every run and a failure can be repeated. The unsigned arithmetic wraps around, which
    // the language defines.
    std::string random(1 << 20, '\0');
    unsigned state = 7;
    for (char& c : random) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>((state >> 16) & 0xFF);
        // A Ctrl-Z ends the text of a file. In 1 MB of random bytes one would come early and leave
        // nearly all of them unread, so it is replaced.
        if (c == '\x1A') c = 'Z';
    }
    std::string tenMillionLines;
    // Each round adds nine comment lines and one move, ten lines in all, so a million rounds give
    // ten million lines and a million rows.
    for (int i = 0; i < 1000000; ++i) tenMillionLines += ";\n;\n;\n;\n;\n;\n;\n;\n;\nG1 X1\n";
    // The case with NUL bytes gives its length of 17 explicitly, because a string built from the
    // bare literal would end at the first NUL. A count of -1 for the random bytes means that the
    // number of moves is not checked, only that the file loads, shows and writes.
    const Case cases[] = {
        {"empty", "", 0},
        {"only Ctrl-Z", "\x1A", 0},
        {"NUL bytes", std::string("G1 X1\0Y\nG1\0 X2\n\0\0", 17), 2},
        {"invalid UTF-8", "G1 X\xFF\xC3( Y\xED\xA0\x80\n", 1},
        {"blanks and controls", " \t\x01\x1B\x7F\r\n\x0B\x0C\n", 0},
        {"random bytes", random, -1},
        {"ten million lines", tenMillionLines, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "in.gcode", c.bytes);
        messages.clear();
        Drop(&form, {QString::fromStdString(dir / "in.gcode")});
        // A large file is loaded in steps while the event loop runs. This call completes the load
        // here, so that the memo and the table can be checked in the next lines.
        form.Document().FinishLoading();
        EXPECT_TRUE(messages.empty());
        // The expected text ends before the first Ctrl-Z. When there is none, find returns npos
        // and substr takes everything, so one expression serves all cases.
        EXPECT_EQ(Memo(), c.bytes.substr(0, c.bytes.find('\x1A'))) << "the memo holds the bytes";
        if (c.moves >= 0) {
            // A file without moves has one row, the empty one, and not zero.
            EXPECT_EQ(form.Model().rowCount(), std::max(c.moves, 1));
        }
        form.GenerateXMLBtnClick();
        // Checked with ASSERT since the next line reads the first element. Files without a single
        // move are written too, and the message gives the number of entries.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].startsWith("Created XMl File with ")) << messages[0].toStdString();
    }
}

TEST_F(Window, ALineTooLongToShowIsCutInTheMemoButConvertedWhole) {
    // 20,971,520 digits in one word, far beyond the 10000 characters at which the memo cuts a
    // line. The second line is short, so the test also shows that a line after the long one is
    // kept as it is.
    const std::string value(20 << 20, '7');
    WriteFile(dir / "long.gcode", "G1 X" + value + " Y2\nG1 Y3\n");
    Drop(&form, {QString::fromStdString(dir / "long.gcode")});
    form.Document().FinishLoading();
    EXPECT_TRUE(messages.empty()) << "no box covers the window";
    std::vector<std::string> rows = NoteRows(*ui().NotesList);
    // Whether the memo highlights the text shown is its own choice (the text it holds is cut
    // short, and its size differs between platforms): not what this test is about.
    std::erase(rows, "||The text is shown without highlighting: it is over 16 MB.");
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "||2 moves read from 2 lines",
                  "1|1|1 line longer than 10000 characters shown cut short: the text cannot be "
                  "edited here; Translate and Generate XML File use the whole file",
                  "1|2|2 moves written before X, Y and Z had each been given; the axes not given "
                  "yet are written as 0",
                  // X of 20 MB of digits is no number.
                  "||about 0 s at the programmed speeds; 2 rows whose vel or acc is no number "
                  "left out"}));
    EXPECT_TRUE(ui().GCODEMemo->isReadOnly());
    // The memo keeps 10000 characters of the line: "G1 X" is 4 of them and 9996 digits follow.
    // Then comes an ellipsis, three bytes in UTF-8, so the Y2 at the end of the line is not
    // visible here at all. The comparison is inside EXPECT_TRUE so that a failure does not print
    // the texts.
    EXPECT_TRUE(Memo() == "G1 X" + std::string(9996, '7') + "\xE2\x80\xA6\nG1 Y3\n");
    ASSERT_EQ(form.Model().rowCount(), 2);
    EXPECT_EQ(form.Model().index(0, 1).data().toString(), QString(1000, '7') + QChar(0x2026))
        << "a cell shows a part";

    messages.clear();
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
    // The value is searched for in full, all of its digits, because neither the cut in the memo
    // nor the shorter one in the grid's cell may reach the program.
    EXPECT_NE(ReadFile(dir / "long.XML").find("x=\"" + value + "\""), std::string::npos);

    WriteFile(dir / "short.gcode", "G1 X1\n");
    Drop(&form, {QString::fromStdString(dir / "short.gcode")});
    EXPECT_FALSE(ui().GCODEMemo->isReadOnly()) << "the next file is editable again";
    EXPECT_EQ(Memo(), "G1 X1\n");
}

class WindowKeys : public Window {
protected:
    // For tests that press keys. Shortcuts and focus need an active window, which the base fixture
    // does not ensure. If the window does not become active the ASSERT fails here, and the test's
    // body is not run.
    void SetUp() override {
        Window::SetUp();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

// The name becomes part of the test's name, which allows letters, digits and underscores only, so
// "one_of_each" is written with underscores. The summary is given without the two bars that the
// list's form puts in front.
struct NotesCase {
    const char* name;
    std::string gcode;
    std::string summary;
};

// Joins the window fixture with a parameter, so each case gets a new window, folder and settings
// instead of sharing one in a loop.
class WindowNotes : public Window, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(WindowNotes, ListTheCommandLinesNotesUnderASummary) {
    const NotesCase& c = GetParam();
    WriteFile(dir / "a.gcode", c.gcode);
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    // The first row is the window's own summary; the rows after it must be what the core gives for
    // the same bytes, in the same order. A note that the window dropped, added or moved would show
    // here.
    std::vector<std::string> expected = {"||" + c.summary};
    for (const std::string& note : CoreNotes(c.gcode)) expected.push_back(note);
    EXPECT_EQ(NoteRows(*ui().NotesList), expected);
    // Each note's first line carries a marker in the memo's margin, and only those.
    std::vector<int> marked;
    // The editor counts lines from 0 and the notes from 1, so 1 is added before the two lists are
    // compared.
    for (int line = 0; line < ui().GCODEMemo->lines(); ++line)
        if (ui().GCODEMemo->markersAtLine(line)) marked.push_back(line + 1);
    std::vector<int> noteLines;
    // Starts at 1 to pass over the summary. Notes without a line, such as the time at the
    // programmed speeds, have nowhere to put a marker and are left out.
    for (int i = 1; i < ui().NotesList->topLevelItemCount(); ++i)
        if (const QString line = ui().NotesList->topLevelItem(i)->text(0); !line.isEmpty())
            noteLines.push_back(line.toInt());
    std::sort(noteLines.begin(), noteLines.end());
    noteLines.erase(std::unique(noteLines.begin(), noteLines.end()), noteLines.end());
    EXPECT_EQ(marked, noteLines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WindowNotes,
    ::testing::Values(NotesCase{"clean", "G21\nG1 X1 Y2\nG1 X3\n", "2 moves read from 3 lines"},
                      NotesCase{"one_of_each", "G1 X1\nM3\n", "1 move read from 2 lines"},
                      NotesCase{"cam",
                                "G20\nG91\nG1 X1\nG2 X1 Y1 I1\nG3 X0 Y0 I-1\nN10 G1 X5\nX7 Y7\n",
                                "1 move read from 7 lines"},
                      NotesCase{"nothing", "M3\r\nM5", "0 moves read from 2 lines"},
                      // Real files' traps whose notes offer machine reading (trap_cases.h).
                      NotesCase{"glued", gcode2xml::testing::Trap("GluedToTheGWord").gcode,
                                "2 moves read from 2 lines"},
                      NotesCase{"comments", gcode2xml::testing::Trap("WordsInAComment").gcode,
                                "3 moves read from 3 lines"},
                      NotesCase{"empty", "", "0 moves read from 0 lines"}),
    [](const ::testing::TestParamInfo<NotesCase>& info) { return std::string(info.param.name); });

TEST_F(WindowKeys, ClickingANoteMovesTheCaretToItsLineAndShowsIt) {
    std::string text;
    for (int i = 1; i < 400; ++i) text += "G1 X" + std::to_string(i) + " Y0 Z0\n";
    text += "G2 X1 Y1 I1\n";
    WriteFile(dir / "a.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    QTreeWidget& list = *ui().NotesList;
    ASSERT_GE(list.topLevelItemCount(), 2);
    // Item 0 is the summary, so item 1 is the first note. Its line number is asserted before the
    // click, because the checks after it would mean nothing for another note.
    QTreeWidgetItem* arcs = list.topLevelItem(1);
    ASSERT_EQ(arcs->text(0), "400");
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                      list.visualItemRect(arcs).center());
    MemoEditor& memo = *ui().GCODEMemo;
    // getCursorPosition counts from 0 and CaretLine from 1. The index of 0 means that the caret
    // stands at the start of the line.
    int line = -1, index = -1;
    memo.getCursorPosition(&line, &index);
    EXPECT_EQ(memo.CaretLine(), 400u);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(memo.hasFocus());
    // The caret alone would also be moved without scrolling. That the first visible line is past
    // 300 shows that the memo was scrolled down to the noted line.
    const long first = memo.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    EXPECT_GT(first, 300) << "the memo scrolled to the line";
}

TEST_F(Window, AMarkersTooltipSaysWhyItsLineWasLeftOut) {
    const std::string text = "G1 X1 Y0 Z0\nG2 X1 Y1 I1\nG1 X2\n";
    WriteFile(dir / "a.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    MemoEditor& memo = *ui().GCODEMemo;
    // markersAtLine gives a mask with one bit for each kind of marker. A value of 1 means that the
    // marker numbered 0 is on the line, and no other.
    ASSERT_EQ(memo.markersAtLine(1), 1u);
    const std::string why = CoreNotes(text).at(0).substr(std::string("2|1|").size());
    EXPECT_EQ(memo.MarkerTip(2).toStdString(), why) << "lines counted from 1";
    EXPECT_EQ(memo.MarkerTip(1), "");
    // The height of the line's first character in the viewport, plus three pixels, so that the
    // point lies inside the line and not on its upper border.
    const auto lineY = [&](int line) {
        const long position = memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        return static_cast<int>(
                   memo.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position)) +
               3;
    };
    // Asks for a tooltip as Qt does when the mouse rests. An earlier tip is hidden first, since it
    // would otherwise be read as the answer. The text counts only if the event was accepted and a
    // tip is visible; otherwise the result is empty.
    const auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, memo.viewport()->mapToGlobal(at));
        QApplication::sendEvent(memo.viewport(), &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Margin 0 holds the line numbers and margin 1 the markers, so this is the middle of the
    // marker margin. Adding both widths and a few pixels, as the last check does, gives a point
    // over the text.
    const int markerX = memo.marginWidth(0) + memo.marginWidth(1) / 2;
    EXPECT_EQ(tipAt({markerX, lineY(1)}).toStdString(), why);
    EXPECT_EQ(tipAt({markerX, lineY(0)}), "") << "a line without a note has no tip";
    EXPECT_EQ(tipAt({memo.marginWidth(0) + memo.marginWidth(1) + 40, lineY(1)}), "")
        << "the tip is the margin's, not the text's";
}

TEST_F(Window, TheRowNumbersNumberTheRowsAsTheProgramDoes) {
    WriteFile(dir / "a.gcode", "G1 X1\nM3\nG1 X2\nG0 X3\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    QWidget* const numbers = RowNumbers();
    ASSERT_NE(numbers, nullptr);
    EXPECT_TRUE(numbers->isVisible());
    EXPECT_GT(numbers->width(), 0);
    const MoveTableModel& model = form.Model();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model.headerData(row, Qt::Vertical, Qt::DisplayRole).toString(),
                  QString::number(row + 1));
    // A table without moves still has a row in the grid. It gets no number, so that the user does
    // not take it for an entry of the program.
    WriteFile(dir / "b.gcode", "M3\n");
    form.FormDropFiles({QString::fromStdString(dir / "b.gcode")});
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid())
        << "the empty row is written as no Nr";
}

TEST_F(Window, AfterATableOfManyRowsATableOfAFewShowsNumbersAndLinksThem) {
    std::string many;
    // Enough rows that the grid has to be scrolled far down, so any scroll position, selection or
    // drawn number kept from this table would be seen when the table of three rows replaces it.
    for (int i = 0; i < 120000; ++i) many += "G1 X" + std::to_string(i) + "\n";
    WriteFile(dir / "many.gcode", many);
    WriteFile(dir / "few.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    WriteFile(dir / "other.gcode", "G1 X7\n");
    form.FormDropFiles({QString::fromStdString(dir / "many.gcode")});
    MoveGrid& grid = *ui().CSVDataStringGrid;
    MemoEditor& memo = *ui().GCODEMemo;
    const int rowHeight = grid.rowHeight();
    // The last row belongs to the line "G1 X119999". Both asserts make sure that the grid is
    // scrolled and linked before the small file is loaded; without them the test could pass with
    // nothing to reset.
    grid.setCurrentRow(119999);
    ASSERT_EQ(memo.selectedText(), "G1 X119999");
    ASSERT_GT(grid.firstVisibleRow(), 119000);
    form.FormDropFiles({QString::fromStdString(dir / "few.gcode")});

    // Everything that pointed into the old table must be gone: the grid is back at its top and has
    // neither a current row nor a selection, while the height of a row stays as it was.
    EXPECT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.rowHeight(), rowHeight);
    EXPECT_EQ(grid.firstVisibleRow(), 0);
    EXPECT_EQ(grid.currentRow(), -1);
    EXPECT_EQ(grid.selection(), std::nullopt);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The position is checked both ways: the cell's rectangle lies in the visible part, and
        // the row found at the middle of that rectangle is the row asked for.
        const QRect cell = grid.cellRect(row, 1);
        EXPECT_TRUE(grid.viewport()->rect().contains(cell));
        EXPECT_EQ(grid.rowAt(cell.center().y()), row);
        EXPECT_EQ(grid.model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(),
                  QString::number(row + 1));
    }
    EXPECT_EQ(grid.cellRect(3, 1), QRect()) << "no fourth row";

    // The numbers drawn beside the three rows, and nothing below them.
    QWidget* const numbers = RowNumbers();
    ASSERT_NE(numbers, nullptr);
    // The model's numbers are checked above; here the pixels are, because a correct model could
    // still be painted wrongly. The cells' rectangles are used for the number column as well,
    // which takes the rows of both widgets to lie at the same height.
    const QImage image = numbers->grab().toImage();
    const QColor ink = numbers->palette().color(QPalette::ButtonText);
    const QColor paper = numbers->palette().color(QPalette::Button);
    for (int row = 0; row < 3; ++row) {
        const QRect cell = grid.cellRect(row, 1);
        EXPECT_GT(InkPixels(image, QRect(0, cell.top(), image.width(), cell.height()), ink, paper),
                  0)
            << "row " << row;
    }
    // Starts two pixels past the last pixel of the third row. Ink from here down would be numbers
    // left over from the long table.
    const int below = grid.cellRect(2, 1).bottom() + 2;
    EXPECT_EQ(InkPixels(image, QRect(0, below, image.width(), image.height() - below), ink, paper),
              0);

    // A row selects its line, the caret's line its row.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid.cellRect(2, 1).center());
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(memo.selectedText(), "G1 X3");
    memo.setFocus();
    memo.setCursorPosition(0, 1);
    memo.viewport()->grab();  // the editor tells of a caret move when it next paints
    EXPECT_EQ(grid.currentRow(), 0);

    // Files dropped on the row numbers are loaded, as anywhere on the window.
    Drop(numbers, {QString::fromStdString(dir / "other.gcode")});
    EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 7 0 0 40 100"});
}

TEST_F(Window, SelectingARowSelectsItsLineAndTheCaretsLineSelectsItsRow) {
    std::string text = "G21\n(start)\n";
    for (int i = 1; i <= 300; ++i) text += "G1 X" + std::to_string(i) + "\nM8\n";
    WriteFile(dir / "a.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    MoveGrid& grid = *ui().CSVDataStringGrid;
    MemoEditor& memo = *ui().GCODEMemo;

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid.cellRect(2, 1).center());
    EXPECT_EQ(memo.selectedText(), "G1 X3");
    EXPECT_EQ(memo.CaretLine(), 7u);

    // The row has to be visible before it can be clicked, since the click is sent to a point of
    // the viewport.
    grid.scrollToRow(299);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid.cellRect(299, 2).center());
    EXPECT_EQ(memo.selectedText(), "G1 X300");
    const long first = memo.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    EXPECT_GT(first, 400) << "the memo scrolled to the line";

    // The editor tells of a caret move when it next updates the screen.
    const auto settle = [&] { memo.viewport()->grab(); };
    memo.setFocus();
    memo.setCursorPosition(10, 2);  // "G1 X5"
    settle();
    EXPECT_EQ(grid.currentRow(), 4);
    // The selection covers row 4 and the columns 1 to 5. The command column 0 is left out, as it
    // cannot be selected.
    EXPECT_EQ(grid.selection(), std::optional(MoveGrid::Range{4, 4, 1, 5}));
    QTest::keyClick(&memo, Qt::Key_Down);  // "M8": no row, the row stays
    settle();
    EXPECT_EQ(grid.currentRow(), 4);
    QTest::keyClick(&memo, Qt::Key_Down);  // "G1 X6"
    settle();
    EXPECT_EQ(grid.currentRow(), 5);
    QTest::keyClick(&memo, Qt::Key_End);
    QTest::keyClicks(&memo, "0");  // the text changes: the table is older, the link rests
    QTest::keyClick(&memo, Qt::Key_Up);
    QTest::keyClick(&memo, Qt::Key_Up);
    settle();
    EXPECT_EQ(grid.currentRow(), 5);
}

TEST_F(Window, AfterAnEditTheWindowSaysTheTableIsOlderUntilTranslated) {
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    EXPECT_FALSE(form.Document().Stale());
    EXPECT_FALSE(ui().BitBtn1->font().bold());

    // One entry for each input the table depends on. The edits build on each other: every round
    // starts from a table that the round before has translated again.
    struct Edit {
        const char* name;
        std::function<void()> make;
    };
    const Edit edits[] = {
        {"memo",
         [&] {
             ui().GCODEMemo->setFocus();
             QTest::keyClick(ui().GCODEMemo, Qt::Key_End);
             QTest::keyClicks(ui().GCODEMemo, "5");
         }},
        {"velocity", [&] { QTest::keyClicks(ui().VelocityEdit, "5"); }},
        {"acceleration", [&] { QTest::keyClick(ui().accEdit, Qt::Key_Backspace); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Taken from the table before the edit. In the first round the memo's first line becomes
        // "G1 X15" while the table still has 1, so the file must hold x="1"; in the later rounds
        // the value is 15.
        const std::string x = std::string(form.Document().Table().Cell(0, gcode2xml::kX));
        // The notes as they were before the edit. They stay in the list below the warning, because
        // they still describe the table that is shown.
        const std::vector<std::string> fresh = NoteRows(*ui().NotesList);
        edit.make();
        EXPECT_TRUE(form.Document().Stale());
        EXPECT_TRUE(ui().BitBtn1->font().bold());
        EXPECT_EQ(ui().BitBtn1->toolTip(), "Translate (F5): the table is older than the text");
        std::vector<std::string> expected = {kStaleNote};
        expected.insert(expected.end(), fresh.begin(), fresh.end());
        EXPECT_EQ(NoteRows(*ui().NotesList), expected) << "said once, above the older notes";

        // "Generate XML File" asks, and may still write the table as it is.
        messages.clear();
        questions.clear();
        // Chooses the button that writes the old table. Without it the question would be answered
        // as by Esc and no file would be written.
        answers = {"Write the table as it is"};
        form.GenerateXMLBtnClick();
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
        EXPECT_NE(ReadFile(dir / "a.XML").find("x=\"" + x + "\""), std::string::npos);

        // Translating takes in the edit and removes all three signs together: the bold button, the
        // longer tooltip and the first row of the notes.
        form.BitBtn1Click();
        EXPECT_FALSE(form.Document().Stale());
        EXPECT_FALSE(ui().BitBtn1->font().bold());
        EXPECT_EQ(ui().BitBtn1->toolTip(), "Translate (F5)");
        EXPECT_NE(NoteRows(*ui().NotesList).front(), kStaleNote);
    }
}

TEST_F(Window, ReadAsAMachineTranslatesAgainWhenToggled) {
    WriteFile(dir / "a.gcode", "G21\nG1 X1 Y2 Z3 F600\nX4\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    // The default reading takes only the line with a G word, so "X4" gives no row, and F600 is
    // copied as it stands.
    EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 1 2 3 40 600"});
    QCheckBox& machine = *ui().MachineReadingCheckBox;
    EXPECT_FALSE(machine.isChecked()) << "the default reading at start";

    // The click goes near the left edge, where the box itself is drawn. The table changes at once
    // without a press of Translate, and switching back restores the first result.
    QTest::mouseClick(&machine, Qt::LeftButton, Qt::NoModifier, QPoint(8, machine.height() / 2));
    ASSERT_TRUE(machine.isChecked());
    // The modal line moves too, and F600 mm/min is 10 mm/s.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 1 2 3 40 10", "G0/G1 4 2 3 40 10"}));

    QTest::mouseClick(&machine, Qt::LeftButton, Qt::NoModifier, QPoint(8, machine.height() / 2));
    EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 1 2 3 40 600"});
    EXPECT_TRUE(messages.empty());
}

// A Fanuc-style program: its safety line keeps G20 (G80 gives way to G00), a G10 L2 offset, an
// M98 subprogram called twice, and a drilling cycle. Points as LinuxCNC's rs274 moves them.
TEST_F(Window, AMachineReadingFollowsSubprogramsCyclesAndOffsetsIntoTheProgram) {
    // The offsets and lengths are in inches here and the table holds millimetres, each inch being
    // 25.4. The program is written so that a wrong treatment of any one word moves a point and
    // shows in the list of points below.
    WriteFile(dir / "job.nc",
              "%\nO1000 (DRILL PLATE)\nG00 G20 G17 G40 G49 G80 G90\nG10 L2 P1 X1.0 Y0.5 Z0\n"
              "G54\nG0 X0 Y0 Z0.5\nM98 P2000 L2\nG81 X1.0 Y1.0 Z-0.25 R0.1 F10\nX2.0\nY2.0\n"
              "G80\nG0 Z1.0\nM30\nO2000\nG91 G1 X0.5 F20\nG90\nM99\n%\n");
    // Switched on before the drop, so the file is translated as a machine reads it from the first.
    QCheckBox& machine = *ui().MachineReadingCheckBox;
    QTest::mouseClick(&machine, Qt::LeftButton, Qt::NoModifier, QPoint(8, machine.height() / 2));
    ASSERT_TRUE(machine.isChecked());
    form.FormDropFiles({QString::fromStdString(dir / "job.nc")});
    std::vector<std::string> points;
    // Splits each row at its blanks and keeps the three coordinates; speed and acceleration are
    // not what this test is about. It works because every cell of such a row has a value.
    for (const std::string& row : Rows()) {
        std::istringstream words(row);
        std::string kind, x, y, z;
        words >> kind >> x >> y >> z;
        points.push_back(x + " " + y + " " + z);
    }
    // G10 moves the origin to X1.0 Y0.5, which is 25.4 and 12.7, and Z0.5 gives 12.7. The
    // subprogram adds 0.5 in X twice: 38.1 and 50.8. The first hole is at 2.0 and 1.5 inches, 50.8
    // and 38.1, with R at 2.54 and the bottom at -6.35. Three points for each of the next two
    // holes and the final Z1.0 make 14.
    EXPECT_EQ(points, (std::vector<std::string>{
                          "25.4 12.7 12.7", "38.1 12.7 12.7", "50.8 12.7 12.7", "50.8 38.1 12.7",
                          "50.8 38.1 2.54", "50.8 38.1 -6.35", "50.8 38.1 2.54", "76.2 38.1 2.54",
                          "76.2 38.1 -6.35", "76.2 38.1 2.54", "76.2 63.5 2.54", "76.2 63.5 -6.35",
                          "76.2 63.5 2.54", "76.2 63.5 25.4"}));

    messages.clear();
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 14 entries successfully"});
    const std::string program = ReadFile(dir / "job.XML");
    EXPECT_NE(program.find("x=\"76.2\" y=\"63.5\" z=\"-6.35\""), std::string::npos);
}

TEST_F(Window, TheNoteOnMotionLeftOutReadsTheFileAsAMachineWhenClicked) {
    // The default reading follows the second line and the last one. It leaves out "N10 G1 X5" for
    // its line number and "X7 Y7" for having no G word, and in "G0 X  2" the blanks keep it from
    // taking the value, so the second row repeats the first.
    WriteFile(dir / "a.gcode", "G21\nG0 X0 Y0 Z0\nN10 G1 X5\nX7 Y7\nG0 X  2\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 0 0 0 40 100", "G0/G1 0 0 0 40 100"}));
    QTreeWidget& list = *ui().NotesList;
    ASSERT_GE(list.topLevelItemCount(), 1);
    // The offer stands last in the list. Its text is asserted before the click, so that a change
    // in the order of the notes fails here and not in a confusing way further down.
    QTreeWidgetItem* offer = list.topLevelItem(list.topLevelItemCount() - 1);
    ASSERT_EQ(offer->text(2).toStdString(),
              "the default reading leaves out motion in this file (numbered lines, lines without "
              "a G word, blanks after letters) that machine reading follows: click here to read "
              "as a machine");
    EXPECT_TRUE(offer->font(2).underline()) << "drawn as a link";

    // The item may be below the visible part of the list. Its rectangle would then lie outside the
    // viewport and the click would miss it, so it is scrolled into view first.
    list.scrollToItem(offer);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                      list.visualItemRect(offer).center());
    EXPECT_TRUE(ui().MachineReadingCheckBox->isChecked());
    EXPECT_TRUE(window_settings::MachineReading()) << "remembered as a click on the box is";
    // All four motion lines count now, and X and Y persist from line to line: 5 0, then 7 7, then
    // 2 with the Y of 7 kept.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 0 0 0 40 100", "G0/G1 5 0 0 40 100",
                                                "G0/G1 7 7 0 40 100", "G0/G1 2 7 0 40 100"}));
    // Once the file is read as a machine the offer has no sense any more, so no row may still
    // contain its words.
    for (const std::string& row : NoteRows(list))
        EXPECT_EQ(row.find("click here"), std::string::npos) << row;
    EXPECT_TRUE(messages.empty());
}

TEST_F(Window, AMachineReadingsWarningsAndNotesAreListedWithTheFilesOwn) {
    WriteFile(dir / "a.gcode", "G0 X0 Y0 Z0\n/G1 X5\nG0 X1 X2\nM30\nG0 X9\n\x1A G1\n");
    QCheckBox& machine = *ui().MachineReadingCheckBox;
    QTest::mouseClick(&machine, Qt::LeftButton, Qt::NoModifier, QPoint(8, machine.height() / 2));
    ASSERT_TRUE(machine.isChecked());
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    EXPECT_EQ(
        NoteRows(*ui().NotesList),
        (std::vector<std::string>{
            "||2 moves read from 5 lines",
            "2|1|1 line with a block delete \"/\" read, as with the block delete switch off",
            "3|1|1 line with a word given twice (such as X1 X2, F100 F6000) skipped",
            "5|1|1 move line after the end of the program (M2, M30 or the closing %) not read",
            "6|1|1 line of text after a Ctrl-Z (0x1A) not read: the Ctrl-Z ends the file",
            "||about 0 s at the programmed speeds"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Window, OpeningAFileOrGivingItAtStartIsADropOfIt) {
    // This file is loaded before each way of opening the other one. It has an arc, so its notes
    // differ, and a way that loaded nothing would be noticed in the text, the rows and the notes.
    WriteFile(dir / "a.gcode", "G1 X1\nG2 X1 I1\n");
    WriteFile(dir / "b.gcode", "G1 X0 Y2 Z0\n");
    struct Open {
        const char* name;
        std::function<void()> open;
    };
    const Open opens[] = {
        {"dropped", [&] { Drop(&form, {QString::fromStdString(dir / "b.gcode")}); }},
        {"opened", [&] { form.OpenFile(QString::fromStdString(dir / "b.gcode")); }},
        {"given at start",
         [&] {
             // The list is that of a program's arguments: the first entry is the program's name
             // and is passed over, the second is the file.
             form.OpenArguments({"GCODE_2_XML_Converter", QString::fromStdString(dir / "b.gcode")});
         }},
    };
    for (const Open& open : opens) {
        SCOPED_TRACE(open.name);
        form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
        open.open();
        EXPECT_EQ(ui().SourceFileLabeledEdit->text().toStdString(), dir / "b.gcode");
        EXPECT_EQ(Memo(), "G1 X0 Y2 Z0\n");
        EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 0 2 0 40 100"});
        EXPECT_EQ(NoteRows(*ui().NotesList),
                  (std::vector<std::string>{"||1 move read from 1 line",
                                            "||about 0 s at the programmed speeds"}));
    }
    // Opening a missing file is reported with the same message as dropping one, and it enables
    // "Generate" in the same way.
    messages.clear();
    form.OpenFile(QString::fromStdString(dir / "missing.gcode"));
    EXPECT_EQ(messages, std::vector<QString>{kFileError + "File not found"});
    EXPECT_TRUE(ui().GenerateXMLBtn->isEnabled());
}

TEST(WindowStart, WithoutAPathStartsAsAlways) {
    // Built without the fixture and without handlers: nothing is expected to be said or asked
    // here, so no box can open.
    TForm1 form;
    form.show();
    // Only the program's name is given, so there is nothing to load, and the window keeps its
    // hint, its disabled button and the note that tells how to begin.
    form.OpenArguments({"GCODE_2_XML_Converter"});
    EXPECT_EQ(form.Controls().SourceFileLabeledEdit->text(), "Drag and drop File here...");
    EXPECT_EQ(std::string(form.Document().Text()), "GCODEMemo");
    EXPECT_FALSE(form.Controls().GenerateXMLBtn->isEnabled());
    EXPECT_FALSE(form.Document().Stale());
    EXPECT_EQ(
        NoteRows(*form.Controls().NotesList),
        std::vector<std::string>{"||Drop a G-code file on the window, or open one with Ctrl+O."});
}

// The dialog is modal and its choice cannot be made from a test; what a choice does is
// OpenFile's, tested above. Here: Ctrl+O opens it, filtered to G-code, and cancelling loads
// nothing.
TEST_F(WindowKeys, CtrlOOpensAFileDialogFilteredToGCode) {
    QStringList filters;
    QTimer look;
    // The dialog runs an event loop of its own inside the key press below, so the test's next line
    // is not reached while it is open. The timer fires in that inner loop and looks for the dialog
    // there.
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            look.stop();
            filters = dialog->nameFilters();
            // Queued rather than called, so that the dialog is closed after this slot has returned
            // and not while the loop over the windows is still running.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
    });
    look.start(50);
    // A way out if the search above does not recognise the dialog: after ten seconds whatever
    // modal dialog is open is closed, and the test fails on the missing filters instead of
    // hanging.
    QTimer::singleShot(10000, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    // The list is empty if the dialog was never found. The ASSERT stops the test there, before the
    // elements are read.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith("G-code files (*.gcode ")) << filters[0].toStdString();
    EXPECT_TRUE(filters[0].contains("*.nc")) << filters[0].toStdString();
    EXPECT_EQ(filters[1], "All files (*)");
    EXPECT_EQ(ui().SourceFileLabeledEdit->text(), "Drag and drop File here...");
    EXPECT_FALSE(ui().GenerateXMLBtn->isEnabled());
}

TEST_F(WindowKeys, F5TranslatesAndCtrlGGeneratesOnlyWhenEnabled) {
    ui().GCODEMemo->setText("G1 X4\n");
    // Pressed in a text field on purpose: the shortcut has to work wherever the focus is, not only
    // in the memo.
    QTest::keyClick(ui().VelocityEdit, Qt::Key_F5);
    EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 4 0 0 40 100"});

    // No file has been dropped yet, so the shortcut is as disabled as its button. Neither a
    // message nor a file may result.
    QTest::keyClick(ui().GCODEMemo, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(messages.empty()) << "disabled before the first drop";
    EXPECT_EQ(ListFolder(dir.path()), "");

    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    QTest::keyClick(ui().GCODEMemo, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
    EXPECT_TRUE(Exists(dir / "a.XML"));
    EXPECT_EQ(Memo(), "G1 X1\nG1 X2\n") << "no key reached the memo";

    EXPECT_EQ(ui().BitBtn1->toolTip(), "Translate (F5)");
    EXPECT_EQ(ui().GenerateXMLBtn->toolTip(), "Generate XML File (Ctrl+G)");
    QStringList shortcuts;
    for (QAction* action : form.actions()) shortcuts << action->shortcut().toString();
    shortcuts.sort();
    // The list is sorted as text, because the order in which the form adds its actions does not
    // matter. An action with a shortcut that is added to the form has to be added here too.
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+F", "Ctrl+G", "Ctrl+O", "Ctrl+S", "F1", "F5"}));
}

TEST_F(WindowKeys, CtrlFFindsInTheMemoWithoutABox) {
    MemoEditor& memo = *ui().GCODEMemo;
    // The word occurs twice, once in capitals as a command and once in small letters inside a
    // comment. The search for "m3" must find both, so case makes no difference and comments are
    // searched too.
    memo.setText("G1 X1\nM3\nG1 X2 ; m3 again\nG1 X3\n");
    memo.setFocus();
    EXPECT_FALSE(ui().FindEdit->isVisible());
    QTest::keyClick(&memo, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(ui().FindEdit->isVisible());
    EXPECT_TRUE(ui().FindEdit->hasFocus());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Typing goes to the search field and Enter starts the search. The focus stays in the field,
    // which is why the second Enter finds the next place instead of breaking a line in the memo.
    QTest::keyClicks(ui().FindEdit, "m3");
    QTest::keyClick(ui().FindEdit, Qt::Key_Return);
    EXPECT_EQ(memo.CaretLine(), 2u);
    EXPECT_EQ(memo.selectedText(), "M3");
    QTest::keyClick(ui().FindEdit, Qt::Key_Return);
    EXPECT_EQ(memo.CaretLine(), 3u) << "Enter again finds the next";
    EXPECT_EQ(memo.selectedText(), "m3");
    // Esc closes the field and gives the focus back to the memo, so typing goes on there.
    QTest::keyClick(ui().FindEdit, Qt::Key_Escape);
    EXPECT_FALSE(ui().FindEdit->isVisible());
    EXPECT_TRUE(memo.hasFocus());
}

TEST_F(WindowKeys, TabAndShiftTabLeaveEveryControlCtrlTabTypesATab) {
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\n");
    // A file is loaded first because it enables the Generate button. A disabled button cannot take
    // the focus, and the chain below would have a gap.
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    QWidget* const chain[] = {
        ui().SourceFileLabeledEdit,  ui().VelocityEdit, ui().accEdit,    ui().GenerateXMLBtn,
        ui().CSVDataStringGrid,      ui().GCODEMemo,    ui().BitBtn1,    ui().NotesList,
        ui().MachineReadingCheckBox, ui().RobotBtn,     ui().ToolpathBtn};
    const int count = static_cast<int>(std::size(chain));
    for (int i = 0; i < count; ++i) {
        QWidget* from = chain[i];
        SCOPED_TRACE(from->objectName().toStdString());
        from->setFocus();
        ASSERT_TRUE(from->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The order is a ring of 11 controls, hence the remainder: after the last comes the first.
        // For the way back count - 1 is added instead of taking 1 away, so that the first control
        // gives 10 and not -1.
        EXPECT_EQ(QApplication::focusWidget(), chain[(i + 1) % count]);
        // The focus is set again, since the Tab before has moved it to the next control.
        from->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), chain[(i + count - 1) % count]);
    }
    EXPECT_EQ(Memo(), "G1 X1\nG1 X2\n") << "Tab typed nothing";

    ui().GCODEMemo->setFocus();
    ui().GCODEMemo->setCursorPosition(0, 2);
    // The tab goes in at column 2, between "G1" and the blank. Plain Tab leaves the memo, so this
    // combination is the way to type the character.
    QTest::keyClick(ui().GCODEMemo, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Memo(), "G1\t X1\nG1 X2\n");
    EXPECT_TRUE(ui().GCODEMemo->hasFocus());
}

// The digits as the cases use them: 0 for blanks and other words, 1 for G and M words, 2 for the
// axes, 3 for the F word, 4 for comments and 5 for line numbers. A text's styles have exactly as
// many digits as the text has bytes, line ends included.
struct StyleCase {
    const char* name;
    std::string text;
    std::string styles;  // a digit a byte: GCodeStyle
};

class GCodeStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(GCodeStyles, MarkWordsAndComments) {
    const StyleCase& c = GetParam();
    // A check of the case itself. StyleGCode is given a buffer of the text's length, so a table
    // entry with a digit too many or too few is reported here as such.
    ASSERT_EQ(c.text.size(), c.styles.size());
    // Filled with a mark that is no style. A byte that the function does not write would come out
    // as the letter "o" after the conversion below and fail the comparison, where a buffer of
    // zeros would hide it.
    std::string styles(c.text.size(), '?');
    StyleGCode(c.text, styles.data());
    for (char& style : styles) style = static_cast<char>('0' + style);
    EXPECT_EQ(styles, c.styles);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GCodeStyles,
    ::testing::Values(StyleCase{"move", "G1 X-1.5 Y2 Z+3 F1500", "110222220220222033333"},
                      StyleCase{"lower_case_and_packed", "g0x1y2m3", "11222211"},
                      StyleCase{"line_number_and_others", "N10 G1 S300 T1", "55501100000000"},
                      StyleCase{"comments", "G0 (go; up) Z1 ; end", "11044444444022044444"},
                      StyleCase{"a_comment_ends_with_its_line", "(open\nG1 X1", "44444011022"},
                      StyleCase{"crlf", "M3\r\nF9", "110033"}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

TEST_F(Window, HighlightingStylesOnlyWhatIsShown) {
    // About 3.5 MB of text, of which the memo shows only a few dozen lines at a time.
    const std::string text = MoveLines(200000);
    WriteFile(dir / "big.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "big.gcode")});
    form.Document().FinishLoading();
    QsciScintilla& memo = *ui().GCODEMemo;
    // Drawing the memo is what makes the editor ask for styles, so without this step nothing might
    // be styled yet.
    memo.viewport()->grab();
    const long styled = memo.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    EXPECT_GT(styled, 0) << "the lines shown are styled";
    // The limit is a hundredth of the text, some 34,900 bytes. Styling the whole file at once
    // would go far beyond it, and that work at every load is what the lexer is meant to avoid.
    EXPECT_LT(styled, static_cast<long>(text.size()) / 100) << "the rest is not, yet";
    // The bytes 0, 3 and 9 of "G1 X0 Y1 ; c" are the G, the X and the semicolon. The suffix makes
    // the argument an unsigned long, while a bare 0 could also be taken for a null pointer by
    // SendScintilla's overloads.
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), kCommandStyle);
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 3UL), kAxisStyle);
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 9UL), kCommentStyle);
}

TEST_F(Window, AJumpFarDownStylesWhatItShowsAndWhatIsShownLater) {
    const std::string text = MoveLines(200000);
    WriteFile(dir / "big.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "big.gcode")});
    form.Document().FinishLoading();
    QsciScintilla& memo = *ui().GCODEMemo;
    memo.viewport()->grab();
    memo.setFocus();
    // Jumps from the first screen to the last. The lines between have not been drawn, so they have
    // no styles when the last ones must have theirs.
    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
    memo.viewport()->grab();
    // Reads the style of the X, which is the fourth byte of each of these lines. Lines count from
    // 0 here, so 199999 is the last line with text.
    const auto styleAtLine = [&](long line) {
        const long position = memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line) + 3;
        return memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                  static_cast<unsigned long>(position));
    };
    EXPECT_EQ(styleAtLine(199999), kAxisStyle) << "the last line, shown";
    memo.setFirstVisibleLine(100000);
    memo.viewport()->grab();
    EXPECT_EQ(styleAtLine(100001), kAxisStyle) << "a line in the middle, shown after the jump";
    memo.setCursorPosition(100001, 0);
    // Removes the first character of a line in the middle. What lies below it has to be styled
    // again when it is shown, with all positions one byte smaller.
    QTest::keyClick(&memo, Qt::Key_Delete);
    memo.setFirstVisibleLine(150000);
    memo.viewport()->grab();
    EXPECT_EQ(styleAtLine(150001), kAxisStyle) << "after an edit above it";
}

// A file of some megabytes is read, shown and translated while the window goes on answering.
// How the document loads it is document_test.cpp's; here, what the window shows meanwhile.
class WindowLoading : public Window {
protected:
    void SetUp() override {
        // The window is built and shown by the base fixture first; only then is the large file
        // made ready. Nothing is loaded yet, so each test starts the load itself and can look at
        // the window during it.
        Window::SetUp();
        text = MoveLines(200000);  // 4 MB
        WriteFile(dir / "big.gcode", text);
        big = QString::fromStdString(dir / "big.gcode");
    }

    // The notes of the big file: its summary, then the command line's.
    std::vector<std::string> Notes() const {
        // Starts with the window's summary and adds what the core says of the same text. The file
        // is translated once more for this, with the fields' starting values, so the result is
        // valid only for a load made with them.
        std::vector<std::string> notes = {"||200000 moves read from 200000 lines"};
        for (const std::string& note : CoreNotes(text)) notes.push_back(note);
        return notes;
    }

    // Runs the event loop until the window has shown the file, or for a minute.
    void RunUntilLoaded() {
        // The ASSERT inside leaves only this helper. A test that goes on after a load that never
        // ended will report its own checks as failed too.
        ASSERT_TRUE(RunUntil([this] { return !form.Document().Loading(); }));
    }

    std::string text;
    QString big;
};

TEST_F(WindowLoading, TheMemoIsEmptyAndReadOnlyAndTheCursorBusyUntilTheFileIsShown) {
    MemoEditor& memo = *ui().GCODEMemo;
    form.FormDropFiles({big});
    // Makes sure that the file is large enough to be still loading when the drop returns. If it
    // were loaded at once, the checks that follow would test the wrong state.
    ASSERT_TRUE(form.Document().Loading());
    EXPECT_EQ(ui().SourceFileLabeledEdit->text(), big);
    EXPECT_TRUE(ui().GenerateXMLBtn->isEnabled());
    EXPECT_EQ(Memo(), "") << "the former text is gone";
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(Rows(), std::vector<std::string>{"     "}) << "and the former table";
    EXPECT_EQ(NoteRows(*ui().NotesList), std::vector<std::string>{"||Reading big.gcode\u2026"});
    // The busy cursor is set for the whole application, so it must be taken back when the load
    // ends. A null pointer means that none is in force.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

    RunUntilLoaded();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Memo() == text) << "the memo holds the file";
    EXPECT_FALSE(memo.isReadOnly());
    // The text is filled in by the program. Were this recorded as an edit, an undo would empty the
    // memo and the file would count as changed.
    EXPECT_FALSE(memo.isUndoAvailable()) << "loading is no edit";
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE),
              QsciScintillaBase::SC_CP_UTF8);
    EXPECT_EQ(memo.eolMode(), QsciScintilla::EolUnix) << "as the file's lines end";
    EXPECT_EQ(form.Model().rowCount(), 200000);
    EXPECT_EQ(NoteRows(*ui().NotesList), Notes());

    // Editable as any text: typing makes the table stale.
    memo.setFocus();
    // After a load the caret is at the start, so the words go before the first line. The break
    // typed is a bare LF, like those of the file.
    QTest::keyClicks(&memo, "M2");
    QTest::keyClick(&memo, Qt::Key_Return);
    EXPECT_TRUE(Memo().starts_with("M2\nG1 X0 Y1"));
    EXPECT_TRUE(form.Document().Stale());
    EXPECT_EQ(NoteRows(*ui().NotesList).front(), kStaleNote);
}

TEST_F(WindowLoading, ALaterDropShowsOnlyTheNewFileAndItsNotes) {
    // The arc gives no row and causes a note, so both the table and the notes of this file differ
    // clearly from those of the large one.
    const std::string small = "G2 X1 Y1 I1 J0\nG1 X7 Y8 Z9\n";
    WriteFile(dir / "small.gcode", small);
    const QString smallPath = QString::fromStdString(dir / "small.gcode");
    struct Case {
        const char* name;
        bool afterTheTable;  // dropped once the big file's table is shown, before its notes
    };
    const Case cases[] = {{"while the file is read", false},
                          {"between the table and its notes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notesAtTheDrop;
        bool dropped = false;
        // Takes down the notes just before the drop, because the drop replaces them. They show at
        // which point of the load it came.
        const auto dropSmall = [&] {
            notesAtTheDrop = NoteRows(*ui().NotesList);
            form.FormDropFiles({smallPath});
            dropped = true;
        };
        // Queued from the table's reset, the drop comes before the next step of the load.
        const QMetaObject::Connection shown =
            QObject::connect(&form.Model(), &QAbstractItemModel::modelReset, &form, [&] {
                // The model is reset more than once during a load. The reset that empties it
                // leaves one row and is passed over; more than one row means that the large table
                // has just been shown. `dropped` keeps a second drop from being queued.
                if (c.afterTheTable && !dropped && form.Model().rowCount() > 1)
                    QMetaObject::invokeMethod(&form, dropSmall, Qt::QueuedConnection);
            });
        form.FormDropFiles({big});
        ASSERT_TRUE(form.Document().Loading());
        // In the first case the drop is made here, directly after the load has begun, and the
        // connection above does nothing.
        if (!c.afterTheTable) dropSmall();
        ASSERT_TRUE(RunUntil([&] { return dropped; }));
        // The slot refers to variables of this round of the loop, so it must be disconnected
        // before they end.
        QObject::disconnect(shown);
        // With how far it had come, once known.
        ASSERT_EQ(notesAtTheDrop.size(), 1u);
        EXPECT_TRUE(QRegularExpression("^\\|\\|Reading big\\.gcode\u2026( [0-9]{1,3}%)?$")
                        .match(QString::fromStdString(notesAtTheDrop[0]))
                        .hasMatch())
            << notesAtTheDrop[0];
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor ends at once";
        // Whenever the big file's threads end, nothing of it is shown.
        RunUntilLoaded();
        EXPECT_EQ(ui().SourceFileLabeledEdit->text(), smallPath);
        EXPECT_EQ(Memo(), small);
        // The small file has one move, on its second line. More rows than this one would come from
        // the load that was given up.
        EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 7 8 9 40 100"});
        std::vector<std::string> notes = {"||1 move read from 2 lines"};
        for (const std::string& note : CoreNotes(small)) notes.push_back(note);
        EXPECT_EQ(NoteRows(*ui().NotesList), notes);
    }
}

TEST_F(WindowLoading, AFieldChangedWhileTheFileLoadsLeavesTheTableStale) {
    form.FormDropFiles({big});
    // The change comes after the load has begun and is not part of the table it produces. The
    // window must not lose it, so it still shows the table as out of date when the file has
    // arrived.
    ui().VelocityEdit->setText("55");
    RunUntilLoaded();
    std::vector<std::string> notes = Notes();
    // Notes() is computed with a velocity of 100, the value in the field when the file was
    // dropped. The expected list is therefore those notes with the warning put in front.
    notes.insert(notes.begin(), kStaleNote);
    EXPECT_EQ(NoteRows(*ui().NotesList), notes) << "said above the file's notes";
    EXPECT_TRUE(ui().BitBtn1->font().bold());
}

TEST_F(WindowLoading, AWindowClosedWhileAFileLoadsGivesBackTheCursor) {
    // Under the sanitizers this also checks that the memo's unfinished document is freed.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    // Owned by a pointer so that the window can be destroyed at a chosen moment, in the middle of
    // the load. It is never shown, which loading does not need.
    auto other = std::make_unique<TForm1>();
    other->FormDropFiles({big});
    ASSERT_TRUE(other->Document().Loading());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    other.reset();
    // The cursor belongs to the application and not to the window. If the window did not give it
    // back on its way out, it would stay busy for all windows to the end of the program.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    form.FormDropFiles({big});
    RunUntilLoaded();
    EXPECT_TRUE(Memo() == text) << "another window loads as before";
}

TEST_F(Window, EveryKindOfLineEndIsShownAndCountedAsInTheFile) {
    // Over the piece the memo's document is first filled with (384 KB), so that a line end
    // falls on that border too.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
        std::string text;
        // The X has one digit, so each line has exactly 5 bytes and its line end. The loop stops
        // at the first size of 1 MB or more: with LF, 174,763 lines of 6 bytes make 1,048,578
        // bytes.
        for (int i = 0; text.size() < (1 << 20); ++i) text += "G1 X" + std::to_string(i % 10) + end;
        // The number of lines follows from the size because all are equally long. A line end
        // counted twice, or half of a CR LF counted alone, would make the counts below differ from
        // it.
        const auto lines = static_cast<int>(text.size() / (5 + end.size()));
        WriteFile(dir / "ends.gcode", text);
        form.FormDropFiles({QString::fromStdString(dir / "ends.gcode")});
        EXPECT_TRUE(Memo() == text);
        // One line more than the file has: the last line end is followed by an empty line, on
        // which the caret can stand.
        EXPECT_EQ(ui().GCODEMemo->lines(), lines + 1);
        EXPECT_EQ(form.Model().rowCount(), lines);
        EXPECT_EQ(ui().NotesList->topLevelItem(0)->text(2),
                  QStringLiteral("%1 moves read from %1 lines").arg(lines));
    }
}

// Whether the memory at `address` was advised for huge pages: its mapping's flags in
// /proc/self/smaps hold "hg".
bool AdvisedForHugePages(const void* address) {
    // Goes through the mappings in order and remembers whether the one being read holds the
    // address. The flags come after the addresses of the same mapping, so the first flags found
    // while `inside` is set are the right ones.
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        // A mapping's lines start with its addresses, "begin-end perms ...".
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2) {
            // Both numbers are read only from a mapping's first line. Other lines may begin with a
            // letter that is a hexadecimal digit, as "AnonHugePages:" does, but no "-" follows and
            // at most one number is read. The end address is not part of the mapping.
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            // A blank is added so that "hg" is also found as the last flag of the line. The blanks
            // on both sides keep it from matching a part of another word.
            return (line + " ").find(" hg ") != std::string::npos;
        }
    }
    // Also the answer if the address is in none of the mappings or the file cannot be opened, so
    // the test fails rather than passing without evidence.
    return false;
}

// A large text, its line starts and its markers are written into fresh memory as the file is
// filled in; on 4 KB pages each first write to a page costs a fault.
TEST_F(Window, ALargeTextIsKeptOnHugePages) {
#if !defined(__linux__) || !defined(GCODE2XML_BUNDLED_QSCINTILLA)
    GTEST_SKIP() << "the system's QScintilla asks for no huge pages";
#endif
    // A little over 16 MB, so that the text spans many huge pages of 2 MB and its ends are far
    // apart.
    const std::string text = MovesOver(16 << 20);
    WriteFile(dir / "a.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    form.Document().FinishLoading();
    // A view into the editor's own memory, without a copy: the addresses of that memory are what
    // the test is about. The memo must not be changed while the view is in use.
    const std::string_view shown = ui().GCODEMemo->Text();
    ASSERT_EQ(shown.size(), text.size());
    // The first and the last byte are both looked up, since a large text need not lie in a single
    // mapping.
    EXPECT_TRUE(AdvisedForHugePages(shown.data()));
    EXPECT_TRUE(AdvisedForHugePages(shown.data() + shown.size() - 1));
}

// Where a long cannot hold a pointer (64-bit Windows), QScintilla cannot hand over a document made
// without styles: the memo there highlights every text.
constexpr bool kPlainDocuments = sizeof(long) >= sizeof(void*);

TEST_F(Window, ATextOver16MBIsShownWholeWithoutHighlightingAndSaysSo) {
    // MovesOver adds whole lines until the limit is passed, so the text is over it by less than
    // one line. That tests the limit itself rather than some far larger size.
    const std::string text = MovesOver(MemoEditor::kHighlightedSizeLimit);
    // Each line is a move and ends with LF, so the number of line ends is at once the number of
    // lines and of rows.
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    WriteFile(dir / "huge.gcode", text);
    form.FormDropFiles({QString::fromStdString(dir / "huge.gcode")});
    form.Document().FinishLoading();
    MemoEditor& memo = *ui().GCODEMemo;
    EXPECT_TRUE(Memo() == text) << "the memo holds the whole file";
    EXPECT_EQ(memo.lines(), lines + 1);
    EXPECT_EQ(form.Model().rowCount(), lines);
    EXPECT_EQ(memo.Highlighted(), !kPlainDocuments);
    // Compares only the bit that says the document has no styles; other options may be set.
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS) &
                  QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE,
              kPlainDocuments ? QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE : 0);
    QTreeWidget& notes = *ui().NotesList;
    ASSERT_GE(notes.topLevelItemCount(), 2);
    // Compares two truths: the note must be there where the memo drops its highlighting and must
    // be absent where it keeps it. Item 1 is the first note after the summary.
    EXPECT_EQ(notes.topLevelItem(1)->text(2) ==
                  "The text is shown without highlighting: it is over 16 MB.",
              kPlainDocuments);

    memo.setFocus();
    // Going to the end of the text needs the editor's line index to be right for the whole file,
    // not only for the part first shown.
    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
    memo.viewport()->grab();
    EXPECT_EQ(memo.CaretLine(), static_cast<std::size_t>(lines) + 1)
        << "Ctrl+End lands after the last line's break";
    if (kPlainDocuments) {
        EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), kPlainStyle);
    }
    const long first = memo.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    EXPECT_GT(first, lines - 100) << "and shows it";
    QTest::keyClick(&memo, Qt::Key_Up);
    memo.viewport()->grab();  // the editor tells of a caret move when it next paints
    // One line up from the empty last line is line `lines`, counted from 1, whose row is lines -
    // 1, counted from 0.
    EXPECT_EQ(ui().CSVDataStringGrid->currentRow(), lines - 1)
        << "the last move's row follows the caret";
    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);

    // Typing into it still works, and the next, small file is highlighted again.
    QTest::keyClicks(&memo, "M2");
    EXPECT_TRUE(Memo() == text + "M2");
    WriteFile(dir / "small.gcode", "G1 X1 Y2 Z3 ; c\n");
    // The two letters typed are an unsaved edit, so the next drop asks. With the fixture's usual
    // answer, that of Esc, the large text would stay in the memo.
    answers = {"Discard"};
    form.FormDropFiles({QString::fromStdString(dir / "small.gcode")});
    memo.viewport()->grab();
    // The small file needs a document with styles again. The bytes read next are the G at 0 and
    // the semicolon at 12 of "G1 X1 Y2 Z3 ; c".
    EXPECT_TRUE(memo.Highlighted());
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), kCommandStyle);
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 12UL), kCommentStyle);
    EXPECT_EQ(NoteRows(notes), (std::vector<std::string>{"||1 move read from 1 line",
                                                         "||about 0 s at the programmed speeds"}))
        << "only the summary and the time";
}

// `bytes` goes to MovesOver, which returns up to one line more. The case just under 2 MB keeps 100
// bytes of distance for this, as a line there has no more than 18 bytes.
struct AccessibleCase {
    const char* name;
    std::size_t bytes;
    bool text;  // whether assistive tools are offered the memo's text
};

class WindowAccessible : public Window, public ::testing::WithParamInterface<AccessibleCase> {};

TEST_P(WindowAccessible, OffersTheMemosTextOnlyWhenSmall) {
    const AccessibleCase& c = GetParam();
    MemoEditor& memo = *ui().GCODEMemo;
    memo.setFocus();  // which makes the memo's interface, as a real focus change does
    WriteFile(dir / "a.gcode", MovesOver(c.bytes));
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    form.Document().FinishLoading();
    EXPECT_EQ(memo.OffersAccessibleText(), c.text);
    // The interface exists in both cases with the same role, so a screen reader still finds an
    // editable field. Only the part that gives out the text is withheld for a large one.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->textInterface() != nullptr, c.text);
    if (c.text) {
        // The count is in characters of the memo's text; these lines hold ASCII only, so bytes and
        // characters agree.
        EXPECT_EQ(iface->textInterface()->characterCount(), memo.length());
    }
    // And back: a small text is offered again after a large one, and the other way round.
    WriteFile(dir / "b.gcode", MovesOver(c.text ? MemoEditor::kAccessibleTextLimit + 1 : 100));
    form.FormDropFiles({QString::fromStdString(dir / "b.gcode")});
    form.Document().FinishLoading();
    EXPECT_EQ(memo.OffersAccessibleText(), !c.text);
    // Asked for again, because the pointer obtained before the second load need not be valid for
    // the memo's new state.
    iface = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->textInterface() != nullptr, !c.text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowAccessible,
                         ::testing::Values(AccessibleCase{"small", 1000, true},
                                           AccessibleCase{"just_under_2MB", (2 << 20) - 100, true},
                                           AccessibleCase{"over_2MB", 2 << 20, false}),
                         [](const ::testing::TestParamInfo<AccessibleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WindowMessages, AnEventWhileABoxIsOpenWaitsForNothingAndBreaksNothing) {
    // A real modal box: while it is open a queued "Translate" arrives; Esc then closes the box
    // and the handler that showed it goes on to its end.
    TForm1 form;
    form.show();
    TempDir dir;
    // The folder "no" does not exist, so writing fails and brings up the error box. Unlike the
    // other tests this one sets no message handler, so the box is a real one.
    form.Controls().SourceFileLabeledEdit->setText(QString::fromStdString(dir / "no/such.gcode"));
    form.Controls().GCODEMemo->setText("G1 X5\n");
    // The table is older than the memo: it is written as it is, without a question's box.
    form.SetQuestionHandler([](const TForm1::Question&) { return 1; });
    QString seen;
    bool translatedMeanwhile = false;
    // Looked for until the box is open: on a busy machine a single timer may fire before it is.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The poll also fires before the box is there, and then waits for the next time. It is
        // stopped once the box is found, so that the steps below are taken once.
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        poll.stop();
        seen = static_cast<QMessageBox*>(box)->text();
        // Queued for the form and delivered by the box's own event loop, while the handler of the
        // Generate button is still waiting further up the stack.
        QMetaObject::invokeMethod(
            &form,
            [&] {
                form.BitBtn1Click();
                translatedMeanwhile = true;
            },
            Qt::QueuedConnection);
        // Esc comes 50 ms later, which lets the queued translation run while the box is open. The
        // pointer stays good until then, because this key is what closes the box.
        QTimer::singleShot(50, [box] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        });
    });
    poll.start();
    // Returns only after the box is closed. What the poll does happens inside this call.
    form.GenerateXMLBtnClick();  // fails: the folder does not exist
    poll.stop();
    EXPECT_EQ(seen, kFileError + "Invalid filename");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(translatedMeanwhile);
    // The single row with X 5 comes from the translation made behind the box, and it is still
    // there after the interrupted handler has finished.
    ASSERT_EQ(form.Document().Table().Rows(), 1u);
    EXPECT_EQ(form.Document().Table().Cell(0, gcode2xml::kX), "5");
}

TEST(MessageBox, IsCaptionedWithTheApplicationAndHasOneOkButton) {
    QWidget owner;
    const auto box = message_boxes::MakeMessageBox(&owner, "text");
    EXPECT_EQ(box->windowTitle(), "Talvo_GCODE_2_XML_Converter");
    EXPECT_EQ(box->text(), "text");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    // With one button, Esc and OK are the same answer, which the check of the escape button below
    // confirms. The count is asserted because the next lines take the first button.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    EXPECT_EQ(box->escapeButton(), box->buttons().front());
    EXPECT_EQ(box->parentWidget(), &owner);
}

#ifdef Q_OS_WIN
// What Windows shows of the window's border: a sizing border, minimise, maximise and close, and
// the usual system menu with "About..." below it.
TEST(WindowOnWindows, HasASizingBorderMinimiseMaximiseAndAboutInItsSystemMenu) {
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        GTEST_SKIP() << "needs Qt's windows platform (QT_QPA_PLATFORM=windows)";
    TForm1 form;
    form.show();
    // The native handle, because the checks ask Windows itself and not Qt for the border and the
    // menu.
    const HWND window = reinterpret_cast<HWND>(form.winId());
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
              WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME);
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    // Wine adds an entry of its own, "About Wine" (SC_SCREENSAVE + 1), to every system menu.
    const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    std::vector<UINT> commands;  // without the separators, whose command is 0
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
        if (const UINT command = ::GetMenuItemID(menu, i);
            command != 0 && !(wine && command == SC_SCREENSAVE + 1))
            commands.push_back(command);
    // In the order of the menu, which the comparison checks too. The entry for "About" must be the
    // last, after Close.
    EXPECT_EQ(commands, (std::vector<UINT>{SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE,
                                           SC_CLOSE, TForm1::kAboutCommand}));
    // Set to zeros, so the buffer holds an empty text if the entry is not found, and the
    // comparison fails in a readable way.
    wchar_t about[32] = {};
    ::GetMenuStringW(menu, TForm1::kAboutCommand, about, 32, MF_BYCOMMAND);
    EXPECT_EQ(QString::fromWCharArray(about), QStringLiteral("About\u2026\tF1"));
    // Chosen, it shows the About box.
    QString shown;
    // Replaces the modal box by a variable, so that the command sent next returns.
    form.SetMessageHandler([&](const QString& text) { shown = text; });
    ::SendMessageW(window, WM_SYSCOMMAND, TForm1::kAboutCommand, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, message_boxes::AboutText());
}
#endif

// The setup's name beside the button, elided where the label is too narrow for it (as with
// Windows' wider fonts), and its whole path in the tooltip.
void ExpectSetupShown(const QLabel& label, const QString& name, const std::string& path) {
    const QString text = label.text();
    if (text.contains(QChar(0x2026))) {
        EXPECT_TRUE(name.startsWith(text.section(QChar(0x2026), 0, 0))) << text.toStdString();
        EXPECT_TRUE(name.endsWith(text.section(QChar(0x2026), 1))) << text.toStdString();
    } else {
        EXPECT_EQ(text, name);
    }
    EXPECT_EQ(label.toolTip(), QString::fromStdString(path));
}

TEST_F(Window, ASetupChosenInTheDialogWritesWhatTheCommandLineWrites) {
    WriteFile(dir / "part.gcode",
              "G21\nG0 X10 Y0 Z5 F9000\nG1 X10 Y10 F1200\nG1 X0 Y10\nG0 Z700\nG1 X5 Y5 Z0\n");
    WriteFile(dir / "robot.toml",
              "[placement]\noffset = [400, -100, 50]\nrotate_z = 30\n[tool]\n"
              "orientation = [180, 0, 180]\n[motion]\nsmooth = 5\nmax_velocity = 100\n"
              "rapid_velocity = 180\nfeed_units = \"mm/min\"\n[workspace]\nreach = 850\n"
              "[output]\ndescribe = \"line\"\n");
    form.FormDropFiles({QString::fromStdString(dir / "part.gcode")});
    EXPECT_EQ(ui().RobotSetupLabel->text(), "no setup");

    ui().RobotBtn->click();
    RobotDialog* dialog = form.RobotSetupDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Reads the setup into the dialog's fields only. The window takes it over when OK is clicked,
    // which is why the label and the stale table are checked after that.
    ASSERT_TRUE(dialog->OpenFile(QString::fromStdString(dir / "robot.toml")));
    EXPECT_EQ(dialog->Controls().RotateZ->text(), "30");
    EXPECT_EQ(dialog->Controls().FeedUnits->currentText(), "mm/min");
    dialog->Controls().Buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dialog->isVisible());
    ExpectSetupShown(*ui().RobotSetupLabel, "robot.toml", dir / "robot.toml");
    EXPECT_TRUE(form.Document().Stale()) << "a new setup makes the table older";

    form.BitBtn1Click();
    // The first point is X10 Y0. Turned by 30 degrees its X is 10 times 0.8660254, which is
    // 8.660254, and the offset of 400 is added.
    EXPECT_EQ(form.Model().index(0, 1).data().toString(), "408.660254") << "placed in the grid";
    ASSERT_GE(ui().NotesList->topLevelItemCount(), 1);
    EXPECT_TRUE(ui().NotesList->topLevelItem(0)->text(2).endsWith(", robot setup robot.toml"))
        << ui().NotesList->topLevelItem(0)->text(2).toStdString();
    ui().GenerateXMLBtn->click();
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 5 entries successfully"});

    const std::string cli = GCODE2XML_CLI_PATH;
    // The path is fixed when the tests are built, but the program may not have been built with
    // them. What has been checked up to here still counts.
    if (!std::filesystem::exists(cli)) GTEST_SKIP() << "no command line at " << cli;
    // Runs in the folder of the files and names them without a path, so that no folder name can
    // enter one output and not the other.
    const auto run = gcode2xml::testing::RunProcess(
        cli, {"--robot", "robot.toml", "-o", "cli.XML", "part.gcode"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared byte by byte: the window and the command line must write the same program for the
    // same file and setup.
    EXPECT_EQ(ReadFile(dir / "part.XML"), ReadFile(dir / "cli.XML"));
    EXPECT_NE(ReadFile(dir / "part.XML").find("Descr=\"line 6\""), std::string::npos);
}

TEST_F(Window, TheDialogMarksWhatItCannotTakeWithTheReason) {
    ui().RobotBtn->click();
    RobotDialog& dialog = *form.RobotSetupDialog();
    Ui::RobotDialog& controls = dialog.Controls();
    QPushButton& ok = *controls.Buttons->button(QDialogButtonBox::Ok);
    // One field and one text at a time. An empty reason means that the text is accepted, so the
    // same row also says whether OK must be enabled.
    struct Case {
        QLineEdit* edit;
        QString text;
        QString reason;  // empty: taken
    };
    // The comma in "-45,5" is taken as a decimal mark. "400" is a good number but fills one of
    // three offsets, so what is judged is the group and not the field alone. The reasons begin
    // with the setting's name in the setup file.
    const std::vector<Case> cases = {
        {controls.RotateZ, "ninety", "placement.rotate_z: takes a number, not text"},
        {controls.RotateZ, "-45,5", ""},
        {controls.OffsetX, "400", "placement.offset: give all three values, or none"},
        {controls.MaxVelocity, "0", "motion.max_velocity: must be above 0, not 0"},
        {controls.MaxMoves, "2.5", "output.max_moves: takes a whole number of 1 or more, not 2.5"},
        {controls.Smooth, "5", ""},
    };
    for (const Case& c : cases) {
        c.edit->setText(c.text);
        EXPECT_EQ(c.edit->toolTip(), c.reason) << c.text.toStdString();
        EXPECT_EQ(ok.isEnabled(), c.reason.isEmpty()) << c.text.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(controls.Problem->text(), c.reason);
        }
        // Emptied again, so that a refused text does not keep OK disabled for the next case.
        c.edit->clear();
    }
    // The box's corners the wrong way round: the lower corner is marked.
    for (QLineEdit* edit : {controls.MinX, controls.MinY, controls.MinZ}) edit->setText("10");
    for (QLineEdit* edit : {controls.MaxX, controls.MaxY, controls.MaxZ}) edit->setText("5");
    EXPECT_FALSE(ok.isEnabled());
    EXPECT_EQ(controls.MinX->toolTip(),
              "workspace.min: must be below workspace.max in each axis, but x 10 is not below 5");
    // Raising the upper corner is enough to make the box valid. The fields of the lower one are
    // not touched and their mark must go too.
    for (QLineEdit* edit : {controls.MaxX, controls.MaxY, controls.MaxZ}) edit->setText("50");
    EXPECT_TRUE(ok.isEnabled());
    EXPECT_EQ(dialog.Setup().min, (gcode2xml::Point3{10, 10, 10}));
    // Save as... writes a file that reads back as the same setup.
    ASSERT_TRUE(dialog.SaveFile(QString::fromStdString(dir / "saved.toml")));
    // The file is read again by the loader that the command line uses, so the comparison covers
    // both the writing and the reading of the setup.
    EXPECT_EQ(gcode2xml::LoadRobotSetup(dir / "saved.toml").setup, dialog.Setup());
    EXPECT_TRUE(dialog.MatchesFile());
    // The dialog compares its fields with the file saved last, and a single change is enough for
    // the name to be shown as changed.
    controls.Smooth->setText("2");
    EXPECT_EQ(controls.SetupName->text(), "Setup: saved.toml (changed)");
}

// Save as... writes as the G-code save does (the file replaced only once the new one is whole),
// and a file that cannot be written is told in the same words, with the file's name.
TEST_F(Window, TheDialogSavesASetupWholeOrSaysWhyItCannot) {
    ui().RobotBtn->click();
    RobotDialog& dialog = *form.RobotSetupDialog();
    dialog.Controls().Smooth->setText("5");
    const std::string path = dir / "cell.toml";
    // An older file of the same name is there, so the save has to replace it and not just create
    // one.
    WriteFile(path, "[motion]\nsmooth = 1\n");
    ASSERT_TRUE(dialog.SaveFile(QString::fromStdString(path)));
    EXPECT_EQ(gcode2xml::LoadRobotSetup(path).setup.smooth, 5);
    EXPECT_EQ(ListFolder(dir.path()), "cell.toml") << "no file left beside";

    QString seen;
    QTimer poll;
    poll.setInterval(10);
    // The dialog shows this error in a box of its own, which the form's message handler does not
    // catch. As in the other tests with a real box, a timer looks for it from inside the box's
    // event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        seen = box->text();
        // Queued, so that the box closes after the slot has returned. SaveFile then goes on and
        // returns false.
        QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    });
    poll.start();
    const std::string gone = dir / "gone/cell.toml";
    EXPECT_FALSE(dialog.SaveFile(QString::fromStdString(gone)));
    poll.stop();
    EXPECT_EQ(seen.toStdString(),
              gone + ": " +
                  gcode2xml::Described(gcode2xml::testing::Failure("Invalid filename", ENOENT, 3)));
    // A failed save must not change which file the dialog believes it holds, or the next
    // comparison would be made with a file that does not exist.
    EXPECT_EQ(dialog.File().toStdString(), path) << "still the file saved last";
    EXPECT_EQ(ListFolder(dir.path()), "cell.toml");
}

TEST_F(Window, TheSetupUsedLastIsInForceAtTheNextStart) {
    WriteFile(dir / "cell.toml", "[motion]\nsmooth = 3\n");
    ui().RobotBtn->click();
    ASSERT_TRUE(form.RobotSetupDialog()->OpenFile(QString::fromStdString(dir / "cell.toml")));
    // Accepting the dialog is what puts the setup in force and remembers its file; opening it
    // alone does not.
    form.RobotSetupDialog()->accept();
    {
        // A second window in the same process stands for the next start, since the remembered
        // settings are read when a window is built. The braces end it before the next one begins.
        TForm1 next;
        EXPECT_EQ(next.Document().Setup().smooth, 3);
        ExpectSetupShown(*next.Controls().RobotSetupLabel, "cell.toml", dir / "cell.toml");
    }
    // The path is still remembered but its file is gone. The window must start without a setup and
    // say why, instead of failing or keeping quiet.
    std::filesystem::remove(dir / "cell.toml");
    {
        TForm1 next;
        EXPECT_TRUE(next.Document().Setup().Empty());
        EXPECT_EQ(next.Controls().RobotSetupLabel->text(), "no setup");
        const QTreeWidget& notes = *next.Controls().NotesList;
        ASSERT_GE(notes.topLevelItemCount(), 1);
        EXPECT_TRUE(notes.topLevelItem(0)->text(2).startsWith(
            "The robot setup used last no longer reads, so no setup is in force: "))
            << notes.topLevelItem(0)->text(2).toStdString();
    }
    // "No setup" forgets it.
    ui().RobotBtn->click();
    // Clears the dialog's fields; again it is the acceptance that makes this count. The remembered
    // path is then empty, so a later start has nothing to complain of.
    form.RobotSetupDialog()->Controls().NoSetupBtn->click();
    form.RobotSetupDialog()->accept();
    EXPECT_TRUE(form.Document().Setup().Empty());
    EXPECT_EQ(window_settings::SetupFile(), "");
}

// The form's controls, named.
std::vector<std::pair<const char*, QWidget*>> NamedControls(Ui::TForm1& ui) {
    // The pairs are listed by hand, so a control that is added to the form is covered by the
    // tooltip test only once it is added here.
    return {{"SourceFileLabeledEdit", ui.SourceFileLabeledEdit},
            {"GroupBox1", ui.GroupBox1},
            {"VelocityEdit", ui.VelocityEdit},
            {"GroupBox2", ui.GroupBox2},
            {"accEdit", ui.accEdit},
            {"Image1", ui.Image1},
            {"GenerateXMLBtn", ui.GenerateXMLBtn},
            {"CSVDataStringGrid", ui.CSVDataStringGrid},
            {"GCODEMemo", ui.GCODEMemo},
            {"BitBtn1", ui.BitBtn1},
            {"NotesList", ui.NotesList},
            {"MachineReadingCheckBox", ui.MachineReadingCheckBox},
            {"RobotBtn", ui.RobotBtn},
            {"RobotSetupLabel", ui.RobotSetupLabel},
            {"ToolpathBtn", ui.ToolpathBtn},
            {"FindEdit", ui.FindEdit}};
}

TEST_F(Window, GrowsIntoTheMemoTheTableAndTheNotesAndKeepsItsStartingLayout) {
    EXPECT_EQ(form.minimumSize(), QSize(914, 644));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    // Where the form places them at the starting size.
    const std::vector<std::pair<QWidget*, QRect>> placed = {
        {ui().SourceFileLabeledEdit, {16, 32, 424, 23}},
        {ui().GroupBox1, {16, 64, 158, 56}},
        {ui().GroupBox2, {16, 120, 158, 56}},
        {ui().Image1, {200, 64, 242, 130}},
        {ui().GenerateXMLBtn, {504, 184, 336, 46}},
        {ui().CSVDataStringGrid, {456, 248, 442, 384}},
        {ui().GCODEMemo, {32, 248, 329, 381}},
        {ui().BitBtn1, {368, 328, 81, 192}},
        {ui().NotesList, {456, 14, 442, 134}},
        {ui().MachineReadingCheckBox, {456, 152, 150, 26}},
        {ui().RobotBtn, {608, 152, 82, 26}},
        {ui().RobotSetupLabel, {694, 152, 102, 26}},
        {ui().ToolpathBtn, {800, 152, 98, 26}}};
    for (const auto& [widget, rect] : placed)
        EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
    // The geometry of all direct children is kept, the unnamed labels included, to be compared
    // after the window has grown and shrunk again.
    std::vector<std::pair<QWidget*, QRect>> start;
    for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        start.emplace_back(child, child->geometry());

    form.resize(1400, 1000);
    // Lets the resize be delivered and the controls be placed before their geometry is read.
    QCoreApplication::processEvents();
    ASSERT_EQ(form.size(), QSize(1400, 1000));
    const QRect memo = ui().GCODEMemo->geometry();
    const QRect translate = ui().BitBtn1->geometry();
    const QRect grid = ui().CSVDataStringGrid->geometry();
    const QRect notes = ui().NotesList->geometry();
    const QRect generate = ui().GenerateXMLBtn->geometry();
    // The window grows by 486 in width and 356 in height. The memo and the table share the width,
    // 243 each. On the left the memo takes all of the 356; on the right the notes take 119 and the
    // table 237, which together are 356 again.
    EXPECT_EQ(memo, QRect(32, 248, 329 + 243, 381 + 356)) << "half the width, all the height";
    EXPECT_EQ(grid, QRect(456 + 243, 248 + 119, 442 + 243, 384 + 237));
    EXPECT_EQ(notes, QRect(456 + 243, 14, 442 + 243, 134 + 119)) << "a third of the height";
    EXPECT_EQ(translate.size(), QSize(81, 192));
    EXPECT_LT(memo.right(), translate.left());
    EXPECT_LT(translate.right(), grid.left());
    EXPECT_LT(notes.bottom(), ui().RobotBtn->geometry().top());
    EXPECT_LT(generate.bottom(), grid.top());
    // At the starting size the button's centre is at 671 and the table's at 676. The same distance
    // of 5 must remain when both move.
    EXPECT_EQ(generate.center().x(), grid.center().x() - 5) << "above the table as before";
    EXPECT_EQ(ui().ToolpathBtn->geometry().right(), grid.right());
    for (QWidget* fixed :
         {static_cast<QWidget*>(ui().GroupBox1), static_cast<QWidget*>(ui().GroupBox2),
          static_cast<QWidget*>(ui().Image1)})
        EXPECT_EQ(fixed->geometry().topLeft(), (fixed == ui().Image1      ? QPoint(200, 64)
                                                : fixed == ui().GroupBox1 ? QPoint(16, 64)
                                                                          : QPoint(16, 120)));
    // No control may be cut off by the window's edge. Hidden ones, such as the search field, are
    // passed over, as their place has no meaning until they are shown.
    for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) {
            EXPECT_TRUE(form.rect().contains(child->geometry()))
                << child->objectName().toStdString();
        }

    // The controls must return exactly to where they were. Positions computed step by step from
    // the last ones could be off by a pixel after rounding, which this comparison would show.
    form.resize(914, 644);
    QCoreApplication::processEvents();
    for (const auto& [child, rect] : start)
        EXPECT_EQ(child->geometry(), rect) << child->objectName().toStdString();
}

TEST_F(WindowKeys, TheCaptionNamesTheFileLoadedAndMarksUnsavedEdits) {
    // The title of the platform window is what the user sees, with the mark for changes already in
    // it. QWidget::windowTitle() returns the text as it was set.
    const auto caption = [&] { return form.windowHandle()->title(); };
    EXPECT_EQ(caption(), "GCODE to XML Converter for Talvo Programs");
    WriteFile(dir / "part.gcode", "G1 X1\n");
    form.FormDropFiles({QString::fromStdString(dir / "part.gcode")});
    EXPECT_EQ(caption(), "part.gcode \u2014 GCODE to XML Converter for Talvo Programs");
    MemoEditor& memo = *ui().GCODEMemo;
    memo.setFocus();
    // The three characters go before the first line, so the file later holds "M2 G1 X1". The star
    // appears with the first of them.
    QTest::keyClicks(&memo, "M2 ");
    EXPECT_EQ(caption(), "part.gcode* \u2014 GCODE to XML Converter for Talvo Programs");
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(caption(), "part.gcode \u2014 GCODE to XML Converter for Talvo Programs");
    EXPECT_EQ(ReadFile(dir / "part.gcode"), "M2 G1 X1\n");
    // The edits were saved just before, so no question comes. The load fails, and the caption must
    // not go on naming the former file.
    form.FormDropFiles({QString::fromStdString(dir / "missing.gcode")});
    EXPECT_EQ(caption(), "GCODE to XML Converter for Talvo Programs") << "nothing loaded";
    EXPECT_EQ(messages, std::vector<QString>{kFileError + "File not found"});
}

TEST(QuestionBox, IsCaptionedWithTheApplicationAndAnswersWithItsButtons) {
    QWidget owner;
    // Default 0 is "Save" and escape 2 is "Cancel": Enter keeps the work and Esc changes nothing.
    const TForm1::Question question{"Save?", {"Save", "Discard", "Cancel"}, 0, 2};
    const auto box = message_boxes::MakeQuestionBox(&owner, question);
    EXPECT_EQ(box->windowTitle(), "Talvo_GCODE_2_XML_Converter");
    EXPECT_EQ(box->text(), "Save?");
    EXPECT_EQ(box->parentWidget(), &owner);
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    // The platform's style decides in which order a box lists its buttons, so the texts are sorted
    // before they are compared.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Cancel", "Discard", "Save"}));
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Save");
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), "Cancel");
}

// Every way of replacing or dropping the memo's text, and every answer.
TEST_F(Window, UnsavedEditsAreAskedForBeforeTheTextIsReplacedOrTheWindowCloses) {
    const std::string a = dir / "a.gcode";
    const std::string b = dir / "b.gcode";
    WriteFile(b, "G1 X2\n");
    // `closes` tells what success looks like for a way: the window hidden, or else the other file
    // loaded.
    struct Way {
        const char* name;
        std::function<void()> go;
        bool closes;
    };
    const Way ways[] = {
        {"a drop", [&] { Drop(ui().GCODEMemo->viewport(), {QString::fromStdString(b)}); }, false},
        {"Ctrl+O's file", [&] { form.OpenFile(QString::fromStdString(b)); }, false},
        {"Enter in the source field",
         [&] {
             ui().SourceFileLabeledEdit->setText(QString::fromStdString(b));
             QTest::keyClick(ui().SourceFileLabeledEdit, Qt::Key_Return);
         },
         false},
        {"closing", [&] { form.close(); }, true},
    };
    for (const Way& way : ways) {
        for (const QString answer : {"Cancel", "Discard", "Save"}) {
            SCOPED_TRACE(std::string(way.name) + ", " + answer.toStdString());
            // The round before may have closed the window, which only hides it, so it is shown
            // again.
            form.show();
            WriteFile(a, "G1 X1\n");
            // After a round answered with "Cancel" the memo still has its edit. Loading the first
            // file again would then ask, and this answer lets it through.
            answers = {"Discard"};
            form.FormDropFiles({QString::fromStdString(a)});
            questions.clear();
            // Goes the way once without any edit, to show that the question depends on the edit
            // and not on the way. It loads the second file or closes the window, so both are set
            // up again below.
            way.go();
            EXPECT_TRUE(questions.empty()) << "no question without edits";
            form.show();
            form.FormDropFiles({QString::fromStdString(a)});
            ui().GCODEMemo->setText("G1 X9\n");
            questions.clear();
            // Set only now, since the loads above needed "Discard".
            answers = {answer};
            way.go();
            EXPECT_EQ(questions, std::vector<QString>{"The text of a.gcode has edits that are not "
                                                      "saved. Save them first?"});
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->buttons, (QStringList{"Save", "Discard", "Cancel"}));
            EXPECT_EQ(asked->defaultButton, 0);
            EXPECT_EQ(asked->escapeButton, 2);
            // Only "Save" may change the file. For "Discard" as for "Cancel" it must still hold
            // what was written at the start of the round.
            EXPECT_EQ(ReadFile(a), answer == "Save" ? "G1 X9\n" : "G1 X1\n");
            if (answer == "Cancel") {
                EXPECT_EQ(Memo(), "G1 X9\n");
                // After "Cancel" the field names the file that is still loaded, except where the
                // user typed the other path into it: that text is left as typed.
                EXPECT_EQ(ui().SourceFileLabeledEdit->text().toStdString(),
                          way.name == std::string("Enter in the source field") ? b : a);
                EXPECT_TRUE(form.isVisible());
            } else if (way.closes) {
                EXPECT_FALSE(form.isVisible());
            } else {
                EXPECT_EQ(Memo(), "G1 X2\n");
            }
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(WindowKeys, EnterInTheSourceFieldLoadsTheFileItNames) {
    WriteFile(dir / "b.gcode", "G1 X2 Y3 Z4\n");
    QLineEdit& field = *ui().SourceFileLabeledEdit;
    field.setFocus();
    // The field holds its hint, so everything is selected and the typed path replaces it.
    field.selectAll();
    QTest::keyClicks(&field, QString::fromStdString(dir / "b.gcode"));
    EXPECT_EQ(Memo(), "GCODEMemo") << "typing loads nothing";
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(Memo(), "G1 X2 Y3 Z4\n");
    EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 2 3 4 40 100"});
    EXPECT_TRUE(ui().GenerateXMLBtn->isEnabled());
    // The table is fresh and the field names the loaded file, so neither of the two questions
    // before writing applies.
    form.GenerateXMLBtnClick();
    EXPECT_TRUE(questions.empty()) << "the field names the file loaded";
    EXPECT_TRUE(Exists(dir / "b.XML"));
    field.clear();
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(Memo(), "G1 X2 Y3 Z4\n") << "an empty field loads nothing";
    // One message only, that of the write. Enter in the empty field must not report an error
    // either.
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 1 entries successfully"});
}

TEST_F(Window, GenerateAsksFirstWhenTheTableIsOlderThanTheText) {
    const std::string a = dir / "a.gcode";
    WriteFile(a, "G1 X1 Y0 Z0\n");
    struct Case {
        QString answer;
        std::optional<std::string> written;  // the x written; nothing for no file
        std::string table;                   // the table's x afterwards
    };
    // The file has X1 and the memo is changed to X7. The value written tells which table was used,
    // and `table` tells whether the answer translated the text: only the first does.
    const Case cases[] = {{"Translate and write", "7", "7"},
                          {"Write the table as it is", "1", "1"},
                          {"Cancel", std::nullopt, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // The round before leaves an unsaved edit, so loading the file again asks about it. The
        // answer for the question under test is set after that.
        answers = {"Discard"};
        form.FormDropFiles({QString::fromStdString(a)});
        // Removes the program of the round before, so that "Cancel" can be checked by the absence
        // of the file. If there is none, remove returns false and nothing else happens.
        std::filesystem::remove(dir / "a.XML");
        ui().GCODEMemo->setText("G1 X7 Y0 Z0\n");
        questions.clear();
        messages.clear();
        answers = {c.answer};
        form.GenerateXMLBtnClick();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0],
                  "The table is older than the text: the last changes to the text, the velocity, "
                  "the acceleration or the robot setup are not in it yet.");
        EXPECT_EQ(asked->buttons,
                  (QStringList{"Translate and write", "Write the table as it is", "Cancel"}));
        EXPECT_EQ(asked->defaultButton, 0);
        EXPECT_EQ(asked->escapeButton, 2);
        EXPECT_EQ(std::string(form.Document().Table().Cell(0, gcode2xml::kX)), c.table);
        if (c.written) {
            EXPECT_EQ(messages,
                      std::vector<QString>{"Created XMl File with 1 entries successfully"});
            EXPECT_NE(ReadFile(dir / "a.XML").find("x=\"" + *c.written + "\""), std::string::npos);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_FALSE(Exists(dir / "a.XML"));
        }
    }
    // Translated, the table agrees with the memo again. The memo's edit is still unsaved, but that
    // alone is no reason to ask before generating.
    form.BitBtn1Click();
    questions.clear();
    form.GenerateXMLBtnClick();
    EXPECT_TRUE(questions.empty()) << "a table as new as the text";
}

TEST_F(Window, GenerateAsksBeforeWritingForAPathTypedOverTheFileLoaded) {
    WriteFile(dir / "a.gcode", "G1 X1 Y0 Z0\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    // Only the field changes; the loaded file, the memo and the table stay. The program would be
    // named after the typed path, "other.XML", in a place the user may not have meant.
    ui().SourceFileLabeledEdit->setText(QString::fromStdString(dir / "other.gcode"));
    const QString question =
        QDir::toNativeSeparators("Write to " + QString::fromStdString(dir / "other.XML") + "?");
    // No answer is set, so the handler gives that of the Esc button, and nothing may be written.
    form.GenerateXMLBtnClick();  // answered with Esc
    EXPECT_EQ(questions, std::vector<QString>{question});
    EXPECT_EQ(asked->buttons, (QStringList{"Write", "Cancel"}));
    EXPECT_EQ(asked->defaultButton, 1) << "Enter cancels too";
    EXPECT_EQ(ListFolder(dir.path()), "a.gcode");
    EXPECT_TRUE(messages.empty());

    answers = {"Write"};
    form.GenerateXMLBtnClick();
    EXPECT_TRUE(Exists(dir / "other.XML"));
    // The row that the notes keep of the last output, with the system's separators, in the list's
    // form.
    const auto lastWritten = [&](const std::string& path) {
        return "||Last written: " +
               QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
    };
    const std::vector<std::string> notes = NoteRows(*ui().NotesList);
    EXPECT_NE(std::find(notes.begin(), notes.end(), lastWritten(dir / "other.XML")), notes.end());
}

TEST_F(WindowKeys, CtrlSWritesTheSameBytesBackAndTheEditsAsTyped) {
    const std::string path = dir / "a.gcode";
    // The bytes that an editor is likely to lose: a byte-order mark, bytes that are not valid
    // UTF-8, a NUL, and a Ctrl-Z at the very end. The length of 32 is given because of the NUL.
    // Nothing follows the Ctrl-Z, so the file can still be saved, unlike the one at the end of the
    // test.
    const std::string bytes("\xEF\xBB\xBFG21\r\nG1 X1 (\xE9t\xE9)\r\nG1 X\xFF\0Y2\r\n\x1A", 32);
    WriteFile(path, bytes);
    Drop(&form, {QString::fromStdString(path)});
    MemoEditor& memo = *ui().GCODEMemo;
    memo.setFocus();
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(ReadFile(path) == bytes) << "the same bytes";
    // The start of the second line. In the file this is byte 8, after the 3 bytes of the mark and
    // the 5 of "G21" with its CR LF, which is where the expected text gets "M2" and a CR LF.
    memo.setCursorPosition(1, 0);
    QTest::keyClicks(&memo, "M2");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(ReadFile(path) == std::string(bytes).insert(8, "M2\r\n")) << "typed as the file's";
    EXPECT_FALSE(form.Document().Modified());
    EXPECT_TRUE(messages.empty());

    // Refused where the memo does not hold the whole file.
    WriteFile(path, "G1 X1\n\x1AG1 X2\n");
    answers = {"Discard"};
    Drop(&form, {QString::fromStdString(path)});
    QTest::keyClicks(&memo, "M2");
    // The memo holds only the text before the Ctrl-Z. Saving that would drop the "G1 X2" behind
    // it, so the save is refused and the file keeps its bytes.
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(messages, std::vector<QString>{"Not saved: the file holds text after a Ctrl-Z "
                                             "character, which is not shown here and would be "
                                             "lost."});
    EXPECT_EQ(ReadFile(path), "G1 X1\n\x1AG1 X2\n");
}

// A UTF-16 file is shown and translated as its text, and saved as UTF-16 again; a binary file
// is loaded as it always was, with a warning first among the notes.
TEST_F(WindowKeys, AUtf16FileIsShownAsItsTextAndSavedAsUtf16) {
    using gcode2xml::testing::Le;
    const std::string path = dir / "a.gcode";
    WriteFile(path, Le(u"G21\r\nG1 X1 Y2 Z3 (\u011A)\r\n"));
    Drop(&form, {QString::fromStdString(path)});
    // The memo holds UTF-8, so the letter U+011A is the two bytes C4 9A there. The line ends
    // remain CR LF.
    EXPECT_EQ(Memo(), "G21\r\nG1 X1 Y2 Z3 (\xC4\x9A)\r\n");
    EXPECT_EQ(form.Model().rowCount(), 1);
    EXPECT_EQ(form.Model().index(0, 1).data().toString(), "1");
    EXPECT_EQ(NoteRows(*ui().NotesList),
              (std::vector<std::string>{"||1 move read from 2 lines",
                                        "||about 0 s at the programmed speeds"}));
    MemoEditor& memo = *ui().GCODEMemo;
    memo.setFocus();
    memo.setCursorPosition(1, 0);
    QTest::keyClicks(&memo, "M2");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    // The typed line has the CR LF of the file, and the whole is encoded as at first: only the
    // three characters of "M2" and its break, as UTF-16, are new between the first line and the
    // second.
    EXPECT_TRUE(ReadFile(path) == Le(u"G21\r\nM2\r\nG1 X1 Y2 Z3 (\u011A)\r\n"));
    EXPECT_TRUE(messages.empty());

    // The length of 26 leaves out the literal's last LF, which is why the notes say that the last
    // line has no end. The three NULs are followed by a lone CR, which ends a line as well, so the
    // text has 4 lines and its move is on the fourth.
    WriteFile(dir / "logo.gcode", std::string("\x89PNG\r\n\0\0\0\rIHDR\nG1 X1 Y2 Z3\n", 26));
    Drop(&form, {QString::fromStdString(dir / "logo.gcode")});
    EXPECT_EQ(NoteRows(*ui().NotesList),
              (std::vector<std::string>{
                  "||1 move read from 4 lines",
                  "|3|not a text file: 3 NUL bytes in its first 64 KB; it is read as text all the "
                  "same (UTF-16 is read only with its byte-order mark)",
                  "4|1|the last line has no line end: check that it is whole (a file still being "
                  "written ends so)",
                  "||about 0 s at the programmed speeds"}));
    EXPECT_EQ(form.Model().rowCount(), 1) << "read all the same";
}

TEST_F(Window, AFieldThatIsNoPositiveNumberIsMarkedAndWarnedButWrittenAsItStands) {
    struct Case {
        QLineEdit* field;
        QString text;
        QString why;  // empty: a positive number
    };
    // A comma serves as the decimal mark, but an exponent as in "1e3" is not taken for a number.
    // The cases end with 0 in the acceleration field and 250 in the velocity field, and the part
    // below relies on that 0.
    const Case cases[] = {
        {ui().VelocityEdit, "fast<&", "it is not a number"},
        {ui().VelocityEdit, "1e3", "it is not a number"},
        {ui().VelocityEdit, "-5", "it is not above 0"},
        {ui().VelocityEdit, "250", ""},
        {ui().accEdit, "", "it is empty"},
        {ui().accEdit, "0,5", ""},
        {ui().accEdit, "0", "it is not above 0"},
    };
    // The application's own colour for text fields. A marked field differs from it, an accepted
    // one has it again.
    const QColor base = QGuiApplication::palette().color(QPalette::Base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The group box around a field has the field's plain help text. A marked field shows the
        // reason first and this text after it, so the help is not lost.
        const QString help =
            c.field == ui().VelocityEdit ? ui().GroupBox1->toolTip() : ui().GroupBox2->toolTip();
        c.field->setText(c.text);
        EXPECT_EQ(c.field->palette().color(QPalette::Base) == base, c.why.isEmpty());
        EXPECT_EQ(c.field->toolTip(),
                  c.why.isEmpty()
                      ? help
                      : "Not a positive number: " + c.why +
                            ". It is written into the program as it stands.\n\n" + help);
    }
    WriteFile(dir / "a.gcode", "G1 X1 Y0 Z0\n");
    // The field is set before the file is loaded, so the load translates with it and the notes
    // warn of it.
    ui().VelocityEdit->setText("fast<&");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    const std::vector<std::string> notes = NoteRows(*ui().NotesList);
    // Row 0 is the summary, and the two warnings come next. The size is asserted before they are
    // read.
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(
        notes[1],
        "||velocity \"fast<&\" is not a positive number: it is not a number; the moves before "
        "the first F word are written with it as it stands");
    EXPECT_EQ(notes[2],
              "||acceleration \"0\" is not a positive number: it is not above 0; every move is "
              "written with it as it stands");
    form.GenerateXMLBtnClick();
    // The bad value is written and not replaced, but its "<" and "&" are escaped, so the program
    // remains well-formed XML.
    EXPECT_NE(ReadFile(dir / "a.XML").find("vel=\"fast&lt;&amp;\" acc=\"0\""), std::string::npos)
        << ReadFile(dir / "a.XML");
}

TEST_F(Window, EveryControlHasATooltip) {
    for (const auto& [name, control] : NamedControls(ui())) {
        // These two show different tips in different places. They are checked below, the grid by
        // its header and the memo by points.
        if (control == ui().GCODEMemo || control == ui().CSVDataStringGrid) continue;
        EXPECT_FALSE(control->toolTip().isEmpty()) << name;
    }
    EXPECT_TRUE(ui().VelocityEdit->toolTip().contains("until the first F word") ||
                ui().VelocityEdit->toolTip().contains("before the first F word"));
    EXPECT_TRUE(ui().accEdit->toolTip().contains("percent"));
    EXPECT_FALSE(ui().CSVDataStringGrid->horizontalHeader()->toolTip().isEmpty());
    // The memo's own over its line numbers; over the text, none.
    MemoEditor& memo = *ui().GCODEMemo;
    const auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, memo.viewport()->mapToGlobal(at));
        QApplication::sendEvent(memo.viewport(), &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Two pixels from the left edge is over the line numbers. The second point lies past both
    // margins, over the text.
    EXPECT_TRUE(tipAt({2, 5}).contains("Ctrl+S")) << tipAt({2, 5}).toStdString();
    EXPECT_EQ(tipAt({memo.marginWidth(0) + memo.marginWidth(1) + 20, 5}), "");
}

TEST_F(Window, TheColumnsFitTheirValuesAndACellCutShortShowsItsWholeTextInItsTooltip) {
    WriteFile(dir / "a.gcode", "G1 X123456.123456 Y-98765.4321 Z0.5 F1500\nG1 X1\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    MoveGrid& grid = *ui().CSVDataStringGrid;
    const QFontMetrics metrics(grid.font());
    for (int column = 0; column < 6; ++column) {
        SCOPED_TRACE(column);
        const QString text = form.Model().index(0, column).data().toString();
        // The values have to fit with some room at the sides, for which 4 pixels are taken off the
        // cell's width. The widths are those computed when the file was loaded.
        EXPECT_GT(grid.cellRect(0, column).width() - 4, metrics.horizontalAdvance(text));
        EXPECT_GE(grid.columnWidth(column), 64);
    }
    EXPECT_EQ(grid.columnWidth(5), 64) << "a short column keeps its width";
    const auto tipAt = [&](int row, int column) {
        // An earlier tip is hidden first, so that only a tip shown for this cell can be returned.
        QToolTip::hideText();
        const QPoint at = grid.cellRect(row, column).center();
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(0, 1), "") << "shown whole";
    // Made too narrow for the long number while the "1" in the row below still fits. The tip thus
    // depends on the cell and not on the column.
    grid.setColumnWidth(1, 30);
    EXPECT_EQ(tipAt(0, 1), "123456.123456");
    EXPECT_EQ(tipAt(1, 1), "") << "\"1\" still fits";
}

TEST_F(WindowKeys, F1ShowsTheVersionTheLicenceAndTheLibraries) {
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_EQ(messages.size(), 1u);
    const QString about = messages[0];
    EXPECT_EQ(about, message_boxes::AboutText());
    EXPECT_TRUE(QRegularExpression("\nVersion [0-9]+\\.[0-9]+\\.[0-9]+\n").match(about).hasMatch())
        << about.toStdString();
    EXPECT_TRUE(about.contains("GPL-3.0-or-later"));
    // qVersion gives the version of the Qt library in use at run time, while the text for
    // QScintilla is that of the headers the tests were compiled with.
    EXPECT_TRUE(about.contains(QStringLiteral("running on Qt %1").arg(qVersion())));
    EXPECT_TRUE(about.contains(QStringLiteral("QScintilla %1").arg(QSCINTILLA_VERSION_STR)));
    EXPECT_TRUE(about.contains("\nCopyright "));
}

TEST_F(Window, ReadAsAMachineIsAsItWasLeftAtTheNextStart) {
    WriteFile(dir / "a.gcode", "G21\nG1 X1 Y2 Z3 F600\nX4\n");
    QCheckBox& machine = *ui().MachineReadingCheckBox;
    // The click translates again and is remembered. The window built next reads this setting when
    // it starts.
    machine.click();
    ASSERT_TRUE(machine.isChecked());
    {
        TForm1 next;
        EXPECT_TRUE(next.Controls().MachineReadingCheckBox->isChecked());
        next.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
        // Two rows, because "X4" without a G word counts as a move in this reading. The default
        // reading would give one.
        EXPECT_EQ(next.Document().Table().Rows(), 2u) << "read as a machine";
    }
    // Switched back, which must be remembered in the same way as switching on.
    machine.click();
    TForm1 next;
    EXPECT_FALSE(next.Controls().MachineReadingCheckBox->isChecked());
    EXPECT_FALSE(next.Document().Reading().machine);
}

TEST_F(Window, TheReadingNoteShowsHowFarALargeLoadHasCome) {
    NotesView& notes = *ui().NotesList;
    // The note is shown first, since the progress is added to its text. A negative value means
    // that the share is not known, and the note stands without a percentage.
    notes.ShowReading("big.gcode");
    notes.ShowProgress(42);
    EXPECT_EQ(NoteRows(notes), std::vector<std::string>{"||Reading big.gcode\u2026 42%"});
    notes.ShowProgress(-1);
    EXPECT_EQ(NoteRows(notes), std::vector<std::string>{"||Reading big.gcode\u2026"});

    // The document's progress (its own tests tell when it comes) shown during a load.
    WriteFile(dir / "big.gcode", MoveLines(200000));  // 4 MB
    form.FormDropFiles({QString::fromStdString(dir / "big.gcode")});
    ASSERT_TRUE(form.Document().Loading());
    // The signal is sent by the test with a value of its own, because the moment of a real one
    // depends on the machine. What is tested is that the window passes it on to the notes.
    emit form.Document().loadProgress(37);
    EXPECT_EQ(NoteRows(notes), std::vector<std::string>{"||Reading big.gcode\u2026 37%"});
    ASSERT_TRUE(RunUntil([&] { return !form.Document().Loading(); }));
    EXPECT_NE(NoteRows(notes).at(0).find("moves read from 200000 lines"), std::string::npos);
}

TEST_F(Window, TheToolpathsFeedLegendIsDrawnInTheFeedMovesColour) {
    // All points have the same Z, so that the path lies flat, in one plane.
    WriteFile(dir / "flat.gcode", "G1 X0 Y0 Z0\nG1 X100 Y0 Z0\nG1 X100 Y100 Z0\n");
    form.FormDropFiles({QString::fromStdString(dir / "flat.gcode")});
    form.ShowToolpath();
    ToolpathView& view = form.Toolpath()->View();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Toolpath()));
    // Drawn into an image, in which the legend's colours can be read as single pixels. The view
    // has to be exposed first.
    const QImage image = view.grab().toImage();
    const QColor feed = QColor::fromRgb(preview::Palette().feed[0]);
    // A point inside the legend's sample for feed moves, tied to where the view draws its legend.
    // If the legend is moved, this point has to move with it.
    const QColor legend = image.pixelColor(24, 17);
    // The three channels may differ by 12 in all, which allows for a slight blending of the colour
    // but not for another one.
    EXPECT_LE(std::abs(legend.red() - feed.red()) + std::abs(legend.green() - feed.green()) +
                  std::abs(legend.blue() - feed.blue()),
              12)
        << legend.name().toStdString() << " for " << feed.name().toStdString();
}

// POSIX names may hold control characters (Windows refuses them), and POSIX has FIFOs.
#ifndef _WIN32
TEST_F(Window, TheNotesNameFilesWithTheirControlCharactersEscaped) {
    const std::string source = dir / "a\nb.gcode";
    WriteFile(source, "G1 X1 Y0 Z0\n");
    form.FormDropFiles({QString::fromStdString(source)});
    EXPECT_EQ(NoteRows(*ui().NotesList).front(), "||1 move read from 1 line");
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 1 entries successfully"});
    EXPECT_TRUE(Exists(dir / "a\nb.XML")) << "the file keeps its name";
    std::vector<std::string> notes = NoteRows(*ui().NotesList);
    // In the notes the line break in the name is the two characters "\" and "n", so that the name
    // stays on one row. The file itself was written with the real character, as the check before
    // shows.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "||Last written: " + dir.path() + "/a\\nb.XML"),
              notes.end());

    // A carriage return this time, and a load that fails: the name in the note of an error is
    // escaped in the same way.
    const std::string missing = dir / "gone\r.gcode";
    form.OpenFile(QString::fromStdString(missing));
    notes = NoteRows(*ui().NotesList);
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "||" + dir.path() +
                            "/gone\\r.gcode: File handling error occurred. Details: "
                            "EInOutError/File not found (No such file or directory)"),
              notes.end());
}

// A FIFO dropped on the window is read on the load's thread: the window goes on answering, and
// the next file dropped ends the wait.
TEST_F(Window, AFifoDroppedWithoutAWriterLeavesTheWindowAnsweringAndTheNextDropEndsIt) {
    const std::string fifo = dir / "in.fifo";
    // Opening a FIFO to read waits until somebody opens it to write. Nobody does so here, so a
    // window that read it on its own thread would stop at the drop below.
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    WriteFile(dir / "a.gcode", "G1 X1 Y2 Z3\n");
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    form.FormDropFiles({QString::fromStdString(fifo)});
    EXPECT_EQ(NoteRows(*ui().NotesList), std::vector<std::string>{"||Reading in.fifo\xE2\x80\xA6"});
    // Reached only if the drop has returned. A round of events is run while the reading is still
    // waiting.
    QApplication::processEvents();
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    // Checked directly after the drop: the small file is loaded at once and does not wait for the
    // reading that was given up.
    EXPECT_EQ(Memo(), "G1 X1 Y2 Z3\n");
    EXPECT_EQ(Rows(), std::vector<std::string>{"G0/G1 1 2 3 40 100"});
    EXPECT_TRUE(messages.empty());
}
#endif

// A file that can no longer be read, dropped again beside its program: Generate says why it
// writes nothing, and the program stays (which is refused is the document's, document_test.cpp).
TEST_F(Window, AfterAFailedLoadGenerateKeepsTheProgramBesideAndSaysWhy) {
    const std::string source = dir / "part.gcode";
    WriteFile(source, "G1 X1\nG1 X2\n");
    // The first pass writes the program that must survive the second one. Its bytes are kept for
    // the comparison at the end.
    form.FormDropFiles({QString::fromStdString(source)});
    form.GenerateXMLBtnClick();
    ASSERT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
    const std::string program = ReadFile(dir / "part.XML");
    // With the source gone, the second drop of the same path fails. The memo and the table are
    // empty then, and writing them would replace a good program by an empty one.
    std::filesystem::remove(source);
    messages.clear();
    form.FormDropFiles({QString::fromStdString(source)});
    form.GenerateXMLBtnClick();
    const std::string failure =
        source + ": " +
        gcode2xml::Described(gcode2xml::testing::Failure("File not found", ENOENT, 2));
    EXPECT_EQ(messages,
              (std::vector<QString>{kFileError + "File not found",
                                    QString::fromStdString("No XML file written: " + failure)}));
    EXPECT_TRUE(questions.empty());
    // The same bytes as before the failed load, and no other file in the folder.
    EXPECT_EQ(ReadFile(dir / "part.XML"), program);
    EXPECT_EQ(ListFolder(dir.path()), "part.XML");
    const std::vector<std::string> notes = NoteRows(*ui().NotesList);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "||" + failure), notes.end())
        << "the reason stands in the notes";
}

// Ctrl+S that fails tells the file error with the system's reason, and the notes keep it.
TEST_F(WindowKeys, CtrlSThatFailsSaysWhyAndTheNotesKeepIt) {
    // A folder of its own that can be removed while the window has the file open, which makes the
    // save fail in the same way on every system.
    const std::filesystem::path folder = dir / "sub";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "a.gcode").string();
    WriteFile(path, "G1 X1\n");
    Drop(&form, {QString::fromStdString(path)});
    MemoEditor& memo = *ui().GCODEMemo;
    memo.setFocus();
    // An edit, so that there is something to save and something to lose.
    QTest::keyClicks(&memo, "M2");
    std::filesystem::remove_all(folder);
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    const std::string described =
        gcode2xml::Described(gcode2xml::testing::Failure("Invalid filename", ENOENT, 3));
    EXPECT_EQ(messages, std::vector<QString>{QString::fromStdString(described)});
    // The text in the memo is now the only copy of the edits. It must remain marked as changed, so
    // that closing the window still asks.
    EXPECT_TRUE(form.Document().Modified());
    // The message gives the reason alone; the row in the notes has the path in front, as it stays
    // visible after the message is gone.
    const std::vector<std::string> notes = NoteRows(*ui().NotesList);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "||Not saved: " + path + ": " + described),
              notes.end())
        << "the failure stands in the notes";
}

}  // namespace

// The tests need a QApplication before the first widget is made, so the program has its own main
// in place of GoogleTest's. Tests defined below this function run too, since they register
// themselves before main is entered.
int main(int argc, char** argv) {
    // Offscreen unless a platform is asked for (Windows' own, for the test above).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when this object is built, so the variable has to be set before it.
    // Options meant for Qt are taken out of the arguments here, and GoogleTest sees what is left.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    // What the window remembers goes to a folder of the tests' own, one for each run: CTest
    // runs the cases in processes side by side, and one case's setup or reading must not reach
    // a window that another case starts meanwhile.
    QStandardPaths::setTestModeEnabled(true);
    // The folder of the settings is made up of the organisation's and the application's names, so
    // both have to be set before the first window reads a setting. The process number keeps runs
    // that go on at the same time apart.
    QApplication::setOrganizationName(
        QStringLiteral("gcode2xml-test-%1").arg(QApplication::applicationPid()));
    // The path is taken now, with the names in force. Its parent is the folder named after the
    // organisation, and that name is compared before anything is removed. If no settings folder
    // was ever made, there is nothing to remove.
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The run's own folder, named after the organisation, and no other.
    if (QDir folder(settings);
        folder.cdUp() && folder.dirName() == QApplication::organizationName())
        folder.removeRecursively();
    // The result is kept over the cleanup, so the exit code is that of the tests.
    return status;
}

namespace {

// A remembered setup that once crashed the window at every start (a dotted name of 50,000
// parts overflowed the parser's stack), or took its memory, or reached undefined behaviour: the
// window starts, tells why in the notes, and uses no setup.
TEST_F(Window, AHostileRememberedSetupIsToldInTheNotesAtTheNextStart) {
    // "[a" and 49,999 times ".a" make a table name of 50,000 parts, which is closed by the bracket
    // in the first case.
    std::string deep = "[a";
    for (int i = 1; i < 50000; ++i) deep += ".a";
    // Each pair is a file's text and the end of the message expected for it, which follows the
    // path directly; a number after the colon is the line. The last case also shows that a quoted
    // value is cut: 197 characters and three dots make 200.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {deep + "]\n", ":1: a dotted name of more than 256 parts"},
        {"# " + std::string(std::size_t{3} << 20, 'c') + "\n",
         ": is over 1 MB, too large for a robot setup"},
        {"[placement]\nrotate_z = 1\xC3\xBC\n",
         ":2: a character that is not ASCII outside a string or comment"},
        {"[output]\ndescribe = \"" + std::string(100000, 'x') + "\"\n",
         ":2: output.describe: takes \"line\" or \"none\", not \"" + std::string(197, 'x') +
             "...\""},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(error);
        // The same name in every round, so each text replaces the one before.
        const std::filesystem::path file = dir / "cell.toml";
        WriteFile(file, text);
        // Sets the path directly, as if an earlier run had remembered it. The dialog could not be
        // used for this, because it accepts only a setup that reads.
        window_settings::SetSetupFile(QString::fromStdString(file.string()));
        TForm1 next;
        // Reaching this line shows that the window was built in spite of the file. The setup must
        // be empty as a whole; no part read before the error may be in force.
        EXPECT_TRUE(next.Document().Setup().Empty());
        EXPECT_EQ(next.Controls().RobotSetupLabel->text(), "no setup");
        const QTreeWidget& notes = *next.Controls().NotesList;
        ASSERT_GE(notes.topLevelItemCount(), 1);
        EXPECT_EQ(notes.topLevelItem(0)->text(2).toStdString(),
                  "The robot setup used last no longer reads, so no setup is in force: " +
                      file.string() + error);
    }
}

}  // namespace
