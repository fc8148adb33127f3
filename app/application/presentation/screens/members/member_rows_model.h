#pragma once

// One People page's rows as a list model. A new set of rows is applied as removals, moves,
// insertions and changes by person id, so the list keeps its place when a page is appended,
// a mark changes or someone leaves.
#include <QAbstractListModel>
#include <QVariantList>

namespace zelmor {

class MemberRowsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { RowRole = Qt::UserRole + 1, IdRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(_rows.size()); }

    // Rows are maps with a unique "id".
    void setRows(const QVariantList &rows);
    // Number of resets so far: a reset sends a list back to its top (tests).
    [[nodiscard]] int resets() const { return _resets; }

signals:
    void countChanged();

private:
    QVariantList _rows;
    int _resets = 0;
};

} // namespace zelmor
