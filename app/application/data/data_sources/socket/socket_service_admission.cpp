// The admission to signal: a call's own, or the stored one checked against the channel, its expiry and where it may be sent.
#include "application/data/data_sources/socket/socket_service.h"

#include "core/async/async.h"
#include "core/config/app_endpoint_registry.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/iso_time.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/rtc_admission_keys.h"
#include "core/ptt/whisper_addressing.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QUrl>

namespace zelmor {

namespace {

// Decides which token and signalling address a connection uses. In call mode both come from
// memory; otherwise token, channel, expiry and address are read in turn from the secure store, and
// a failed check ends the lookup. A stored admission that fails the channel, expiry or address
// check is cleared before the exception leaves, so the next lookup finds no token. Whichever
// source supplies the address, it passes the same acceptance test before being returned with the
// token. Addresses are compared and returned without one trailing slash.
QString withoutTrailingSlash(QString url)
{
    url = url.trimmed();
    // Only one slash is removed: "a/b//" becomes "a/b/".
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Absent and blank values both come back empty, so callers need a single isEmpty() test.
QString trimmedOrEmpty(const std::optional<QString> &value)
{
    return value.value_or(QString()).trimmed();
}

// Clears the stored admission; keeps the channel id it was for. Touches nothing but the store,
// so it may run on after the service is gone.
QCoro::Task<> clearAdmission(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    // The token goes first: a store cleared only partway already reads as a missing admission.
    co_await prefs.get().removeSecureKey(RtcAdmissionKeys::token);
    co_await prefs.get().removeSecureKey(RtcAdmissionKeys::expiresAt);
    co_await prefs.get().removeSecureKey(RtcAdmissionKeys::signalingUrl);
}

} // namespace

// --- call mode -------------------------------------------------------------------------------

void SocketService::useCallAdmission(const QString &token, const QString &signalingUrl)
{
    _callAdmissionToken = token.trimmed();
    _callSignalingUrl = withoutTrailingSlash(signalingUrl);
}

void SocketService::clearCallAdmission()
{
    _callAdmissionToken.reset();
    _callSignalingUrl.reset();
}

// The token alone decides. A call with a token but no address is still in call mode and falls back
// to the trusted address.
bool SocketService::isCallMode() const
{
    return !trimmedOrEmpty(_callAdmissionToken).isEmpty();
}

// --- admission -------------------------------------------------------------------------------

AccountRepositoryException SocketService::_customerRtcException(const QString &code) const
{
    return AccountRepositoryException::fromCustomerError(CustomerErrorClassification::fromRtcAdmissionDenial(code));
}

bool SocketService::acceptsSignalingUrl(const SharedPrefsStorageService &prefs, const QString &url, bool plainLoopback)
{
    // This test comes first and binds the trusted address as well, so no later match can admit a
    // malformed one.
    if (!AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(url, plainLoopback))
        return false;
    // The admission token goes to this address.
    const auto trusted = ActiveCustomerEndpoint::trustedRtcSignalingUrl(prefs);
    // The whole address must match, path included; "a/b/" and "a/b" count as equal.
    if (trusted && withoutTrailingSlash(*trusted) == withoutTrailingSlash(url))
        return true;
    // Only the host is handed over here, so neither port nor path affects this last test.
    return CustomerTrustedHosts::fromPrefs(prefs).admitsHost(QUrl(url.trimmed()).host());
}

bool SocketService::_acceptsSignalingUrl(const QString &url) const
{
    return acceptsSignalingUrl(_prefs, url, _plainLoopbackSignaling);
}

// A room name held in the session wins over the wanted room; nullopt means both are blank.
std::optional<QString> SocketService::_rejoinRoom() const
{
    const QString room = _sessionText(PttSessionKeys::roomName).trimmed();
    if (!room.isEmpty())
        return room;
    const QString wanted = trimmedOrEmpty(_wantedRoom);
    if (!wanted.isEmpty())
        return wanted;
    return std::nullopt;
}

QCoro::Task<SocketService::RtcAdmission> SocketService::_requireValidRtcAdmission()
{
    // A call never reads or clears the channel's stored admission, even when its own address is
    // refused.
    if (isCallMode()) {
        QString url = withoutTrailingSlash(trimmedOrEmpty(_callSignalingUrl));
        if (url.isEmpty())
            url = ActiveCustomerEndpoint::trustedRtcSignalingUrl(_prefs).value_or(QString());
        if (!url.isEmpty() && _acceptsSignalingUrl(url))
            co_return RtcAdmission { trimmedOrEmpty(_callAdmissionToken), withoutTrailingSlash(url) };
        throw _customerRtcException(QStringLiteral("invalid_rtc_admission"));
    }

    // Taken before the first wait, so later steps can reach the store without going through the
    // service.
    SharedPrefsStorageService &prefs = _prefs;
    const auto guard = _lifetime.guard();
    const QString token = trimmedOrEmpty(co_await prefs.getSecureStringValue(RtcAdmissionKeys::token));
    // The service may have ended during the wait, so the guard is tested before any member is used
    // again. The same test follows each wait below.
    if (!guard)
        throw StateError(QStringLiteral("The channel session was closed."));
    if (token.isEmpty())
        throw _customerRtcException(QStringLiteral("missing_rtc_admission"));

    std::optional<QString> target = _rejoinRoom();
    if (!target) {
        // The active channel is consulted only when no room is known. If that is blank too, the
        // channel check is skipped and expiry and address decide alone.
        const QString active = trimmedOrEmpty(_prefs.getStringValue(PttSessionKeys::activeChannelId));
        if (!active.isEmpty())
            target = active;
    }
    if (target) {
        const auto admitted = co_await prefs.getSecureStringValue(RtcAdmissionKeys::channelId);
        if (!guard)
            throw StateError(QStringLiteral("The channel session was closed."));
        if (!admissionOpensChannel(admitted, *target)) {
            co_await clearAdmission(prefs);
            if (!guard)
                throw StateError(QStringLiteral("The channel session was closed."));
            throw _customerRtcException(QStringLiteral("missing_rtc_admission"));
        }
    }

    const auto expiresText = co_await prefs.getSecureStringValue(RtcAdmissionKeys::expiresAt);
    if (!guard)
        throw StateError(QStringLiteral("The channel session was closed."));
    const auto expires = parseIsoDateTime(expiresText);
    // An expiry that is absent or unreadable falls through to the expired branch, as does one
    // equal to now: 10:00:00 is already expired at 10:00:00.
    if (expires && expires->toUTC() > _clock.nowUtc()) {
        QString url = withoutTrailingSlash(trimmedOrEmpty(co_await prefs.getSecureStringValue(RtcAdmissionKeys::signalingUrl)));
        if (!guard)
            throw StateError(QStringLiteral("The channel session was closed."));
        if (url.isEmpty())
            url = ActiveCustomerEndpoint::trustedRtcSignalingUrl(_prefs).value_or(QString());
        if (!url.isEmpty() && _acceptsSignalingUrl(url))
            co_return RtcAdmission { token, withoutTrailingSlash(url) };
        co_await clearAdmission(prefs);
        if (!guard)
            throw StateError(QStringLiteral("The channel session was closed."));
        throw _customerRtcException(QStringLiteral("invalid_rtc_admission"));
    }
    co_await clearAdmission(prefs);
    if (!guard)
        throw StateError(QStringLiteral("The channel session was closed."));
    throw _customerRtcException(QStringLiteral("expired_rtc_admission"));
}

// Turns a denied admission into nullopt while other exceptions pass through. Asking is not a pure
// read: a failing stored admission is cleared on the way.
QCoro::Task<std::optional<QString>> SocketService::_readValidRtcAdmissionToken()
{
    try {
        const RtcAdmission admission = co_await _requireValidRtcAdmission();
        co_return admission.token;
    } catch (const AccountRepositoryException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SocketService::_clearRtcAdmission()
{
    // A call's admission is its own: the channel's stored one stays.
    if (isCallMode())
        return finishedTask();
    return clearAdmission(_prefs);
}

} // namespace zelmor
