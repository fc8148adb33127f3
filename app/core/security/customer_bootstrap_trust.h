#pragma once

#include "core/helper/errors/errors.h"
#include "core/security/canonical_json.h"
#include "core/time/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// A root key of the maker: documents signed with it are trusted.
struct AdminRootKey
{
    QString keyId;
    QByteArray publicKey; // 32-byte Ed25519 public key
};

// What a verified bootstrap document says about its server.
struct CustomerBootstrapTrustResult
{
    QString manifestId;
    qint64 manifestRevision = 0;
    QString customerId;
    QString serverId;
    QString customerDisplayName;
    QString customerDomain; // normalised host
    QString apiBaseUrl; // trimmed, without one trailing "/"
    QString rtcSignalingUrl;
    QDateTime expiresAt; // UTC
    QStringList allowedDomains; // normalised hosts, first occurrence kept
};

// A bootstrap document was not trusted. code() names why; the text is the same for every code
// so that nothing of the document reaches a screen.
class CustomerBootstrapTrustException : public ZelmorException
{
public:
    explicit CustomerBootstrapTrustException(QString code);
    [[nodiscard]] const QString &code() const { return _code; }

private:
    QString _code;
};

// Ed25519 signature check (RFC 8032). Wrong key or signature sizes are FormatErrors.
class Ed25519Verifier
{
public:
    virtual ~Ed25519Verifier();
    [[nodiscard]] virtual bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey) const;
};

// Base64url (either alphabet, "=" padding optional) to bytes; none when the text is not base64.
std::optional<QByteArray> decodeBase64Url(const QString &text);

class CustomerBootstrapTrustVerifier
{
public:
    explicit CustomerBootstrapTrustVerifier(Clock &clock = Clock::instance());

    // Checks the document's signature, domains, validity and endpoints; throws
    // CustomerBootstrapTrustException with the first failing check's code.
    QCoro::Task<CustomerBootstrapTrustResult> verify(JsonValue document, QString requestedHost, QList<AdminRootKey> rootKeys) const;
    // The same check, without suspending.
    [[nodiscard]] CustomerBootstrapTrustResult verifyNow(
        const JsonValue &document, const QString &requestedHost, const QList<AdminRootKey> &rootKeys) const;

    static QString canonicalJson(const JsonValue &value);

    // The root keys this build trusts: the build-time list, plus in development builds the
    // extra keys from the environment.
    static QString pinnedRootKeyText();
    static QList<AdminRootKey> parsePinnedRootKeys();
    // Entries "key-id:base64url-key" separated by ","; the "key-id=key;…" form of the
    // development settings is read too.
    static QList<AdminRootKey> parseRootKeys(const QString &text);

    // Trimmed, lower-cased host of a host name or URL; throws "malformed_customer_domain".
    static QString normalizeHost(const QString &value);

private:
    Clock &_clock;
    Ed25519Verifier _ed25519;
};

} // namespace zelmor
