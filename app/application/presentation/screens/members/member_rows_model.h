#pragma once

// One People page's rows as a list model. A new set of rows is applied as removals, moves,
// insertions and changes by person id, so the list keeps its place when a page is appended,
// a mark changes or someone leaves.
#include "application/presentation/widgets/keyed_list_model.h"

#include <QVariantList>

namespace zelmor {

class MemberRowsModel : public KeyedListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { RowRole = Qt::UserRole + 1, IdRole };

    using KeyedListModel::KeyedListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(_rows.size()); }

    // Rows are maps with an "id"; an id listed twice counts at its first place.
    void setRows(const QVariantList &rows);

signals:
    void countChanged();

private:
    QVariantList _rows;
};

} // namespace zelmor
