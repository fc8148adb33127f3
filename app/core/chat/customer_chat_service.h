#pragma once

// The client of the customer server's chat API: the reads. Callers make one whenever they need
// it and drop it when done; the session token travels in each request's body.

#include "core/async/async.h"
#include "core/chat/chat_message.h"
#include "core/helper/errors/errors.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

namespace zelmor {

class HttpRequestError;
class MembersNeighbours;
class PersonPictureStore;
class SharedPrefsStorageService;
struct HttpResponse;

// Thrown by history and conversations when chat is switched off for this account.
class ChatMenuClosed : public ZelmorException
{
public:
    ChatMenuClosed()
        : ZelmorException(QStringLiteral("Chat is switched off for this account."))
    { }
};

// Unread counts per group chat id, as the last unread answer with groups gave them.
class UnreadByGroup : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] const QMap<qint64, qint64> &value() const { return _value; }
    // Replaces the whole map and tells every listener.
    void publish(QMap<qint64, qint64> value);

signals:
    void changed();

private:
    QMap<qint64, qint64> _value;
};

class CustomerChatService
{
public:
    explicit CustomerChatService(std::shared_ptr<SharedPrefsStorageService> store);
    CustomerChatService(std::shared_ptr<SharedPrefsStorageService> store, PersonPictureStore &pictures);

    static UnreadByGroup &unreadByGroup();

    // The last history found no connection at all (not a refusal, not an empty conversation).
    [[nodiscard]] bool historyWasOffline() const { return _historyWasOffline; }
    [[nodiscard]] bool reactionWasOffline() const { return _reactionWasOffline; }

    QCoro::Task<QList<ChatMessage>> history(
        ChatScope scope, std::optional<qint64> groupId = {}, bool peek = false, std::optional<qint64> recipientId = {});
    QCoro::Task<QMap<ChatScope, qint64>> unreadCounts(std::optional<QString> activeChannelId);
    // One request at a time across every instance: later callers share the running one.
    QCoro::Task<QList<PrivateConversation>> conversations();
    QCoro::Task<QList<PeerCard>> searchRecipients(QString query);
    QCoro::Task<QList<PeerCard>> blockedUsers();
    QCoro::Task<std::optional<PeerCard>> peerProfile(qint64 userId);
    QCoro::Task<std::optional<ChatAbout>> chatAbout(ChatScope scope, std::optional<qint64> groupId = {});
    QCoro::Task<std::optional<ChatGroup>> chatGroup(ChatScope scope, std::optional<qint64> groupId = {});
    QCoro::Task<QList<ChatMessage>> searchMessages(
        std::optional<QString> channelId, std::optional<qint64> groupId, QString query, std::optional<qint64> recipientId, ChatScope scope);
    QCoro::Task<QList<FoundMessage>> searchEverywhere(QString query);
    QCoro::Task<QList<ChatMessage>> sharedMedia(
        QString kind, std::optional<qint64> recipientId, std::optional<qint64> groupId, ChatScope scope);
    QCoro::Task<std::optional<MessageInfo>> info(qint64 messageId);
    QCoro::Task<std::optional<QList<ReactionPerson>>> whoReacted(qint64 messageId);

    // Tells the picture store of each sender's newer avatar; gives the same list back.
    static const QList<ChatMessage> &rememberFaces(const QList<ChatMessage> &messages, PersonPictureStore &pictures);

    // The active channel: the stored channel id while a room is joined.
    [[nodiscard]] std::optional<QString> activeChannel() const;
    // The scope fields of a scoped request.
    [[nodiscard]] QVariantMap scopeParams(ChatScope scope, std::optional<qint64> groupId, std::optional<qint64> recipientId) const;
    static bool isMenuOff(const HttpRequestError &failure);
    static bool restrictedRefusal(const HttpResponse &answer);
    static int cooldownFrom(const HttpResponse &answer);

private:
    QCoro::Task<std::optional<QString>> token();
    // POSTs the body (with the session token first) through the customer client.
    QCoro::Task<HttpResponse> sendWith(QString path, QVariantMap body, QString token);
    static QCoro::Task<QList<PrivateConversation>> fetchConversations(
        std::shared_ptr<SharedPrefsStorageService> store, std::reference_wrapper<PersonPictureStore> pictures);
    QCoro::Task<QList<PrivateConversation>> readConversations();

    std::shared_ptr<SharedPrefsStorageService> _store;
    PersonPictureStore &_pictures;
    bool _historyWasOffline = false;
    bool _reactionWasOffline = false;
};

// The envelope of list and profile reads: an object whose "ok" is true and whose "data" is an
// object. Gives the data.
std::optional<QVariantMap> envelopeData(const HttpResponse &answer);
// The status reads: exactly 200 and an object body. Gives the body.
std::optional<QVariantMap> statusBody(const HttpResponse &answer);

} // namespace zelmor
