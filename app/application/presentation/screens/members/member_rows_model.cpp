#include "application/presentation/screens/members/member_rows_model.h"

#include <QSet>

namespace zelmor {

namespace {

qint64 idOf(const QVariant &row)
{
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
    const int before = int(_rows.size());
    QSet<qint64> wanted;
    for (const QVariant &row : rows)
        wanted.insert(idOf(row));
    if (wanted.size() != rows.size()) {
        // Ids repeat: no diff by id is possible.
        beginResetModel();
        _rows = rows;
        ++_resets;
        endResetModel();
        if (before != _rows.size())
            emit countChanged();
        return;
    }
    // Those no longer listed go, last first, in runs.
    for (int i = int(_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(idOf(_rows.at(i)))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(idOf(_rows.at(first - 1))))
            --first;
        beginRemoveRows({}, first, i);
        _rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    QSet<qint64> present;
    for (const QVariant &row : std::as_const(_rows))
        present.insert(idOf(row));
    // Then walk the new order: keep, move forward, or insert (a run of newcomers at once).
    for (int i = 0; i < rows.size(); ++i) {
        const qint64 id = idOf(rows.at(i));
        if (i < _rows.size() && idOf(_rows.at(i)) == id) {
            if (_rows.at(i) != rows.at(i)) {
                _rows[i] = rows.at(i);
                emit dataChanged(index(i), index(i), { RowRole });
            }
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < _rows.size(); ++j) {
            if (idOf(_rows.at(j)) == id) {
                from = j;
                break;
            }
        }
        if (from < 0) {
            int last = i;
            while (last + 1 < rows.size() && !present.contains(idOf(rows.at(last + 1))))
                ++last;
            beginInsertRows({}, i, last);
            for (int k = i; k <= last; ++k)
                _rows.insert(k, rows.at(k));
            endInsertRows();
            i = last;
            continue;
        }
        beginMoveRows({}, from, from, {}, i);
        _rows.move(from, i);
        endMoveRows();
        if (_rows.at(i) != rows.at(i)) {
            _rows[i] = rows.at(i);
            emit dataChanged(index(i), index(i), { RowRole });
        }
    }
    if (before != _rows.size())
        emit countChanged();
}

} // namespace zelmor
