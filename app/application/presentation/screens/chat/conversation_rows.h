#pragma once

// The private conversations as the chats list shows them. A new answer is applied as the changes
// it holds (rows gone, rows new, rows moved, rows whose fields changed), so the list keeps the
// tiles it made, its place and its scroll: replacing all 500 rows at every 4 s reload made every
// tile again.
#include "application/presentation/widgets/keyed_list_model.h"
#include "core/chat/chat_message.h"

#include <functional>

namespace zelmor {

// Every field alike.
bool sameConversation(const PrivateConversation &a, const PrivateConversation &b);

class ConversationRows : public KeyedListModel
{
    Q_OBJECT

public:
    enum Role {
        // The person's id (qint64).
        userIdRole = Qt::UserRole + 1,
        // The whole row as a map, as a tile reads it: userId, displayName, handle, lastMessage,
        // lastMessageAt (local time or nothing), lastMessageFromMe, lastMessageHasImage,
        // lastMessageRead, unread, online, pinned, avatarUrl.
        conversationRole,
    };

    // The picture address of a person; empty without a picture.
    using AvatarAddress = std::function<QString(qint64 userId, bool hasAvatar)>;

    explicit ConversationRows(AvatarAddress avatarAddress, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<PrivateConversation> &rows() const { return _rows; }
    // Makes the rows equal `answer`; a person listed twice counts at the first place.
    void apply(const QList<PrivateConversation> &answer);

private:
    AvatarAddress _avatarAddress;
    QList<PrivateConversation> _rows;
};

} // namespace zelmor
