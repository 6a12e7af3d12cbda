/*
 * Lists notes as rows of a tree, with line, count and wrapped text in columns 0, 1 and 2. The
 * hint, the reading message and a translation's notes each replace the whole list, so the item
 * pointers kept for the reading row and the stale warning have to be reset along with it. What a
 * click does is stored in the item's data, and the constructor turns it into signals. Row heights
 * are worked out from the list's own width, when a row is added and again on each resize.
 */
#include "gui/notes_view.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QStyle>

NotesView::NotesView(QWidget* parent) : QTreeWidget(parent) {
    const auto choose = [this](QTreeWidgetItem* item) {
        // The action is looked at first: a note that offers machine reading may carry a line as
        // well, and must not jump to it instead.
        if (item->data(0, kActionRole).toInt() ==
            static_cast<int>(gcode2xml::NoteAction::kReadAsMachine)) {
            emit machineReadingChosen();
            return;
        }
        // A role that was never set reads as 0 here, so a row without a line, such as the summary,
        // emits nothing.
        const std::size_t line = item->data(0, kLineRole).toULongLong();
        if (line != 0) emit lineChosen(line);
    };
    connect(this, &QTreeWidget::itemClicked, this, choose);
    connect(this, &QTreeWidget::itemActivated, this, choose);
}

void NotesView::ShowHint() {
    clear();
    // clear() has deleted the items; an old pointer would be deleted again by ShowStale or written
    // to by ShowProgress.
    staleItem_ = nullptr;
    readingItem_ = nullptr;
    setColumnWidth(0, 52);
    setColumnWidth(1, 46);
    AddNote(QStringLiteral("Drop a G-code file on the window, or open one with Ctrl+O."));
}

void NotesView::ShowReading(const QString& fileName) {
    clear();
    staleItem_ = nullptr;
    // Kept so that each percentage is added to the plain text and not to the one before it.
    reading_ = QStringLiteral("Reading %1").arg(fileName) + QChar(0x2026);
    readingItem_ = AddNote(reading_);
}

void NotesView::ShowProgress(int percent) {
    // Progress that arrives after the notes have replaced the reading row is dropped.
    if (!readingItem_) return;
    readingItem_->setText(
        2, percent < 0 ? reading_ : QStringLiteral("%1 %2%").arg(reading_).arg(percent));
}

void NotesView::ShowNotes(const QString& summary, const QStringList& remarks,
                          const std::vector<gcode2xml::NoteLine>& notes) {
    clear();
    staleItem_ = nullptr;
    readingItem_ = nullptr;
    AddNote(summary);
    for (const QString& remark : remarks) AddNote(remark)->setToolTip(2, remark);
    for (const gcode2xml::NoteLine& note : notes) {
        const bool readAsMachine = note.action == gcode2xml::NoteAction::kReadAsMachine;
        QString text = QString::fromStdString(note.text);
        if (readAsMachine) text += QStringLiteral(": click here to read as a machine");
        QTreeWidgetItem* item = AddNote(text);
        if (readAsMachine) {
            // Drawn as a link: it does something.
            item->setData(0, kActionRole, static_cast<int>(note.action));
            item->setForeground(2, palette().link());
            QFont link = font();
            link.setUnderline(true);
            item->setFont(2, link);
            // AddNote measured the text in the list's font; the item now has its own.
            Fit(*item);
        }
        if (note.line != 0) {
            item->setText(0, QString::number(note.line));
            item->setData(0, kLineRole, QVariant::fromValue<qulonglong>(note.line));
        }
        if (note.count != 0) item->setText(1, QString::number(note.count));
        item->setToolTip(
            2, note.line != 0 ? QStringLiteral("Line %1: %2").arg(note.line).arg(text) : text);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignTop);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignTop);
    }
}

void NotesView::ShowStale(bool stale) {
    if (!stale) {
        delete staleItem_;
        staleItem_ = nullptr;
        return;
    }
    if (staleItem_) return;
    // Made without a parent, because a parent would append it, and the warning belongs at index 0.
    staleItem_ = new QTreeWidgetItem();
    staleItem_->setText(2, QStringLiteral("The table is older than the text: Translate (F5) to "
                                          "update it and these notes."));
    staleItem_->setForeground(2, QColor(0xb0, 0x00, 0x00));
    QFont bold = font();
    bold.setBold(true);
    staleItem_->setFont(2, bold);
    Fit(*staleItem_);
    insertTopLevelItem(0, staleItem_);
}

void NotesView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // The notes wrap anew at the new width.
    for (int i = 0; i < topLevelItemCount(); ++i) Fit(*topLevelItem(i));
    doItemsLayout();
}

QTreeWidgetItem* NotesView::AddNote(const QString& text) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(2, text);
    Fit(*item);
    return item;
}

void NotesView::Fit(QTreeWidgetItem& item) const {
    // In the note column, less the scroll bar it may come to need, so that none is cut short;
    // from the list's own width: before the window is first laid out its viewport has none.
    const int width = this->width() - 2 * frameWidth() - columnWidth(0) - columnWidth(1) -
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
    const QFontMetrics metrics(item.font(2));
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, item.text(2));
    item.setSizeHint(2, QSize(width, bounds.height() + 2));
}
