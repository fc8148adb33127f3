/*
 * Checks which sentence a user is shown for a failure, in general and during sign-in. Each case
 * hands over an exception as a std::exception_ptr and compares the complete sentence, so technical
 * text that slipped into it would fail the test. Sign-in has sentences of its own for bootstrap
 * trust codes and for some exception types, and shares the one for an unreachable server with the
 * general function.
 */
#include "application/domain/failure_messages/plain_failure_message.h"
#include "application/domain/failure_messages/sign_in_failure_message.h"
#include "core/network/http_types.h"
#include "core/security/customer_bootstrap_trust.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// std::make_exception_ptr stores an object of the static type E, so a case has to pass the
// concrete exception; through a base type the derived part would be cut off.
template <typename E> std::exception_ptr error(E e)
{
    return std::make_exception_ptr(std::move(e));
}

// Without a status the error has no response at all, which is a case of its own for badResponse.
// `wrapped` is the underlying exception that an error of unknown kind may carry.
std::exception_ptr httpError(HttpErrorKind kind, std::optional<int> status = std::nullopt, std::exception_ptr wrapped = nullptr)
{
    std::optional<HttpResponse> response;
    if (status) {
        response.emplace();
        response->statusCode = *status;
    }
    // Every request error made here has this raw text, and no expected sentence contains it.
    return error(HttpRequestError(kind, {}, QStringLiteral("raw text: secret-token"), response, {}, wrapped));
}

// Expected in both tests: for a failed connection, and in the general one also for a socket error,
// whether bare or wrapped in a request error.
const QString unreachable
    = QStringLiteral("Could not reach that server. Check the address, and if you use a VPN that this app is allowed through it.");

} // namespace

TEST(FailureMessages, PlainSentencesComeFromTheTables)
{
    // For badResponse the status picks the sentence: 401 and 403 share one, 404 has its own, 422
    // and a missing response share another, and 502 blames the server. For an unknown kind the
    // wrapped exception decides, so a wrapped FormatError reads like a bare one. With nothing
    // wrapped, or with a null pointer as the failure, the general sentence is used.
    const QList<QPair<std::exception_ptr, QString>> cases {
        { httpError(HttpErrorKind::connectionTimeout), "The server took too long to answer. Check the connection and try again." },
        { httpError(HttpErrorKind::receiveTimeout), "The server took too long to answer. Check the connection and try again." },
        { httpError(HttpErrorKind::badCertificate), "That server's security certificate could not be trusted." },
        { httpError(HttpErrorKind::badResponse, 401), "That server refused the details given." },
        { httpError(HttpErrorKind::badResponse, 403), "That server refused the details given." },
        { httpError(HttpErrorKind::badResponse, 404), "Nothing was found at that address. Check it and try again." },
        { httpError(HttpErrorKind::badResponse, 422), "That server did not accept the request." },
        { httpError(HttpErrorKind::badResponse), "That server did not accept the request." },
        { httpError(HttpErrorKind::badResponse, 502), "That server is having trouble. Try again in a moment." },
        { httpError(HttpErrorKind::cancel), "That was cancelled." },
        { httpError(HttpErrorKind::connectionError), unreachable },
        { httpError(HttpErrorKind::unknown, std::nullopt, error(SocketException(QStringLiteral("reset")))), unreachable },
        { httpError(HttpErrorKind::unknown, std::nullopt, error(TlsException(QStringLiteral("alert")))),
            "A secure connection to that server could not be made." },
        { httpError(HttpErrorKind::unknown, std::nullopt, error(FormatError(QStringLiteral("bad json")))),
            "That server sent something this app could not read." },
        { httpError(HttpErrorKind::unknown), "Something went wrong. Please try again." },
        { error(SocketException(QStringLiteral("x"))), unreachable },
        { error(TimeoutException(3000)), "That took too long. Check the connection and try again." },
        { error(FormatError(QStringLiteral("x"))), "That server sent something this app could not read." },
        { error(std::runtime_error("internal detail")), "Something went wrong. Please try again." },
        { nullptr, "Something went wrong. Please try again." },
    };
    // Compared as std::string because googletest prints that as readable text when a sentence
    // differs.
    for (const auto &[e, sentence] : cases)
        EXPECT_EQ(plainFailureMessage(e).toStdString(), sentence.toStdString());
    const QString fallback = QStringLiteral("The channels could not be read on this device.");
    // The general function has no sentence for a StateError, so the caller's fallback appears in
    // place of the usual last resort.
    EXPECT_EQ(plainFailureMessage(error(StateError(QStringLiteral("x"))), fallback), fallback);
}

TEST(FailureMessages, SignInSentencesKnowTrustCodes)
{
    // StateError and RangeError have their own sentences here, both about the server's details or
    // address, because during sign-in these types point to what was entered or received.
    const QList<QPair<std::exception_ptr, QString>> cases {
        { error(CustomerBootstrapTrustException(QStringLiteral("wrong_signature"))),
            "This app could not confirm that server is genuine. Ask your panel admin." },
        { error(CustomerBootstrapTrustException(QStringLiteral("legacy_customer_domain"))),
            "That address does not belong to this server. Check it with your panel admin." },
        { error(CustomerBootstrapTrustException(QStringLiteral("bootstrap_not_a_zelmor_server"))),
            "That address answered, but it is not a Zelmor server. Check it with your panel admin." },
        { error(CustomerBootstrapTrustException(QStringLiteral("missing_manifest_id"))),
            "That server's details are incomplete. Ask your panel admin." },
        { error(CustomerBootstrapTrustException(QStringLiteral("local_mock_requires_mock_backend_flag"))),
            "That address is only for a test build of this app." },
        { error(StateError(QStringLiteral("x"))),
            "This server's details could not be confirmed. Ask your panel admin to check the server address." },
        { error(RangeError(QStringLiteral("x"))), "That server address cannot be used. Check it with your panel admin." },
        { httpError(HttpErrorKind::connectionError), unreachable },
    };
    for (const auto &[e, sentence] : cases)
        EXPECT_EQ(signInFailureMessage(e).toStdString(), sentence.toStdString());
    // Every sentence is a plain sentence of its own: the codes left to us have one too.
    for (const auto *code : { "expired_manifest", "revoked_manifest" }) {
        const QString sentence = bootstrapTrustFailureMessage(QString::fromLatin1(code));
        // Sharing the sentence of "missing_value" would mean the code is not told apart from
        // incomplete details. Both codes contain an underscore, so finding one in the text would
        // mean the raw code got into it.
        EXPECT_NE(sentence, bootstrapTrustFailureMessage(QStringLiteral("missing_value")));
        EXPECT_FALSE(sentence.contains(QLatin1Char('_')));
    }
}
