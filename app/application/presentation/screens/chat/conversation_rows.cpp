/*
 * Serves the private conversations to the chats list as a flat model with two roles, the person's
 * id and the whole row as one map. A new answer comes in through apply(), which leaves the
 * differences to the keyed base model: people are matched by id, and sameConversation() decides
 * whether a matched row has to be redrawn. data() then builds the map from the stored row whenever
 * a tile reads it.
 */
#include "application/presentation/screens/chat/conversation_rows.h"

namespace zelmor {

bool sameConversation(const PrivateConversation &x, const PrivateConversation &y)
{
    // A field left out here could change on the server without its tile being refreshed, so a new
    // field that a tile shows must be added to this comparison too.
    return x.userId == y.userId && x.displayName == y.displayName && x.handle == y.handle && x.hasAvatar == y.hasAvatar
        && x.lastMessage == y.lastMessage && x.lastMessageAt == y.lastMessageAt && x.lastMessageFromMe == y.lastMessageFromMe
        && x.lastMessageHasImage == y.lastMessageHasImage && x.lastMessageRead == y.lastMessageRead && x.unread == y.unread
        && x.online == y.online && x.lastSeen == y.lastSeen && x.pinned == y.pinned;
}

ConversationRows::ConversationRows(AvatarAddress avatarAddress, QObject *parent)
    : KeyedListModel(parent)
    , _avatarAddress(std::move(avatarAddress))
{ }

int ConversationRows::rowCount(const QModelIndex &parent) const
{
    // The list has no children: a valid parent is one of the rows, and it has nothing under it.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ConversationRows::data(const QModelIndex &index, int role) const
{
    // Checked before the row is fetched, because at() requires a position within the list.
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

void ConversationRows::apply(const QList<PrivateConversation> &answer)
{
    // The id is the row's identity and must stay stable: the same id with another text is a
    // changed row, while another id is another row.
    applyKeyed(
        _rows, answer, [](const PrivateConversation &c) { return c.userId; }, sameConversation);
}

} // namespace zelmor
