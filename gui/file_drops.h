// Files dropped anywhere on a window: on the window itself and on every control in it, also on
// the edits, the grid and the memo, which would otherwise take a drop as text.
#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

class FileDrops final : public QObject {
    Q_OBJECT

public:
    // Watches `window` and the controls it holds now; a child of `window`.
    explicit FileDrops(QWidget& window);

signals:
    // The paths of the files dropped, in the order delivered; a URL that names no local file
    // stays as the URL's text, for the loader to report.
    void dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
