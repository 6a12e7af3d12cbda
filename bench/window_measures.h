// What the window's benchmarks measure with: the process's memory and a run of the event loop.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <fstream>
#include <string>

namespace bench {

// A line of /proc/self/status ("VmRSS", "VmHWM") in megabytes.
inline double StatusMegabytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

// Runs the event loop for `milliseconds`.
inline void RunFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace bench
