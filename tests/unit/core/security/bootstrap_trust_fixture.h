/*
 * Tests build a document with bootstrapDocument, change it as needed, pass it through signDocument
 * and hand the result to the verifier by way of asJsonValue. Signing and checking share one key
 * pair, made on first use and kept for the rest of the process. Edits made after signDocument are
 * not covered by the signature.
 */
#pragma once

// A signed bootstrap document for tests: a fresh Ed25519 key pair, the document as a mutable
// QJsonObject, and signing over the same canonical text the client checks.

#include "core/security/canonical_json.h"
#include "core/security/customer_bootstrap_trust.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

#include <stdexcept>

namespace zelmor::testing {

struct TestRootKey
{
    QByteArray publicKey;
    QByteArray secretKey;

    static const TestRootKey &instance()
    {
        // Built once even if threads race for it; if the lambda throws, the next call tries again.
        static const TestRootKey key = [] {
            // sodium_init returns 1 when it has already run, so only a negative result is a
            // failure.
            if (sodium_init() < 0)
                throw std::runtime_error("libsodium could not start");
            TestRootKey made;
            // crypto_sign_keypair writes through raw pointers and checks no sizes, so both buffers
            // need their full length first.
            made.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
            made.secretKey.resize(crypto_sign_SECRETKEYBYTES);
            crypto_sign_keypair(
                reinterpret_cast<unsigned char *>(made.publicKey.data()), reinterpret_cast<unsigned char *>(made.secretKey.data()));
            return made;
        }();
        return key;
    }
    [[nodiscard]] QString publicText() const
    {
        return QString::fromLatin1(publicKey.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    [[nodiscard]] AdminRootKey rootKey(const QString &id = QStringLiteral("test-root")) const { return { id, publicKey }; }
    [[nodiscard]] QString sign(const QByteArray &message) const
    {
        QByteArray signature(crypto_sign_BYTES, 0);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
            reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
};

// The document body of a customer whose domain is `domain`, valid all of January 2026.
inline QJsonObject bootstrapDocument(
    const QString &domain = QStringLiteral("acme.example"), const QString &apiOrigin = {}, const QString &rtcOrigin = {})
{
    // The inner "signature" under "extra" is ordinary signed content, unlike the top-level one.
    // The default API address ends in a slash, which lets tests see that the verifier drops it.
    // Passing another origin does not add its host to allowed_domains.
    return QJsonObject {
        { "manifest_id", "m-1" },
        { "manifest_revision", 3 },
        { "customer_id", "c-1" },
        { "server_id", "s-1" },
        { "customer_display_name", "Acme Panel" },
        { "customer_domain", domain },
        { "allowed_domains", QJsonArray { domain, "api." + domain, "rtc." + domain } },
        { "not_before", "2026-01-01T00:00:00Z" },
        { "expires_at", "2026-02-01T00:00:00Z" },
        { "api_base_url", (apiOrigin.isEmpty() ? "https://api." + domain : apiOrigin) + "/api/customer/v1/" },
        { "rtc_signaling_url", (rtcOrigin.isEmpty() ? "wss://rtc." + domain : rtcOrigin) + "/rtc/signaling" },
        { "extra", QJsonObject { { "nested", QJsonObject { { "signature", "inner" }, { "n", 2.5 } } } } },
    };
}

// Signs `document` (without any "signature") and returns it with its signature object.
inline QJsonObject signDocument(QJsonObject document, const QString &keyId = QStringLiteral("test-root"))
{
    // Removing an old signature first lets a signed document be signed again.
    document.remove(QStringLiteral("signature"));
    const auto parsed = parseStrictJson(QJsonDocument(document).toJson(QJsonDocument::Compact));
    const QByteArray message = canonicalJsonText(parsed).toUtf8();
    // The signature object goes in after signing, so "alg" and "key_id" are outside the signed
    // text; keyId is only a label, as the key used is the same whatever it says.
    document.insert(QStringLiteral("signature"),
        QJsonObject { { "alg", "Ed25519" }, { "key_id", keyId }, { "value", TestRootKey::instance().sign(message) } });
    return document;
}

inline JsonValue asJsonValue(const QJsonObject &document)
{
    return parseStrictJson(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

} // namespace zelmor::testing
