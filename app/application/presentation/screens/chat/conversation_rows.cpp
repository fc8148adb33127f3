#include "application/presentation/screens/chat/conversation_rows.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace zelmor {
namespace {

// Which of `order` (old indexes, -1 for none) lie on a longest strictly increasing run.
std::vector<bool> onLongestRun(const std::vector<int> &order)
{
    std::vector<int> tails; // positions in `order` ending the best run of each length
    std::vector<int> before(order.size(), -1);
    for (int i = 0; i < int(order.size()); ++i) {
        if (order[i] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), order[i], [&](int pos, int value) { return order[pos] < value; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> out(order.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[i])
        out[i] = true;
    return out;
}

} // namespace

bool sameConversation(const PrivateConversation &x, const PrivateConversation &y)
{
    return x.userId == y.userId && x.displayName == y.displayName && x.handle == y.handle && x.hasAvatar == y.hasAvatar
        && x.lastMessage == y.lastMessage && x.lastMessageAt == y.lastMessageAt && x.lastMessageFromMe == y.lastMessageFromMe
        && x.lastMessageHasImage == y.lastMessageHasImage && x.lastMessageRead == y.lastMessageRead && x.unread == y.unread
        && x.online == y.online && x.lastSeen == y.lastSeen && x.pinned == y.pinned;
}

ConversationRows::ConversationRows(AvatarAddress avatarAddress, QObject *parent)
    : QAbstractListModel(parent)
    , _avatarAddress(std::move(avatarAddress))
{ }

int ConversationRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ConversationRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PrivateConversation &c = _rows.at(index.row());
    switch (role) {
    case userIdRole:
        return c.userId;
    case conversationRole:
        return QVariantMap {
            { QStringLiteral("userId"), c.userId },
            { QStringLiteral("displayName"), c.displayName },
            { QStringLiteral("handle"), c.handle },
            { QStringLiteral("lastMessage"), c.lastMessage },
            { QStringLiteral("lastMessageAt"), c.lastMessageAt ? QVariant(c.lastMessageAt->toLocalTime()) : QVariant() },
            { QStringLiteral("lastMessageFromMe"), c.lastMessageFromMe },
            { QStringLiteral("lastMessageHasImage"), c.lastMessageHasImage },
            { QStringLiteral("lastMessageRead"), c.lastMessageRead },
            { QStringLiteral("unread"), c.unread },
            { QStringLiteral("online"), c.online },
            { QStringLiteral("pinned"), c.pinned },
            { QStringLiteral("avatarUrl"), _avatarAddress ? _avatarAddress(c.userId, c.hasAvatar) : QString() },
        };
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationRows::roleNames() const
{
    return { { userIdRole, "userId" }, { conversationRole, "conversation" } };
}

int ConversationRows::_indexOf(qint64 userId) const
{
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows.at(i).userId == userId)
            return i;
    }
    return -1;
}

void ConversationRows::apply(const QList<PrivateConversation> &answer)
{
    // A person listed twice is shown once, at the first place.
    QSet<qint64> wanted;
    wanted.reserve(answer.size());
    QList<PrivateConversation> next;
    next.reserve(answer.size());
    for (const auto &c : answer) {
        if (!wanted.contains(c.userId)) {
            wanted.insert(c.userId);
            next << c;
        }
    }

    // Rows gone, a run at a time from the end.
    for (int end = int(_rows.size()) - 1; end >= 0;) {
        if (wanted.contains(_rows.at(end).userId)) {
            --end;
            continue;
        }
        int first = end;
        while (first > 0 && !wanted.contains(_rows.at(first - 1).userId))
            --first;
        beginRemoveRows({}, first, end);
        _rows.remove(first, end - first + 1);
        endRemoveRows();
        end = first - 1;
    }

    // The rows on the longest run that is already in the new order stay; every other row that
    // stays is moved once, and each new row is inserted, right after the row before it.
    QHash<qint64, int> oldAt;
    oldAt.reserve(_rows.size());
    for (int i = 0; i < _rows.size(); ++i)
        oldAt.insert(_rows.at(i).userId, i);
    std::vector<int> order;
    order.reserve(next.size());
    for (const auto &c : next)
        order.push_back(oldAt.value(c.userId, -1));
    const std::vector<bool> stays = onLongestRun(order);

    for (int i = 0; i < next.size(); ++i) {
        if (stays[i])
            continue;
        const int to = i == 0 ? 0 : _indexOf(next.at(i - 1).userId) + 1;
        if (order[i] < 0) {
            beginInsertRows({}, to, to);
            _rows.insert(to, next.at(i));
            endInsertRows();
            continue;
        }
        const int from = _indexOf(next.at(i).userId);
        if (from == to || from + 1 == to)
            continue;
        beginMoveRows({}, from, from, {}, to);
        _rows.move(from, from < to ? to - 1 : to);
        endMoveRows();
    }

    // Now in order: the rows whose fields changed.
    for (int i = 0; i < next.size(); ++i) {
        if (sameConversation(_rows.at(i), next.at(i)))
            continue;
        _rows[i] = next.at(i);
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    }
}

} // namespace zelmor
