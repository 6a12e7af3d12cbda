// Drops a G-code file on the window and measures it until the window is done with it: the time
// until the memo and then the table show it, the longest pause of the event loop while the file
// loads, while the editor works in idle time and while the user jumps around (Ctrl+End and
// Ctrl+Home in the memo, the middle of the memo and of the grid), when that idle work ends, the
// CPU time it took, the steady and peak memory, "Translate" (and with --generate "Generate XML
// File", which writes FILE's XML beside it), and the memory after a small file is dropped next.
//   window_bench FILE [--shot PNG] [--plain] [--generate] [--limit SECONDS]
//                [--close-after SECONDS]
// --plain: without the memo's G-code highlighting, to compare. --limit: stop waiting for the
// idle work after that long (default 600 s). --close-after: close the window that long after the
// drop, print the time of the close ("closed at" and nanoseconds since 1970) and end; the time
// until the process has ended is the caller's to take.
#include <Qsci/qsciscintilla.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/window_measures.h"
#include "document/gcode_document.h"
#include "gui/application.h"
#include "gui/memo_editor.h"
#include "gui/move_grid.h"
#include "gui/move_table_model.h"
#include "gui/tform1.h"
#include "gui/ui_tform1.h"

namespace {

using bench::RunFor;
using bench::StatusMegabytes;

double CpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until the process has used less than 5% of a core for a whole second
// (the editor's idle work is over), or for `limit` seconds. Returns the seconds from `clock`'s
// start until the quiet second began, or a negative value at the limit.
double RunUntilIdle(const QElapsedTimer& clock, double limit) {
    constexpr int kSliceMs = 250;
    constexpr int kQuietSlices = 4;
    int quiet = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.nsecsElapsed() / 1e9 < limit) {
        const double cpu = CpuSeconds();
        RunFor(kSliceMs);
        quiet = CpuSeconds() - cpu < 0.05 * kSliceMs / 1000.0 ? quiet + 1 : 0;
        if (quiet == kQuietSlices)
            return clock.nsecsElapsed() / 1e9 - kQuietSlices * kSliceMs / 1e3;
    }
    return -1;
}

// The longest gap between two ticks of a timer set to 5 ms: how long the window did not react.
class PauseMeter {
public:
    PauseMeter() {
        QObject::connect(&tick_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, gap_.restart()); });
        gap_.start();
        tick_.start(5);
    }
    // The longest pause since the last call.
    qint64 Take() {
        const qint64 longest = std::max(longest_, gap_.elapsed());
        longest_ = 0;
        gap_.restart();
        return longest;
    }

private:
    QTimer tick_;
    QElapsedTimer gap_;
    qint64 longest_ = 0;
};

void Row(const char* what, const QString& value) {
    std::printf("%-44s %s\n", what, value.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: window_bench FILE [--shot PNG] [--plain] [--generate] "
                     "[--limit SECONDS] [--close-after SECONDS]\n");
        return 2;
    }
    const auto option = [&](const char* name) {
        const auto at = args.indexOf(QString::fromLatin1(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const QString shot = option("--shot");
    const double limit = option("--limit").isEmpty() ? 600.0 : option("--limit").toDouble();

    TForm1 form;
    QsciScintilla& memo = *form.Controls().GCODEMemo;
    MoveGrid& grid = *form.Controls().CSVDataStringGrid;
    if (args.contains(QStringLiteral("--plain"))) memo.setLexer(nullptr);
    form.SetMessageHandler([](const QString& text) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });
    // The text typed below is dropped with the next file, unsaved.
    form.SetQuestionHandler([](const TForm1::Question& question) {
        const auto discard = question.buttons.indexOf(QStringLiteral("Discard"));
        return discard >= 0 ? static_cast<int>(discard) : question.escapeButton;
    });
    form.show();
    RunFor(500);
    const double emptyMegabytes = StatusMegabytes("VmRSS");

    PauseMeter pauses;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = CpuSeconds();
    form.FormDropFiles({args[1]});
    if (const QString closeAfter = option("--close-after"); !closeAfter.isEmpty()) {
        RunFor(static_cast<int>(closeAfter.toDouble() * 1000));
        const bool loading = form.Document().Loading();
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("closed at %lld, %s\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()),
                    loading ? "loading" : "loaded");
        std::fflush(stdout);
        form.close();
        return 0;
    }
    // A large file is read, shown and translated while the event loop runs: the text comes
    // first, then the table.
    double textSeconds = -1;
    const auto textShown = [&] {
        if (textSeconds >= 0 || memo.length() == 0) return;
        memo.viewport()->repaint();
        textSeconds = clock.nsecsElapsed() / 1e9;
    };
    while (form.Document().Loading()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        textShown();
    }
    textShown();
    form.repaint();
    const double shownSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 loadPause = pauses.Take();

    const double idleAt = RunUntilIdle(clock, limit);
    const qint64 idlePause = pauses.Take();
    const double cpuSpent = CpuSeconds() - cpuBefore;
    const double steadyMegabytes = StatusMegabytes("VmRSS");

    // Each step runs from the event loop, as a key press or a scroll would, and its pause is
    // the longest in the second after it (the repaint and any idle work it starts).
    const auto step = [&](auto action) {
        pauses.Take();
        QTimer::singleShot(0, action);
        RunFor(1000);
        return pauses.Take();
    };
    const auto key = [&](QWidget& target, int code) {
        return [&target, code] {
            target.setFocus();
            QKeyEvent press(QEvent::KeyPress, code, Qt::ControlModifier);
            QApplication::sendEvent(&target, &press);
            target.repaint();
        };
    };
    const auto middle = [](QAbstractScrollArea& area) {
        return [&area] {
            QScrollBar& bar = *area.verticalScrollBar();
            bar.setValue((bar.minimum() + bar.maximum()) / 2);
            area.viewport()->repaint();
        };
    };
    const qint64 endPause = step(key(memo, Qt::Key_End));
    const qint64 homePause = step(key(memo, Qt::Key_Home));
    const qint64 memoMiddlePause = step(middle(memo));
    const qint64 gridMiddlePause = step(middle(grid));
    // Twenty characters typed at the caret (the start of the text after Ctrl+Home): a comment
    // there stays one, and the editor's buffer has to grow for them.
    const qint64 typingPause = step([&memo] {
        memo.setFocus();
        for (int i = 0; i < 20; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Semicolon, Qt::NoModifier,
                            QStringLiteral(";"));
            QApplication::sendEvent(&memo, &press);
        }
        memo.repaint();
    });
    const double afterStepsIdle = RunUntilIdle(clock, limit);

    QElapsedTimer timer;
    timer.start();
    form.BitBtn1Click();
    QApplication::processEvents();
    const double translateSeconds = timer.nsecsElapsed() / 1e9;
    double generateSeconds = -1;
    if (args.contains(QStringLiteral("--generate"))) {
        timer.restart();
        form.GenerateXMLBtnClick();
        generateSeconds = timer.nsecsElapsed() / 1e9;
    }
    const double peakMegabytes = StatusMegabytes("VmHWM");
    const QString shown = QStringLiteral("%1 memo lines, %2 moves, wrap %3")
                              .arg(memo.lines())
                              .arg(form.Model().rowCount())
                              .arg(memo.wrapMode() == QsciScintilla::WrapNone ? "off" : "on");
    if (!shot.isEmpty()) form.grab().save(shot);

    QTemporaryDir scratch;
    const QString small = scratch.filePath(QStringLiteral("small.gcode"));
    {
        QFile file(small);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write("G1 X1 Y2 Z3\nG1 X4\n");
    }
    form.FormDropFiles({small});
    form.Document().FinishLoading();
    QElapsedTimer smallClock;
    smallClock.start();
    RunUntilIdle(smallClock, limit);
    const double afterSmallMegabytes = StatusMegabytes("VmRSS");

    const QFileInfo info(args[1]);
    const double fileMegabytes = static_cast<double>(info.size()) / (1 << 20);
    const auto seconds = [](double value) {
        return value < 0 ? QStringLiteral("not within the limit")
                         : QStringLiteral("%1 s").arg(value, 0, 'f', 2);
    };
    const auto ms = [](qint64 value) { return QStringLiteral("%1 ms").arg(value); };
    const auto mb = [](double value) { return QStringLiteral("%1 MB").arg(value, 0, 'f', 0); };
    Row("file", QStringLiteral("%1 MB, %2").arg(fileMegabytes, 0, 'f', 0).arg(shown));
    Row("text shown after the drop", seconds(textSeconds));
    Row("table shown after the drop", seconds(shownSeconds));
    Row("longest pause, drop to table shown", ms(loadPause));
    Row("idle work done after the drop", seconds(idleAt));
    Row("CPU time from the drop to then", seconds(cpuSpent));
    Row("longest pause, idle work", ms(idlePause));
    Row("longest pause, Ctrl+End in the memo", ms(endPause));
    Row("longest pause, Ctrl+Home in the memo", ms(homePause));
    Row("longest pause, middle of the memo", ms(memoMiddlePause));
    Row("longest pause, middle of the grid", ms(gridMiddlePause));
    Row("longest pause, typing 20 characters", ms(typingPause));
    Row("idle work after those done (from the drop)", seconds(afterStepsIdle));
    Row("Translate", seconds(translateSeconds));
    if (generateSeconds >= 0) Row("Generate XML File", seconds(generateSeconds));
    Row("memory: empty window", mb(emptyMegabytes));
    Row("memory: steady after the idle work", mb(steadyMegabytes));
    Row("memory: steady less empty, per file size",
        QStringLiteral("%1x").arg((steadyMegabytes - emptyMegabytes) / fileMegabytes, 0, 'f', 2));
    Row("memory: peak", mb(peakMegabytes));
    Row("memory: after a small file is dropped next", mb(afterSmallMegabytes));
    return 0;
}
