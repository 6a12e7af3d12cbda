// The G-code document without any window: loading (also on worker threads), translating,
// writing, the notes and their text, the stale table, the fields, the robot setup in force, and
// where the program goes and what the window must ask first, with a plain text in place of the
// editor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/files/commit_journal.h"
#include "core/files/file_io_platform.h"
#include "core/files/gcode_file.h"
#include "core/text/lines.h"
#include "document/file_load.h"
#include "document/gcode_document.h"
#include "document/output_choice.h"
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/fifo.h"
#endif
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"
#include "tests/support/trap_cases.h"
#include "tests/support/utf16.h"

namespace {

using document::GCodeDocument;
using document::OutputChoice;
using document::OutputQuestion;
using gcode2xml::testing::Be;
using gcode2xml::testing::Exists;
using gcode2xml::testing::Le;
using gcode2xml::testing::ListFolder;
using gcode2xml::testing::ReadFile;
using gcode2xml::testing::TempDir;
using gcode2xml::testing::WithoutWindowsReasons;
using gcode2xml::testing::WriteFile;

// The editor's fill, held inside Append until let go: an editor takes seconds to fill a text of
// millions of lines in one piece.
struct FillGate {
    // Counts the calls to Append that have arrived. A test that acquires it knows the filling
    // thread is inside Append at that moment.
    std::counting_semaphore<8> entered{0};
    // Starts at 0, so a call to Append blocks until a test hands out permits. One call uses one
    // permit, so release(8) lets eight pieces through.
    std::counting_semaphore<8> letGo{0};
    // Released from the destructor of HeldFill, so a test can tell whether the fill still exists.
    // StringFill leaves it alone.
    std::binary_semaphore destroyed{0};
};

class StringFill final : public document::TextFill {
public:
    // With a gate, each piece waits to be let go.
    explicit StringFill(std::shared_ptr<FillGate> gate) : gate_(std::move(gate)) {}
    bool Append(std::string_view bytes) override {
        if (gate_) {
            // Arrival is announced before the wait. The other way round, a test waiting for
            // `entered` before letting go would hang.
            gate_->entered.release();
            gate_->letGo.acquire();
        }
        text.append(bytes);
        return true;
    }
    std::string text;

private:
    std::shared_ptr<FillGate> gate_;
};

// The editor's text as a string. It fills on the load's thread or takes the text on its own,
// as the memo does where it can or cannot; it reports each change of the text as the memo does
// (`changed`), also those the document makes itself; and it logs what it was told.
class PlainText final : public document::EditorText {
public:
    explicit PlainText(bool fillsElsewhere) : fillsElsewhere_(fillsElsewhere) {}

    std::string_view Text() const override { return text; }
    std::size_t LineCount() const override {
        std::size_t lines = 0;
        gcode2xml::ForEachLine(text, [&](std::string_view) { ++lines; });
        return lines;
    }
    void SetText(std::string_view bytes) override {
        text = bytes;
        log.push_back("text");
        if (changed) changed();
    }
    std::unique_ptr<document::TextFill> BeginLoad(std::uintmax_t) override {
        text.clear();
        readOnly = true;
        if (changed) changed();
        if (!fillsElsewhere_) return nullptr;
        return std::make_unique<StringFill>(fillGate);
    }
    void ShowFilled(std::unique_ptr<document::TextFill> fill, std::size_t length) override {
        text = static_cast<StringFill&>(*fill).text;
        EXPECT_EQ(length, text.size());
        log.push_back("text");
        if (changed) changed();
    }
    void SetReadOnly(bool value) override { readOnly = value; }
    void SetLineEnds(document::LineEnd value) override { lineEnd = value; }

    std::string text;
    bool readOnly = false;
    std::optional<document::LineEnd> lineEnd;
    // The fixture adds the document's signals to this same list, so one comparison checks the
    // order of editor calls and signals together.
    std::vector<std::string> log;
    // May be left empty: the callers here test it first, and the editor in the destruction test
    // has none.
    std::function<void()> changed;
    // Holds the fills made from here on, when set.
    std::shared_ptr<FillGate> fillGate;

private:
    bool fillsElsewhere_;
};

std::string MoveLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "G1 X" + std::to_string(i) + " Y1 ; c\n";
    return text;
}

class DocumentFixture : public ::testing::Test {
protected:
    explicit DocumentFixture(bool fillsElsewhere) : editor(fillsElsewhere), document(editor) {
        // Text the document sets itself also comes back through this call. The tests therefore
        // show that the document tells its own changes from the user's when it marks the table
        // stale.
        editor.changed = [this] { document.Changed(); };
        QObject::connect(&document, &GCodeDocument::message,
                         [this](const QString& text) { messages.push_back(text.toStdString()); });
        QObject::connect(&document, &GCodeDocument::loadStarted, [this](const QString& name) {
            editor.log.push_back("started " + name.toStdString());
        });
        QObject::connect(&document, &GCodeDocument::tableChanged,
                         [this] { editor.log.push_back("table"); });
        QObject::connect(&document, &GCodeDocument::notesChanged,
                         [this] { editor.log.push_back("notes"); });
        QObject::connect(&document, &GCodeDocument::loadingChanged, [this](bool loading) {
            editor.log.push_back(loading ? "loading" : "loaded");
        });
        QObject::connect(&document, &GCodeDocument::staleChanged,
                         [this](bool stale) { editor.log.push_back(stale ? "stale" : "fresh"); });
    }

    // Load, Write and the expected failure texts take paths as strings, while the file helpers
    // take `dir / name` directly.
    std::string Path(const char* name) const { return dir / name; }

    // The rows as "x y z acc vel".
    std::vector<std::string> Rows() const {
        // Reads the table through Cell, so the rows hold the text of the cells and not rounded
        // numbers. Acceleration stands before velocity: with the default fields and no F word a
        // row ends in "40 100".
        std::vector<std::string> rows;
        const gcode2xml::MoveTable& table = document.Table();
        for (std::size_t row = 0; row < table.Rows(); ++row) {
            std::string text;
            for (const auto column :
                 {gcode2xml::kX, gcode2xml::kY, gcode2xml::kZ, gcode2xml::kAcc, gcode2xml::kVel}) {
                if (!text.empty()) text += ' ';
                text += table.Cell(row, column);
            }
            rows.push_back(text);
        }
        return rows;
    }

    // Runs the event loop until the document has shown its file, or for a minute.
    void RunUntilLoaded() {
        // Returns at once when nothing is loading, so it may also follow a small file or a failed
        // load. The limit turns a load that hangs into a failure.
        QElapsedTimer waited;
        waited.start();
        while (document.Loading() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call still run.
        ASSERT_FALSE(document.Loading());
    }

    TempDir dir;
    PlainText editor;
    GCodeDocument document;
    std::vector<std::string> messages;
    const document::Fields fields{.velocity = "100", .acceleration = "40"};
};

// Each test runs with an editor filled on the load's thread and with one that is not.
class Document : public DocumentFixture, public ::testing::WithParamInterface<bool> {
protected:
    Document() : DocumentFixture(GetParam()) {}
};

// The function turns the parameter into the end of the test's name, so a failure tells which kind
// of editor it happened with.
INSTANTIATE_TEST_SUITE_P(Editors, Document, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "FilledElsewhere" : "FilledOnItsThread";
});

TEST_P(Document, ASmallFileIsShownTranslatedAndNotedBeforeLoadReturns) {
    WriteFile(dir / "part.gcode", "G21\nG1 X10 Y20 Z5 F1500\nG2 X1 Y1 I1 J0\nG0 X15\n");
    document.Load(Path("part.gcode"), fields);
    EXPECT_FALSE(document.Loading());
    EXPECT_EQ(editor.text, "G21\nG1 X10 Y20 Z5 F1500\nG2 X1 Y1 I1 J0\nG0 X15\n");
    EXPECT_FALSE(editor.readOnly);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"10 20 5 40 1500", "15 20 5 40 1500"}));
    EXPECT_EQ(document.Table().LineOf(1), 4u);
    EXPECT_EQ(document.Tally().moves, 2u);
    EXPECT_EQ(document.LineCount(), 4u);
    ASSERT_EQ(document.Notes().size(), 4u);
    EXPECT_EQ(document.Notes()[0].line, 2u) << "the F word, written as it stands";
    EXPECT_EQ(document.Notes()[0].kind, gcode2xml::NoteKind::kWarning) << "F1500 as mm/s";
    EXPECT_EQ(document.Notes()[1].line, 3u) << "the arc";
    EXPECT_EQ(document.Notes()[1].kind, gcode2xml::NoteKind::kWarning);
    // 5 mm at 1500 mm/s.
    EXPECT_EQ(document.Notes()[2].text, "about 0 s at the programmed speeds");
    EXPECT_EQ(document.Notes()[3].line, 0u) << "machine reading follows the arc";
    EXPECT_EQ(document.Notes()[3].action, gcode2xml::NoteAction::kReadAsMachine);
    EXPECT_EQ(document.NotesOfLine(3), document.Notes()[1].text);
    EXPECT_EQ(document.NotesOfLine(1), "");
    EXPECT_FALSE(document.Stale()) << "the document's own text is no change of the user's";
    EXPECT_EQ(editor.log,
              (std::vector<std::string>{"table", "started part.gcode", "text", "table", "notes"}));
    EXPECT_TRUE(messages.empty());
}

TEST_P(Document, AFileThatCannotBeReadIsReportedAndLeavesAnEmptyTranslatedTable) {
    // A readable file is loaded first so that there is a text and a row to lose. Without it, the
    // empty table below could simply be the initial state.
    WriteFile(dir / "old.gcode", "G1 X1\n");
    document.Load(Path("old.gcode"), fields);
    document.Load(Path("missing.gcode"), fields);
    EXPECT_EQ(messages,
              std::vector<std::string>{"File handling error occurred. Details: EInOutError/File "
                                       "not found"});
    EXPECT_EQ(editor.text, "");
    // An empty table that counts as translated differs from one that was never made: the failed
    // load leaves a finished state with no moves.
    EXPECT_TRUE(document.Table().Translated());
    EXPECT_EQ(document.Table().Rows(), 0u);
    EXPECT_EQ(document.Tally().moves, 0u);
}

TEST_P(Document, ALargeFileIsShownTextThenTableThenNotesWhileTheEventLoopRuns) {
    const std::string text = MoveLines(200000);  // 4 MB
    WriteFile(dir / "big.gcode", text);
    WriteFile(dir / "small.gcode", "G1 X1\n");
    document.Load(Path("small.gcode"), fields);
    // Drops the entries of the small file, so the order compared below belongs to the large load
    // alone.
    editor.log.clear();

    document.Load(Path("big.gcode"), fields);
    ASSERT_TRUE(document.Loading());
    EXPECT_EQ(editor.text, "") << "the former text is gone";
    EXPECT_TRUE(editor.readOnly);
    EXPECT_EQ(document.Table().Rows(), 0u) << "and the former table";
    RunUntilLoaded();
    // The table is emptied before the load is announced. "loaded" comes last, so whoever waits for
    // it finds text, table and notes all in place.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"table", "started big.gcode", "loading", "text",
                                                    "table", "notes", "loaded"}));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of several megabytes.
    EXPECT_TRUE(editor.text == text);
    EXPECT_FALSE(editor.readOnly);
    ASSERT_EQ(document.Table().Rows(), 200000u);
    EXPECT_EQ(document.Table().Cell(199999, gcode2xml::kX), "199999");
    // The last row checks both counts at once: x is 199999, since x starts at 0, and the line is
    // 200000, since lines start at 1.
    EXPECT_EQ(document.Table().LineOf(199999), 200000u);
    EXPECT_FALSE(document.Stale());
}

TEST_P(Document, ALaterLoadWinsOverAFileStillLoading) {
    WriteFile(dir / "big.gcode", MoveLines(200000));
    WriteFile(dir / "small.gcode", "G1 X7 Y8 Z9\n");
    document.Load(Path("big.gcode"), fields);
    ASSERT_TRUE(document.Loading());
    // Starts while the large file's threads may still be at work, so what they deliver later must
    // be told apart from the current load.
    document.Load(Path("small.gcode"), fields);
    EXPECT_EQ(editor.text, "G1 X7 Y8 Z9\n") << "a small file is shown when Load returns";
    EXPECT_EQ(Rows(), std::vector<std::string>{"7 8 9 40 100"});
    // Whenever the first load's threads end, nothing of it is shown.
    RunUntilLoaded();
    // Repeated after the event loop has run, since steps of the abandoned load could have been
    // waiting there when the first checks were made.
    EXPECT_EQ(editor.text, "G1 X7 Y8 Z9\n");
    EXPECT_EQ(Rows(), std::vector<std::string>{"7 8 9 40 100"});
}

TEST_P(Document, TranslateAndWriteWaitForTheFile) {
    WriteFile(dir / "big.gcode", MoveLines(200000));
    document.Load(Path("big.gcode"), fields);
    // The velocity 55 differs from the 100 given to Load, so the cell below shows which fields the
    // table was made with. The call has to finish the load itself, as no event loop runs between
    // the two.
    document.Translate({.velocity = "55", .acceleration = "40"});
    EXPECT_FALSE(document.Loading());
    ASSERT_EQ(document.Table().Rows(), 200000u);
    EXPECT_EQ(document.Table().Cell(0, gcode2xml::kVel), "55") << "the velocity of now";

    // Loaded once more so that Write also meets an unfinished file. A write that did not wait
    // would find the emptied table and write too few moves.
    document.Load(Path("big.gcode"), fields);
    const gcode2xml::PartsResult written = document.Write(Path("big.XML"));
    EXPECT_FALSE(written.error);
    ASSERT_EQ(written.parts.size(), 1u);
    EXPECT_EQ(written.parts[0].count, 200000u);
    EXPECT_NE(ReadFile(dir / "big.XML").find("Nr=\"200000\""), std::string::npos);
}

TEST_P(Document, TheRobotSetupShapesTheTableAndItsParts) {
    WriteFile(dir / "part.gcode", "G1 X10 Y0 Z0 F6000\nG0 X20\nG1 X30\nG0 X40\nG1 X50\n");
    document.Load(Path("part.gcode"), fields);
    EXPECT_FALSE(document.Stale());
    // Traced for the first move: X10 Y0 turned by 90 degrees is (0, 10), and the offset then gives
    // (100, 10). Shifting before turning would give (0, 110) instead. F6000 per minute becomes
    // 6000 / 60 = 100, and the G0 moves take 250.
    document.SetSetup({.offset = gcode2xml::Point3{100, 0, 0},
                       .rotateZ = 90,
                       .rapidVelocity = 250,
                       .feedUnits = gcode2xml::FeedUnits::kPerMinute,
                       .maxMoves = 3});
    EXPECT_TRUE(document.Stale()) << "a new setup makes the table older, as a field does";
    document.Translate(fields);
    EXPECT_FALSE(document.Stale());
    // The table holds what is written: placed points, the rapids' and the converted velocity.
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"100 10 0 40 100", "100 20 0 40 250", "100 30 0 40 100",
                                        "100 40 0 40 250", "100 50 0 40 100"}));
    // Five moves with at most three to a file give parts of 3 and 2. The parts get numbered names,
    // and the plain name asked for is not created.
    const gcode2xml::PartsResult written = document.Write(Path("part.XML"));
    ASSERT_FALSE(written.error) << *written.error;
    ASSERT_EQ(written.parts.size(), 2u);
    EXPECT_EQ(written.parts[0].path, Path("part-001.XML"));
    EXPECT_EQ(written.parts[0].count, 3u);
    EXPECT_EQ(written.parts[1].count, 2u);
    EXPECT_EQ(document.WrittenParts().size(), 2u) << "the notes list the parts";
    EXPECT_FALSE(std::filesystem::exists(dir / "part.XML"));

    // A coordinate that is no number cannot be placed: an error among the notes, and no file.
    WriteFile(dir / "bad.gcode", "G1 X1 Y1 Z1\nG1 Xabc\n");
    // The setup is still in force here, so this load has to place its points, and "abc" cannot be
    // turned or shifted.
    document.Load(Path("bad.gcode"), fields);
    ASSERT_TRUE(document.MoveError());
    EXPECT_EQ(document.MoveError()->line, 2u);
    ASSERT_FALSE(document.Notes().empty());
    EXPECT_EQ(document.Notes()[0].text,
              "error: x \"abc\" is no number, so it cannot be placed; no XML file is written "
              "until it is mended");
    const gcode2xml::PartsResult refused = document.Write(Path("bad.XML"));
    // The result carries the error back to the caller. Both names are then looked for on disk, the
    // plain one and the numbered one, since either could have been begun.
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message,
              "No XML file written: line 2: x \"abc\" is no number, so it cannot be placed.");
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.XML"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bad-001.XML"));
}

TEST_P(Document, WritingLetsTheEventLoopRunAndALoadMeanwhileWaitsForIt) {
    WriteFile(dir / "big.gcode", MoveLines(200000));
    WriteFile(dir / "small.gcode", "G1 X7 Y8 Z9\n");
    document.Load(Path("big.gcode"), fields);
    // Ends the load before the write, so the timer below cannot fire while a load is being waited
    // for. It has to run during the writing itself.
    document.FinishLoading();
    // Posted before the write: they run while it is written and flushed, as the window's
    // paints do (and a drop would).
    bool ranMeanwhile = false;
    // A timer of 0 ms fires when events are next processed. Nothing in this test does that, so
    // `ranMeanwhile` becomes true only if Write lets events through. The load then starts from
    // inside Write.
    QTimer::singleShot(0, [&] {
        ranMeanwhile = true;
        document.Load(Path("small.gcode"), fields);
    });
    const gcode2xml::PartsResult written = document.Write(Path("big.XML"));
    EXPECT_TRUE(ranMeanwhile);
    EXPECT_FALSE(written.error);
    ASSERT_EQ(written.parts.size(), 1u);
    EXPECT_EQ(written.parts[0].count, 200000u) << "the table written is the one of before the load";
    const std::string program = ReadFile(dir / "big.XML");
    EXPECT_NE(program.find("Nr=\"200000\""), std::string::npos);
    // The closing tag shows that the file was written to its end although another load was asked
    // for halfway.
    EXPECT_TRUE(program.ends_with("</Program>\r\n"));
    EXPECT_EQ(Rows(), std::vector<std::string>{"7 8 9 40 100"}) << "then the file loaded";
}

// A failure is told in the window's words and noted as the command line words it.
TEST_P(Document, FailuresAreToldAndNoted) {
    const std::string kFileError = "File handling error occurred. Details: EInOutError/";
    WriteFile(dir / "part.gcode", "G1 X1\n");
    // Larger than any input read, and no room on the disk taken.
    const std::string huge = Path("huge.gcode");
    WriteFile(huge, "");
    std::filesystem::resize_file(huge, gcode2xml::MaxInputSize() + 1);
    // Shifting right by 20 divides by 1048576, which turns bytes into MB: a limit of 67108864
    // bytes, for example, would read as 64 MB.
    const std::string tooLarge = huge + ": too large to read (over " +
                                 std::to_string(gcode2xml::MaxInputSize() >> 20) + " MB)";
    // `messages` holds what is shown through the message signal, `failures` what the document
    // keeps for its notes. They are separate because a failed write appears in the second but not
    // in the first.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> messages;
        std::vector<std::string> failures;
    };
    // The cases share one document and run in this order. The last one expects no failures, which
    // shows that a successful write clears the one left by the write before it.
    const Case cases[] = {
        {"a missing file",
         [&] { document.Load(Path("missing.gcode"), fields); },
         {kFileError + "File not found"},
         {Path("missing.gcode") + ": " + kFileError + "File not found (" + std::strerror(ENOENT) +
          ")"}},
        {"a file too large", [&] { document.Load(huge, fields); }, {tooLarge}, {tooLarge}},
        {"a program into a missing folder",
         [&] {
             document.Load(Path("part.gcode"), fields);
             // The second argument names the program in the failure text, which therefore begins
             // with "typed.gcode" although the file loaded is part.gcode.
             document.Write(Path("gone/part.XML"), "typed.gcode");
         },
         {},
         {"typed.gcode: " + Path("gone/part.XML") + ": " + kFileError + "Invalid filename (" +
          std::strerror(ENOENT) + ")"}},
        {"then a program written",
         [&] { document.Write(Path("part.XML"), Path("part.gcode")); },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        editor.log.clear();
        c.act();
        RunUntilLoaded();
        EXPECT_EQ(messages, c.messages);
        std::vector<std::string> failures = document.Failures();
        std::vector<std::string> expected = c.failures;
        // Both sides pass through the same helper, so reasons worded differently by the platform
        // do not decide the comparison.
        for (auto& text : failures) text = WithoutWindowsReasons(text);
        for (auto& text : expected) text = WithoutWindowsReasons(text);
        EXPECT_EQ(failures, expected);
        // Looks for at least one entry and not an exact number, since loads and writes show the
        // notes at different points.
        EXPECT_NE(std::count(editor.log.begin(), editor.log.end(), "notes"), 0)
            << "the notes are shown again";
    }
}

TEST_P(Document, AChangeMakesTheTableStaleUntilTheNextTranslationOrLoad) {
    WriteFile(dir / "part.gcode", "G1 X1\n");
    document.Load(Path("part.gcode"), fields);
    editor.log.clear();
    // Called twice on purpose: the log below holds a single "stale" for the two, so the signal
    // tells of a change of state and not of each call.
    document.Changed();
    document.Changed();
    EXPECT_TRUE(document.Stale());
    // Set directly, without `changed`, so no further entry gets into the log. Translate has to
    // fetch the text from the editor to see X2.
    editor.text = "G1 X2\n";
    document.Translate(fields);
    EXPECT_FALSE(document.Stale());
    EXPECT_EQ(Rows(), std::vector<std::string>{"2 0 0 40 100"}) << "the edited text";
    document.Changed();
    document.Load(Path("part.gcode"), fields);
    EXPECT_FALSE(document.Stale());
    // A translation reports "fresh" after its table and notes are in place. A load reports it
    // right after the old table is emptied, before the new file is started.
    EXPECT_EQ(editor.log,
              (std::vector<std::string>{"stale", "table", "notes", "fresh", "stale", "table",
                                        "fresh", "started part.gcode", "text", "table", "notes"}));
}

TEST_P(Document, AFieldChangedWhileAFileLoadsLeavesItsTableStale) {
    WriteFile(dir / "big.gcode", MoveLines(200000));
    document.Load(Path("big.gcode"), fields);
    // Arrives after the load took its fields, so the finished table no longer matches what the
    // user sees. Clearing the mark when the load ends would hide that.
    document.Changed();
    RunUntilLoaded();
    EXPECT_EQ(document.Table().Cell(0, gcode2xml::kVel), "100") << "the velocity at the load";
    EXPECT_TRUE(document.Stale());
}

TEST_P(Document, MachineReadingFollowsTheNextTranslation) {
    WriteFile(dir / "part.gcode", "G1 X1 F600\nX2\n");
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(Rows(), std::vector<std::string>{"1 0 0 40 600"});
    document.SetMachineReading(true);
    // Unchanged rows show that the setting alone does not translate again. It waits for the next
    // Translate or Load.
    EXPECT_EQ(Rows(), std::vector<std::string>{"1 0 0 40 600"});
    document.Translate(fields);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 0 0 40 10", "2 0 0 40 10"}));
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(Rows().size(), 2u) << "a load reads as set";
}

// The subroutine a program calls without defining it is read from its file beside the document's
// file, on the load and on each translation after it.
TEST_P(Document, ASubroutineIsReadFromItsFileBesideTheDocuments) {
    WriteFile(dir / "part.ngc", "G21 G0 X0 Y0 Z0 F600\no<edge> call [4]\n");
    WriteFile(dir / "edge.ngc", "o<edge> sub\nG1 X#1\no<edge> endsub\n");
    document.SetMachineReading(true);
    document.Load(Path("part.ngc"), fields);
    RunUntilLoaded();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0 0 0 40 10", "4 0 0 40 10"}));
    EXPECT_EQ(document.Table().LineOf(1), 2u) << "told on the call";
    WriteFile(dir / "edge.ngc", "o<edge> sub\nG1 X[#1 * 2]\no<edge> endsub\n");
    document.Translate(fields);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0 0 0 40 10", "8 0 0 40 10"}));
}

// The notes of the text's lines, as "line: text".
std::vector<std::string> NoteTexts(const GCodeDocument& document) {
    std::vector<std::string> texts;
    for (const gcode2xml::NoteLine& note : document.Notes())
        texts.push_back(std::to_string(note.line) + ": " + note.text);
    return texts;
}

TEST_P(Document, TextAfterACtrlZIsToldUntilAnotherFileIsLoaded) {
    WriteFile(dir / "cut.gcode", "G1 X1 Y1 Z1\n(a note \x1A)\nG1 X5\n");
    WriteFile(dir / "whole.gcode", "G1 X1 Y1 Z1\n");
    const std::string told =
        "2: 2 lines of text after a Ctrl-Z (0x1A) not read: the Ctrl-Z ends the file";
    document.Load(Path("cut.gcode"), fields);
    EXPECT_EQ(NoteTexts(document),
              (std::vector<std::string>{told, "0: about 0 s at the programmed speeds"}));
    document.SetMachineReading(true);
    document.Translate(fields);
    EXPECT_EQ(NoteTexts(document),
              (std::vector<std::string>{told,
                                        "2: 1 line with a comment that is not closed: what "
                                        "follows its \"(\" is not read",
                                        "0: about 0 s at the programmed speeds"}))
        << "the file's, whatever the reading";
    document.Load(Path("whole.gcode"), fields);
    EXPECT_EQ(NoteTexts(document),
              std::vector<std::string>{"0: about 0 s at the programmed speeds"});
}

// What the loader found in a file is told, as warnings, by every translation of its text until
// another file is loaded.
TEST_P(Document, WhatTheLoaderFoundInTheFileIsToldUntilAnotherFileIsLoaded) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"NUL bytes in the first 64 KB",
         std::string("G1 X1 Y1 Z1\n\0\0\0\n", 16),
         {"0: not a text file: 3 NUL bytes in its first 64 KB; it is read as text all the same "
          "(UTF-16 is read only with its byte-order mark)",
          "0: about 0 s at the programmed speeds"}},
        {"UTF-16 that cannot be decoded",
         Le(u"G1 X1 Y1 Z1\n" + std::u16string{u'(', 0xD800, u')', 0xDFFF}),
         {"2: 2 UTF-16 characters that cannot be decoded (a surrogate or a last byte without its "
          "pair) read as U+FFFD",
          "2: the last line has no line end: check that it is whole (a file still being written "
          "ends so)",
          "0: about 0 s at the programmed speeds"}},
    };
    WriteFile(dir / "whole.gcode", Le(u"G1 X1 Y1 Z1\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "part.gcode", c.bytes);
        document.Load(Path("part.gcode"), fields);
        EXPECT_EQ(NoteTexts(document), c.notes);
        ASSERT_FALSE(document.Notes().empty());
        EXPECT_EQ(document.Notes()[0].kind, gcode2xml::NoteKind::kWarning);
        document.Translate(fields);
        EXPECT_EQ(NoteTexts(document), c.notes) << "told by every translation";
        document.Load(Path("whole.gcode"), fields);
        EXPECT_EQ(NoteTexts(document),
                  std::vector<std::string>{"0: about 0 s at the programmed speeds"});
    }
}

TEST_P(Document, AReadingStoppedAtTheRowLimitWritesNoProgram) {
    // The arc starts and ends at (0, 0) around (50, 0), so it is a full circle of radius 50, about
    // 314 units long. That takes more than the 100 rows allowed.
    WriteFile(dir / "arc.gcode", "G0 X0 Y0 Z0\nG2 X0 Y0 I50 J0\nG0 X1\n");
    WriteFile(dir / "arc.XML", "earlier program");
    document.SetMachineReading(true);
    // Set before the load, because the load translates too and would otherwise run without this
    // limit.
    document.SetRowLimit(100);
    document.Load(Path("arc.gcode"), fields);
    // The arc is left out as a whole and not cut at row 100. G0 X1 after it is missing as well,
    // since the reading stops there.
    EXPECT_EQ(Rows(), std::vector<std::string>{"0 0 0 40 100"});
    EXPECT_EQ(NoteTexts(document),
              std::vector<std::string>{"2: reading stopped: this arc would take the program "
                                       "beyond 100 rows (the row limit)"});
    const gcode2xml::PartsResult result = document.Write(Path("arc.XML"));
    EXPECT_TRUE(result.parts.empty());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message,
              "No XML file written: the machine reading stopped at line 2, where "
              "an arc would take the program beyond 100 rows.");
    // The refusal comes before the target is opened for writing, so the program already there
    // survives.
    EXPECT_EQ(ReadFile(dir / "arc.XML"), "earlier program");

    // A limit of 0 means no limit: the same text now gives more than 100 rows and can be written.
    document.SetRowLimit(0);
    document.Translate(fields);
    EXPECT_GT(Rows().size(), 100u);
    const gcode2xml::PartsResult whole = document.Write(Path("arc.XML"));
    ASSERT_EQ(whole.parts.size(), 1u);
    EXPECT_EQ(whole.parts[0].count, Rows().size());
}

TEST_P(Document, LinesTooLongToShowAreShownCutButTranslatedWhole) {
    const std::string x(20000, '7');
    WriteFile(dir / "long.gcode", "G1 Y2\nG1 X" + x + "\nG1 Y2 Z" + x + "\nG2 X1 Y1 I1\n");
    document.Load(Path("long.gcode"), fields);
    EXPECT_TRUE(messages.empty()) << "no box over the window";
    const std::string cut =
        "2: 2 lines longer than 10000 characters shown cut short: the text cannot be edited "
        "here; Translate and Generate XML File use the whole file";
    const std::vector<std::string> notes = {
        "1: 2 moves written before X, Y and Z had each been given; the axes not given yet are "
        "written as 0",
        cut, "4: 1 arc line (G2/G3, G02/G03) skipped: arcs are not converted",
        // Rows of X and Z of 20000 digits are no number.
        "0: about 0 s at the programmed speeds; 2 rows whose vel or acc is no number left out",
        "0: the default reading leaves out motion in this file (arcs) that machine reading "
        "follows"};
    EXPECT_EQ(NoteTexts(document), notes) << "in the order of the lines";
    ASSERT_EQ(document.Notes().size(), 5u);
    EXPECT_EQ(document.Notes()[1].kind, gcode2xml::NoteKind::kNote);
    EXPECT_EQ(document.Notes()[1].count, 2u);
    EXPECT_TRUE(editor.readOnly);
    EXPECT_TRUE(editor.text.ends_with("\xE2\x80\xA6\nG2 X1 Y1 I1\n"));
    EXPECT_LT(editor.text.size(), 20100u);
    ASSERT_EQ(document.Table().Rows(), 3u);
    EXPECT_EQ(document.Table().Cell(1, gcode2xml::kX), x);
    document.Translate(fields);
    EXPECT_EQ(document.Table().Cell(2, gcode2xml::kX), x) << "translated again from the file";
    EXPECT_EQ(NoteTexts(document), notes) << "told by every translation";

    WriteFile(dir / "short.gcode", "G1 X1 Y1 Z1\n");
    document.Load(Path("short.gcode"), fields);
    EXPECT_EQ(NoteTexts(document),
              std::vector<std::string>{"0: about 0 s at the programmed speeds"})
        << "until another file loads";
}

// The inputs of real files that mislead a reading (tests/support/trap_cases.h), loaded as a
// dropped file is: the rows, and the notes in the command line's words, with their weight and
// the offer of machine reading (the window's link) where the command line makes it.
class DocumentTraps : public DocumentFixture,
                      public ::testing::WithParamInterface<gcode2xml::testing::TrapCase> {
protected:
    DocumentTraps() : DocumentFixture(false) {}
};

TEST_P(DocumentTraps, GiveTheCommandLinesRowsAndNotes) {
    const gcode2xml::testing::TrapCase& c = GetParam();
    WriteFile(dir / "a.gcode", c.gcode);
    document.SetMachineReading(c.machine);
    document.Load(Path("a.gcode"), fields);
    std::vector<std::string> rows;
    for (const std::string& row : Rows()) {
        // "x y z acc vel": the acceleration is the field's.
        const std::size_t vel = row.rfind(' ');
        const std::size_t acc = row.rfind(' ', vel - 1);
        EXPECT_EQ(row.substr(acc + 1, vel - acc - 1), "40");
        rows.push_back(row.substr(0, acc) + row.substr(vel));
    }
    EXPECT_EQ(rows, c.rows);
    const auto shown = [](std::size_t line, gcode2xml::NoteKind kind, const std::string& text,
                          bool offer) {
        return std::to_string(line) +
               (kind == gcode2xml::NoteKind::kNote ? " note: " : " warning: ") + text +
               (offer ? " [read as a machine]" : "");
    };
    std::vector<std::string> expected, notes;
    for (const gcode2xml::testing::TrapNote& note : c.told)
        expected.push_back(shown(note.line, note.kind, note.text, note.offersMachine));
    for (const gcode2xml::NoteLine& note : document.Notes())
        notes.push_back(shown(note.line, note.kind, note.text,
                              note.action == gcode2xml::NoteAction::kReadAsMachine));
    EXPECT_EQ(notes, expected);
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(RealFiles, DocumentTraps,
                         ::testing::ValuesIn(gcode2xml::testing::TrapCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct SaveCase {
    const char* name;
    std::string bytes;
    document::LineEnd lineEnd;  // what lines typed end with
};

// GoogleTest finds this through the namespace of SaveCase and prints the name. Without it a
// failure would dump the bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class DocumentSave : public DocumentFixture, public ::testing::WithParamInterface<SaveCase> {
protected:
    // One kind of editor is enough here, as the cases vary the file's bytes and not the way the
    // text is filled.
    DocumentSave() : DocumentFixture(false) {}
};

// Saved unedited, a file comes back byte for byte: its encoding, its line ends, a last Ctrl-Z.
TEST_P(DocumentSave, GivesTheFileItsOwnBytesBack) {
    const SaveCase& c = GetParam();
    WriteFile(dir / "part.gcode", c.bytes);
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(document.File(), Path("part.gcode"));
    EXPECT_EQ(editor.lineEnd, c.lineEnd);
    // Replaces the file so that the old bytes can only come back through Save. A save that wrote
    // nothing would otherwise pass.
    WriteFile(dir / "part.gcode", "changed on disk meanwhile");
    EXPECT_EQ(document.SaveRefusal(), std::nullopt);
    EXPECT_EQ(document.Save(), std::nullopt);
    EXPECT_EQ(ReadFile(dir / "part.gcode"), c.bytes);
    EXPECT_EQ(gcode2xml::testing::ListFolder(dir.path()), "part.gcode") << "no file left beside";
}

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentSave,
    ::testing::Values(SaveCase{"CrLf", "G21\r\nG1 X1,5 Y2\r\n", document::LineEnd::kCrLf},
                      SaveCase{"Lf", "G21\nG1 X1\n", document::LineEnd::kLf},
                      SaveCase{"Cr", "G21\rG1 X1\r", document::LineEnd::kCr},
                      SaveCase{"Mixed", "G21\nG1 X1\r\nG1 X2\r", document::LineEnd::kLf},
                      SaveCase{"NoLineEnd", "G1 X1", document::LineEnd::kCrLf},
                      SaveCase{"ByteOrderMarkAndLatin1", "\xEF\xBB\xBFG1 X1 (\xE9t\xE9)\n",
                               document::LineEnd::kLf},
                      SaveCase{"NulAndInvalidUtf8", std::string("G1 X\0\xFF\xC3\n", 8),
                               document::LineEnd::kLf},
                      SaveCase{"LastCtrlZ", "G1 X1\r\n\x1A", document::LineEnd::kCrLf},
                      // UTF-16 is written as UTF-16 again, with its byte-order mark.
                      SaveCase{"Utf16LittleEndian", Le(u"G21\r\nG1 X1 (\u011A\u1A00)\r\n"),
                               document::LineEnd::kCrLf},
                      SaveCase{"Utf16BigEndianNonBmp", Be(u"G21\nG1 X1 (\U0001F600)\rG1 X2"),
                               document::LineEnd::kLf},
                      SaveCase{"Utf16MarkOnly", "\xFE\xFF", document::LineEnd::kCrLf},
                      SaveCase{"Utf16LastCtrlZ", Le(u"G1 X1\r\n\x1A"), document::LineEnd::kCrLf}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Document, AnEditIsUnsavedUntilSavedAndTypedLinesEndAsTheFilesDo) {
    WriteFile(dir / "part.gcode", "G1 X1\nG1 X2\n");
    int told = 0;
    QObject::connect(&document, &GCodeDocument::fileChanged, [&] { ++told; });
    document.Load(Path("part.gcode"), fields);
    EXPECT_FALSE(document.Modified());
    // The load may tell of the file as well, so counting starts again and the numbers below belong
    // to the edits and the save.
    told = 0;
    // The string is changed directly and TextChanged called by hand, which stands for typing.
    // Changed alone marks the table stale but is no edit, as the test shows further down.
    editor.text = "G1 X1\nG1 X3\n";
    document.TextChanged();
    EXPECT_TRUE(document.Modified());
    EXPECT_TRUE(document.Stale());
    EXPECT_EQ(told, 1);
    document.TextChanged();
    EXPECT_EQ(told, 1) << "told once";
    document.Translate(fields);
    EXPECT_TRUE(document.Modified()) << "a translation saves nothing";
    // Saving clears the mark and tells of it once, so the count goes from 1 to 2.
    ASSERT_EQ(document.Save(), std::nullopt);
    EXPECT_FALSE(document.Modified());
    EXPECT_EQ(told, 2);
    EXPECT_EQ(ReadFile(dir / "part.gcode"), "G1 X1\nG1 X3\n");
    // A field changed is no edit of the text.
    document.Changed();
    EXPECT_FALSE(document.Modified());
    // Edited and then loaded again: the edits are gone, and so is the mark.
    editor.text = "M2\n";
    document.TextChanged();
    document.Load(Path("part.gcode"), fields);
    EXPECT_FALSE(document.Modified());
    EXPECT_EQ(editor.text, "G1 X1\nG1 X3\n");
}

TEST_P(Document, AUtf16FileIsSavedAsUtf16WithTheEdits) {
    WriteFile(dir / "part.gcode", Be(u"G1 X1\r\nG1 X2\r\n"));
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(editor.text, "G1 X1\r\nG1 X2\r\n");
    // The editor holds UTF-8 whatever the file's encoding. The second character added takes four
    // bytes here and a surrogate pair in UTF-16, so the conversion has to handle both lengths.
    editor.text = "G1 X1\r\nG1 X2 (\xC3\xA9 \xF0\x9F\x98\x80)\r\nG1 X3\r\n";
    document.TextChanged();
    ASSERT_EQ(document.Save(), std::nullopt);
    EXPECT_EQ(ReadFile(dir / "part.gcode"), Be(u"G1 X1\r\nG1 X2 (\u00E9 \U0001F600)\r\nG1 X3\r\n"));
    EXPECT_FALSE(document.Modified());
    // Bytes that are no UTF-8 (which the editor does not make) have no UTF-16 to be written as.
    editor.text = "G1 X\xFF\r\n";
    document.TextChanged();
    // The text is refused before the file is replaced, so the earlier save stays on disk and the
    // edit stays marked as unsaved.
    EXPECT_EQ(document.Save(),
              "Not saved: the text holds bytes that are not UTF-8, which cannot be written as "
              "UTF-16.");
    EXPECT_TRUE(document.Modified());
    EXPECT_EQ(ReadFile(dir / "part.gcode"), Be(u"G1 X1\r\nG1 X2 (\u00E9 \U0001F600)\r\nG1 X3\r\n"));
    EXPECT_EQ(gcode2xml::testing::ListFolder(dir.path()), "part.gcode") << "no file left beside";
}

TEST_P(Document, SavingIsRefusedWhereTheTextIsNotTheWholeFile) {
    struct Case {
        const char* name;
        std::function<void()> load;
        std::string refusal;
    };
    WriteFile(dir / "ctrlz.gcode", "G1 X1\n\x1AG1 X2\n");
    WriteFile(dir / "long.gcode", "G1 X" + std::string(20000, '7') + "\n");
    WriteFile(dir / "broken.gcode", Le(std::u16string{u'G', u'1', 0xDC00, u'\n'}));
    // Joins the contents of the three files, so one comparison before and after Save shows that
    // none of them was touched, whichever is open.
    const auto files = [&] {
        return ReadFile(dir / "ctrlz.gcode") + ReadFile(dir / "long.gcode") +
               ReadFile(dir / "broken.gcode");
    };
    // The first case needs a document that has loaded nothing, so it must stay first: the document
    // is shared by all cases.
    const Case cases[] = {
        {"nothing loaded", [] {}, "Not saved: no G-code file is open."},
        {"a file that cannot be read", [&] { document.Load(Path("missing.gcode"), fields); },
         "Not saved: no G-code file is open."},
        {"text after a Ctrl-Z", [&] { document.Load(Path("ctrlz.gcode"), fields); },
         "Not saved: the file holds text after a Ctrl-Z character, which is not shown here and "
         "would be lost."},
        {"lines cut short", [&] { document.Load(Path("long.gcode"), fields); },
         "Not saved: the text shows lines longer than 10000 characters cut short, and would be "
         "saved so."},
        {"UTF-16 that cannot be decoded", [&] { document.Load(Path("broken.gcode"), fields); },
         "Not saved: the file holds UTF-16 that cannot be decoded, shown here as \xEF\xBF\xBD, and "
         "would be saved changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.load();
        // The reason can be asked for without trying to save. Save has to give the same text, so
        // that what is announced and what happens agree.
        EXPECT_EQ(document.SaveRefusal(), c.refusal);
        const std::string before = files();
        EXPECT_EQ(document.Save(), c.refusal);
        EXPECT_EQ(files(), before);
        EXPECT_FALSE(std::filesystem::exists(dir / "missing.gcode"));
    }
}

TEST_P(Document, AFieldThatIsNoPositiveNumberIsWarnedFirstAndWrittenAsItStands) {
    WriteFile(dir / "part.gcode", "G1 X1 Y0 Z0\n");
    document.Load(Path("part.gcode"), {.velocity = "fast<&", .acceleration = "40"});
    ASSERT_FALSE(document.Notes().empty());
    EXPECT_EQ(document.Notes()[0].text,
              "velocity \"fast<&\" is not a positive number: it is not a number; the moves before "
              "the first F word are written with it as it stands");
    EXPECT_EQ(document.Notes()[0].kind, gcode2xml::NoteKind::kWarning);
    EXPECT_EQ(Rows(), std::vector<std::string>{"1 0 0 40 fast<&"});
    document.Translate({.velocity = "100", .acceleration = "-5"});
    ASSERT_FALSE(document.Notes().empty());
    EXPECT_EQ(document.Notes()[0].text,
              "acceleration \"-5\" is not a positive number: it is not above 0; every move is "
              "written with it as it stands");
    EXPECT_EQ(Rows(), std::vector<std::string>{"1 0 0 -5 100"});
    document.Translate(fields);
    EXPECT_EQ(NoteTexts(document),
              std::vector<std::string>{"0: about 0 s at the programmed speeds"});
}

TEST_P(Document, KnowsThePathLastWrittenUntilTheNextLoad) {
    WriteFile(dir / "part.gcode", "G1 X1\n");
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(document.LastWritten(), "");
    // Cleared after the load so that the single "notes" below can come only from the write.
    editor.log.clear();
    ASSERT_FALSE(document.Write(Path("out.XML")).error);
    EXPECT_EQ(document.LastWritten(), Path("out.XML"));
    EXPECT_EQ(editor.log, std::vector<std::string>{"notes"}) << "the notes show it";
    EXPECT_TRUE(document.Write(Path("missing/out.XML")).error);
    EXPECT_EQ(document.LastWritten(), Path("out.XML")) << "a failed write changes nothing";
    document.Translate(fields);
    EXPECT_EQ(document.LastWritten(), Path("out.XML"));
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(document.LastWritten(), "");
}

// The window's texts as UTF-8, to compare and to print.
std::string Utf8(const QString& text) { return text.toStdString(); }

std::vector<std::string> Texts(const QStringList& texts) {
    std::vector<std::string> utf8;
    for (const QString& text : texts) utf8.push_back(text.toStdString());
    return utf8;
}

// "Last written: PATH", with the system's separators.
std::string LastWritten(const std::string& path) {
    return "Last written: " + QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
}

// When the window must ask before a program is written, and what: a refusal asks nothing.
TEST(ChooseOutput, AsksForAPathTypedOverTheFileLoadedAndThenForAStaleTable) {
    using Q = OutputQuestion;
    TempDir dir;
    const std::string a = dir / "a.gcode";
    const std::string typed = dir / "b.nc";
    struct Case {
        const char* name;
        std::string source;
        std::string loaded;
        bool stale;
        std::string path;
        std::optional<std::string> refusal;
        std::vector<Q> questions;
    };
    const Case cases[] = {
        {"the file loaded", a, a, false, dir / "a.XML", std::nullopt, {}},
        {"a path typed over it", typed, a, false, dir / "b.XML", std::nullopt, {Q::kPathTypedOver}},
        {"a path before any load", typed, "", false, dir / "b.XML", std::nullopt, {}},
        {"a stale table", a, a, true, dir / "a.XML", std::nullopt, {Q::kStaleTable}},
        {"both, the path first",
         typed,
         a,
         true,
         dir / "b.XML",
         std::nullopt,
         {Q::kPathTypedOver, Q::kStaleTable}},
        {"the source itself",
         dir / "job.XML",
         a,
         true,
         dir / "job.XML",
         "No XML file written: it would overwrite the source file " + (dir / "job.XML"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputChoice choice = document::ChooseOutput(c.source, c.loaded, c.stale);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.refusal, c.refusal);
        EXPECT_EQ(choice.questions, c.questions);
    }
    const OutputChoice none = document::ChooseOutput("", a, true);
    EXPECT_EQ(none.refusal, "No XML file written: no source file is given.");
    EXPECT_TRUE(none.questions.empty());
}

TEST_P(Document, AProgramGoesBesideThePathTypedWhichIsAskedForFirst) {
    WriteFile(dir / "a.gcode", "G1 X1 Y2 Z3 F4\nG1 X5\n");
    document.Load(Path("a.gcode"));
    document.SetAcceleration("0,5");
    document.Translate();
    const OutputChoice output = document.OutputFor(Path("typed.nc"));
    EXPECT_EQ(output.path, Path("typed.XML"));
    EXPECT_EQ(output.refusal, std::nullopt);
    EXPECT_EQ(output.questions, std::vector<OutputQuestion>{OutputQuestion::kPathTypedOver});

    const gcode2xml::PartsResult written = document.Write(output.path, Path("typed.nc"));
    ASSERT_FALSE(written.error) << *written.error;
    ASSERT_EQ(written.parts.size(), 1u);
    EXPECT_EQ(written.parts[0].count, 2u);
    const std::string xml = ReadFile(dir / "typed.XML");
    EXPECT_NE(xml.find("Nr=\"1\" Source=\"Numerical\" vel=\"4\" acc=\"0.5\" smooth=\"0\" x=\"1\" "
                       "y=\"2\" z=\"3\""),
              std::string::npos);
    EXPECT_NE(xml.find("Nr=\"2\""), std::string::npos);
    EXPECT_FALSE(Exists(dir / "a.XML"));
    EXPECT_FALSE(Exists(dir / "typed.nc")) << "the typed file is not loaded or made";
}

TEST_P(Document, AProgramRefusedOrFailedSaysWhyAndWritesNothing) {
    const std::string kFileError = "File handling error occurred. Details: EInOutError/";
    const std::string source = Path("job.XML");
    WriteFile(source, "G1 X1\n");
    document.Load(source);
    struct Case {
        const char* name;
        std::string field;
        std::string message;
        std::vector<OutputQuestion> questions;
    };
    const Case cases[] = {
        {"the source itself",
         source,
         "No XML file written: it would overwrite the source file " + source,
         {}},
        {"no source", "", "No XML file written: no source file is given.", {}},
        {"in no folder",
         Path("missing/a.gcode"),
         kFileError + "Invalid filename",
         {OutputQuestion::kPathTypedOver}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputChoice output = document.OutputFor(c.field);
        EXPECT_EQ(output.questions, c.questions);
        std::vector<std::string> told;
        if (output.refusal) {
            told.push_back(*output.refusal);
        } else if (const gcode2xml::PartsResult written = document.Write(output.path, c.field);
                   written.error) {
            told.push_back(written.error->message);
        }
        EXPECT_EQ(told, std::vector<std::string>{c.message});
        EXPECT_EQ(ReadFile(source), "G1 X1\n");
        EXPECT_EQ(ListFolder(dir.path()), "job.XML");
    }
}

TEST_P(Document, APathTypedOverTheFileLoadedIsAskedForUntilItNamesTheFileAgain) {
    WriteFile(dir / "a.gcode", "G1 X1 Y0 Z0\n");
    WriteFile(dir / "b.gcode", "G1 X2 Y0 Z0\n");
    document.Load(Path("a.gcode"));
    const OutputChoice other = document.OutputFor(Path("other.gcode"));
    EXPECT_EQ(other.path, Path("other.XML"));
    EXPECT_EQ(other.questions, std::vector<OutputQuestion>{OutputQuestion::kPathTypedOver});
    ASSERT_FALSE(document.Write(other.path, Path("other.gcode")).error);
    EXPECT_TRUE(Exists(dir / "other.XML"));
    EXPECT_EQ(Texts(document.Remarks()), std::vector<std::string>{LastWritten(Path("other.XML"))});

    const OutputChoice again = document.OutputFor(Path("a.gcode"));
    EXPECT_TRUE(again.questions.empty()) << "the file loaded again";
    ASSERT_FALSE(document.Write(again.path, Path("a.gcode")).error);
    EXPECT_EQ(Texts(document.Remarks()), std::vector<std::string>{LastWritten(Path("a.XML"))});

    document.Load(Path("b.gcode"));
    EXPECT_EQ(document.OutputFor(Path("a.gcode")).questions,
              std::vector<OutputQuestion>{OutputQuestion::kPathTypedOver})
        << "the file loaded last counts";
    EXPECT_TRUE(document.OutputFor(Path("b.gcode")).questions.empty());
}

TEST_P(Document, AStaleTableIsAskedForBeforeWritingUntilTranslated) {
    WriteFile(dir / "a.gcode", "G1 X1 Y0 Z0\n");
    document.Load(Path("a.gcode"));
    EXPECT_TRUE(document.OutputFor(Path("a.gcode")).questions.empty());
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"the text",
         [&] {
             editor.text = "G1 X7 Y0 Z0\n";
             document.TextChanged();
         }},
        {"the velocity", [&] { document.SetVelocity("55"); }},
        {"the acceleration", [&] { document.SetAcceleration("5"); }},
        {"the robot setup", [&] { document.UseSetup({.smooth = 2}, "", false); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        EXPECT_EQ(document.OutputFor(Path("a.gcode")).questions,
                  std::vector<OutputQuestion>{OutputQuestion::kStaleTable});
        document.Translate();
        EXPECT_TRUE(document.OutputFor(Path("a.gcode")).questions.empty())
            << "a table as new as the text";
    }
    EXPECT_EQ(Rows(), std::vector<std::string>{"7 0 0 5 55"});
}

TEST_P(Document, ASourceDeletedBeforeWritingStillGivesTheTable) {
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\n");
    document.Load(Path("a.gcode"));
    std::filesystem::remove(dir / "a.gcode");
    const OutputChoice output = document.OutputFor(Path("a.gcode"));
    EXPECT_EQ(output.refusal, std::nullopt);
    EXPECT_TRUE(output.questions.empty());
    const gcode2xml::PartsResult written = document.Write(output.path, Path("a.gcode"));
    ASSERT_FALSE(written.error) << *written.error;
    ASSERT_EQ(written.parts.size(), 1u);
    EXPECT_EQ(written.parts[0].count, 2u);
    EXPECT_NE(ReadFile(dir / "a.XML").find("Nr=\"2\""), std::string::npos);
}

TEST_P(Document, TheFieldsAsSetAreTranslatedNextAndAChangeMakesTheTableStale) {
    EXPECT_EQ(document.FieldTexts().velocity, "100") << "the command line's";
    EXPECT_EQ(document.FieldTexts().acceleration, "40");
    WriteFile(dir / "a.gcode", "G1 X1\nG1 X2\nG1 X3\n");
    document.Load(Path("a.gcode"));
    document.SetVelocity("100");
    EXPECT_FALSE(document.Stale()) << "the same text is no change";
    document.SetVelocity("55,5");
    EXPECT_TRUE(document.Stale());
    EXPECT_EQ(Rows().front(), "1 0 0 40 100") << "a field changed translates nothing";

    editor.text = "G1 X7\nM5\nG1 Y8 F9\n";
    document.TextChanged();
    document.Translate();
    EXPECT_FALSE(document.Stale());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"7 0 0 40 55,5", "7 8 0 40 9"}));
    EXPECT_EQ(ReadFile(dir / "a.gcode"), "G1 X1\nG1 X2\nG1 X3\n") << "the file is not touched";

    document.SetAcceleration("0");
    document.Load(Path("a.gcode"));
    EXPECT_EQ(Rows().front(), "1 0 0 0 55,5") << "a load takes them too";
    ASSERT_GE(NoteTexts(document).size(), 1u);
    EXPECT_EQ(NoteTexts(document)[0],
              "0: acceleration \"0\" is not a positive number: it is not above 0; every move is "
              "written with it as it stands");
}

// The notes' summary and remarks, as the notes list shows them.
TEST_P(Document, FailuresStandInTheRemarksInTheCommandLinesWords) {
    const std::string kFileError = "File handling error occurred. Details: EInOutError/";
    const std::string missing = Path("missing.gcode");
    document.Load(missing);
    EXPECT_EQ(messages, std::vector<std::string>{kFileError + "File not found"});
    EXPECT_EQ(Utf8(document.Summary()), "0 moves read from 0 lines");
    EXPECT_EQ(Texts(document.Remarks()),
              std::vector<std::string>{
                  missing + ": " +
                  gcode2xml::Described(gcode2xml::testing::Failure("File not found", ENOENT, 2))});
    EXPECT_EQ(NoteTexts(document),
              std::vector<std::string>{"0: no linear move (G0/G1) found; the program is empty"});
    EXPECT_EQ(document.Notes().at(0).count, 0u);

    WriteFile(dir / "a.gcode", "G1 X1 Y2 Z3\n");
    document.Load(Path("a.gcode"));
    const std::string typed = Path("gone/a.gcode");
    messages.clear();
    const OutputChoice output = document.OutputFor(typed);
    EXPECT_EQ(output.questions.size(), 1u);
    const gcode2xml::PartsResult written = document.Write(output.path, typed);
    ASSERT_TRUE(written.error);
    EXPECT_EQ(written.error->message, kFileError + "Invalid filename");
    EXPECT_TRUE(messages.empty()) << "the window tells it";
    EXPECT_EQ(Utf8(document.Summary()), "1 move read from 1 line");
    EXPECT_EQ(Texts(document.Remarks()),
              std::vector<std::string>{typed + ": " + Path("gone/a.XML") + ": " +
                                       gcode2xml::Described(gcode2xml::testing::Failure(
                                           "Invalid filename", ENOENT, 3))});
}

TEST_P(Document, TheRemarksListThePartsWrittenAndTheFilesOfAnEarlierProgramBeside) {
    WriteFile(dir / "part.gcode", "G1 X1\nG1 X2\nG1 X3\nG1 X4\n");
    document.Load(Path("part.gcode"));
    document.UseSetup({.maxMoves = 3}, "", false);
    document.Translate();
    ASSERT_FALSE(document.Write(Path("part.XML")).error);
    EXPECT_EQ(Texts(document.Remarks()),
              (std::vector<std::string>{
                  LastWritten(Path("part-001.XML")),
                  "Written in 2 parts: part-001.XML (3 moves, about 0 s at the programmed speeds), "
                  "part-002.XML (1 move, about 0 s at the programmed speeds)"}));
    // Written whole again: the parts of before remain.
    document.UseSetup({.maxMoves = 10}, "", false);
    document.Translate();
    ASSERT_FALSE(document.Write(Path("part.XML")).error);
    EXPECT_EQ(Texts(document.Remarks()),
              (std::vector<std::string>{
                  LastWritten(Path("part.XML")),
                  "Files of an earlier program remain beside it: " +
                      QDir::toNativeSeparators(QString::fromStdString(Path("part-001.XML")))
                          .toStdString() +
                      ", " +
                      QDir::toNativeSeparators(QString::fromStdString(Path("part-002.XML")))
                          .toStdString()}));
    document.Translate();
    EXPECT_EQ(Texts(document.Remarks()), std::vector<std::string>{LastWritten(Path("part.XML"))})
        << "a translation forgets the parts";
}

TEST(SetupNameOf, NamesTheFileMarksAChangeAndTellsASetupOfNoFile) {
    struct Case {
        QString file;
        bool matchesFile;
        bool empty;
        std::string name;
    };
    const Case cases[] = {
        {"/cells/cell.toml", true, false, "cell.toml"},
        {"/cells/cell.toml", false, false, "cell.toml (changed)"},
        {"/cells/cell.toml", true, true, "cell.toml"},
        {"", false, false, "unsaved setup"},
        {"", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8(document::SetupNameOf(c.file, c.matchesFile, c.empty)), c.name);
    }
}

TEST_P(Document, TheSetupInForceIsNamedInTheSummary) {
    WriteFile(dir / "part.gcode", "G1 X1\nG1 X2\n");
    document.Load(Path("part.gcode"));
    int setupChanges = 0;
    QObject::connect(&document, &GCodeDocument::setupChanged, [&] { ++setupChanges; });
    EXPECT_EQ(Utf8(document.Summary()), "2 moves read from 2 lines");
    struct Case {
        gcode2xml::RobotSetup setup;
        std::string file;
        bool matchesFile;
        std::string summary;
    };
    const Case cases[] = {
        {{.smooth = 5},
         Path("cell.toml"),
         true,
         "2 moves read from 2 lines, robot setup cell.toml"},
        {{.smooth = 2},
         Path("cell.toml"),
         false,
         "2 moves read from 2 lines, robot setup cell.toml (changed)"},
        {{.smooth = 2}, "", false, "2 moves read from 2 lines, robot setup unsaved setup"},
        {{}, "", false, "2 moves read from 2 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        editor.log.clear();
        const int before = setupChanges;
        document.UseSetup(c.setup, c.file, c.matchesFile);
        EXPECT_EQ(setupChanges, before + 1);
        EXPECT_NE(std::count(editor.log.begin(), editor.log.end(), "notes"), 0)
            << "the summary is shown again";
        EXPECT_EQ(document.Setup(), c.setup);
        EXPECT_EQ(document.SetupFile(), c.file);
        EXPECT_EQ(document.SetupMatchesFile(), c.matchesFile);
        EXPECT_EQ(Utf8(document.Summary()), c.summary);
    }
    EXPECT_TRUE(document.Stale()) << "a setup changed makes the table older";
}

TEST_P(Document, TheSetupUsedLastIsInForceAgainOrTheRemarksSayWhyNot) {
    WriteFile(dir / "cell.toml", "[motion]\nsmooth = 3\n");
    WriteFile(dir / "part.gcode", "G1 X1\n");
    int setupChanges = 0;
    QObject::connect(&document, &GCodeDocument::setupChanged, [&] { ++setupChanges; });
    document.RestoreSetup(Path("cell.toml"));
    EXPECT_EQ(document.Setup().smooth, 3);
    EXPECT_EQ(document.SetupFile(), Path("cell.toml"));
    EXPECT_TRUE(document.SetupMatchesFile());
    EXPECT_EQ(Utf8(document.SetupName()), "cell.toml");
    EXPECT_TRUE(document.SetupWarning().isEmpty());
    EXPECT_EQ(setupChanges, 1);
    EXPECT_EQ(std::count(editor.log.begin(), editor.log.end(), "notes"), 0)
        << "no notes are shown at the start";

    std::filesystem::remove(dir / "cell.toml");
    document.RestoreSetup(Path("cell.toml"));
    EXPECT_TRUE(document.Setup().Empty());
    EXPECT_EQ(document.SetupFile(), "");
    EXPECT_EQ(Utf8(document.SetupName()), "");
    const std::string warning =
        "The robot setup used last no longer reads, so no setup is in force: " + Path("cell.toml") +
        ": cannot be opened (No such file or directory)";
    EXPECT_EQ(Utf8(document.SetupWarning()), warning);
    EXPECT_EQ(setupChanges, 2);
    document.Load(Path("part.gcode"));
    EXPECT_EQ(Utf8(document.Summary()), "1 move read from 1 line");
    EXPECT_EQ(Texts(document.Remarks()), std::vector<std::string>{warning});

    document.RestoreSetup("");
    EXPECT_EQ(setupChanges, 2) << "no setup remembered: nothing to do";
    document.UseSetup({}, "", false);
    EXPECT_TRUE(document.SetupWarning().isEmpty()) << "another setup used";
    EXPECT_TRUE(document.Remarks().isEmpty());
}

TEST_P(Document, RowsAndLinesAreLinkedOnlyWhileTheTableShowsTheText) {
    WriteFile(dir / "a.gcode", "G21\nG1 X1\nM3\nG1 X2\n");
    document.Load(Path("a.gcode"));
    EXPECT_EQ(document.LineOfRow(0), std::optional<std::size_t>(2));
    EXPECT_EQ(document.LineOfRow(1), std::optional<std::size_t>(4));
    EXPECT_EQ(document.LineOfRow(2), std::nullopt) << "no third row";
    EXPECT_EQ(document.RowOfLine(4), std::optional<std::size_t>(1));
    EXPECT_EQ(document.RowOfLine(3), std::nullopt) << "a line of no move";
    document.SetVelocity("5");
    EXPECT_EQ(document.LineOfRow(0), std::nullopt) << "the table is older than the text";
    EXPECT_EQ(document.RowOfLine(2), std::nullopt);
    document.Translate();
    EXPECT_EQ(document.LineOfRow(0), std::optional<std::size_t>(2));
    EXPECT_EQ(document.RowOfLine(2), std::optional<std::size_t>(0));

    WriteFile(dir / "b.gcode", "M3\n");
    document.Load(Path("b.gcode"));
    ASSERT_EQ(document.Table().Rows(), 0u);
    EXPECT_EQ(document.LineOfRow(0), std::nullopt) << "the row the grid shows empty";
}

// Uses the editor filled on the load's thread, because the gate sits in that fill. The other
// editor gives no fill that could be held back.
class HeldLoad : public DocumentFixture {
protected:
    HeldLoad() : DocumentFixture(true) {}
};

TEST_F(HeldLoad, ALargeLoadTellsHowFarItHasCome) {
    WriteFile(dir / "big.gcode", MoveLines(200000));  // 4 MB
    // The text is held until the load was told of: however fast the machine, it lasts.
    editor.fillGate = std::make_shared<FillGate>();
    std::vector<int> told;
    QObject::connect(&document, &GCodeDocument::loadProgress,
                     [&](int percent) { told.push_back(percent); });
    document.Load(Path("big.gcode"), fields);
    ASSERT_TRUE(document.Loading());
    EXPECT_EQ(document.LoadPercent(), -1) << "not known at once";
    QElapsedTimer waited;
    waited.start();
    // Runs until the first percentage arrives. The gate is opened afterwards even if none came, so
    // the load can end and the failure shows in the checks below.
    while (told.empty() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    editor.fillGate->letGo.release(8);
    RunUntilLoaded();
    EXPECT_EQ(document.LoadPercent(), -1) << "no load";
    // Looked at every 0.2 s while the load lasts.
    ASSERT_FALSE(told.empty());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_GE(told[i], 0);
        EXPECT_LE(told[i], 100);
        if (i > 0) {
            // A value equal to the one before fails too, so a load that stands still must not
            // repeat its percentage.
            EXPECT_GT(told[i], told[i - 1]) << "only growing, each told once";
        }
    }
}

TEST_P(Document, DestroyedWhileAFileLoadsItShowsNothingOfIt) {
    // Under the sanitizers this also checks that the unfinished text and table are freed.
    WriteFile(dir / "big.gcode", MoveLines(200000));
    // A second editor and document are used because the fixture's own document lives as long as
    // the test, while this one has to go in the middle of its load.
    PlainText other(GetParam());
    auto loading = std::make_unique<GCodeDocument>(other);
    loading->Load(Path("big.gcode"), fields);
    EXPECT_TRUE(loading->Loading());
    loading.reset();
    // Delivers steps that the load may have queued before it was destroyed. One that still reached
    // for the document or its editor would show here.
    QCoreApplication::processEvents();
    EXPECT_EQ(other.text, "");
}

class HeldFill final : public document::TextFill {
public:
    explicit HeldFill(std::shared_ptr<FillGate> gate) : gate_(std::move(gate)) {}
    // The gate is still held while this body runs, since members are destroyed after it.
    ~HeldFill() override { gate_->destroyed.release(); }
    bool Append(std::string_view) override {
        gate_->entered.release();
        gate_->letGo.acquire();
        return true;
    }

private:
    std::shared_ptr<FillGate> gate_;
};

TEST(FileLoad, DestroyedWhileItsTextIsFilledItEndsAtOnceAndTheFillEndsOnItsOwn) {
    TempDir dir;
    WriteFile(dir / "big.gcode", MoveLines(200000));
    auto gate = std::make_shared<FillGate>();
    auto went = std::make_shared<std::atomic<bool>>(false);
    auto toldAfterItWent = std::make_shared<std::atomic<bool>>(false);
    auto load = std::make_unique<document::FileLoad>(
        document::FileLoad::Request{.path = dir / "big.gcode",
                                    .velocity = "40",
                                    .acceleration = "100",
                                    .reading = {},
                                    .setup = {},
                                    .fill = std::make_unique<HeldFill>(gate)},
        [went, toldAfterItWent] {
            if (*went) *toldAfterItWent = true;
        });
    gate->entered.acquire();
    // Should the load wait for the fill, the fill is let go after a while: the test then fails
    // instead of waiting for ever.
    std::binary_semaphore gone{0};
    bool waitedFor = false;
    std::thread watchdog([&] {
        if (!gone.try_acquire_for(std::chrono::seconds(30))) {
            waitedFor = true;
            gate->letGo.release(8);
        }
    });
    load.reset();
    *went = true;
    gone.release();
    watchdog.join();
    EXPECT_FALSE(waitedFor) << "the load waited for its fill";
    EXPECT_FALSE(gate->destroyed.try_acquire()) << "the fill is still running";
    gate->letGo.release(8);
    EXPECT_TRUE(gate->destroyed.try_acquire_for(std::chrono::seconds(60)))
        << "it ends and goes with what the load made";
    EXPECT_FALSE(*toldAfterItWent) << "nobody is told of a load that went";
}

TEST(ShortenedLines, CutsOnlyLinesOverTheLimitWhateverTheirEnds) {
    const std::string a(10000, 'a');
    const std::string b(10001, 'b');
    const std::string cut = std::string(10000, 'b') + "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"at the limit", a + "\n" + a, std::nullopt},
        {"at the limit, CR LF", a + "\r\n" + a + "\r\n", std::nullopt},
        {"at the limit, CR", a + "\r" + a + "\r", std::nullopt},
        {"over, alone", b, cut + "\n"},
        {"over, last and unended", a + "\n" + b, a + "\n" + cut + "\n"},
        {"over, after CR", "x\r" + b + "\r\ny", "x\n" + cut + "\ny\n"},
        {"over, after lines near the limit",
         std::string(9999, 'a') + "\n" + std::string(9999, 'a') + "\n" + b + "\n",
         std::string(9999, 'a') + "\n" + std::string(9999, 'a') + "\n" + cut + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> shown = document::ShortenedLines(c.text);
        ASSERT_EQ(shown.has_value(), c.shown.has_value());
        if (shown) {
            EXPECT_TRUE(*shown == *c.shown);
        }
    }
}

// A last line without a line end is noted, as information: no warning, and told by every
// translation of the file's text.
TEST_P(Document, ALastLineWithoutALineEndIsNotedNotWarned) {
    WriteFile(dir / "cut.gcode", "G1 X1 Y1 Z1\nG1 Z1.98");
    document.Load(Path("cut.gcode"), fields);
    const std::string note =
        "2: the last line has no line end: check that it is whole (a file still being written "
        "ends so)";
    EXPECT_EQ(NoteTexts(document),
              (std::vector<std::string>{note, "0: about 0 s at the programmed speeds"}));
    ASSERT_EQ(document.Notes().size(), 2u);
    EXPECT_EQ(document.Notes()[0].kind, gcode2xml::NoteKind::kNote);
    EXPECT_FALSE(gcode2xml::HasWarnings(document.Tally()));
    document.Translate(fields);
    EXPECT_EQ(NoteTexts(document),
              (std::vector<std::string>{note, "0: about 0 s at the programmed speeds"}))
        << "told by every translation";
}

// POSIX names may hold control characters; Windows refuses them ("Invalid filename").
#ifndef _WIN32
TEST_P(Document, NamesAreShownEscapedInItsFailuresAndWhileLoading) {
    document.Load(Path("gone\n.gcode"), fields);
    EXPECT_EQ(document.Failures(),
              std::vector<std::string>{dir.path() +
                                       "/gone\\n.gcode: File handling error occurred. Details: "
                                       "EInOutError/File not found (No such file or directory)"});
    EXPECT_NE(std::find(editor.log.begin(), editor.log.end(), "started gone\\n.gcode"),
              editor.log.end());
}
#endif

#ifndef _WIN32
// A FIFO (or a device) may wait for its writer for good: the document never waits for one.
// Its load runs on the load's thread, which another load or the document's end stops.
TEST_P(Document, AFifoWithoutAWriterIsLoadedWithoutWaitingAndALaterLoadEndsItsWait) {
    const std::string fifo = Path("in.fifo");
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    WriteFile(dir / "part.gcode", "G1 X7 Y8 Z9\n");
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    document.Load(fifo, fields);
    EXPECT_TRUE(document.Loading());
    EXPECT_TRUE(editor.readOnly);
    EXPECT_EQ(editor.log.back(), "loading") << "the busy sign";
    gcode2xml::testing::AwaitOpened(fifo, std::chrono::seconds(20));
    document.Load(Path("part.gcode"), fields);
    EXPECT_EQ(editor.text, "G1 X7 Y8 Z9\n");
    EXPECT_EQ(Rows(), std::vector<std::string>{"7 8 9 40 100"});
    RunUntilLoaded();
    EXPECT_FALSE(gcode2xml::testing::HeldOpen(fifo)) << "the FIFO's reading ended";
    EXPECT_EQ(editor.text, "G1 X7 Y8 Z9\n");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(document.Failures().empty());
}

TEST_P(Document, AFifoIsShownOnceItsWriterClosesIt) {
    const std::string fifo = Path("in.fifo");
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    document.Load(fifo, fields);
    // Opened once the load has opened it for reading.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "G1 X1 Y2 Z3\n", 12), 12);
    EXPECT_EQ(::write(fd, "G1 X4\n", 6), 6);
    ::close(fd);
    RunUntilLoaded();
    EXPECT_EQ(editor.text, "G1 X1 Y2 Z3\nG1 X4\n");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 2 3 40 100", "4 2 3 40 100"}));
    EXPECT_EQ(document.File(), fifo);
    EXPECT_FALSE(editor.readOnly);
}

// Translate (and Write) show a file still loading first; a FIFO that has not ended is given up
// instead of waited for, and the notes say so.
TEST_P(Document, TranslateGivesUpAFifoThatHasNotEnded) {
    const std::string fifo = Path("in.fifo");
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    document.Load(fifo, fields);
    gcode2xml::testing::AwaitOpened(fifo, std::chrono::seconds(20));
    document.Translate(fields);
    EXPECT_EQ(document.Failures(),
              std::vector<std::string>{fifo +
                                       ": reading given up (a pipe or device that had not ended)"});
    EXPECT_EQ(editor.text, "");
    EXPECT_FALSE(editor.readOnly) << "the empty text may be edited";
    EXPECT_EQ(document.Table().Rows(), 0u);
    EXPECT_EQ(editor.log.back(), "notes");
    RunUntilLoaded();
    EXPECT_FALSE(gcode2xml::testing::HeldOpen(fifo)) << "the FIFO's reading ended";
    EXPECT_NE(std::find(editor.log.begin(), editor.log.end(), "loaded"), editor.log.end())
        << "the busy sign went";
    EXPECT_TRUE(messages.empty());
}

TEST_P(Document, DestroyedWhileAFifoWaitsForItsWriterItEndsAtOnce) {
    const std::string fifo = Path("in.fifo");
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    PlainText other(GetParam());
    auto loading = std::make_unique<GCodeDocument>(other);
    loading->Load(fifo, fields);
    gcode2xml::testing::AwaitOpened(fifo, std::chrono::seconds(20));
    loading.reset();
    // The load's thread, left to end on its own, lets the FIFO go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gcode2xml::testing::HeldOpen(fifo) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_FALSE(gcode2xml::testing::HeldOpen(fifo));
}

TEST(FileLoad, AFifoWithoutAWriterDoesNotHoldItsOwnerAndCancelEndsItsWait) {
    TempDir dir;
    const std::string fifo = dir / "in.fifo";
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    std::atomic<int> told = 0;
    document::FileLoad load(document::FileLoad::Request{.path = fifo,
                                                        .velocity = "100",
                                                        .acceleration = "40",
                                                        .reading = {},
                                                        .setup = {},
                                                        .fill = nullptr},
                            [&] { ++told; });
    gcode2xml::testing::AwaitOpened(fifo, std::chrono::seconds(20));
    EXPECT_TRUE(load.Reading());
    EXPECT_FALSE(load.Done());
    EXPECT_FALSE(load.TakeText()) << "nothing to take while it waits";
    load.Cancel();
    load.Wait();
    EXPECT_TRUE(load.Done());
    EXPECT_FALSE(load.Reading());
    EXPECT_FALSE(gcode2xml::testing::HeldOpen(fifo));
}
#endif

// After a load that could not read the file, no program is written, whatever the source field
// names, whatever the window would have asked and however the text is translated: the table holds
// none of the file's moves (or some of them) and would replace the good program beside it. The
// command line writes nothing for such a file either.
TEST_P(Document, AfterAFailedLoadNoProgramReplacesTheOneBesideUntilAFileLoads) {
    using gcode2xml::testing::Failure;
    const std::string source = Path("part.gcode");
    const std::string program = Path("part.XML");
    struct Case {
        const char* name;
        std::function<void()> spoil;  // leaves the source unreadable
        std::string failure;          // as the notes word it
        bool loadsLater;              // read on the load's threads, after Load returns
    };
    const Case cases[] = {
        {"gone", [&] { std::filesystem::remove(source); },
         source + ": " + gcode2xml::Described(Failure("File not found", ENOENT, 2)), false},
        {"a folder in its place",
         [&] {
             std::filesystem::remove(source);
             std::filesystem::create_directory(source);
         },
         source + ": " + gcode2xml::Described(Failure("Access denied", EISDIR, 5)), false},
        // Larger than any input read, and no room on the disk taken: found on the load's threads.
        {"too large",
         [&] {
             WriteFile(source, "");
             std::filesystem::resize_file(source, gcode2xml::MaxInputSize() + 1);
         },
         source + ": too large to read (over " + std::to_string(gcode2xml::MaxInputSize() >> 20) +
             " MB)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(source);
        WriteFile(source, "G1 X1\nG1 X2\n");
        document.Load(source);
        ASSERT_FALSE(document.Write(program, source).error);
        const std::string written = ReadFile(program);
        c.spoil();

        document.Load(source);
        EXPECT_EQ(document.Loading(), c.loadsLater);
        const std::string refusal = "No XML file written: " + c.failure;
        // Asked while the file still loads, the write waits for it and is refused.
        const gcode2xml::PartsResult early = document.Write(program, source);
        ASSERT_TRUE(early.error);
        EXPECT_EQ(WithoutWindowsReasons(early.error->message), WithoutWindowsReasons(refusal));
        EXPECT_TRUE(early.parts.empty());
        ASSERT_EQ(document.Failures().size(), 1u) << "the reason stays in the notes";
        EXPECT_EQ(WithoutWindowsReasons(document.Failures()[0]), WithoutWindowsReasons(c.failure));
        ASSERT_FALSE(document.Remarks().empty());
        EXPECT_EQ(Utf8(document.Remarks()[0]), document.Failures()[0]);

        // Refused before any question: for the file, a path typed over it, a stale table.
        for (const std::string& field : {source, Path("typed.nc")}) {
            const OutputChoice output = document.OutputFor(field);
            EXPECT_EQ(output.refusal, "No XML file written: " + document.Failures()[0]);
            EXPECT_TRUE(output.questions.empty());
        }
        editor.text = "G1 X5\n";
        document.TextChanged();
        EXPECT_EQ(document.OutputFor(source).refusal,
                  "No XML file written: " + document.Failures()[0]);
        document.Translate();
        EXPECT_EQ(document.OutputFor(source).refusal,
                  "No XML file written: " + document.Failures()[0])
            << "the text is still not the file's";
        EXPECT_TRUE(document.Write(program, source).error);
        EXPECT_EQ(ReadFile(program), written);
        EXPECT_EQ(ListFolder(dir.path()), Exists(source) ? "part.XML part.gcode" : "part.XML")
            << "nothing left beside";
    }

    // A file that reads is written again.
    std::filesystem::remove_all(source);
    WriteFile(source, "G1 X7\n");
    document.Load(source);
    const OutputChoice output = document.OutputFor(source);
    EXPECT_EQ(output.refusal, std::nullopt);
    const gcode2xml::PartsResult written = document.Write(output.path, source);
    ASSERT_FALSE(written.error) << *written.error;
    EXPECT_EQ(written.parts.at(0).count, 1u);
    EXPECT_TRUE(document.Failures().empty());
}

// A save that fails says why, in the file error's words with the system's reason, and stands
// among the failures until a save succeeds or another file is loaded; the edits stay unsaved.
TEST_P(Document, ASaveThatFailsSaysWhyAndIsNotedUntilASaveSucceeds) {
    using gcode2xml::testing::Failure;
    const std::filesystem::path folder = dir / "sub";
    const std::string path = (folder / "part.gcode").string();
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
        gcode2xml::FileError error;
    };
    const Case cases[] = {
        {"its folder gone", [&] { std::filesystem::remove_all(folder); },
         [&] { std::filesystem::create_directory(folder); },
         Failure("Invalid filename", ENOENT, 3)},
        {"a folder in its place",
         [&] {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         [&] { std::filesystem::remove(path); }, Failure("Access denied", EISDIR, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(folder);
        WriteFile(path, "G1 X1\n");
        document.Load(path);
        editor.text = "G1 X2\n";
        document.TextChanged();
        c.spoil();
        editor.log.clear();
        const std::string described = gcode2xml::Described(c.error);
        const std::optional<std::string> told = document.Save();
        ASSERT_TRUE(told);
        EXPECT_EQ(WithoutWindowsReasons(*told), WithoutWindowsReasons(described));
        EXPECT_TRUE(document.Modified());
        const std::vector<std::string> noted{"Not saved: " + path + ": " + *told};
        EXPECT_EQ(WithoutWindowsReasons(noted[0]),
                  WithoutWindowsReasons("Not saved: " + path + ": " + described));
        EXPECT_EQ(document.Failures(), noted);
        EXPECT_EQ(Texts(document.Remarks()), noted);
        EXPECT_EQ(editor.log, std::vector<std::string>{"notes"}) << "the notes show it";

        c.mend();
        editor.log.clear();
        EXPECT_EQ(document.Save(), std::nullopt);
        EXPECT_EQ(ReadFile(path), "G1 X2\n");
        EXPECT_FALSE(document.Modified());
        EXPECT_TRUE(document.Failures().empty());
        EXPECT_EQ(editor.log, std::vector<std::string>{"notes"}) << "the notes no longer show it";

        // Failed again, and then another file loaded.
        document.TextChanged();
        c.spoil();
        ASSERT_TRUE(document.Save());
        EXPECT_EQ(document.Failures().size(), 1u);
        c.mend();
        WriteFile(path, "G1 X3\n");
        document.Load(path);
        EXPECT_TRUE(document.Failures().empty());
    }
}

// A program whose writing a kill cut off (its journal left, the new file not yet in place): the
// next Generate finishes that commit before its own, and the notes say what it found.
TEST_P(Document, GenerateFinishesAWriteCutOffEarlierAndSaysSo) {
    WriteFile(dir / "part.gcode", "G1 X1 Y2 Z3\n");
    WriteFile(dir / "part.XML", "old");
    gcode2xml::JournalEntry entry;
    entry.temporary = Path(".gcode2xml-00000001.tmp");
    entry.target = Path("part.XML");
    WriteFile(entry.temporary, "cut off");
    const auto identity = gcode2xml::platform::IdentityOf(entry.temporary);
    ASSERT_TRUE(identity);
    entry.identity = *identity;
    entry.size = 7;
    WriteFile(dir / ".gcode2xml-00000000.journal", gcode2xml::JournalText({entry}, dir.path()));
    document.Load(Path("part.gcode"), fields);
    const gcode2xml::PartsResult written = document.Write(Path("part.XML"), Path("part.gcode"));
    ASSERT_FALSE(written.error);
    ASSERT_EQ(written.recoveries.size(), 1u);
    EXPECT_TRUE(written.recoveries[0].mended);
    const QStringList remarks = document.Remarks();
    EXPECT_TRUE(remarks.contains(QString::fromStdString(written.recoveries[0].text)))
        << remarks.join(u"|").toStdString();
    EXPECT_NE(written.recoveries[0].text.find(Path("part.XML")), std::string::npos);
    EXPECT_NE(ReadFile(dir / "part.XML").find("x=\"1\" y=\"2\" z=\"3\""), std::string::npos)
        << "the new program is in place";
    EXPECT_EQ(gcode2xml::testing::ListFolder(dir.path()), "part.XML part.gcode")
        << "no journal or temporary file left";
    document.Translate(fields);
    EXPECT_FALSE(document.Remarks().contains(QString::fromStdString(written.recoveries[0].text)))
        << "told once, for the write that found it";
}

#ifndef _WIN32
// A FIFO remembered as the setup is not read at the start: it could wait for its writer for
// good, and the window would never show.
TEST_P(Document, ASetupRememberedThatIsAFifoIsNotWaitedFor) {
    const std::string fifo = Path("cell.toml");
    ASSERT_TRUE(gcode2xml::testing::MakeFifo(fifo));
    const gcode2xml::testing::FifoWatchdog watchdog(fifo);
    document.RestoreSetup(fifo);
    EXPECT_TRUE(document.Setup().Empty());
    EXPECT_EQ(Utf8(document.SetupWarning()),
              "The robot setup used last no longer reads, so no setup is in force: " + fifo +
                  ": is a pipe or a device, which is not read at the start (it may wait for good)");
}
#endif

}  // namespace

// The application object has to exist before the tests run: timers, queued signals and
// processEvents depend on it.
int main(int argc, char** argv) {
    // An event loop for the loads' steps and no window system at all.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
