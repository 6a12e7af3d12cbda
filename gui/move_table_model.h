// The move table as the grid shows it: the titles in the header, the moves below.
#pragma once

#include <QAbstractTableModel>

#include "core/move_table.h"

class MoveTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit MoveTableModel(QObject* parent = nullptr);

    const gcode2xml::MoveTable& table() const { return table_; }

    // Changes the table through `change`, and tells the views once afterwards.
    template <class Change>
    void Rewrite(Change&& change) {
        beginResetModel();
        change(table_);
        endResetModel();
    }
    // The header shows the column titles from now on (the window writes them when shown).
    void WriteTitles();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    gcode2xml::MoveTable table_;
    bool titled_ = false;
};
