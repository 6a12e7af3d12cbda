// Drops a G-code file on the window and measures how long until the memo and the table show
// it, the peak memory, and the longest pause of the event loop while the memo wraps.
//   window_bench FILE [--shot PNG] [--plain]   (any Qt platform; offscreen needs no display)
// --plain: without the memo's G-code highlighting, to compare.
#include <Qsci/qsciscintilla.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "gui/application.h"
#include "gui/move_table_model.h"
#include "gui/tform1.h"
#include "gui/ui_tform1.h"

namespace {

long PeakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: window_bench FILE [--shot PNG] [--plain]\n");
        return 2;
    }
    const int shotAt = static_cast<int>(args.indexOf(QStringLiteral("--shot")));
    const QString shot = shotAt > 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();

    TForm1 form;
    if (args.contains(QStringLiteral("--plain"))) form.Controls().GCODEMemo->setLexer(nullptr);
    form.SetMessageHandler([](const QString& text) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });
    form.show();
    QApplication::processEvents();
    const long before = PeakMegabytes();

    QElapsedTimer clock;
    clock.start();
    form.FormDropFiles({args[1]});
    form.repaint();
    QApplication::processEvents();
    const double shownSeconds = clock.nsecsElapsed() / 1e9;

    // The event loop while the memo wraps the rest in idle time: a timer every 10 ms, and the
    // longest gap between two of its ticks.
    qint64 longestGap = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, gap.restart()); });
    tick.start(10);
    QTimer::singleShot(3000, &application, &QApplication::quit);
    application.exec();

    std::printf("moves %d, memo lines %d\n", form.Model().rowCount(),
                static_cast<int>(form.Controls().GCODEMemo->lines()));
    std::printf("shown after the drop: %.3f s\n", shownSeconds);
    std::printf("peak memory: %ld MB (%ld MB before the drop)\n", PeakMegabytes(), before);
    std::printf("longest event-loop pause in the 3 s after: %lld ms\n",
                static_cast<long long>(longestGap));
    if (!shot.isEmpty()) form.grab().save(shot);
    return 0;
}
