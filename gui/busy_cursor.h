// The busy signs of the mouse cursor over the application's windows.
#pragma once

#include <QApplication>

// The wait cursor while a handler runs that takes a noticeable time on a large file.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The arrow with the busy sign while a large file loads: the window works on, and answers
// meanwhile. Given back when it goes.
class LoadingCursor {
public:
    LoadingCursor() = default;
    ~LoadingCursor() { Show(false); }
    LoadingCursor(const LoadingCursor&) = delete;
    LoadingCursor& operator=(const LoadingCursor&) = delete;

    void Show(bool loading) {
        if (loading == shown_) return;
        shown_ = loading;
        if (loading)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    }

private:
    bool shown_ = false;
};
