/*
 * Serves row maps to a list view and turns each new set of rows into edits keyed by the id inside
 * the map.
 */
#include "application/presentation/screens/members/member_rows_model.h"

#include <functional>

namespace zelmor {

namespace {

qint64 idOf(const QVariant &row)
{
    // A row without a numeric id gets 0, so all such rows would share one key.
    return row.toMap().value(QStringLiteral("id")).toLongLong();
}

} // namespace

int MemberRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant MemberRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    if (role == RowRole)
        return _rows.at(index.row());
    if (role == IdRole)
        return idOf(_rows.at(index.row()));
    return {};
}

QHash<int, QByteArray> MemberRowsModel::roleNames() const
{
    return { { RowRole, "row" }, { IdRole, "rowId" } };
}

void MemberRowsModel::setRows(const QVariantList &rows)
{
    // Taken before applyKeyed changes _rows in place; countChanged then goes out only if the size
    // differs.
    const int before = int(_rows.size());
    applyKeyed(_rows, rows, idOf, std::equal_to<QVariant>(), { RowRole });
    if (before != _rows.size())
        emit countChanged();
}

} // namespace zelmor
