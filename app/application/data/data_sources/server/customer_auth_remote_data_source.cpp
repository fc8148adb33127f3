/*
 * Carries the customer API's calls over HTTP: sign-in, registration, session refresh,
 * configuration, channel sync, RTC admission and reports. A typical call builds its body from a
 * request model, goes out through send(), has its answer unwrapped by responseMap() and is read
 * into a response model. Failed requests become an AccountRepositoryException through
 * classified(), and unreadable answers through throwMalformed(). Login, registration and admission
 * also run through keyed maps of pending calls. Calls that need a session take the token and
 * device id from secure storage first and fail before sending when one is missing.
 */
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"

#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/client_platform.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_contract_readers.h"
#include "core/helper/iso_time.h"
#include "core/moderation/active_restriction.h"
#include "core/network/http_client.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>

#include <functional>

namespace zelmor {

using namespace contract;

CustomerAuthRemoteDataSource::~CustomerAuthRemoteDataSource() = default;
OwnAccountFacts::~OwnAccountFacts() = default;

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kLoginPath = QStringLiteral("/auth/login");
const QString kGuestPath = QStringLiteral("/auth/guest");
const QString kGuestAccessPath = QStringLiteral("/auth/guest-access");
const QString kRegistrationPath = QStringLiteral("/registration-requests");
const QString kRefreshPath = QStringLiteral("/session/refresh");
const QString kLogoutPath = QStringLiteral("/auth/logout");
const QString kConfigPath = QStringLiteral("/config");
const QString kChannelsPath = QStringLiteral("/channels/sync");
const QString kAdmissionPath = QStringLiteral("/rtc/admission");
const QString kClientActionsPath = QStringLiteral("/reports/client-actions");

// The code tells which answer could not be read. The first one serves login, guest access, refresh
// and admission; the others belong to one call each.
const QString kMalformed = QStringLiteral("malformed_response");
const QString kMalformedConfig = QStringLiteral("malformed_bootstrap_config");
const QString kMalformedRegistration = QStringLiteral("malformed_device_registration_response");
const QString kMalformedChannels = QStringLiteral("malformed_channels_response");

const QString kPanelCodeHeader = QStringLiteral("X-Zelmor-Panel-Code");

// Being noreturn, it can end a handler in a coroutine that has a value to return.
[[noreturn]] void throwMalformed(const QString &code)
{
    throw AccountRepositoryException::fromCustomerError(
        CustomerErrorClassification::malformedResponse(CustomerErrorSource::localContract, code));
}

// The answer as a map: the body must be a JSON object; its "data" object, when there is one,
// is the answer.
QVariantMap responseMap(const QVariant &body, const QString &malformedCode = kMalformed)
{
    if (!isMap(body))
        throwMalformed(malformedCode);
    const QVariantMap map = asMap(body);
    // {"data": {"a": 1}} gives {"a": 1}. When "data" is missing, a list or a plain value, the
    // outer map is the answer, so {"data": 5, "a": 1} is returned whole.
    const QVariant data = map.value(QStringLiteral("data"));
    if (isMap(data))
        return asMap(data);
    return map;
}

// Turns a transport failure into the repository's exception from three inputs: the status, the
// server's code in the body, and a flag for how the request failed. The first two exist only when
// an answer arrived.
AccountRepositoryException classified(const HttpRequestError &error)
{
    CustomerApiFailure failure;
    std::optional<QString> code;
    if (error.response()) {
        failure.statusCode = error.response()->statusCode;
        code = CustomerErrorClassification::serverCodeFromBody(error.response()->data);
    }
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
        failure.timeout = true;
        break;
    case HttpErrorKind::connectionError:
        failure.connectionFailure = true;
        break;
    case HttpErrorKind::cancel:
        failure.cancelled = true;
        break;
    // These set no flag, so the outcome rests on the status and server code gathered above, if
    // there was a response.
    case HttpErrorKind::badResponse:
    case HttpErrorKind::badCertificate:
    case HttpErrorKind::unknown:
        break;
    }
    return AccountRepositoryException::fromCustomerError(CustomerErrorClassification::fromCustomerApi(code, failure));
}

QString compactJson(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

} // namespace

CustomerAuthRemoteDataSourceImpl::CustomerAuthRemoteDataSourceImpl(std::shared_ptr<HttpClient> client, SharedPrefsStorageService &prefs,
    std::shared_ptr<OwnAccountFacts> ownAccount, ActiveRestrictionStore &restrictions, Clock &clock)
    : _client(std::move(client))
    , _prefs(prefs)
    , _ownAccount(std::move(ownAccount))
    , _restrictions(restrictions)
    , _clock(clock)
{ }

// Every request goes through here, so that no call builds a temporary inside a co_await
// statement (GCC 12 may destroy such temporaries twice).
QCoro::Task<HttpResponse> CustomerAuthRemoteDataSourceImpl::send(QString method, QString path, QVariant body, HttpOptions options)
{
    const QVariantMap query;
    auto request = _client->request(path, method, body, query, options);
    co_return co_await std::move(request);
}

// Not a coroutine itself: it returns the other overload's task. That one takes its parameters by
// value, so the local options need not outlive this return.
QCoro::Task<HttpResponse> CustomerAuthRemoteDataSourceImpl::send(QString method, QString path, QVariant body)
{
    HttpOptions options;
    return send(std::move(method), std::move(path), std::move(body), std::move(options));
}

// --- stored values ---------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> CustomerAuthRemoteDataSourceImpl::optionalSecureValue(QString key)
{
    const auto stored = co_await _prefs.getSecureStringValue(key);
    // A blank value counts as absent, and what is returned is trimmed: "  abc " comes back as
    // "abc".
    if (!stored || stored->trimmed().isEmpty())
        co_return std::nullopt;
    co_return stored->trimmed();
}

// Like optionalSecureValue, but absence is an error. Callers await it before they send, so a
// missing token or device id costs no request.
QCoro::Task<QString> CustomerAuthRemoteDataSourceImpl::requiredSecureValue(QString key)
{
    const auto value = co_await optionalSecureValue(key);
    if (value)
        co_return *value;
    // The default covers every key other than the two tokens; in this code that is the device id.
    QString missing = QStringLiteral("missing_device_fingerprint");
    if (key == SessionKeys::apiToken)
        missing = QStringLiteral("missing_session_token");
    else if (key == SessionKeys::apiRefreshToken)
        missing = QStringLiteral("missing_refresh_token");
    CustomerApiFailure failure;
    failure.statusCode = 401; // the session-expired outcome, carrying what was missing
    throw AccountRepositoryException::fromCustomerError(CustomerErrorClassification::fromCustomerApi(missing, failure));
}

// For calls made within a session, which rebuild the descriptor from the stored device id; sign-in
// and registration are given theirs by the caller. Throws when no id is stored.
QCoro::Task<CustomerDeviceDescriptorModel> CustomerAuthRemoteDataSourceImpl::storedDeviceDescriptor()
{
    const QString deviceId = co_await requiredSecureValue(DeviceIdentityKeys::customerDeviceId);
    co_return CustomerDeviceDescriptorModel::forDevice(deviceId, currentCustomerClientPlatform(), WhatKindOfDevice::guessedNow());
}

std::optional<QString> CustomerAuthRemoteDataSourceImpl::storedPanelCode() const
{
    // A code of nothing but spaces is the same as no code.
    const QString code = _prefs.getStringValue(ServerChoiceKeys::activeCustomerPanelCode).value_or(QString()).trimmed();
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

// --- sign-in ---------------------------------------------------------------------------------

QCoro::Task<CustomerLoginResponseModel> CustomerAuthRemoteDataSourceImpl::login(
    CustomerDeviceDescriptorModel device, QString loginIdentifier, QString secret)
{
    // Trimming and lower-casing make differently typed forms of one identifier share a key: " Ann"
    // and "ann" on device d1 both give "ann|d1".
    const QString key = loginIdentifier.trimmed().toLower() + QLatin1Char('|') + device.deviceId;
    // Copies of the arguments are bound in, but `this` is a bare pointer, so the object must stay
    // alive until the call has finished.
    std::function<QCoro::Task<CustomerLoginResponseModel>()> work
        = std::bind_front(&CustomerAuthRemoteDataSourceImpl::sendLogin, this, device, loginIdentifier, secret);
    auto pending = _pendingLogins.run(key, work);
    co_return co_await pending;
}

QCoro::Task<CustomerLoginResponseModel> CustomerAuthRemoteDataSourceImpl::sendLogin(
    CustomerDeviceDescriptorModel device, QString loginIdentifier, QString secret)
{
    // The identifier goes out as it was typed; the trimmed, lower-cased form is only for the key.
    CustomerLoginRequestModel request { loginIdentifier, secret, device, storedPanelCode() };
    const QVariant body = request.toJson();
    try {
        const HttpResponse response = co_await send(kPost, kLoginPath, body);
        co_return CustomerLoginResponseModel::fromJson(responseMap(response.data));
    } catch (const HttpRequestError &error) {
        // Rethrown as the repository's exception, so a caller handles lost connections, refusals
        // and unreadable answers as one type.
        throw classified(error);
    } catch (const FormatError &) {
        throwMalformed(kMalformed);
    }
}

// Sends the device alone, with no panel code. There is no pending map here, so two overlapping
// calls send two requests.
QCoro::Task<CustomerLoginResponseModel> CustomerAuthRemoteDataSourceImpl::guestLogin(CustomerDeviceDescriptorModel device)
{
    const QVariant body = CustomerGuestLoginRequestModel { device }.toJson();
    try {
        const HttpResponse response = co_await send(kPost, kGuestPath, body);
        co_return CustomerLoginResponseModel::fromJson(responseMap(response.data));
    } catch (const HttpRequestError &error) {
        throw classified(error);
    } catch (const FormatError &) {
        throwMalformed(kMalformed);
    }
}

QCoro::Task<bool> CustomerAuthRemoteDataSourceImpl::loadGuestAccessAllowed()
{
    // Declared outside the try so that the handler covers the sending only and not the reading of
    // the answer.
    HttpResponse response;
    try {
        response = co_await send(kGet, kGuestAccessPath, QVariant());
    } catch (const HttpRequestError &) {
        // Any failed request, a lost connection included, means that guest access is not offered;
        // the caller sees no error.
        co_return false;
    }
    // A body that is not an object still fails: that server is not speaking this API.
    const QVariantMap answer = responseMap(response.data);
    co_return isTrue(answer.value(QStringLiteral("allow_guest")));
}

QCoro::Task<CustomerDeviceRegistrationResponseModel> CustomerAuthRemoteDataSourceImpl::submitDeviceRegistration(
    QString contact, CustomerDeviceDescriptorModel device, QString displayName, QString secret)
{
    // The same kind of key as for login, except that the device id is trimmed as well.
    const QString key = contact.trimmed().toLower() + QLatin1Char('|') + device.deviceId.trimmed();
    std::function<QCoro::Task<CustomerDeviceRegistrationResponseModel>()> work
        = std::bind_front(&CustomerAuthRemoteDataSourceImpl::sendRegistration, this, contact, device, displayName, secret);
    auto pending = _pendingRegistrations.run(key, work);
    co_return co_await pending;
}

QCoro::Task<CustomerDeviceRegistrationResponseModel> CustomerAuthRemoteDataSourceImpl::sendRegistration(
    QString contact, CustomerDeviceDescriptorModel device, QString displayName, QString secret)
{
    CustomerDeviceRegistrationRequestModel request { displayName, contact, device, secret };
    const QVariant body = request.toJson();
    HttpOptions options;
    // A registration is not idempotent: a re-send could file a second request.
    options.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
    try {
        const HttpResponse response = co_await send(kPost, kRegistrationPath, body, options);
        co_return CustomerDeviceRegistrationResponseModel::fromJson(responseMap(response.data, kMalformedRegistration));
    } catch (const HttpRequestError &error) {
        // A 409 that names the registration already on file is that registration's answer.
        const auto &answer = error.response();
        // Both fields are looked for at the top level of the body. {"registration_id": "r1",
        // "approval": {}} is read like an ordinary answer, while a 409 that carries only an error
        // code goes on to classified().
        if (answer && answer->statusCode == 409 && isMap(answer->data)) {
            const QVariantMap top = asMap(answer->data);
            const QVariant id = top.value(QStringLiteral("registration_id"));
            if (id.isValid() && !id.isNull() && isMap(top.value(QStringLiteral("approval")))) {
                // The FormatError handler at the end belongs to the outer try and does not see
                // what is thrown inside this handler, so the reading is guarded again.
                try {
                    co_return CustomerDeviceRegistrationResponseModel::fromJson(responseMap(answer->data, kMalformedRegistration));
                } catch (const FormatError &) {
                    throwMalformed(kMalformedRegistration);
                }
            }
        }
        throw classified(error);
    } catch (const FormatError &) {
        throwMalformed(kMalformedRegistration);
    }
}

// Trades the stored refresh token for a new login answer. Nothing is stored here: the caller gets
// the answer and has to keep it. Without a refresh token it throws missing_refresh_token before
// sending.
QCoro::Task<CustomerLoginResponseModel> CustomerAuthRemoteDataSourceImpl::refreshSession()
{
    const QString refreshToken = co_await requiredSecureValue(SessionKeys::apiRefreshToken);
    const QVariant body = CustomerRefreshSessionRequestModel { refreshToken, CustomerClientPlatformDescriptorModel::current() }.toJson();
    try {
        const HttpResponse response = co_await send(kPost, kRefreshPath, body);
        co_return CustomerLoginResponseModel::fromJson(responseMap(response.data));
    } catch (const HttpRequestError &error) {
        throw classified(error);
    } catch (const FormatError &) {
        throwMalformed(kMalformed);
    }
}

// Tells the server only; the stored tokens are not touched here. A failed request is thrown to the
// caller, and the content of the answer is ignored.
QCoro::Task<> CustomerAuthRemoteDataSourceImpl::logout()
{
    const auto token = co_await optionalSecureValue(SessionKeys::apiToken);
    QVariant body;
    // Without a token the body stays an invalid QVariant and the request is sent all the same.
    if (token)
        body = QVariantMap { { QStringLiteral("session_token"), *token } };
    try {
        co_await send(kPost, kLogoutPath, body);
    } catch (const HttpRequestError &error) {
        throw classified(error);
    }
}

// --- configuration and channels --------------------------------------------------------------

QCoro::Task<CustomerBootstrapConfigModel> CustomerAuthRemoteDataSourceImpl::loadBootstrapConfig(QString accessToken)
{
    const QString token = accessToken.trimmed();
    HttpOptions options;
    // A blank token leaves the header out, so the configuration can also be asked for before there
    // is a session.
    if (!token.isEmpty())
        options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    try {
        const HttpResponse response = co_await send(kGet, kConfigPath, QVariant(), options);
        const QVariantMap answer = responseMap(response.data, kMalformedConfig);
        // The hosts are read from the preferences after the answer has arrived, so the reader
        // works with the ones stored at that moment.
        co_return CustomerBootstrapConfigModel::fromJson(answer, CustomerTrustedHosts::fromPrefs(_prefs));
    } catch (const HttpRequestError &error) {
        throw classified(error);
    } catch (const FormatError &) {
        throwMalformed(kMalformedConfig);
    }
}

QCoro::Task<CustomerChannelListResponseModel> CustomerAuthRemoteDataSourceImpl::listChannels()
{
    const QString sessionToken = co_await requiredSecureValue(SessionKeys::apiToken);
    const CustomerDeviceDescriptorModel device = co_await storedDeviceDescriptor();
    const QVariantMap scope { { QStringLiteral("include_offline_policy"), true } };
    const QVariant body = CustomerScopedSessionRequestModel { sessionToken, device, scope }.toJson();
    HttpResponse response;
    try {
        response = co_await send(kPost, kChannelsPath, body);
    } catch (const HttpRequestError &error) {
        throw classified(error);
    }
    const QVariantMap answer = responseMap(response.data, kMalformedChannels);
    // Applied before the list is read, so permissions, own-account facts and the restriction take
    // effect even when the channel list turns out to be unreadable.
    co_await applyChannelSyncSideEffects(answer);
    try {
        co_return CustomerChannelListResponseModel::fromJson(answer);
    } catch (const FormatError &) {
        throw AccountRepositoryException(QStringLiteral("Customer Panel returned an unreadable channel list."), kMalformedChannels,
            std::nullopt, std::nullopt, false, true);
    }
}

// Spreads the extra fields of a channel sync to where they are kept. Permissions, "me" and avatar
// privacy leave the earlier state alone when they are absent or of the wrong type; the restriction
// is passed on with every answer. The order matters when reading the restriction throws:
// permissions and "me" are already handed on by then, while avatar privacy and the stored
// restriction are not yet written.
QCoro::Task<> CustomerAuthRemoteDataSourceImpl::applyChannelSyncSideEffects(QVariantMap answer)
{
    const QVariant permissions = answer.value(QStringLiteral("app_permissions"));
    if (isMap(permissions)) {
        // An object that yields no flags does not wipe the permissions stored before.
        const auto flags = boolMap(asMap(permissions));
        if (!flags.isEmpty())
            co_await _prefs.setStringValue(AppPermissions::prefsKey, compactJson(boolMapJson(flags)));
    }
    const QVariant me = answer.value(QStringLiteral("me"));
    // The own-account receiver may be null, in which case this part is skipped.
    if (isMap(me) && _ownAccount)
        _ownAccount->heard(_prefs, asMap(me));
    // A "restricts" that is not a list is a type error of the reader; it reaches the caller.
    _restrictions.update(ActiveRestriction::fromJson(answer.value(QStringLiteral("restriction"))));
    const QVariant avatarPrivacy = answer.value(QStringLiteral("avatar_privacy"));
    if (avatarPrivacy.typeId() == QMetaType::QString && !avatarPrivacy.toString().isEmpty())
        co_await _prefs.setStringValue(SessionKeys::avatarPrivacy, avatarPrivacy.toString());
    // Stores what the restriction store holds after the update. When it has nothing to encode the
    // key is removed, so that an earlier restriction does not linger in the preferences.
    const auto encoded = _restrictions.encode();
    if (encoded)
        co_await _prefs.setStringValue(QString::fromLatin1(ActiveRestrictionStore::preferenceKey), *encoded);
    else
        co_await _prefs.removeKey(QString::fromLatin1(ActiveRestrictionStore::preferenceKey));
}

// --- RTC admission ---------------------------------------------------------------------------

QCoro::Task<RtcAdmissionResponseModel> CustomerAuthRemoteDataSourceImpl::requestRtcAdmission(QString channelId, QString operation)
{
    // Channel " c1 " with operation "join" gives "c1|join|unknown". The id is trimmed but keeps
    // its case, and the last part is the same for every call.
    const QString key = channelId.trimmed() + QLatin1Char('|') + operation + QStringLiteral("|unknown");
    std::function<QCoro::Task<RtcAdmissionResponseModel>()> work
        = std::bind_front(&CustomerAuthRemoteDataSourceImpl::sendAdmission, this, channelId, operation);
    auto pending = _pendingAdmissions.run(key, work);
    co_return co_await pending;
}

// Needs both the session token and the device id; if either is missing it throws before a request
// is made.
QCoro::Task<RtcAdmissionResponseModel> CustomerAuthRemoteDataSourceImpl::sendAdmission(QString channelId, QString operation)
{
    const QString sessionToken = co_await requiredSecureValue(SessionKeys::apiToken);
    const CustomerDeviceDescriptorModel device = co_await storedDeviceDescriptor();
    // The operation is sent twice, also as the media intent, and the channel id goes out
    // untrimmed.
    const QVariantMap scope { { QStringLiteral("channel_id"), channelId }, { QStringLiteral("operation"), operation },
        { QStringLiteral("media_intent"), operation } };
    const QVariant body = CustomerScopedSessionRequestModel { sessionToken, device, scope }.toJson();
    RtcAdmissionResponseModel admission;
    try {
        const HttpResponse response = co_await send(kPost, kAdmissionPath, body);
        admission = RtcAdmissionResponseModel::fromJson(responseMap(response.data), CustomerTrustedHosts::fromPrefs(_prefs));
    } catch (const HttpRequestError &error) {
        throw classified(error);
    } catch (const FormatError &) {
        throwMalformed(kMalformed);
    }
    // A denial can arrive as a normal, readable answer and not as an HTTP error, so it is checked
    // here and thrown. A caller that gets a value back can rely on its being granted.
    if (!admission.isGranted())
        throw AccountRepositoryException::fromCustomerError(CustomerErrorClassification::fromRtcAdmissionDenial(admission.denialCode));
    co_return admission;
}

// --- reports ---------------------------------------------------------------------------------

QCoro::Task<> CustomerAuthRemoteDataSourceImpl::reportConnectAction(
    QString actionCategory, QString actionOutcome, std::optional<QString> reasonCode, std::optional<QString> deviceFingerprintHash)
{
    // These two fields are always sent; the optional ones below are left out when absent or empty,
    // so the server never receives them as empty strings.
    QVariantMap body { { QStringLiteral("action_category"), actionCategory }, { QStringLiteral("action_outcome"), actionOutcome } };
    if (reasonCode && !reasonCode->isEmpty())
        body.insert(QStringLiteral("reason_code"), *reasonCode);
    if (deviceFingerprintHash && !deviceFingerprintHash->isEmpty())
        body.insert(QStringLiteral("device_fingerprint_hash"), *deviceFingerprintHash);
    HttpOptions options;
    // The panel code travels twice, in the body and as a header, or not at all when none is
    // stored.
    if (const auto panelCode = storedPanelCode()) {
        body.insert(QStringLiteral("panel_code"), *panelCode);
        options.headers.set(kPanelCodeHeader, *panelCode);
    }
    body.insert(QStringLiteral("platform_class"), ClientPlatform::customerPlatform());
    // The time is taken from the clock given to the constructor, in UTC, when the report is put
    // together and not when it arrives.
    body.insert(QStringLiteral("occurred_at"), toIsoUtc(_clock.nowUtc()));
    const QVariant data = body;
    try {
        co_await send(kPost, kClientActionsPath, data, options);
    } catch (...) {
        // A report that cannot be sent is dropped; it must never fail the action it describes.
    }
}

} // namespace zelmor
