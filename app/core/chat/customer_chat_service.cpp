#include "core/chat/customer_chat_service.h"

#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"
#include "core/media/person_picture_store.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_types.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QLoggingCategory>

#include <cmath>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcChat, "zelmor.chat")

SingleFlight<std::optional<QList<PrivateConversation>>> &conversationsInFlight()
{
    static SingleFlight<std::optional<QList<PrivateConversation>>> flight;
    return flight;
}

// The object entries of a list, each read by `read`; an entry that cannot be read is skipped and
// its id logged, so one bad message does not hide a whole conversation.
template <typename T, typename Read> QList<T> readEach(const QVariant &list, Read read, const QString &idKey)
{
    QList<T> out;
    const QVariantList entries = list.toList();
    out.reserve(entries.size());
    for (const QVariant &entry : entries) {
        if (!isMap(entry))
            continue;
        const QVariantMap object = asMap(entry);
        try {
            out << read(object);
        } catch (const TypeError &error) {
            qCWarning(lcChat) << "skipped an unreadable entry" << idKey << wire::textOrEmpty(object.value(idKey)) << "-" << error.what();
        }
    }
    return out;
}

// Every entry must read, or the whole list is the failure result.
template <typename T, typename Read> QList<T> readAll(const QVariant &list, Read read)
{
    QList<T> out;
    for (const QVariant &entry : list.toList()) {
        if (isMap(entry))
            out << read(asMap(entry));
    }
    return out;
}

QVariantMap withToken(const QString &token, const QVariantMap &fields)
{
    QVariantMap body = fields;
    body.insert(QStringLiteral("session_token"), token);
    return body;
}

// An optional message list under data.messages of a status read.
QList<ChatMessage> messagesOf(const QVariantMap &body)
{
    const QVariantMap data = asMap(body.value(QStringLiteral("data")));
    const QVariant messages = data.value(QStringLiteral("messages"));
    return readAll<ChatMessage>(messages, &ChatMessage::fromJson);
}

// A hit of the search across every conversation; one without a place is put in the branch.
FoundMessage foundMessageOf(const QVariantMap &entry)
{
    const QVariant where = entry.value(QStringLiteral("found_in"));
    return FoundMessage { ChatMessage::fromJson(entry), isMap(where) ? FoundIn::fromJson(asMap(where)) : FoundIn {} };
}

} // namespace

void UnreadByGroup::publish(QMap<qint64, qint64> value)
{
    _value = std::move(value);
    emit changed();
}

std::optional<QVariantMap> envelopeData(const HttpResponse &answer)
{
    if (!isMap(answer.data))
        return std::nullopt;
    const QVariantMap body = asMap(answer.data);
    if (!isTrue(body.value(QStringLiteral("ok"))) || !isMap(body.value(QStringLiteral("data"))))
        return std::nullopt;
    return asMap(body.value(QStringLiteral("data")));
}

std::optional<QVariantMap> statusBody(const HttpResponse &answer)
{
    if (answer.statusCode != 200 || !isMap(answer.data))
        return std::nullopt;
    return asMap(answer.data);
}

CustomerChatService::CustomerChatService(std::shared_ptr<SharedPrefsStorageService> store)
    : CustomerChatService(std::move(store), PersonPictureStore::instance())
{ }

CustomerChatService::CustomerChatService(std::shared_ptr<SharedPrefsStorageService> store, PersonPictureStore &pictures)
    : _store(std::move(store))
    , _pictures(pictures)
{
    if (!_store)
        throw ArgumentError(QStringLiteral("The chat service needs the preferences."));
}

UnreadByGroup &CustomerChatService::unreadByGroup()
{
    static UnreadByGroup value;
    return value;
}

QCoro::Task<std::optional<QString>> CustomerChatService::token()
{
    const auto stored = co_await CustomerApiClient::instance().token(*_store);
    if (!stored || stored->trimmed().isEmpty())
        co_return std::nullopt;
    co_return stored;
}

QCoro::Task<HttpResponse> CustomerChatService::sendWith(QString path, QVariantMap body, QString token)
{
    const auto client = CustomerApiClient::instance().clientFor(*_store);
    co_return co_await client->post(path, withToken(token, body));
}

std::optional<QString> CustomerChatService::activeChannel() const
{
    const QString room = _store->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed();
    if (room.isEmpty())
        return std::nullopt;
    const QString channel = _store->getStringValue(PttSessionKeys::activeChannelId).value_or(QString()).trimmed();
    if (channel.isEmpty())
        return std::nullopt;
    return channel;
}

QVariantMap CustomerChatService::scopeParams(ChatScope scope, std::optional<qint64> groupId, std::optional<qint64> recipientId) const
{
    QVariantMap fields { { QStringLiteral("scope"), chatScopeWord(scope) } };
    switch (scope) {
    case ChatScope::channel:
        fields.insert(QStringLiteral("channel_id"), activeChannel().value_or(QString()));
        break;
    case ChatScope::private_:
        if (recipientId)
            fields.insert(QStringLiteral("recipient_user_id"), *recipientId);
        break;
    case ChatScope::group:
        fields.insert(QStringLiteral("group_id"), groupId.value_or(0));
        break;
    case ChatScope::team:
    case ChatScope::branch:
        break;
    }
    return fields;
}

bool CustomerChatService::isMenuOff(const HttpRequestError &failure)
{
    const auto &answer = failure.response();
    if (!answer || answer->statusCode != 403 || !isMap(answer->data))
        return false;
    const QVariant error = asMap(answer->data).value(QStringLiteral("error"));
    if (!isMap(error))
        return false;
    return wire::textOrEmpty(asMap(error).value(QStringLiteral("code"))).contains(QLatin1String("menu_off"));
}

bool CustomerChatService::restrictedRefusal(const HttpResponse &answer)
{
    if (answer.statusCode != 403 || !isMap(answer.data))
        return false;
    const QVariant error = asMap(answer.data).value(QStringLiteral("error"));
    return isMap(error) && asMap(error).value(QStringLiteral("code")).toString() == QLatin1String("customer_chat_restricted")
        && asMap(error).value(QStringLiteral("code")).typeId() == QMetaType::QString;
}

int CustomerChatService::cooldownFrom(const HttpResponse &answer)
{
    if (answer.statusCode != 429)
        return 0;
    if (isMap(answer.data)) {
        const QVariantMap body = asMap(answer.data);
        const QVariant error = body.value(QStringLiteral("error"));
        if (isMap(error) && isNumber(asMap(error).value(QStringLiteral("retry_after"))))
            return int(std::ceil(asMap(error).value(QStringLiteral("retry_after")).toDouble()));
        if (isNumber(body.value(QStringLiteral("retry_after"))))
            return int(std::ceil(body.value(QStringLiteral("retry_after")).toDouble()));
    }
    bool ok = false;
    const int header = answer.header(QStringLiteral("retry-after")).trimmed().toInt(&ok);
    return ok ? header : 0;
}

const QList<ChatMessage> &CustomerChatService::rememberFaces(const QList<ChatMessage> &messages, PersonPictureStore &pictures)
{
    for (const auto &m : messages) {
        if (m.avatarVersion > 0)
            pictures.movedTo(m.senderId, m.avatarVersion * 1000);
    }
    return messages;
}

QCoro::Task<QList<ChatMessage>> CustomerChatService::history(
    ChatScope scope, std::optional<qint64> groupId, bool peek, std::optional<qint64> recipientId)
{
    _historyWasOffline = false;
    _historyFailed = true;
    const auto token = co_await this->token();
    if (!token)
        co_return {};
    QVariantMap body;
    if (peek)
        body.insert(QStringLiteral("peek"), true);
    body.insert(scopeParams(scope, groupId, recipientId));
    HttpResponse answer;
    try {
        answer = co_await sendWith(QStringLiteral("/chat/history"), body, *token);
    } catch (const HttpRequestError &failure) {
        if (isMenuOff(failure))
            throw ChatMenuClosed();
        _historyWasOffline = !failure.response().has_value();
        co_return {};
    }
    const auto data = envelopeData(answer);
    if (!data || !isList(data->value(QStringLiteral("messages"))))
        co_return {};
    const QList<ChatMessage> messages
        = readEach<ChatMessage>(data->value(QStringLiteral("messages")), &ChatMessage::fromJson, QStringLiteral("id"));
    _historyFailed = false;
    rememberFaces(messages, _pictures);
    co_return messages;
}

QCoro::Task<QMap<ChatScope, qint64>> CustomerChatService::unreadCounts(std::optional<QString> activeChannelId)
{
    const auto token = co_await this->token();
    if (!token)
        co_return {};
    QVariantMap body;
    if (activeChannelId && !activeChannelId->isEmpty())
        body.insert(QStringLiteral("active_channel_id"), *activeChannelId);
    std::optional<QVariantMap> data;
    try {
        data = envelopeData(co_await sendWith(QStringLiteral("/chat/unread"), body, *token));
    } catch (const HttpRequestError &) {
        co_return {};
    }
    if (!data)
        co_return {};
    const auto countOf = [](const QVariant &value) -> qint64 {
        qint64 n = 0;
        if (isIntegerType(value)) {
            n = value.toLongLong();
        } else {
            bool ok = false;
            n = wire::textOrEmpty(value).trimmed().toLongLong(&ok);
            if (!ok)
                n = 0;
        }
        return std::max<qint64>(n, 0);
    };
    const QVariant groups = data->value(QStringLiteral("groups"));
    if (isMap(groups)) {
        QMap<qint64, qint64> byGroup;
        const QVariantMap map = asMap(groups);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            bool ok = false;
            const qint64 id = it.key().trimmed().toLongLong(&ok);
            if (ok && id > 0)
                byGroup.insert(id, countOf(it.value()));
        }
        unreadByGroup().publish(std::move(byGroup));
    }
    const QVariant unread = data->value(QStringLiteral("unread"));
    if (!isMap(unread))
        co_return {};
    const QVariantMap counts = asMap(unread);
    QMap<ChatScope, qint64> out;
    for (const ChatScope scope : allChatScopes) {
        const QVariant value = counts.value(chatScopeWord(scope));
        if (value.isNull())
            continue;
        out.insert(scope, countOf(value));
    }
    co_return out;
}

QCoro::Task<QList<PrivateConversation>> CustomerChatService::conversations()
{
    co_return (co_await conversationsIfAnswered()).value_or(QList<PrivateConversation> {});
}

QCoro::Task<std::optional<QList<PrivateConversation>>> CustomerChatService::conversationsIfAnswered()
{
    std::function<QCoro::Task<std::optional<QList<PrivateConversation>>>()> start
        = std::bind_front(&CustomerChatService::fetchConversations, _store, std::ref(_pictures));
    auto pending = conversationsInFlight().run(start);
    co_return co_await pending;
}

QCoro::Task<std::optional<QList<PrivateConversation>>> CustomerChatService::conversationsAfterAChange()
{
    co_return co_await readConversations();
}

QCoro::Task<std::optional<QList<PrivateConversation>>> CustomerChatService::fetchConversations(
    std::shared_ptr<SharedPrefsStorageService> store, std::reference_wrapper<PersonPictureStore> pictures)
{
    // A service of its own: the shared request may outlive the one that started it.
    CustomerChatService self(std::move(store), pictures.get());
    co_return co_await self.readConversations();
}

QCoro::Task<std::optional<QList<PrivateConversation>>> CustomerChatService::readConversations()
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    HttpResponse answer;
    try {
        const QVariantMap body;
        answer = co_await sendWith(QStringLiteral("/chat/conversations"), body, *token);
    } catch (const HttpRequestError &failure) {
        if (isMenuOff(failure))
            throw ChatMenuClosed();
        co_return std::nullopt;
    }
    const auto data = envelopeData(answer);
    if (!data || !isList(data->value(QStringLiteral("conversations"))))
        co_return std::nullopt;
    co_return readEach<PrivateConversation>(
        data->value(QStringLiteral("conversations")), &PrivateConversation::fromJson, QStringLiteral("user_id"));
}

QCoro::Task<QList<PeerCard>> CustomerChatService::searchRecipients(QString query)
{
    const auto token = co_await this->token();
    if (!token)
        co_return {};
    try {
        const QVariantMap body { { QStringLiteral("q"), query.trimmed() } };
        const auto data = envelopeData(co_await sendWith(QStringLiteral("/chat/recipients"), body, *token));
        if (!data || !isList(data->value(QStringLiteral("users"))))
            co_return {};
        co_return readAll<PeerCard>(data->value(QStringLiteral("users")), &PeerCard::fromJson);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<std::optional<QList<PeerCard>>> CustomerChatService::blockedUsers()
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    try {
        const QVariantMap body;
        const auto data = envelopeData(co_await sendWith(QStringLiteral("/chat/blocked"), body, *token));
        if (!data || !isList(data->value(QStringLiteral("users"))))
            co_return std::nullopt;
        co_return readAll<PeerCard>(data->value(QStringLiteral("users")), &PeerCard::fromJson);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QVariantMap>> CustomerChatService::readWithTokenInQuery(QString path)
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    try {
        const auto client = CustomerApiClient::instance().clientFor(*_store);
        const QVariantMap query { { QStringLiteral("session_token"), *token } };
        co_return envelopeData(co_await client->get(path, query));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<PeerCard>> CustomerChatService::peerProfile(qint64 userId)
{
    const auto token = co_await this->token();
    if (!token || userId <= 0)
        co_return std::nullopt;
    try {
        const QVariantMap body { { QStringLiteral("user_id"), userId } };
        const auto data = envelopeData(co_await sendWith(QStringLiteral("/chat/peer"), body, *token));
        if (!data || !isMap(data->value(QStringLiteral("profile"))))
            co_return std::nullopt;
        co_return PeerCard::fromJson(asMap(data->value(QStringLiteral("profile"))));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<ChatAbout>> CustomerChatService::chatAbout(ChatScope scope, std::optional<qint64> groupId)
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    QVariantMap body { { QStringLiteral("scope"), chatScopeWord(scope) } };
    if (scope == ChatScope::channel)
        body.insert(QStringLiteral("channel_id"), activeChannel().value_or(QString()));
    if (scope == ChatScope::group)
        body.insert(QStringLiteral("group_id"), groupId.value_or(0));
    try {
        const auto answer = statusBody(co_await sendWith(QStringLiteral("/chat/about"), body, *token));
        if (!answer)
            co_return std::nullopt;
        co_return ChatAbout::fromJson(answer->value(QStringLiteral("data")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<ChatGroup>> CustomerChatService::chatGroup(ChatScope scope, std::optional<qint64> groupId)
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    QString room;
    if (scope == ChatScope::channel)
        room = activeChannel().value_or(QString());
    else if (scope == ChatScope::group)
        room = QString::number(groupId.value_or(0));
    const QVariantMap body { { QStringLiteral("scope"), chatScopeWord(scope) }, { QStringLiteral("room"), room } };
    try {
        const auto answer = statusBody(co_await sendWith(QStringLiteral("/chat/group"), body, *token));
        if (!answer)
            co_return std::nullopt;
        co_return ChatGroup::fromJson(answer->value(QStringLiteral("data")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<ChatMessage>> CustomerChatService::searchMessages(
    std::optional<QString> channelId, std::optional<qint64> groupId, QString query, std::optional<qint64> recipientId, ChatScope scope)
{
    const auto token = co_await this->token();
    if (!token)
        co_return {};
    QVariantMap body { { QStringLiteral("scope"), chatScopeWord(scope) }, { QStringLiteral("q"), query } };
    if (recipientId)
        body.insert(QStringLiteral("recipient_user_id"), *recipientId);
    if (channelId)
        body.insert(QStringLiteral("channel_id"), *channelId);
    if (scope == ChatScope::group)
        body.insert(QStringLiteral("group_id"), groupId.value_or(0));
    try {
        const auto answer = statusBody(co_await sendWith(QStringLiteral("/chat/search"), body, *token));
        if (!answer)
            co_return {};
        co_return messagesOf(*answer);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<QList<FoundMessage>> CustomerChatService::searchEverywhere(QString query)
{
    const auto token = co_await this->token();
    if (!token)
        co_return {};
    try {
        const QVariantMap body { { QStringLiteral("q"), query } };
        const auto answer = statusBody(co_await sendWith(QStringLiteral("/chat/search-everywhere"), body, *token));
        if (!answer)
            co_return {};
        const QVariantMap data = asMap(answer->value(QStringLiteral("data")));
        co_return readAll<FoundMessage>(data.value(QStringLiteral("messages")), &foundMessageOf);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<QList<ChatMessage>> CustomerChatService::sharedMedia(
    QString kind, std::optional<qint64> recipientId, std::optional<qint64> groupId, ChatScope scope)
{
    const auto token = co_await this->token();
    if (!token)
        co_return {};
    QVariantMap body { { QStringLiteral("scope"), chatScopeWord(scope) }, { QStringLiteral("kind"), kind } };
    if (recipientId)
        body.insert(QStringLiteral("recipient_user_id"), *recipientId);
    if (scope == ChatScope::channel)
        body.insert(QStringLiteral("channel_id"), activeChannel().value_or(QString()));
    if (scope == ChatScope::group)
        body.insert(QStringLiteral("group_id"), groupId.value_or(0));
    try {
        const auto answer = statusBody(co_await sendWith(QStringLiteral("/chat/shared-media"), body, *token));
        if (!answer)
            co_return {};
        co_return messagesOf(*answer);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<std::optional<MessageInfo>> CustomerChatService::info(qint64 messageId)
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    try {
        const QVariantMap body { { QStringLiteral("message_id"), messageId } };
        const auto data = envelopeData(co_await sendWith(QStringLiteral("/chat/info"), body, *token));
        if (!data)
            co_return std::nullopt;
        co_return MessageInfo::fromJson(*data);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<ReactionPerson>>> CustomerChatService::whoReacted(qint64 messageId)
{
    const auto token = co_await this->token();
    if (!token)
        co_return std::nullopt;
    try {
        const QVariantMap body { { QStringLiteral("message_id"), messageId } };
        const auto answer = statusBody(co_await sendWith(QStringLiteral("/chat/reactions/who"), body, *token));
        if (!answer)
            co_return std::nullopt;
        co_return ReactionPerson::listFrom(asMap(answer->value(QStringLiteral("data"))).value(QStringLiteral("people")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace zelmor
