#pragma once

// A list model whose rows carry a key. A new list is applied as the changes it holds (rows gone,
// rows new, rows moved, rows whose fields changed) instead of a reset, so a view keeps the
// delegates it made, its place and its scroll.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <type_traits>
#include <vector>

namespace zelmor {

// Which of `order` (old indexes, -1 for none) lie on a longest strictly increasing run.
std::vector<bool> onLongestRun(const std::vector<int> &order);

class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Makes `rows` equal `next` (a key listed twice counts at its first place): removes the rows
    // not in it, moves the fewest rows (those off the longest run already in order), inserts the
    // new ones a run at a time, and reports the rows that are not `same` with `roles`.
    template <typename Row, typename KeyOf, typename Same>
    void applyKeyed(QList<Row> &rows, const QList<Row> &next, KeyOf keyOf, Same same, const QList<int> &roles = {});
};

template <typename Row, typename KeyOf, typename Same>
void KeyedListModel::applyKeyed(QList<Row> &rows, const QList<Row> &next, KeyOf keyOf, Same same, const QList<int> &roles)
{
    using Key = std::decay_t<decltype(keyOf(next.first()))>;
    QSet<Key> wanted;
    wanted.reserve(next.size());
    QList<Row> target;
    target.reserve(next.size());
    for (const Row &row : next) {
        const Key key = keyOf(row);
        if (!wanted.contains(key)) {
            wanted.insert(key);
            target << row;
        }
    }

    // Rows gone, a run at a time from the end.
    for (int end = int(rows.size()) - 1; end >= 0;) {
        if (wanted.contains(keyOf(rows.at(end)))) {
            --end;
            continue;
        }
        int first = end;
        while (first > 0 && !wanted.contains(keyOf(rows.at(first - 1))))
            --first;
        beginRemoveRows({}, first, end);
        rows.remove(first, end - first + 1);
        endRemoveRows();
        end = first - 1;
    }

    QHash<Key, int> oldAt;
    oldAt.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        oldAt.insert(keyOf(rows.at(i)), i);
    std::vector<int> order;
    order.reserve(target.size());
    for (const Row &row : target)
        order.push_back(oldAt.value(keyOf(row), -1));
    const std::vector<bool> stays = onLongestRun(order);

    const auto indexOf = [&](const Key &key) {
        for (int i = 0; i < rows.size(); ++i) {
            if (keyOf(rows.at(i)) == key)
                return i;
        }
        return -1;
    };
    // The rows on the longest run stay; every other row that stays is moved once, right after
    // the row before it, and each run of new rows is inserted there.
    for (int i = 0; i < target.size(); ++i) {
        if (stays[i])
            continue;
        const int to = i == 0 ? 0 : indexOf(keyOf(target.at(i - 1))) + 1;
        if (order[i] < 0) {
            int last = i;
            while (last + 1 < target.size() && order[last + 1] < 0)
                ++last;
            beginInsertRows({}, to, to + last - i);
            for (int k = i; k <= last; ++k)
                rows.insert(to + k - i, target.at(k));
            endInsertRows();
            i = last;
            continue;
        }
        const int from = indexOf(keyOf(target.at(i)));
        if (from == to || from + 1 == to)
            continue;
        beginMoveRows({}, from, from, {}, to);
        rows.move(from, from < to ? to - 1 : to);
        endMoveRows();
    }

    // Now in order: the rows whose fields changed.
    for (int i = 0; i < target.size(); ++i) {
        if (same(rows.at(i), target.at(i)))
            continue;
        rows[i] = target.at(i);
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at, roles);
    }
}

} // namespace zelmor
