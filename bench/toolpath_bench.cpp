// Drops a G-code file on the window, opens the "Toolpath" preview and measures: the time to its
// first frame, the frame times while the view turns (30 frames), the time until the whole path is
// drawn again after the last turn, and the memory the preview holds per move (growth of the
// resident set once the workers are done).
//   toolpath_bench FILE [--hold SECONDS]   (--hold keeps the windows open, for a screenshot)
// Run it where frames are really drawn: xvfb-run -s "-screen 0 1280x1024x24".
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "document/gcode_document.h"
#include "gui/application.h"
#include "gui/move_grid.h"
#include "gui/move_table_model.h"
#include "gui/tform1.h"
#include "gui/toolpath_window.h"
#include "gui/ui_tform1.h"

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

template <class Done>
void WaitFor(Done&& done) {
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: toolpath_bench FILE [--hold SECONDS]\n");
        return 2;
    }
    const int holdAt = static_cast<int>(args.indexOf(QStringLiteral("--hold")));
    const int hold = holdAt > 0 && holdAt + 1 < args.size() ? args[holdAt + 1].toInt() : 0;

    TForm1 form;
    form.SetMessageHandler([](const QString& text) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });
    form.show();
    QApplication::processEvents();
    form.FormDropFiles({args[1]});
    form.Document().FinishLoading();
    QApplication::processEvents();
    const long before = ResidentKilobytes();

    QElapsedTimer clock;
    clock.start();
    form.ShowToolpath();
    ToolpathWindow& window = *form.Toolpath();
    window.resize(1000, 800);
    window.move(260, 120);
    ToolpathView& view = window.View();
    QApplication::processEvents();
    view.repaint();
    const double firstFrame = clock.nsecsElapsed() / 1e6;

    WaitFor([&] { return view.WorkersIdle(); });
    const double lodReady = clock.nsecsElapsed() / 1e6;
    const long after = ResidentKilobytes();

    std::vector<double> frames;
    preview::View turning = view.View();
    for (int i = 0; i < 30; ++i) {
        turning.yaw += 0.05;
        turning.pitch = std::clamp(turning.pitch + 0.01, -1.5, 1.5);
        QElapsedTimer frame;
        frame.start();
        view.SetView(turning);
        view.repaint();
        frames.push_back(frame.nsecsElapsed() / 1e6);
        QApplication::processEvents();
    }
    QElapsedTimer settle;
    settle.start();
    WaitFor([&] { return view.ShowingFullDetail(); });
    const double fullAgain = settle.nsecsElapsed() / 1e6;

    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const auto moves = view.Path() ? view.Path()->points.size() : 0;
    std::printf("moves drawn: %zu (%s)\n", moves, window.StatusText().toUtf8().constData());
    std::printf("first frame: %.0f ms (table read and drawn whole)\n", firstFrame);
    std::printf("level of detail ready: %.0f ms after opening\n", lodReady);
    std::printf("frames while turning: median %.1f ms, max %.1f ms (%zu frames)\n",
                sorted[sorted.size() / 2], sorted.back(), sorted.size());
    std::printf("whole path again after the last turn: %.0f ms (includes the %d ms pause)\n",
                fullAgain, ToolpathView::kIdleMs);
    std::printf("preview memory: %.1f MB, %.1f bytes per move\n", (after - before) / 1024.0,
                moves ? (after - before) * 1024.0 / static_cast<double>(moves) : 0.0);

    if (hold > 0) {
        view.Face(preview::Facing::kIso);
        if (form.Model().rowCount() > 40) {
            form.Controls().CSVDataStringGrid->setFocus();
            form.Controls().CSVDataStringGrid->setCurrentRow(40);
        }
        QTimer::singleShot(hold * 1000, &application, &QApplication::quit);
        application.exec();
    }
    return 0;
}
