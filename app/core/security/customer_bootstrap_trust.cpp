/*
 * Checks a signed customer manifest against pinned root keys and a requested host, then returns
 * its fields in a CustomerBootstrapTrustResult. verify() hands over to verifyNow(), which checks
 * the host, then the signature over the canonical text, and reads the remaining members only after
 * that. Domains, withdrawal, the validity window and the endpoints follow in that order. The first
 * failed check ends the run, and refuse() gives it a short code. parseRootKeys() turns pinned key
 * text into the kind of list that verify() takes.
 */
#include "core/security/customer_bootstrap_trust.h"

#include "build_settings.h"
#include "core/config/app_endpoint_registry.h"
#include "trust/trust.h"

#include <QRegularExpression>
#include <QUrl>

#include <sodium.h>

namespace zelmor {

CustomerBootstrapTrustException::CustomerBootstrapTrustException(QString code)
    : ZelmorException(QStringLiteral("Customer bootstrap verification failed."))
    , _code(std::move(code))
{ }

Ed25519Verifier::~Ed25519Verifier() = default;

// A signature that does not match gives false, but a wrong length throws. libsodium takes bare
// pointers and reads fixed sizes from them, so both lengths have to be checked before the call.
bool Ed25519Verifier::verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey) const
{
    // The static runs sodium_init() once, also when threads arrive together. It returns 1 if the
    // library was already set up, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw StateError(QStringLiteral("The crypto library could not start."));
    if (signature.size() != crypto_sign_BYTES)
        throw FormatError(QStringLiteral("An Ed25519 signature has %1 bytes, not %2.").arg(crypto_sign_BYTES).arg(signature.size()));
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw FormatError(
            QStringLiteral("An Ed25519 public key has %1 bytes, not %2.").arg(crypto_sign_PUBLICKEYBYTES).arg(publicKey.size()));
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

// Accepts the standard and the URL alphabet, with or without padding. A 64-byte signature is 86
// characters, or 88 with ==. Blank text decodes to an empty array, so callers that need bytes must
// check the length.
std::optional<QByteArray> decodeBase64Url(const QString &text)
{
    QString normal = text.trimmed();
    normal.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    int padding = 0;
    while (normal.endsWith(QLatin1Char('=')) && padding < 2) {
        normal.chop(1);
        ++padding;
    }
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]*$"));
    // Four characters carry three bytes, and a rest of two or three carries one or two. A rest of
    // one holds only six bits, less than a byte, so it is refused.
    if (!alphabet.match(normal).hasMatch() || normal.size() % 4 == 1)
        return std::nullopt;
    // Padding may be left out, but if present it must fill the group: QQ== makes 4 and passes, QQ=
    // makes 3 and does not.
    if (padding > 0 && (normal.size() + padding) % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        normal.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decoded.decoded;
}

namespace {

[[noreturn]] void refuse(const QString &code)
{
    throw CustomerBootstrapTrustException(code);
}

// A member's text form, trimmed; none for absent, null, blank or structured values.
std::optional<QString> textMember(const JsonValue &object, const QString &name)
{
    const JsonValue *value = object.member(name);
    if (!value)
        return std::nullopt;
    // Numbers and booleans count as text, so a customer_id of 42 reads as the string 42.
    auto text = jsonScalarText(*value);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString requiredText(const JsonValue &document, const QString &name)
{
    auto text = textMember(document, name);
    if (!text)
        refuse(QStringLiteral("missing_") + name);
    return *text;
}

qint64 manifestRevision(const JsonValue &document)
{
    const JsonValue *value = document.member(QStringLiteral("manifest_revision"));
    std::optional<qint64> revision;
    // A double is not accepted, so 7.0 ends as missing, while 7 and the string "7" both give 7.
    if (value && value->type() == JsonValue::Type::integer) {
        revision = value->toInteger();
    } else if (value && value->isString()) {
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value->toString().trimmed();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        // The pattern limits the spelling to a sign and digits, and ok catches values outside the
        // qint64 range; both must pass.
        if (decimal.match(text).hasMatch() && ok)
            revision = parsed;
    }
    if (!revision || *revision <= 0)
        refuse(QStringLiteral("missing_manifest_revision"));
    return *revision;
}

// An ISO 8601 date-time in UTC; a zone-less value is local time, as the platform reads it.
std::optional<QDateTime> isoDateTime(const JsonValue &document, const QString &name)
{
    const JsonValue *value = document.member(name);
    if (!value || !value->isString())
        return std::nullopt;
    QString text = value->toString().trimmed();
    static const QRegularExpression spaced(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d)"));
    text.replace(spaced, QStringLiteral("\\1T\\2"));
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

bool isWithdrawn(const JsonValue &document)
{
    // One withdrawn status is enough. Case is ignored, and an absent or blank status does not
    // count.
    for (const auto *name : { "manifest_status", "customer_status", "server_status" }) {
        const auto status = textMember(document, QString::fromLatin1(name));
        if (status) {
            const QString lowered = status->toLower();
            if (lowered == QLatin1String("revoked") || lowered == QLatin1String("disabled"))
                return true;
        }
    }
    const JsonValue *revoked = document.member(QStringLiteral("revoked"));
    return revoked && revoked->type() == JsonValue::Type::boolean && revoked->toBool();
}

// An endpoint with the required scheme on one of the allowed hosts.
bool isTrustedEndpoint(const QString &url, const QString &scheme, const QStringList &allowedHosts)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.authority().isEmpty())
        return false;
    if (parsed.scheme().toLower() != scheme)
        return false;
    // Hosts are compared whole: with example.com allowed, api.example.com is refused unless listed
    // too. allowedHosts must already be in normalizeHost() form, or equal hosts would not match.
    return allowedHosts.contains(CustomerBootstrapTrustVerifier::normalizeHost(url));
}

QString withoutTrailingSlash(const QString &url)
{
    QString trimmed = url.trimmed();
    if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

} // namespace

CustomerBootstrapTrustVerifier::CustomerBootstrapTrustVerifier(Clock &clock)
    : _clock(clock)
{ }

QString CustomerBootstrapTrustVerifier::normalizeHost(const QString &value)
{
    QString text = value.trimmed().toLower();
    // Without a scheme QUrl reads example.com as a path and host() is empty, so one is put in
    // front. Example.com:8443/x thus becomes example.com.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QString host = QUrl(text).host().toLower().trimmed();
    if (host.isEmpty())
        refuse(QStringLiteral("malformed_customer_domain"));
    return host;
}

QString CustomerBootstrapTrustVerifier::canonicalJson(const JsonValue &value)
{
    return canonicalJsonText(value);
}

// The parameters are taken by value because a coroutine can run on after the caller's arguments
// are gone; the copies live in its frame.
QCoro::Task<CustomerBootstrapTrustResult> CustomerBootstrapTrustVerifier::verify(
    JsonValue document, QString requestedHost, QList<AdminRootKey> rootKeys) const
{
    co_return verifyNow(document, requestedHost, rootKeys);
}

CustomerBootstrapTrustResult CustomerBootstrapTrustVerifier::verifyNow(
    const JsonValue &document, const QString &requestedHost, const QList<AdminRootKey> &rootKeys) const
{
    // Read once, so both ends of the validity window are tested against the same instant.
    const QDateTime now = _clock.nowUtc();
    const QString host = normalizeHost(requestedHost);
    if (AppEndpointRegistry::isLegacyCustomerDomain(host))
        refuse(QStringLiteral("legacy_customer_domain"));

    const JsonValue *signature = document.member(QStringLiteral("signature"));
    if (!signature || !signature->isObject())
        refuse(QStringLiteral("missing_signature"));
    const auto alg = textMember(*signature, QStringLiteral("alg"));
    if (!alg)
        refuse(QStringLiteral("missing_alg"));
    if (*alg != QLatin1String("Ed25519"))
        refuse(QStringLiteral("unsupported_signature_alg"));
    const auto keyId = textMember(*signature, QStringLiteral("key_id"));
    if (!keyId)
        refuse(QStringLiteral("missing_key_id"));
    const auto value = textMember(*signature, QStringLiteral("value"));
    if (!value)
        refuse(QStringLiteral("missing_value"));
    const AdminRootKey *rootKey = nullptr;
    // If two pinned keys share an id, the first in the list is used.
    for (const auto &key : rootKeys) {
        if (key.keyId == *keyId) {
            rootKey = &key;
            break;
        }
    }
    if (!rootKey)
        refuse(QStringLiteral("unknown_admin_root_key"));

    // The signature cannot cover itself, so its member is taken out first. Rebuilding the
    // canonical text makes the check independent of whitespace and member order in the received
    // document, while every other member, known here or not, stays covered.
    const QByteArray message = canonicalJsonText(document.without(QStringLiteral("signature"))).toUtf8();
    const auto signatureBytes = decodeBase64Url(*value);
    if (!signatureBytes)
        refuse(QStringLiteral("malformed_signature"));
    if (!_ed25519.verify(message, *signatureBytes, rootKey->publicKey))
        refuse(QStringLiteral("wrong_signature"));

    // From here on the members are covered by a verified signature. Reading them earlier would act
    // on unverified text.
    CustomerBootstrapTrustResult result;
    result.manifestId = requiredText(document, QStringLiteral("manifest_id"));
    result.manifestRevision = manifestRevision(document);
    result.customerId = requiredText(document, QStringLiteral("customer_id"));
    result.serverId = requiredText(document, QStringLiteral("server_id"));
    result.customerDisplayName = requiredText(document, QStringLiteral("customer_display_name"));
    result.customerDomain = normalizeHost(requiredText(document, QStringLiteral("customer_domain")));

    const JsonValue *allowedList = document.member(QStringLiteral("allowed_domains"));
    QStringList allowedTexts;
    if (allowedList && allowedList->isArray()) {
        for (const auto &entry : allowedList->array()) {
            const auto text = jsonScalarText(entry);
            if (text && !text->trimmed().isEmpty())
                allowedTexts << text->trimmed();
        }
    }
    if (allowedTexts.isEmpty())
        refuse(QStringLiteral("missing_allowed_domains"));
    QStringList allowed;
    for (const auto &entry : allowedTexts) {
        const QString normal = normalizeHost(entry);
        // Compared after normalising, so Example.com and example.com:443 make one entry.
        if (!allowed.contains(normal))
            allowed << normal;
    }

    if (AppEndpointRegistry::isLegacyCustomerDomain(result.customerDomain))
        refuse(QStringLiteral("legacy_customer_domain"));
    for (const auto &entry : allowed)
        if (AppEndpointRegistry::isLegacyCustomerDomain(entry))
            refuse(QStringLiteral("legacy_customer_domain"));

    // Tested before domain and dates, so a withdrawn manifest reports revoked_manifest even when
    // it has also expired.
    if (isWithdrawn(document))
        refuse(QStringLiteral("revoked_manifest"));
    // customer_domain is accepted here without being in allowed_domains, but the endpoint checks
    // below look at allowed_domains alone.
    if (host != result.customerDomain && !allowed.contains(host))
        refuse(QStringLiteral("wrong_domain"));

    const auto notBefore = isoDateTime(document, QStringLiteral("not_before"));
    if (!notBefore)
        refuse(QStringLiteral("missing_not_before"));
    const auto expiresAt = isoDateTime(document, QStringLiteral("expires_at"));
    if (!expiresAt)
        refuse(QStringLiteral("missing_expires_at"));
    if (now < *notBefore)
        refuse(QStringLiteral("manifest_not_yet_valid"));
    // The window includes not_before and excludes expires_at: at the exact moment of expires_at
    // the manifest has expired.
    if (now >= *expiresAt)
        refuse(QStringLiteral("expired_manifest"));

    const QString apiBaseUrl = requiredText(document, QStringLiteral("api_base_url"));
    const QString rtcSignalingUrl = requiredText(document, QStringLiteral("rtc_signaling_url"));
    if (!isTrustedEndpoint(apiBaseUrl, QStringLiteral("https"), allowed))
        refuse(QStringLiteral("untrusted_api_endpoint"));
    if (!isTrustedEndpoint(rtcSignalingUrl, QStringLiteral("wss"), allowed))
        refuse(QStringLiteral("untrusted_rtc_endpoint"));

    result.apiBaseUrl = withoutTrailingSlash(apiBaseUrl);
    result.rtcSignalingUrl = withoutTrailingSlash(rtcSignalingUrl);
    result.expiresAt = *expiresAt;
    result.allowedDomains = allowed;
    return result;
}

QString CustomerBootstrapTrustVerifier::pinnedRootKeyText()
{
    QStringList parts;
    const QString built = QString::fromUtf8(build::rootKeys).trimmed();
    if (!built.isEmpty())
        parts << built;
    const QString extra = trust::extraRootKeysSpec().trimmed();
    if (!extra.isEmpty())
        parts << extra;
    // The comma is one of the separators parseRootKeys() splits on, so both sources end up in one
    // list.
    return parts.join(QLatin1Char(','));
}

QList<AdminRootKey> CustomerBootstrapTrustVerifier::parsePinnedRootKeys()
{
    return parseRootKeys(pinnedRootKeyText());
}

// Reads entries of the form id:key or id=key, parted by commas or semicolons. Empty entries are
// skipped, but one malformed entry refuses the whole list. Key length is not tested here;
// Ed25519Verifier::verify() does that when the key is used.
QList<AdminRootKey> CustomerBootstrapTrustVerifier::parseRootKeys(const QString &text)
{
    QList<AdminRootKey> keys;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return keys;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const auto &raw : trimmed.split(separators)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        // The colon is sought first since = can also be base64 padding: k1:QQ== must split at 2,
        // not at the first = sign.
        qsizetype split = entry.indexOf(QLatin1Char(':'));
        if (split < 0)
            split = entry.indexOf(QLatin1Char('='));
        // split < 1 covers both a missing separator (-1) and an empty id (0); the second test
        // catches an empty key.
        if (split < 1 || split == entry.size() - 1)
            refuse(QStringLiteral("malformed_admin_root_key"));
        const auto key = decodeBase64Url(entry.mid(split + 1));
        if (!key)
            refuse(QStringLiteral("malformed_signature"));
        keys.append(AdminRootKey { entry.left(split), *key });
    }
    return keys;
}

} // namespace zelmor
