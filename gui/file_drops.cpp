/*
 * Turns files dropped on a window or its controls into one signal carrying their paths. As an
 * event filter on each of them, the object sees drag and drop events before they do. Those
 * carrying URLs are accepted and go no further; the others reach the control as usual.
 */
#include "gui/file_drops.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDrops::FileDrops(QWidget& window) : QObject(&window) {
    window.installEventFilter(this);
    // The search is recursive but made once, so the controls must exist before this object is
    // constructed.
    for (QWidget* child : window.findChildren<QWidget*>()) child->installEventFilter(this);
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Dragged text without URLs is left to the control.
            if (!drag->mimeData()->hasUrls()) break;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) break;
            drop->acceptProposedAction();
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls())
                paths << (url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                            : url.toString());
            emit dropped(paths);
            return true;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}
