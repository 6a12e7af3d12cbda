#include "gui/move_table_model.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "core/program/move_table.h"
#include "core/text/lines.h"
#include "document/gcode_document.h"

namespace {
constexpr std::size_t kShownCellLength = 1000;
// A tooltip shows a cell's whole text up to this length; a longer one (a hostile file's) would
// take the window seconds to lay out.
constexpr std::size_t kTipLength = 10000;

QString Shown(std::string_view cell, std::size_t limit) {
    if (cell.size() <= limit)
        return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
    const std::size_t cut = gcode2xml::Utf8CutLength(cell, limit);
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}
}  // namespace

MoveTableModel::MoveTableModel(const document::GCodeDocument& document, QObject* parent)
    : QAbstractTableModel(parent), document_(document) {
    connect(&document, &document::GCodeDocument::tableAboutToChange, this,
            &MoveTableModel::beginResetModel);
    connect(&document, &document::GCodeDocument::tableChanged, this,
            &MoveTableModel::endResetModel);
}

void MoveTableModel::WriteTitles() {
    titled_ = true;
    emit headerDataChanged(Qt::Horizontal, 0, gcode2xml::kColCount - 1);
}

// Before the first translation the grid shows empty rows; a translation without moves leaves
// one empty row.
int MoveTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const gcode2xml::MoveTable& table = document_.Table();
    if (!table.Translated()) return kRowsBeforeTranslation;
    return std::max(static_cast<int>(table.Rows()), 1);
}

int MoveTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : gcode2xml::kColCount;
}

QVariant MoveTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const gcode2xml::MoveTable& table = document_.Table();
            const auto row = static_cast<std::size_t>(index.row());
            if (row >= table.Rows()) return QString();
            const std::string_view cell =
                table.Cell(row, static_cast<gcode2xml::Column>(index.column()));
            // A cell shows at most a screenful: drawing a value of megabytes takes the view
            // seconds. The table keeps the whole value for the XML file.
            return Shown(cell, role == Qt::DisplayRole ? kShownCellLength : kTipLength);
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
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Vertical) {
        // A row's number as the program's Nr gives it (which counts from 1); rows without a
        // move are not written and have none.
        if (static_cast<std::size_t>(section) >= document_.Table().Rows()) return {};
        return section + 1;
    }
    if (!titled_ || section >= gcode2xml::kColCount) return {};
    return QString::fromLatin1(
        gcode2xml::kColumnTitles[static_cast<std::size_t>(section)].data(),
        static_cast<qsizetype>(gcode2xml::kColumnTitles[static_cast<std::size_t>(section)].size()));
}

Qt::ItemFlags MoveTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == gcode2xml::kCmd) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
