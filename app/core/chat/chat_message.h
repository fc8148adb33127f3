#pragma once

// The records the chat API's answers are read into. Readers are forgiving about missing keys and
// strict about a few types: a message without a numeric id, a number given as text, a right that
// is not a boolean or a part that is not an object makes the record unreadable (TypeError).

#include "core/chat/chat_attachment.h"
#include "core/chat/chat_speech.h"
#include "core/rank/rank_reason.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

class Clock;
class MembersNeighbours;

enum class ChatStatus { pending, sent, read };

struct MessageRights
{
    bool reply = true;
    bool quote = true;
    bool forward = true;
    bool copy = true;
    bool edit = false;
    bool delete_ = false;
    bool deleteForMe = true;
    bool select = true;
    bool react = true;
    bool pin = true;
    bool save = true;
    bool info = false;
    bool seeSos = false; // may see where a caller for help is

    // Nothing gives the defaults; anything but an object, or a right that is not a boolean, throws.
    static MessageRights fromJson(const QVariant &value);
    // Of a selection: one message's own rights; of several, each right only when all have it,
    // and never seeSos; of none, nothing.
    static MessageRights across(const QList<MessageRights> &rights);
    bool operator==(const MessageRights &) const = default;
};

enum class MediaProtection { normal, viewOnce, expiresOnOpen };

// The server-held media of a message; addresses are relative to the customer API base.
struct ChatMedia
{
    qint64 id = 0;
    QString kind = QStringLiteral("image");
    QString name;
    int width = 0;
    int height = 0;
    qint64 durationMs = 0;
    QString url;
    QString thumbUrl;
    qint64 smallBytes = 0;
    std::optional<QString> smallUrl;
    std::optional<QString> posterUrl;
    QString preview; // a tiny "data:" picture drawn blurred while the real one loads
    MediaProtection protection = MediaProtection::normal;
    bool allowSave = true;
    bool allowCapture = true;
    bool mobileOnly = false;
    std::optional<QString> refused;

    static std::optional<ChatMedia> fromJson(const QVariant &value);
    [[nodiscard]] bool hasSmall() const { return smallUrl && !smallUrl->isEmpty() && smallBytes > 0; }
    [[nodiscard]] bool isImage() const { return kind == QLatin1String("image"); }
    [[nodiscard]] bool isVideo() const { return kind == QLatin1String("video"); }
};

// The message a reply points to.
struct QuotedMessage
{
    qint64 id = 0;
    QString sender;
    QString body;
    bool deleted = false;
    QString kind;

    // None unless an object whose id is above 0.
    static std::optional<QuotedMessage> fromJson(const QVariant &value);
    [[nodiscard]] QString preview() const;
};

struct ReactionPerson
{
    qint64 id = 0;
    QString name;
    bool hasAvatar = false;
    QString emoji;

    static QList<ReactionPerson> listFrom(const QVariant &value);
};

struct MessageReaction
{
    QString emoji;
    qint64 count = 0;
    bool mine = false;
    QList<ReactionPerson> people;

    static QList<MessageReaction> listFrom(const QVariant &value);
};

// The colleague card of a contact message.
struct SharedContact
{
    qint64 userId = 0;
    QString name;
    static std::optional<SharedContact> fromJson(const QVariant &value);
};

// The facts of a call for help.
struct SosCall
{
    std::optional<QDateTime> askedAt;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<qint64> accuracyM;
    bool live = true;
    std::optional<QDateTime> positionAt;

    static std::optional<SosCall> fromJson(const QVariant &value);
    [[nodiscard]] bool placeIsFromBefore() const { return latitude && longitude && !live; }
};

// The state of a live place message.
struct LivePlace
{
    bool sharing = false;
    qint64 secondsLeft = 0;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QDateTime> movedAt;
    bool stopped = false;

    static std::optional<LivePlace> fromJson(const QVariant &value);
};

struct ChatMessage
{
    qint64 id = 0;
    qint64 senderId = 0;
    QString sender = QStringLiteral("Member");
    QString body; // previewed: a call for help and emoji markers already worded
    bool mine = false;
    bool hasAvatar = false;
    qint64 avatarVersion = 0; // seconds, as the server sends it
    bool deleted = false;
    bool edited = false;
    bool hasImage = false;
    int imageW = 0;
    int imageH = 0;
    QString groupKey; // shared by pictures sent together
    bool canEdit = false;
    bool canDelete = false;
    bool canSave = false;
    bool canCapture = false;
    bool allowScreenshot = true;
    bool allowDownload = true;
    bool canInfo = false;
    bool isTimed = false;
    qint64 photoTtlSeconds = 0;
    std::optional<QDateTime> photoExpiresAt; // as read, not turned to local time
    bool photoExpired = false;
    std::optional<QString> ago;
    std::optional<QDateTime> at; // the moment it was sent; shown in local time
    ChatStatus status = ChatStatus::sent;
    std::optional<ChatAttachment> attachment;
    MessageRights rights;
    std::optional<ChatMedia> media;
    QList<MessageReaction> reactions;
    bool pinned = false;
    QString kind;
    std::optional<LivePlace> liveLocation;
    std::optional<SosCall> sos;
    std::optional<SharedContact> contact;
    std::optional<QuotedMessage> replyTo;
    QString forwardedFrom;
    QString clientKey; // the key the sender sent it under; empty when the server does not say

    // Throws TypeError when the object cannot be read.
    static ChatMessage fromJson(const QVariantMap &object);
    // The local echo of a message being sent.
    static ChatMessage optimistic(const QString &body, qint64 localId, const Clock &clock);
    // An edit shown before the server confirms it.
    [[nodiscard]] ChatMessage copyWith(const QString &newBody) const;
    [[nodiscard]] ChatMessage copyWithReactions(QList<MessageReaction> newReactions) const;
};

// One row of the private conversation list.
struct PrivateConversation
{
    qint64 userId = 0;
    QString displayName = QStringLiteral("Member");
    QString handle;
    bool hasAvatar = false;
    QString lastMessage; // previewed
    std::optional<QDateTime> lastMessageAt;
    bool lastMessageFromMe = false;
    bool lastMessageHasImage = false;
    bool lastMessageRead = false;
    qint64 unread = 0;
    bool online = false;
    std::optional<QString> lastSeen;
    bool pinned = false;

    static PrivateConversation fromJson(const QVariantMap &object);
};

// A person as the chat API describes them.
struct PeerCard
{
    qint64 userId = 0;
    QString displayName = QStringLiteral("Member");
    QString handle;
    bool hasAvatar = false;
    QString role;
    qint64 rank = 0;
    bool canBlock = true;
    QString team;
    qint64 teamRank = 0;
    RankReason blockRefusedBecause = RankReason::neither;
    bool online = false;
    std::optional<QString> lastSeen;
    bool blocked = false;
    QString bio;

    static PeerCard fromJson(const QVariantMap &object);
    // Hands the person's ranks to the rank registry.
    void rememberStanding(MembersNeighbours &members) const;
    // The wire form again, as the card cache keeps it.
    [[nodiscard]] QVariantMap toJson() const;
};

// The facts of a conversation, for the information page.
struct ChatAbout
{
    QString name;
    QString about;
    qint64 people = 0;
    bool shared = false;
    QMap<QString, qint64> counts;

    static std::optional<ChatAbout> fromJson(const QVariant &value);
    [[nodiscard]] qint64 countOf(const QString &kind) const { return counts.value(kind, 0); }
};

// Where a found message was said.
struct FoundIn
{
    ChatScope scope = ChatScope::branch;
    QString title;
    qint64 recipientId = 0;
    qint64 groupId = 0;

    static FoundIn fromJson(const QVariantMap &object);
};

struct FoundMessage
{
    ChatMessage message;
    FoundIn foundIn;
};

struct ChatGroupMember
{
    qint64 id = 0;
    QString name;
    QString handle;
    QString team;
    bool online = false;
    bool hasAvatar = false;
    qint64 avatarVersion = 0;
    bool runsThis = false;

    static ChatGroupMember fromJson(const QVariantMap &object);
};

// A conversation's name and people.
struct ChatGroup
{
    QString name;
    QList<ChatGroupMember> members;

    static std::optional<ChatGroup> fromJson(const QVariant &value);
};

struct MessageReceipt
{
    qint64 userId = 0;
    QString name = QStringLiteral("Member");
    bool hasAvatar = false;
    bool delivered = false;
    bool read = false;
    std::optional<QString> readAgo;
    std::optional<QString> deliveredAgo;

    static MessageReceipt fromJson(const QVariantMap &object);
};

// Delivery facts of one own message.
struct MessageInfo
{
    qint64 recipientsTotal = 0;
    qint64 deliveredTotal = 0;
    qint64 readTotal = 0;
    QList<MessageReceipt> receipts;

    static MessageInfo fromJson(const QVariantMap &object);
};

// Newest first; the same time goes by id, larger first; a message without a time counts as 1970.
QList<ChatMessage> newestFirst(QList<ChatMessage> messages);
// "3 Mar, 09:05", "28 Dec 2023, 17:40"; the server's own words when there is no time.
QString whenItWasSent(const ChatMessage &message, const QDateTime &now);

} // namespace zelmor
