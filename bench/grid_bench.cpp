// A model reset to many rows and the first paint after it: Qt's QTableView, its row header set
// up as the window's was (rows of one fixed height, numbers right-aligned), against MoveGrid.
// Each run is a process of its own, started from this one, so that memory one run freed does not
// serve the next: it prints the time from the reset to the end of the first paint, and how much
// the resident memory grew from before the reset to after the paint. The model holds nothing
// per row (a cell's text is made from its place), so the growth is the view's. No huge pages are
// asked for.
//   grid_bench [ROWS...] [--runs N]    medians of N runs (3), default 1000000 and 10000000 rows
//   grid_bench --one table|grid ROWS   one run: "SECONDS MEGABYTES DATA_CALLS"
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/window_measures.h"
#include "gui/move_grid.h"

namespace {

using bench::RunFor;
using bench::StatusMegabytes;

constexpr int kColumns = 6;

class BenchModel final : public QAbstractTableModel {
public:
    void SetRows(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        ++dataCalls;
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? QStringLiteral("G0/G1")
                                       : QString::number(index.row() * 0.25 + index.column());
        if (role == Qt::BackgroundRole && index.column() == 0)
            return QApplication::palette().brush(QPalette::Button);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        if (orientation == Qt::Vertical) return section + 1;
        return QStringLiteral("T%1").arg(section);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.column() == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    mutable long dataCalls = 0;

private:
    int rows_ = 0;
};

std::unique_ptr<QWidget> MakeView(const QString& kind, BenchModel& model) {
    if (kind == QLatin1String("grid")) {
        auto grid = std::make_unique<MoveGrid>();
        grid->setModel(&model);
        return grid;
    }
    // As the window's form and its SetUpRowHeader set the table up.
    auto table = std::make_unique<QTableView>();
    table->setModel(&model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->setDefaultSectionSize(64);
    table->horizontalHeader()->setMinimumSectionSize(8);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    QHeaderView& rows = *table->verticalHeader();
    rows.setSectionResizeMode(QHeaderView::Fixed);
    rows.setDefaultSectionSize(table->fontMetrics().height() + 6);
    rows.setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return table;
}

int RunOnce(int argc, char** argv, const QString& kind, int rows) {
    QApplication application(argc, argv);
    BenchModel model;
    const std::unique_ptr<QWidget> view = MakeView(kind, model);
    view->resize(442, 384);  // as the window's grid
    view->show();
    RunFor(200);
    const double before = StatusMegabytes("VmRSS");
    model.dataCalls = 0;

    QElapsedTimer clock;
    clock.start();
    model.SetRows(rows);
    // The views lay out what they postponed, then paint once, the headers with them.
    QCoreApplication::processEvents();
    view->repaint();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double after = StatusMegabytes("VmRSS");
    std::printf("%.4f %.2f %ld\n", seconds, after - before, model.dataCalls);
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString FirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromUtf8(file.readLine()).trimmed();
}

int RunAll(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int runs = 3;
    if (const auto at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size()) {
        runs = std::max(1, args[at + 1].toInt());
        args.remove(at, 2);
    }
    std::vector<int> sizes;
    for (const QString& arg : args) sizes.push_back(arg.toInt());
    if (sizes.empty()) sizes = {1'000'000, 10'000'000};

    std::printf("load average before: %s\n", qPrintable(FirstLine("/proc/loadavg")));
    std::printf("transparent huge pages: %s\n",
                qPrintable(FirstLine("/sys/kernel/mm/transparent_hugepage/enabled")));
    std::printf("Qt %s, offscreen, medians of %d runs (each a process of its own)\n\n", qVersion(),
                runs);
    std::printf("%-10s %-6s %-27s %-27s %s\n", "rows", "view", "reset + paint (min-max)",
                "memory growth (min-max)", "data() calls");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const int rows : sizes) {
        for (const char* kind : {"table", "grid"}) {
            std::vector<double> seconds;
            std::vector<double> megabytes;
            std::vector<double> calls;
            for (int run = 0; run < runs; ++run) {
                QProcess process;
                process.setProcessEnvironment(environment);
                process.start(
                    QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), QString::fromLatin1(kind), QString::number(rows)});
                process.waitForFinished(-1);
                const QStringList fields =
                    QString::fromUtf8(process.readAllStandardOutput()).simplified().split(' ');
                if (process.exitCode() != 0 || fields.size() != 3) {
                    std::fprintf(stderr, "run failed: %s\n",
                                 process.readAllStandardError().constData());
                    return 1;
                }
                seconds.push_back(fields[0].toDouble());
                megabytes.push_back(fields[1].toDouble());
                calls.push_back(fields[2].toDouble());
            }
            const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
            const auto [least, most] = std::minmax_element(megabytes.begin(), megabytes.end());
            std::printf("%-10d %-6s %8.1f ms (%.1f-%.1f) %8.1f MB (%.1f-%.1f) %8.0f\n", rows, kind,
                        Median(seconds) * 1e3, *fastest * 1e3, *slowest * 1e3, Median(megabytes),
                        *least, *most, Median(calls));
            std::fflush(stdout);
        }
    }
    std::printf("\nload average after: %s\n", qPrintable(FirstLine("/proc/loadavg")));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one")
        return RunOnce(argc, argv, QString::fromLatin1(argv[2]), std::stoi(argv[3]));
    return RunAll(argc, argv);
}
