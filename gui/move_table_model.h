// The document's move table as the grid shows it: the titles in the header, the moves below.
#pragma once

#include <QAbstractTableModel>

namespace document {
class GCodeDocument;
}

class MoveTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows shown before the first translation, all empty.
    static constexpr int kRowsBeforeTranslation = 4;

    explicit MoveTableModel(const document::GCodeDocument& document, QObject* parent = nullptr);

    // The header gets the column titles (the window writes them when it is first shown).
    void WriteTitles();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const document::GCodeDocument& document_;
    bool titled_ = false;
};
