/*
 * Picks a fixed sentence for a caught error by rethrowing it and matching its type.
 * plainFailureMessage handles HTTP client errors by their kind and, for a bad response, by status.
 * Other errors, and the one wrapped in an HTTP error of unknown kind, go to messageForOther. What
 * neither recognises gets the caller's fallback.
 */
#include "application/domain/failure_messages/plain_failure_message.h"

#include "core/helper/errors/errors.h"
#include "core/network/http_types.h"

namespace zelmor {

namespace {

const QString unreachable
    = QStringLiteral("Could not reach that server. Check the address, and if you use a VPN that this app is allowed through it.");

// Errors other than those of the HTTP client.
QString messageForOther(const std::exception_ptr &error, const QString &fallback)
{
    // Rethrowing a null exception_ptr is undefined, and an HTTP error may reach here with nothing
    // wrapped.
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const SocketException &) {
        return unreachable;
    } catch (const TlsException &) {
        return QStringLiteral("A secure connection to that server could not be made.");
    } catch (const TimeoutException &) {
        return QStringLiteral("That took too long. Check the connection and try again.");
    } catch (const FormatError &) {
        return QStringLiteral("That server sent something this app could not read.");
    } catch (...) {
        return fallback;
    }
}

} // namespace

QString plainFailureMessage(const std::exception_ptr &error, const QString &fallback)
{
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const HttpRequestError &e) {
        switch (e.kind()) {
        case HttpErrorKind::connectionTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
            return QStringLiteral("The server took too long to answer. Check the connection and try again.");
        case HttpErrorKind::badCertificate:
            return QStringLiteral("That server's security certificate could not be trusted.");
        case HttpErrorKind::badResponse: {
            const int status = e.statusCode();
            // The order matters: 401, 403 and 404 are picked out before the wider test below 500.
            // So 403 is a refusal, 422 a request not accepted, and 503 a server in trouble.
            if (status == 401 || status == 403)
                return QStringLiteral("That server refused the details given.");
            if (status == 404)
                return QStringLiteral("Nothing was found at that address. Check it and try again.");
            if (status < 500)
                return QStringLiteral("That server did not accept the request.");
            return QStringLiteral("That server is having trouble. Try again in a moment.");
        }
        case HttpErrorKind::cancel:
            return QStringLiteral("That was cancelled.");
        case HttpErrorKind::connectionError:
            return unreachable;
        case HttpErrorKind::unknown:
            // The kind says nothing useful here, so the wrapped error chooses the sentence.
            return messageForOther(e.wrapped(), fallback);
        }
        return fallback;
    } catch (...) {
        // Inside this handler current_exception() is the error just rethrown, now matched against
        // the other types.
        return messageForOther(std::current_exception(), fallback);
    }
}

} // namespace zelmor
