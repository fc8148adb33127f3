// The simulated panel as the C++ side meets it: reachable over HTTPS only with the test CA,
// serving a bootstrap document signed by the exported root key, and steerable through its
// control API.
#include "core/security/canonical_json.h"
#include "core/security/customer_bootstrap_trust.h"
#include "coro_test.h"
#include "panel_fixture.h"
#include "trust/trust.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

using zelmor::testing::PanelFixture;
namespace zt = zelmor::testing;

namespace {

// Checks the simulated panel from the client's side, first with plain Qt requests and libsodium,
// then with the client's own bootstrap verifier. Requests to the panel's public endpoints go
// through send, which returns the transport error, HTTP status and body separately, so a refused
// handshake can be told from an HTTP error. Shaped answers, scenarios and the request log live in
// the panel and outlast a single request, so the fixture resets it before and after each test. The
// signed message has to be read while the panel still serves the document it is compared with.
struct Answer
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no HTTP response arrived, since the missing attribute converts to 0.
    int status = 0;
    QByteArray body;
    // A body that is not a JSON object yields an empty object, so lookups give default values and
    // the comparisons fail without a crash.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// The parameters are taken by value because this is a coroutine: the copies live in its frame,
// while references to a caller's temporaries could dangle after the first suspension.
QCoro::Task<Answer> send(
    QByteArray method, QString path, QSslConfiguration tls, QByteArray body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    QUrl url = PanelFixture::info().origin;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A stalled panel ends in an error after 10 seconds and does not hang the test.
    request.setTransferTimeout(10000);
    // Applied last, so a caller's header replaces a default of the same name.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkAccessManager network;
    // The reply is declared after its network manager and therefore released first. It goes
    // through deleteLater because Qt advises against deleting a reply directly while its signals
    // may still be in delivery.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network.sendCustomRequest(request, method, body), [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    co_return Answer { reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
}

const QString bootstrapPath = QStringLiteral("/.well-known/zelmor/customer-bootstrap.json");

class PanelFixtureTest : public ::testing::Test
{
protected:
    // Not in SetUpTestSuite: GoogleTest reports a failure there as skipped tests.
    void SetUp() override
    {
        PanelFixture::exportTrustEnvironment();
        // The log test counts exactly three entries, which holds only if the log starts empty.
        zt::runUntilDone(PanelFixture::reset());
    }
    void TearDown() override { zt::runUntilDone(PanelFixture::reset()); }
};

TEST_F(PanelFixtureTest, ServesTheBootstrapDocumentSignedByTheExportedRootKey)
{
    const auto &panel = PanelFixture::info();
    const Answer answer = zt::runUntilDone(send("GET", bootstrapPath, zelmor::trust::clientTlsConfiguration()));
    ASSERT_EQ(answer.error, QNetworkReply::NoError) << answer.body.constData();
    ASSERT_EQ(answer.status, 200);
    QJsonObject document = answer.json();
    EXPECT_EQ(document.value("api_base_url").toString(), panel.apiBase);
    EXPECT_EQ(document.value("rtc_signaling_url").toString(), panel.signalingUrl);
    EXPECT_EQ(document.value("customer_domain").toString(), panel.host);
    // Taking the signature out leaves document with just the signed members, as the comparison
    // with the signed message below requires.
    const QJsonObject signature = document.take("signature").toObject();
    EXPECT_EQ(signature.value("alg").toString(), "Ed25519");

    // The trust settings name the key the document was signed with.
    const QString spec = zelmor::trust::extraRootKeysSpec();
    ASSERT_EQ(spec, panel.rootKeysSpec);
    const QString keyId = spec.section('=', 0, 0);
    // Section 1 runs to the end of the string, so base64 padding survives: "k1=AbC=" splits into
    // "k1" and "AbC=".
    const QByteArray publicKey = QByteArray::fromBase64(spec.section('=', 1).toLatin1());
    // libsodium reads a fixed number of key bytes from a bare pointer, so a wrong length must stop
    // the test before the verify call. The signature length is checked for the same reason.
    ASSERT_EQ(publicKey.size(), int(crypto_sign_PUBLICKEYBYTES));
    EXPECT_EQ(signature.value("key_id").toString(), keyId);

    // The panel tells which bytes it signed; they must be this document, and verify.
    const QJsonObject signedPart = zt::runUntilDone(PanelFixture::control("GET", "/bootstrap/signed-message")).toObject();
    const QByteArray message = signedPart.value("signed_message").toString().toUtf8();
    // The signature is checked over the panel's exact bytes, because re-serialising the JSON could
    // change order or spacing. This comparison ties those bytes to the served document.
    EXPECT_EQ(QJsonDocument::fromJson(message).object(), document);
    // The signature is unpadded base64url, unlike the public key, which is decoded as standard
    // base64.
    const QByteArray value = QByteArray::fromBase64(
        signature.value("value").toString().toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    ASSERT_EQ(value.size(), int(crypto_sign_BYTES));
    // sodium_init returns 1 when the library was already initialised, so only a negative value is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(value.constData()),
                  reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                  reinterpret_cast<const unsigned char *>(publicKey.constData())),
        0);
}

TEST_F(PanelFixtureTest, IsRefusedWithoutTheTestCa)
{
    QSslConfiguration systemOnly = QSslConfiguration::defaultConfiguration();
    // Sets the mode outright, so the expected handshake failure does not depend on the default
    // configuration's setting.
    systemOnly.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const Answer answer = zt::runUntilDone(send("GET", bootstrapPath, systemOnly));
    EXPECT_EQ(answer.error, QNetworkReply::SslHandshakeFailedError);
}

TEST_F(PanelFixtureTest, ControlApiShapesTheNextAnswerAndLogsRequestsWithSecretsMasked)
{
    const QString guestAccess = QStringLiteral("/api/customer/v1/auth/guest-access");
    // The queued answer is used up by one matching request: the first GET gets 503, the second the
    // normal 200.
    zt::runUntilDone(PanelFixture::queueAnswer(QJsonObject {
        { "match", QJsonObject { { "path", guestAccess } } },
        { "status", 503 },
        { "error", QJsonObject { { "shape", "text" }, { "code", "service_unavailable" } } },
    }));
    const auto tls = zelmor::trust::clientTlsConfiguration();
    const Answer shaped = zt::runUntilDone(send("GET", guestAccess, tls));
    EXPECT_EQ(shaped.status, 503);
    // The "text" shape makes error a plain string, while the login refusal below carries an object
    // with a code.
    EXPECT_EQ(shaped.json().value("error").toString(), "service_unavailable");
    const Answer after = zt::runUntilDone(send("GET", guestAccess, tls));
    EXPECT_EQ(after.status, 200);
    EXPECT_TRUE(after.json().value("data").toObject().value("allow_guest").toBool());

    const QByteArray login = R"({"credentials":{"login_identifier":"operator","secret":"hunter2-secret"},)"
                             R"("device":{"device_fingerprint_hash":"sha256:00"},)"
                             R"("client_platform":{"os_family":"linux","os_version":"linux_desktop"}})";
    // Puts one secret in the body and another in a header, so masking is tested in both places.
    const Answer refused
        = zt::runUntilDone(send("POST", "/api/customer/v1/auth/login", tls, login, { { "Authorization", "Bearer bearer-secret-123" } }));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json().value("error").toObject().value("code").toString(), "invalid_credentials");

    const QJsonArray log = zt::runUntilDone(PanelFixture::requestLog());
    // Two guest-access requests and one login. The control calls made in between are not logged.
    ASSERT_EQ(log.size(), 3);
    const QJsonObject entry = log.last().toObject();
    EXPECT_EQ(entry.value("path").toString(), "/api/customer/v1/auth/login");
    EXPECT_EQ(entry.value("status").toInt(), 401);
    EXPECT_EQ(entry.value("headers").toObject().value("authorization").toString(), "Bearer ***");
    EXPECT_EQ(entry.value("body").toObject().value("credentials").toObject().value("login_identifier").toString(), "operator");
    // Searching the serialised log catches a secret under any field, not only the ones checked
    // above.
    const QByteArray whole = QJsonDocument(log).toJson();
    EXPECT_FALSE(whole.contains("hunter2-secret"));
    EXPECT_FALSE(whole.contains("bearer-secret-123"));
}

// The client's verifier and the panel's signer are written independently; each checks the other.
TEST_F(PanelFixtureTest, ClientVerifierAcceptsTheServedDocumentAndRejectsEachBrokenVariant)
{
    const auto &panel = PanelFixture::info();
    const auto rootKeys = zelmor::CustomerBootstrapTrustVerifier::parseRootKeys(panel.rootKeysSpec);
    const zelmor::CustomerBootstrapTrustVerifier verifier;
    const auto fetch = [] {
        const Answer answer = zt::runUntilDone(send("GET", bootstrapPath, zelmor::trust::clientTlsConfiguration()));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
        // compile in this lambda.
        EXPECT_EQ(answer.status, 200);
        return zelmor::parseStrictJson(answer.body);
    };

    const auto document = fetch();
    const QJsonObject signedPart = zt::runUntilDone(PanelFixture::control("GET", "/bootstrap/signed-message")).toObject();
    // Works on a copy, since verifyNow below still needs the document with its signature.
    auto unsignedCopy = document.object();
    std::erase_if(unsignedCopy, [](const auto &member) { return member.name == QStringLiteral("signature"); });
    // Both sides must produce the same canonical text, character for character, or signatures
    // could not match.
    EXPECT_EQ(zelmor::CustomerBootstrapTrustVerifier::canonicalJson(zelmor::JsonValue::fromObject(unsignedCopy)),
        signedPart.value("signed_message").toString());
    // The untouched document has to pass first; otherwise the rejections below would prove little.
    const auto trusted = verifier.verifyNow(document, panel.host, rootKeys);
    EXPECT_EQ(trusted.apiBaseUrl, panel.apiBase);
    EXPECT_EQ(trusted.rtcSignalingUrl, panel.signalingUrl);

    // Each row pairs a panel scenario with the code the verifier must give. Changing a field after
    // signing counts as wrong_signature, just like a mis-signed document, while the row with a
    // foreign domain must be reported as wrong_domain against panel.host.
    const std::vector<std::pair<QJsonObject, QString>> broken = {
        { { { "state", "revoked" } }, "revoked_manifest" },
        { { { "state", "expired" } }, "expired_manifest" },
        { { { "state", "not_yet_valid" } }, "manifest_not_yet_valid" },
        { { { "state", "mis_signed" } }, "wrong_signature" },
        { { { "after_signing", QJsonObject { { "customer_display_name", "Changed" } } } }, "wrong_signature" },
        { { { "fields",
              QJsonObject { { "customer_domain", "elsewhere.example" }, { "allowed_domains", QJsonArray { "elsewhere.example" } } } } },
            "wrong_domain" },
    };
    for (const auto &[bootstrap, code] : broken) {
        zt::runUntilDone(PanelFixture::setScenario({ { "bootstrap", bootstrap } }));
        try {
            (void)verifier.verifyNow(fetch(), panel.host, rootKeys);
            // Reached only if verifyNow did not throw. The failure is not fatal, so the remaining
            // variants still run.
            ADD_FAILURE() << "accepted, expected " << code.toStdString();
        } catch (const zelmor::CustomerBootstrapTrustException &e) {
            // The exact code matters: a document refused for another reason also fails the test.
            EXPECT_EQ(e.code(), code);
        }
    }
}

} // namespace
