/*
 * Carries a pressed notice to whatever should handle it, and words the line that announces a chat
 * message. A press is offered to one taker after another, and a payload that decodes as a route
 * ends in the process-wide pending slot, whose signal tells listeners to look there. Routes are
 * also built directly from a conversation or an alert. The handler for call notices is
 * process-wide too, and has to be set before such a notice is pressed.
 */
#include "core/notifications/notice_route.h"

#include "core/chat/chat_neighbours.h"
#include "core/helper/errors/errors.h"
#include "core/notifications/channel_invites.h"
#include "core/notifications/system_notices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace zelmor {

namespace {

constexpr int kPreviewLength = 60;

// The handler sits in a function-local static, so it exists from its first use whatever the order
// of static initialisation; it is empty until takeCallNoticePressesWith fills it.
std::function<void(const NoticeResponse &)> &callNoticePresses()
{
    static std::function<void(const NoticeResponse &)> take;
    return take;
}

// Accepts values that are not strings, so an id written as a number still reads as text: 7 becomes
// "7". A missing or null value gives an empty string.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return {};
    return value.toVariant().toString();
}

std::optional<ChatScope> scopeFromWord(const QString &word)
{
    for (ChatScope scope : allChatScopes) {
        if (chatScopeWord(scope) == word)
            return scope;
    }
    return std::nullopt;
}

} // namespace

std::optional<NoticeRoute> NoticeRoute::decode(const std::optional<QString> &payload)
{
    // Text that does not open with a brace is left for the later takers in noticeWasPressed, so a
    // payload meant for them must not be a JSON object that decodes here.
    const QString text = payload.value_or(QString()).trimmed();
    if (!text.startsWith(QLatin1Char('{')))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    NoticeRoute route;
    // The order must match NoticeTarget, because the index found here is cast to the enum:
    // "talkScreen" is at 2, which is NoticeTarget::talkScreen. A new target has to go in the same
    // place in both.
    static const QStringList targets { QStringLiteral("privateChat"), QStringLiteral("chatSection"), QStringLiteral("talkScreen"),
        QStringLiteral("notices"), QStringLiteral("nowhere") };
    const qsizetype target = targets.indexOf(o.value(QStringLiteral("to")).toString());
    // An unknown or missing word still yields a route, one that leads nowhere, so the press counts
    // as handled.
    route.target = target < 0 ? NoticeTarget::nowhere : static_cast<NoticeTarget>(target);
    // An absent person is fine, but one of the wrong type rejects the whole payload instead of
    // opening a route without its person.
    if (o.contains(QStringLiteral("person"))) {
        const QJsonValue person = o.value(QStringLiteral("person"));
        if (!person.isDouble())
            return std::nullopt;
        route.person = qint64(person.toDouble());
    }
    route.name = jsonText(o.value(QStringLiteral("name")));
    route.scope = scopeFromWord(o.value(QStringLiteral("scope")).toString());
    const QString channel = jsonText(o.value(QStringLiteral("channel")));
    if (!channel.isEmpty())
        route.channel = channel;
    route.alert = jsonText(o.value(QStringLiteral("alert")));
    return route;
}

NoticeRoute NoticeRoute::forConversation(std::optional<qint64> person, ChatScope scope)
{
    NoticeRoute route;
    // A private chat needs a positive account id. With none, or with 0, the route falls back to
    // the chat section and keeps the private scope.
    if (scope == ChatScope::private_ && person && *person > 0) {
        route.target = NoticeTarget::privateChat;
        route.person = person;
        route.scope = ChatScope::private_;
        return route;
    }
    route.target = NoticeTarget::chatSection;
    route.scope = scope;
    return route;
}

NoticeRoute NoticeRoute::forAlert(const AppAlert &alert)
{
    NoticeRoute route;
    // Set before the kinds part ways, so even a call, which leads nowhere, keeps its wake id in
    // the route.
    route.alert = alert.wakeId;
    switch (alert.kind) {
    case AlertKind::call:
        route.target = NoticeTarget::nowhere;
        break;
    case AlertKind::message:
        // Without a usable sender there is no private chat to open, so the message leads to the
        // branch chat.
        if (alert.actorUserId && *alert.actorUserId >= 1) {
            route.target = NoticeTarget::privateChat;
            route.person = alert.actorUserId;
            route.name = alert.title;
            route.scope = ChatScope::private_;
        } else {
            route.target = NoticeTarget::chatSection;
            route.scope = ChatScope::branch;
        }
        break;
    case AlertKind::broadcast:
        route.target = NoticeTarget::notices;
        break;
    case AlertKind::emergency:
    case AlertKind::channel:
        route.target = NoticeTarget::talkScreen;
        route.channel = alert.channelId;
        break;
    }
    return route;
}

PendingNoticeRoute &PendingNoticeRoute::instance()
{
    static PendingNoticeRoute pending;
    return pending;
}

void PendingNoticeRoute::set(std::optional<NoticeRoute> route)
{
    // The signal goes out even when the value is unchanged or none: pressing the same notice twice
    // is reported twice, and listeners also hear the slot being emptied, so they must check the
    // value.
    _value = std::move(route);
    Q_EMIT changed();
}

void noticeWasPressed(const NoticeResponse &response, ChatNeighbours &chat)
{
    SystemNotices::instance().setLastPressed(response.payload.value_or(QString()));
    // Only an upload's stop button is the chat's; the call notice's buttons must not reach it.
    const QString actionId = response.actionId.value_or(QString());
    // The prefix is tested first, so the chat is never asked about other buttons. If the chat
    // declines the press, the payload is still tried below.
    if (actionId.startsWith(QLatin1String("send-stop:")) && chat.takePress(actionId))
        return;
    if (auto route = NoticeRoute::decode(response.payload)) {
        PendingNoticeRoute::instance().set(std::move(route));
        return;
    }
    if (ChannelInviteNotifications::isOurs(response.payload)) {
        ChannelInviteNotifications::instance().takePress(response.payload.value_or(QString()), response.actionId);
        return;
    }
    // A press without a payload names no destination and is dropped here, before the check that
    // would throw for a missing call handler.
    if (response.payload.value_or(QString()).trimmed().isEmpty())
        return;
    if (!callNoticePresses())
        throw StateError(QStringLiteral("A call notice was pressed before the calls took their notices."));
    callNoticePresses()(response);
}

void takeCallNoticePressesWith(std::function<void(const NoticeResponse &)> take)
{
    callNoticePresses() = std::move(take);
}

std::optional<ChatNotice> ChatNotice::forMessage(ChatNeighbours &chat, const QString &text, bool onScreen, bool showPreview, bool allowed,
    bool mine, ChatScope scope, std::optional<qint64> person, const QString &senderName, const std::optional<QString> &channelName)
{
    // Checked before any wording is done, so a message that is not announced never reaches the
    // chat's preview.
    if (mine || !allowed || onScreen)
        return std::nullopt;
    ChatNotice notice;
    notice.who = senderName.trimmed().isEmpty() ? QStringLiteral("Someone") : senderName.trimmed();
    // Stays empty only for a private message, which selects the "sent you a message" wording
    // below.
    std::optional<QString> place;
    switch (scope) {
    case ChatScope::channel: {
        const QString name = channelName.value_or(QString()).trimmed();
        place = name.isEmpty() ? QStringLiteral("the channel chat") : name;
        break;
    }
    case ChatScope::private_:
        break;
    case ChatScope::team:
        place = QStringLiteral("your team chat");
        break;
    case ChatScope::branch:
        place = QStringLiteral("the branch chat");
        break;
    case ChatScope::group:
        place = QStringLiteral("a group chat");
        break;
    }
    notice.line = place ? notice.who + QStringLiteral(" sent a message in ") + *place + QLatin1Char('.')
                        : notice.who + QStringLiteral(" sent you a message.");
    if (showPreview) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Each run of blanks, line breaks included, becomes one space, so the notice stays on one
        // line and the length is measured on what is shown.
        QString preview = chat.messagePreview(text).trimmed().replace(blanks, QStringLiteral(" "));
        if (preview.size() > kPreviewLength) {
            preview = preview.left(kPreviewLength);
            // Avoids a gap before the ellipsis: if the 60th character is a space, 59 characters
            // and the ellipsis remain.
            while (!preview.isEmpty() && preview.back().isSpace())
                preview.chop(1);
            preview += QStringLiteral("…");
        }
        if (!preview.isEmpty())
            notice.line += QLatin1Char(' ') + preview;
    }
    notice.scope = scope;
    // The person is kept for private messages only. Since dedupeKey prefers a person over a
    // channel name, keeping it elsewhere would split one chat into a key per sender.
    if (scope == ChatScope::private_)
        notice.personId = person;
    notice.channelName = channelName;
    return notice;
}

QString ChatNotice::dedupeKey() const
{
    // A private notice from account 42 ends in ":42" and a channel notice in its channel name.
    // With neither, the key ends at the colon, so all such notices of one scope share a key.
    QString tail;
    if (personId)
        tail = QString::number(*personId);
    else if (channelName)
        tail = *channelName;
    return QStringLiteral("chat:") + chatScopeWord(scope) + QLatin1Char(':') + tail;
}

} // namespace zelmor
