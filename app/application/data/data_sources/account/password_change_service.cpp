/*
 * Posts a new password with the stored session token and reduces whatever comes back to one
 * outcome. A mismatch between the two entries is settled here without a request. Request errors go
 * through one mapping that looks at the kind of failure, then the status, then the error code in
 * the body. Only a 2xx answer lowers the stored flag that asks for a password change.
 */
#include "application/data/data_sources/account/password_change_service.h"

#include "core/account_scope/session_keys.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {

// The order decides: transport failures first, as they may carry no answer, then the status, then
// the body's code. A 401 whose body says "password_reused" is therefore signedOut, not reused.
PasswordChangeOutcome outcomeOf(const HttpRequestError &error)
{
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionError:
        return PasswordChangeOutcome::offline;
    default:
        break;
    }
    if (error.statusCode() == 401)
        return PasswordChangeOutcome::signedOut;
    if (error.statusCode() == 429)
        return PasswordChangeOutcome::tooManyAttempts;
    // Each level is checked by type before it is read, so a body that is text, a list or missing
    // leaves the code empty and ends as serverError. A status 422 with {"error": {"code":
    // "password_too_short"}} gives tooShort.
    QString code;
    if (error.response()) {
        const QVariant body = error.response()->data;
        if (body.typeId() == QMetaType::QVariantMap) {
            const QVariant inner = body.toMap().value(QStringLiteral("error"));
            if (inner.typeId() == QMetaType::QVariantMap) {
                const QVariant value = inner.toMap().value(QStringLiteral("code"));
                if (value.typeId() == QMetaType::QString)
                    code = value.toString();
            }
        }
    }
    if (code == QLatin1String("password_too_short"))
        return PasswordChangeOutcome::tooShort;
    if (code == QLatin1String("password_too_long"))
        return PasswordChangeOutcome::tooLong;
    if (code == QLatin1String("password_confirmation_mismatch"))
        return PasswordChangeOutcome::confirmationMismatch;
    if (code == QLatin1String("password_reused"))
        return PasswordChangeOutcome::reused;
    return PasswordChangeOutcome::serverError;
}

} // namespace

PasswordChangeService::PasswordChangeService(std::shared_ptr<HttpClient> client, SharedPrefsStorageService &prefs)
    : _client(std::move(client))
    , _prefs(prefs)
{ }

QCoro::Task<PasswordChangeResult> PasswordChangeService::change(QString newPassword, QString confirmation)
{
    if (confirmation != newPassword)
        co_return PasswordChangeResult { PasswordChangeOutcome::confirmationMismatch };
    // With no stored token an empty one is sent, and the server's answer decides the outcome.
    const QString token = (co_await _prefs.getSecureStringValue(SessionKeys::apiToken)).value_or(QString());
    const QVariantMap body {
        { QStringLiteral("session_token"), token },
        { QStringLiteral("new_password"), newPassword },
        { QStringLiteral("new_password_confirmation"), confirmation },
    };
    std::optional<HttpResponse> response;
    std::optional<HttpRequestError> failure;
    // Only HttpRequestError becomes an outcome. Other exceptions leave through the task to whoever
    // awaits it.
    try {
        response = co_await _client->post(QStringLiteral("/auth/password"), body);
    } catch (const HttpRequestError &e) {
        failure = e;
    }
    if (failure)
        co_return PasswordChangeResult { outcomeOf(*failure) };
    // The response is set here, since a failed post has already returned above. This check covers
    // answers outside 200 to 299 that the client returned without throwing.
    if (response->statusCode < 200 || response->statusCode > 299)
        co_return PasswordChangeResult { PasswordChangeOutcome::serverError };
    // Reached only after a 2xx answer. Every other path leaves the flag as it was, so a refused or
    // unsent change does not count as done.
    co_await _prefs.setBoolValue(SessionKeys::mustChangePassword, false);
    co_return PasswordChangeResult { PasswordChangeOutcome::changed };
}

} // namespace zelmor
