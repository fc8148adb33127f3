/*
 * Sends channel invitations, lists the sent ones, reads an incoming one and answers it through the
 * customer API, and records presses on invitation notices. A service call fetches the session
 * token, hands a body to post(), which unwraps the server's answer, and lets
 * ChannelInvite::fromJson() build the value. Failures end inside the public calls as empty or
 * refused results. The notification singleton works apart from the service: attach() has to give
 * it the preferences before takePress() handles a notice of its own.
 */
#include "core/notifications/channel_invites.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/helper/variant_kinds.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/notifications/wake_service_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {

const QString kBase = QStringLiteral("/channel-invites");

// A number, truncated; a key holding anything else fails the read.
std::optional<qint64> numberAt(const QVariantMap &map, const QString &key)
{
    if (!map.contains(key) || map.value(key).isNull())
        return std::nullopt;
    const QVariant value = map.value(key);
    if (!isNumber(value))
        throw FormatError(key + QStringLiteral(" must be a number."));
    // The cast drops the fraction toward zero: 7.9 becomes 7 and -7.9 becomes -7. Whole numbers
    // stay exact up to 2^53, the limit of a double.
    return qint64(value.toDouble());
}

QString textAt(const QVariantMap &map, const QString &key, const QString &fallback = {})
{
    // A missing key yields an invalid QVariant, which is null too, so missing and null both take
    // the fallback. An empty string is kept as it is.
    const QVariant value = map.value(key);
    return value.isNull() ? fallback : value.toString();
}

} // namespace

// The numbers are read before the id is judged, so a wrongly typed one throws even when the id
// alone would have given none. sent() catches that per entry; the other callers leave it to their
// outer handler.
std::optional<ChannelInvite> ChannelInvite::fromJson(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    ChannelInvite invite;
    invite.invitationId = numberAt(map, QStringLiteral("invitation_id")).value_or(0);
    invite.inviterId = numberAt(map, QStringLiteral("inviter_id")).value_or(0);
    // Read for its type check alone: the struct has no field for it, yet a non-number here still
    // rejects the invitation.
    numberAt(map, QStringLiteral("invitee_id"));
    invite.expiresIn = numberAt(map, QStringLiteral("expires_in")).value_or(0);
    if (invite.invitationId <= 0)
        return std::nullopt;
    invite.channelId = textAt(map, QStringLiteral("channel_id"));
    invite.channelName = textAt(map, QStringLiteral("channel_name"));
    invite.status = textAt(map, QStringLiteral("status"));
    invite.inviterName = textAt(map, QStringLiteral("inviter_name"), QStringLiteral("A colleague"));
    invite.inviteeName = textAt(map, QStringLiteral("invitee_name"), QStringLiteral("They"));
    invite.declineReason = textAt(map, QStringLiteral("decline_reason"));
    return invite;
}

// Shares its keys with fromJson(), so a new field has to be added to both to survive the trip.
QVariantMap ChannelInvite::toJson() const
{
    return { { QStringLiteral("invitation_id"), invitationId }, { QStringLiteral("channel_id"), channelId },
        { QStringLiteral("channel_name"), channelName }, { QStringLiteral("status"), status },
        { QStringLiteral("inviter_name"), inviterName }, { QStringLiteral("invitee_name"), inviteeName },
        { QStringLiteral("expires_in"), expiresIn }, { QStringLiteral("decline_reason"), declineReason },
        { QStringLiteral("inviter_id"), inviterId } };
}

std::optional<QString> ChannelInvite::outcomeLine() const
{
    if (status == QLatin1String("accepted"))
        return inviteeName + QStringLiteral(" joined the channel");
    if (status == QLatin1String("declined")) {
        // Trimmed first so that a reason of blanks counts as none; "  busy " gives "They said no:
        // busy".
        const QString reason = declineReason.trimmed();
        return reason.isEmpty() ? inviteeName + QStringLiteral(" said no to the invitation")
                                : inviteeName + QStringLiteral(" said no: ") + reason;
    }
    if (status == QLatin1String("expired"))
        return inviteeName + QStringLiteral(" did not answer — you can ask again");
    return std::nullopt;
}

// Keeps a reference: the preferences have to outlive the service, and the service its unfinished
// calls, which use it again once the token has arrived.
ChannelInvitesService::ChannelInvitesService(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

// The answer's "data" when it is an object whose "ok" is true; none otherwise. HTTP errors
// reach the caller.
QCoro::Task<std::optional<QVariant>> ChannelInvitesService::post(QString path, QVariantMap body)
{
    const QVariantMap noQuery;
    const HttpResponse response = co_await CustomerApiClient::instance().clientFor(_prefs)->post(path, body, noQuery);
    if (response.data.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap answer = response.data.toMap();
    if (!isTrue(answer.value(QStringLiteral("ok"))))
        co_return std::nullopt;
    // Without a "data" key this is a filled optional around an invalid QVariant, not nullopt. The
    // type checks in fromJson() and sent() turn that into no result.
    co_return answer.value(QStringLiteral("data"));
}

// Arguments come by value because the coroutine suspends twice, and a reference could dangle by
// the time the body is built.
QCoro::Task<InviteResult> ChannelInvitesService::invite(QString channelId, qint64 userId)
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return InviteResult {};
        const QVariantMap body { { QStringLiteral("session_token"), *token }, { QStringLiteral("channel_id"), channelId },
            { QStringLiteral("user_id"), userId } };
        const auto data = co_await post(QStringLiteral("/channel-invites/send"), body);
        // An answered call that yields no invitation still carries refusal none, so a caller has
        // to look at both members. A FormatError goes to the last handler and becomes failed.
        InviteResult result { data ? ChannelInvite::fromJson(*data) : std::nullopt, InviteRefusal::none };
        co_return result;
    } catch (const HttpRequestError &error) {
        // Stays failed unless the error body has a known code nested under "error": {"error":
        // {"code": "customer_channel_join_off"}} gives notYours, while a missing response or
        // another shape changes nothing.
        InviteRefusal refusal = InviteRefusal::failed;
        if (error.response() && error.response()->data.typeId() == QMetaType::QVariantMap) {
            const QVariant inner = error.response()->data.toMap().value(QStringLiteral("error"));
            const QString code
                = inner.typeId() == QMetaType::QVariantMap ? inner.toMap().value(QStringLiteral("code")).toString() : QString();
            if (code == QLatin1String("customer_invite_not_allowed_there"))
                refusal = InviteRefusal::notAllowedThere;
            else if (code == QLatin1String("customer_channel_not_yours") || code == QLatin1String("customer_channel_join_off"))
                refusal = InviteRefusal::notYours;
        }
        InviteResult result { std::nullopt, refusal };
        co_return result;
    } catch (...) {
        co_return InviteResult {};
    }
}

QCoro::Task<QList<ChannelInvite>> ChannelInvitesService::sent()
{
    QList<ChannelInvite> out;
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return out;
        const QVariantMap body { { QStringLiteral("session_token"), *token } };
        const auto data = co_await post(QStringLiteral("/channel-invites/sent"), body);
        if (!data || data->typeId() != QMetaType::QVariantMap)
            co_return out;
        const QVariant list = data->toMap().value(QStringLiteral("invitations"));
        if (!isList(list))
            co_return out;
        for (const QVariant &entry : list.toList()) {
            // One malformed entry costs only itself.
            try {
                if (auto invite = ChannelInvite::fromJson(entry))
                    out << *invite;
            } catch (const FormatError &) { }
        }
    } catch (...) {
        // Drops what was collected before the failure, so a partial list is not returned. An empty
        // list therefore stands for a failed call as well as for nothing sent.
        out.clear();
    }
    co_return out;
}

QCoro::Task<IncomingInvite> ChannelInvitesService::incomingOrUnreachable()
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return IncomingInvite {};
        const QVariantMap body { { QStringLiteral("session_token"), *token } };
        const auto data = co_await post(QStringLiteral("/channel-invites/incoming"), body);
        // Reachable means that post() returned, even without an invitation. A missing token, an
        // HTTP error or a malformed number ends in the default, which is unreachable.
        IncomingInvite result { data ? ChannelInvite::fromJson(*data) : std::nullopt, true };
        co_return result;
    } catch (...) {
        co_return IncomingInvite {};
    }
}

QCoro::Task<std::optional<ChannelInvite>> ChannelInvitesService::accept(qint64 invitationId)
{
    return answer(invitationId, QStringLiteral("accept"), {});
}

QCoro::Task<std::optional<ChannelInvite>> ChannelInvitesService::decline(qint64 invitationId, QString reason)
{
    return answer(invitationId, QStringLiteral("decline"), std::move(reason));
}

QCoro::Task<std::optional<ChannelInvite>> ChannelInvitesService::answer(qint64 invitationId, QString verb, QString reason)
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        // An id not above 0 ends here, before a request is made.
        if (!token || invitationId <= 0)
            co_return std::nullopt;
        QVariantMap body { { QStringLiteral("session_token"), *token } };
        if (!reason.trimmed().isEmpty())
            body.insert(QStringLiteral("reason"), reason.trimmed());
        // Invitation 42 with the verb "decline" gives "/channel-invites/42/decline".
        const QString path = kBase + QLatin1Char('/') + QString::number(invitationId) + QLatin1Char('/') + verb;
        const auto data = co_await post(path, body);
        co_return data ? ChannelInvite::fromJson(*data) : std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

ChannelInviteNotifications &ChannelInviteNotifications::instance()
{
    static ChannelInviteNotifications notifications;
    return notifications;
}

void ChannelInviteNotifications::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("The invitation notices need the preferences."));
    _prefs = std::move(prefs);
}

// An absent id is treated as an empty string and so is not ours.
bool ChannelInviteNotifications::isOurs(const std::optional<QString> &notificationId)
{
    return notificationId.value_or(QString()).startsWith(QLatin1String("invite|"));
}

void ChannelInviteNotifications::takePress(const QString &notificationId, const std::optional<QString> &action)
{
    if (!isOurs(notificationId))
        return;
    if (!_prefs)
        throw StateError(QStringLiteral("An invitation notice was pressed before the preferences were attached."));
    const QString chosen = action.value_or(QStringLiteral("invite-open")).trimmed();
    // mid(7) cuts off "invite|", the prefix isOurs() checked, so the two have to change together.
    // A press on "invite|42" without an action is written down as "invite-open|42".
    const QString value = chosen + QLatin1Char('|') + notificationId.mid(7);
    traceOnDevice(QStringLiteral("ZelmorInvite"), QStringLiteral("pressed ") + chosen);
    // The write runs detached and may still be under way when pressed() is emitted. _lastPress is
    // set before the signal so that a slot can read the press from lastPress() at once.
    startDetachedIgnoringErrors(_prefs->setStringValue(pendingActionKey, value));
    takeDown();
    _lastPress = value;
    Q_EMIT pressed();
}

} // namespace zelmor
