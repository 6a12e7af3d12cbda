// The window on Qt's offscreen platform: drops, the two buttons, and the messages.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/application.h"
#include "gui/move_table_model.h"
#include "gui/tform1.h"
#include "gui/toolpath_window.h"
#include "gui/ui_tform1.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using gcode2xml::testing::Exists;
using gcode2xml::testing::ListFolder;
using gcode2xml::testing::ReadFile;
using gcode2xml::testing::TempDir;
using gcode2xml::testing::WriteFile;

const QString kFileError = QStringLiteral("File handling error occurred. Details: EInOutError/");

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        form.SetMessageHandler([this](const QString& text) { messages.push_back(text); });
        form.show();
    }

    Ui::TForm1& ui() { return form.Controls(); }

    // Rows of the grid below the titles, as text: "G0/G1 x y z acc vel".
    std::vector<std::string> Rows() {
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
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        DropUrls(target, urls);
    }

    void DropUrls(QWidget* target, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the drag was refused";
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        ASSERT_TRUE(drop.isAccepted()) << "the drop was not taken";
    }

    std::string Memo() { return std::string(form.GCodeText()); }

    TForm1 form;
    std::vector<QString> messages;
    TempDir dir;
};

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
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->objectName().toStdString();
    }
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
            << button->objectName().toStdString();
    // The logo shrunk with its proportions kept, into the 228 x 130 box.
    EXPECT_EQ(ui().Image1->pixmap().width(), 228);
    EXPECT_NEAR(ui().Image1->pixmap().height(), 130, 1);
    EXPECT_TRUE(ui().Image1->pixmap().hasAlphaChannel());
}

TEST_F(Window, TheCommandColumnIsFixedAndNoCellIsEditable) {
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    const MoveTableModel& model = form.Model();
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
    for (int column = 1; column < 6; ++column) {
        EXPECT_TRUE(model.flags(model.index(0, column)) & Qt::ItemIsSelectable);
        EXPECT_FALSE(model.flags(model.index(0, column)) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(ui().CSVDataStringGrid->horizontalHeader()->sectionResizeMode(0),
              QHeaderView::Interactive);
}

TEST_F(Window, ADropAnywhereLoadsAndTranslatesTheFile) {
    const std::string path = dir / "part.gcode";
    WriteFile(path, "G21\r\nG1 X10 Y20 Z5 F1500\r\nG0 X15\r\n");
    QsciScintilla* memo = ui().GCODEMemo;
    const std::vector<std::pair<const char*, QWidget*>> targets = {
        {"window", &form},
        {"source field", ui().SourceFileLabeledEdit},
        {"velocity field", ui().VelocityEdit},
        {"group box", ui().GroupBox2},
        {"grid", ui().CSVDataStringGrid->viewport()},
        {"button", ui().GenerateXMLBtn},
        {"memo", memo->viewport()},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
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

TEST_F(Window, OfThreeFilesTheLastIsLoaded) {
    for (const char* name : {"a.gcode", "b.gcode", "c.gcode"})
        WriteFile(dir / name, std::string("G1 X") + name[0] + "\n");
    Drop(&form, {QString::fromStdString(dir / "a.gcode"), QString::fromStdString(dir / "b.gcode"),
                 QString::fromStdString(dir / "c.gcode")});
    EXPECT_EQ(ui().SourceFileLabeledEdit->text().toStdString(), dir / "c.gcode");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 c 0 0 40 100"}));
}

TEST_F(Window, AnUnreadableDropShowsTheErrorEmptiesTheMemoAndResetsTheTable) {
    WriteFile(dir / "good.gcode", "G1 X1\nG1 X2\n");
    form.FormDropFiles({QString::fromStdString(dir / "good.gcode")});
    struct Case {
        std::string path;
        QString message;
    };
    for (const Case& c : {Case{dir / "missing.gcode", kFileError + "File not found"},
                          Case{dir / "no/such.gcode", kFileError + "Invalid filename"},
                          Case{dir.path(), kFileError + "Access denied"}}) {
        messages.clear();
        Drop(ui().CSVDataStringGrid->viewport(), {QString::fromStdString(c.path)});
        EXPECT_EQ(messages, std::vector<QString>{c.message});
        EXPECT_EQ(Memo(), "");
        EXPECT_EQ(Rows(), std::vector<std::string>{"     "});
        EXPECT_TRUE(ui().GenerateXMLBtn->isEnabled());
    }
}

TEST_F(Window, ToolpathFollowsTranslationsAndTheGridBothWays) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(ui().ToolpathBtn->text(), "Toolpath");
    EXPECT_EQ(ui().ToolpathBtn->geometry(), QRect(800, 152, 98, 26));
    QTest::keyClick(&form, Qt::Key_F6);
    ToolpathWindow* window = form.Toolpath();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Toolpath");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    ui().GCODEMemo->setText("G0 X0 Y0\nG1 X100\nG1 Yabc\nG1 X100 Y50\n");
    ui().BitBtn1->click();
    EXPECT_EQ(window->StatusText(), "3 moves drawn. Values skipped, not numbers: 1");

    ToolpathView& view = window->View();
    view.Face(toolpath::Facing::kTop);
    // A click on the middle of the last move, (100, 25), selects its row: the table's 4th, the
    // grid's 3rd below the header; and the grid's current row is highlighted.
    const toolpath::Affine world =
        toolpath::WorldToWindow(view.View(), view.width(), view.height());
    const QPoint at(static_cast<int>(world.X(100, 25, 0)), static_cast<int>(world.Y(100, 25, 0)));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(ui().CSVDataStringGrid->currentIndex().row(), 3);
    EXPECT_EQ(view.Highlight(), std::optional<std::size_t>(2));
    ui().CSVDataStringGrid->setCurrentIndex(form.Model().index(0, 1));
    EXPECT_EQ(view.Highlight(), std::optional<std::size_t>(0));
    ui().CSVDataStringGrid->setCurrentIndex(form.Model().index(2, 1));  // the skipped row
    EXPECT_EQ(view.Highlight(), std::nullopt);

    ui().GCODEMemo->setText("G1 X1\n");
    ui().BitBtn1->click();
    EXPECT_EQ(window->StatusText(), "1 moves drawn. Values skipped, not numbers: 0");
}

TEST_F(Window, TranslateBeforeAnyDropFindsNoMove) {
    form.BitBtn1Click();
    EXPECT_EQ(Rows(), std::vector<std::string>{"     "});
    EXPECT_TRUE(messages.empty());
}

TEST_F(Window, TranslateReadsTheEditedMemoAndTheCurrentFields) {
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    ui().VelocityEdit->setText("55,5");
    EXPECT_EQ(Rows().front(), "G0/G1 1 0 0 40 100") << "typing triggers nothing";

    ui().GCODEMemo->setText("G1 X7\nM5\nG1 Y8 F9\n");
    ui().BitBtn1->click();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 7 0 0 40 55,5", "G0/G1 7 8 0 40 9"}));
    EXPECT_EQ(ReadFile(dir / "a.gcode"), "G1 X1\nG1 X2\nG1 X3\n") << "the file is not touched";
}

TEST_F(Window, GenerateWritesTheTableBesideTheTypedPathAndCounts) {
    WriteFile(dir / "a.gcode", "G1 X1 Y2 Z3 F4\nG1 X5\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    ui().accEdit->setText("0,5");
    form.BitBtn1Click();
    ui().SourceFileLabeledEdit->setText(QString::fromStdString(dir / "typed.nc"));
    ui().GenerateXMLBtn->click();

    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
    const std::string xml = ReadFile(dir / "typed.XML");
    EXPECT_NE(xml.find("Nr=\"1\" Source=\"Numerical\" vel=\"4\" acc=\"0.5\" smooth=\"0\" x=\"1\" "
                       "y=\"2\" z=\"3\""),
              std::string::npos);
    EXPECT_NE(xml.find("Nr=\"2\""), std::string::npos);
    EXPECT_FALSE(Exists(dir / "a.XML"));
    EXPECT_FALSE(Exists(dir / "typed.nc")) << "the typed file is not loaded or made";
}

TEST_F(Window, AFailedWriteShowsTheErrorAndNoCount) {
    WriteFile(dir / "a.gcode", "G1 X1\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    ui().SourceFileLabeledEdit->setText(QString::fromStdString(dir / "missing/a.gcode"));
    messages.clear();
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{kFileError + "Invalid filename"});
}

TEST_F(Window, TheSourceItselfAndAnEmptyFieldAreRefused) {
    WriteFile(dir / "job.XML", "G1 X1\n");
    form.FormDropFiles({QString::fromStdString(dir / "job.XML")});
    messages.clear();
    form.GenerateXMLBtnClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("No XML file written: it would overwrite the source file"));
    EXPECT_EQ(ReadFile(dir / "job.XML"), "G1 X1\n");

    messages.clear();
    ui().SourceFileLabeledEdit->setText("");
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{"No XML file written: no source file is given."});
    EXPECT_EQ(ListFolder(dir.path()), "job.XML");
}

TEST_F(Window, HostileFilesLoadTranslateAndWrite) {
    struct Case {
        const char* name;
        std::string bytes;
        int moves;
    };
    std::string random(1 << 20, '\0');
    unsigned state = 7;
    for (char& c : random) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>((state >> 16) & 0xFF);
        if (c == '\x1A') c = 'Z';
    }
    std::string tenMillionLines;
    for (int i = 0; i < 1000000; ++i) tenMillionLines += ";\n;\n;\n;\n;\n;\n;\n;\n;\nG1 X1\n";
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
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Memo(), c.bytes.substr(0, c.bytes.find('\x1A'))) << "the memo holds the bytes";
        if (c.moves >= 0) {
            EXPECT_EQ(form.Model().rowCount(), std::max(c.moves, 1));
        }
        form.GenerateXMLBtnClick();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].startsWith("Created XMl File with ")) << messages[0].toStdString();
    }
}

TEST_F(Window, ALineTooLongToShowIsCutInTheMemoButConvertedWhole) {
    const std::string value(20 << 20, '7');
    WriteFile(dir / "long.gcode", "G1 X" + value + " Y2\nG1 Y3\n");
    Drop(&form, {QString::fromStdString(dir / "long.gcode")});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Lines longer than 10000 characters are shown cut short"));
    EXPECT_TRUE(ui().GCODEMemo->isReadOnly());
    EXPECT_LT(ui().GCODEMemo->length(), 20000);
    ASSERT_EQ(form.Model().rowCount(), 2);
    EXPECT_EQ(form.Model().table().Cells(gcode2xml::kX, 2).size(), value.size());
    EXPECT_LT(form.Model().index(0, 1).data().toString().size(), 2000) << "a cell shows a part";

    messages.clear();
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
    EXPECT_NE(ReadFile(dir / "long.XML").find("x=\"" + value + "\""), std::string::npos);

    WriteFile(dir / "short.gcode", "G1 X1\n");
    Drop(&form, {QString::fromStdString(dir / "short.gcode")});
    EXPECT_FALSE(ui().GCODEMemo->isReadOnly()) << "the next file is editable again";
    EXPECT_EQ(Memo(), "G1 X1\n");
}

TEST_F(Window, ANonLocalUrlIsReportedAsAFileError) {
    DropUrls(&form, {QUrl("https://example.com/part.gcode")});
    EXPECT_EQ(ui().SourceFileLabeledEdit->text(), "https://example.com/part.gcode");
    EXPECT_EQ(messages, std::vector<QString>{kFileError + "Invalid filename"});
    EXPECT_EQ(Memo(), "");
}

TEST_F(Window, OfAHundredFilesTheLastIsLoaded) {
    QStringList paths;
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(i);
        std::string name = "f";
        name.append(number).append(".gcode");
        std::string text = "G1 X";
        text.append(number).append("\n");
        const std::string path = dir / name;
        WriteFile(path, text);
        paths << QString::fromStdString(path);
    }
    Drop(ui().GCODEMemo->viewport(), paths);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"G0/G1 99 0 0 40 100"}));
}

TEST_F(Window, ASourceDeletedBeforeGenerateStillGivesTheTable) {
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\n");
    form.FormDropFiles({QString::fromStdString(dir / "a.gcode")});
    std::remove((dir / "a.gcode").c_str());
    form.GenerateXMLBtnClick();
    EXPECT_EQ(messages, std::vector<QString>{"Created XMl File with 2 entries successfully"});
    EXPECT_NE(ReadFile(dir / "a.XML").find("Nr=\"2\""), std::string::npos);
}

TEST(WindowMessages, AnEventWhileABoxIsOpenWaitsForNothingAndBreaksNothing) {
    // A real modal box: while it is open a queued "Translate" arrives; Esc then closes the box
    // and the handler that showed it goes on to its end.
    TForm1 form;
    form.show();
    TempDir dir;
    form.Controls().SourceFileLabeledEdit->setText(QString::fromStdString(dir / "no/such.gcode"));
    form.Controls().GCODEMemo->setText("G1 X5\n");
    QString seen;
    bool translatedMeanwhile = false;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        seen = static_cast<QMessageBox*>(box)->text();
        QMetaObject::invokeMethod(
            &form,
            [&] {
                form.BitBtn1Click();
                translatedMeanwhile = true;
            },
            Qt::QueuedConnection);
        QTimer::singleShot(50, [box] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        });
    });
    form.GenerateXMLBtnClick();  // fails: the folder does not exist
    EXPECT_EQ(seen, kFileError + "Invalid filename");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(translatedMeanwhile);
    EXPECT_EQ(form.Model().table().Cells(gcode2xml::kX, 1), "5");
}

TEST(MessageBox, IsCaptionedWithTheApplicationAndHasOneOkButton) {
    QWidget owner;
    const auto box = TForm1::MakeMessageBox(&owner, "text");
    EXPECT_EQ(box->windowTitle(), "Talvo_GCODE_2_XML_Converter");
    EXPECT_EQ(box->text(), "text");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    EXPECT_EQ(box->escapeButton(), box->buttons().front());
    EXPECT_EQ(box->parentWidget(), &owner);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
