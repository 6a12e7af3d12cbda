#include "gui/move_table_model.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "core/gcode_text.h"

namespace {
constexpr std::size_t kShownCellLength = 1000;
}

MoveTableModel::MoveTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void MoveTableModel::WriteTitles() {
    titled_ = true;
    emit headerDataChanged(Qt::Horizontal, 0, gcode2xml::kColCount - 1);
}

// The table's rows, and empty ones below them: four before the first translation, one after a
// translation without moves.
int MoveTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const std::size_t shown = table_.Translated() ? 1 : 4;
    return static_cast<int>(std::max(table_.Rows(), shown));
}

int MoveTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : gcode2xml::kColCount;
}

QVariant MoveTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole: {
            const auto row = static_cast<std::size_t>(index.row());
            if (row >= table_.Rows()) return QString();
            std::string_view cell =
                table_.Cell(row, static_cast<gcode2xml::Column>(index.column()));
            // A cell shows at most a screenful: drawing a value of megabytes takes the view
            // seconds. The table keeps the whole value for the XML file.
            if (cell.size() <= kShownCellLength)
                return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
            const std::size_t cut = gcode2xml::Utf8CutLength(cell, kShownCellLength);
            return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
        }
        case Qt::BackgroundRole:
            // The command column is fixed: grey like the header.
            if (index.column() == gcode2xml::kCmd)
                return QApplication::palette().brush(QPalette::Button);
            return {};
        case Qt::ForegroundRole:
            if (index.column() == gcode2xml::kCmd)
                return QApplication::palette().brush(QPalette::ButtonText);
            return {};
        default: return {};
    }
}

QVariant MoveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // A row's number as the program's Nr gives it; rows without a move are not written.
        if (role != Qt::DisplayRole || section < 0 ||
            static_cast<std::size_t>(section) >= table_.Rows() ||
            table_.Cell(static_cast<std::size_t>(section), gcode2xml::kCmd).empty())
            return {};
        return section + 1;
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= gcode2xml::kColCount)
        return {};
    if (!titled_) return QString();
    const std::string_view title = gcode2xml::kColumnTitles[static_cast<std::size_t>(section)];
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

Qt::ItemFlags MoveTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == gcode2xml::kCmd) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
