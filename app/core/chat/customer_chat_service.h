#pragma once

// The client of the customer server's chat API: its reads and writes. Callers make one whenever
// they need it and drop it when done; the session token travels in each request's body.

#include "core/async/async.h"
#include "core/chat/chat_message.h"
#include "core/chat/chat_send_results.h"
#include "core/helper/errors/errors.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

namespace zelmor {

class HttpCancelToken;
class HttpRequestError;
class MembersNeighbours;
struct HttpMultipartForm;
struct HttpOptions;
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

// One attachment upload: the file from memory (`bytes`) or from disk (`path`), and what goes with it.
struct AttachmentUpload
{
    ChatScope scope = ChatScope::branch;
    ChatAttachmentKind kind = ChatAttachmentKind::file;
    QString body;
    QByteArray bytes;
    std::shared_ptr<HttpCancelToken> cancelToken;
    qint64 durationMs = 0;
    QString fileName;
    std::optional<qint64> groupId;
    QString groupKey;
    QString levels;
    std::function<void(qint64 sent, qint64 total)> onProgress;
    QString path;
    QByteArray poster;
    std::optional<qint64> recipientId;
    QString smallPath;
};

// A call for help: where the caller is, when known.
struct HelpCall
{
    std::optional<qint64> groupId;
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString callerName;
    std::optional<QDateTime> positionAt;
    bool positionIsLive = false;
    std::optional<qint64> recipientId;
};

class CustomerChatService
{
public:
    // How long a request body may take to go out, by kind of write.
    static constexpr qint64 jsonSendLimitMs = 20'000;
    static constexpr qint64 pictureSendLimitMs = 60'000;
    static constexpr qint64 voiceNoteSendLimitMs = 120'000;
    static constexpr qint64 attachmentSendLimitMs = 300'000;

    explicit CustomerChatService(std::shared_ptr<SharedPrefsStorageService> store);
    CustomerChatService(std::shared_ptr<SharedPrefsStorageService> store, PersonPictureStore &pictures);

    static UnreadByGroup &unreadByGroup();

    // The last history found no connection at all (not a refusal, not an empty conversation).
    [[nodiscard]] bool historyWasOffline() const { return _historyWasOffline; }
    // The last history got no good answer (offline, refused, malformed): its empty list is not
    // the conversation.
    [[nodiscard]] bool historyFailed() const { return _historyFailed; }
    [[nodiscard]] bool reactionWasOffline() const { return _reactionWasOffline; }

    QCoro::Task<QList<ChatMessage>> history(
        ChatScope scope, std::optional<qint64> groupId = {}, bool peek = false, std::optional<qint64> recipientId = {});
    QCoro::Task<QMap<ChatScope, qint64>> unreadCounts(std::optional<QString> activeChannelId);
    // One request at a time across every instance: later callers share the running one.
    QCoro::Task<QList<PrivateConversation>> conversations();
    // The same shared read, with none when no good answer came (no token, offline, refused,
    // malformed), so that a failure is not taken for an empty list.
    QCoro::Task<std::optional<QList<PrivateConversation>>> conversationsIfAnswered();
    // A read of its own, after a change the running one may have been asked before.
    QCoro::Task<std::optional<QList<PrivateConversation>>> conversationsAfterAChange();
    QCoro::Task<QList<PeerCard>> searchRecipients(QString query);
    // None when the server gave no answer (an answer with nobody blocked is an empty list).
    QCoro::Task<std::optional<QList<PeerCard>>> blockedUsers();
    // The enveloped data of a GET read that carries the session token in its query
    // ("/chat/groups", "/chat/prepared-messages"); none without a token or a good answer.
    QCoro::Task<std::optional<QVariantMap>> readWithTokenInQuery(QString path);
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

    // Writes. None throws; each reports in its own small record.
    QCoro::Task<ChatSendResult> send(ChatScope scope, QString body, QString clientKey, std::optional<qint64> groupId, QString quotedText,
        std::optional<qint64> recipientId, std::optional<qint64> replyTo);
    QCoro::Task<ChatSendResult> sendKind(ChatScope scope, QString kind, QString body, QString clientKey, std::optional<qint64> groupId,
        std::optional<qint64> recipientId, int forSeconds = 0, std::optional<double> latitude = {}, std::optional<double> longitude = {});
    QCoro::Task<ChatSendResult> forward(
        QString clientKey, qint64 messageId, std::optional<qint64> recipientId, ChatScope scope, std::optional<qint64> groupId = {});
    QCoro::Task<ChatSendResult> editForOutcome(qint64 messageId, QString body);
    QCoro::Task<bool> replacePhoto(qint64 messageId, QString picturePath);
    QCoro::Task<ImageSendOutcome> sendImage(ChatScope scope, QString picturePath, bool allowDownload, bool allowScreenshot, QString body,
        std::optional<qint64> groupId, QString groupKey, int ttlSeconds, std::optional<qint64> recipientId);
    QCoro::Task<AttachmentSendOutcome> sendAttachment(AttachmentUpload upload);
    QCoro::Task<SosSent> callForHelp(ChatScope scope, HelpCall call);
    QCoro::Task<bool> attachSosVoice(qint64 messageId, QString recordingPath, qint64 durationMs, QString levels);
    QCoro::Task<bool> stillSharing(qint64 messageId, double latitude, double longitude);
    QCoro::Task<bool> stopSharing(qint64 messageId);
    QCoro::Task<std::optional<QList<MessageReaction>>> react(qint64 messageId, QString emoji);
    QCoro::Task<bool> removeForEveryone(QList<qint64> messageIds);
    QCoro::Task<bool> hideForMe(QList<qint64> messageIds);
    QCoro::Task<bool> pin(qint64 messageId, bool pinned);
    QCoro::Task<bool> pinConversation(bool pinned, qint64 recipientId);
    QCoro::Task<bool> clearConversation(bool bothSides, qint64 recipientId);
    QCoro::Task<BlockOutcome> block(qint64 userId);
    QCoro::Task<BlockOutcome> unblock(qint64 userId);

    // The status of the last write's answer; 0 when it got none or made no request.
    [[nodiscard]] int lastWriteStatus() const { return _lastWriteStatus; }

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
    // POSTs a JSON write with the write send limit.
    QCoro::Task<HttpResponse> write(QString path, QVariantMap body, QString token);
    // POSTs a form with `sendLimitMs` for its body.
    QCoro::Task<HttpResponse> upload(QString path, HttpMultipartForm form, qint64 sendLimitMs,
        std::shared_ptr<HttpCancelToken> cancelToken = {}, std::function<void(qint64, qint64)> onProgress = {});
    QCoro::Task<bool> act(QString path, QVariantMap fields);
    QCoro::Task<BlockOutcome> blockWrite(QString path, qint64 userId);
    void addScopeFields(HttpMultipartForm &form, ChatScope scope, std::optional<qint64> groupId, std::optional<qint64> recipientId) const;
    static QCoro::Task<std::optional<QList<PrivateConversation>>> fetchConversations(
        std::shared_ptr<SharedPrefsStorageService> store, std::reference_wrapper<PersonPictureStore> pictures);
    QCoro::Task<std::optional<QList<PrivateConversation>>> readConversations();

    std::shared_ptr<SharedPrefsStorageService> _store;
    PersonPictureStore &_pictures;
    bool _historyWasOffline = false;
    bool _historyFailed = false;
    bool _reactionWasOffline = false;
    int _lastWriteStatus = 0;
};

// The envelope of list and profile reads: an object whose "ok" is true and whose "data" is an
// object. Gives the data.
std::optional<QVariantMap> envelopeData(const HttpResponse &answer);
// The status reads: exactly 200 and an object body. Gives the body.
std::optional<QVariantMap> statusBody(const HttpResponse &answer);

} // namespace zelmor
