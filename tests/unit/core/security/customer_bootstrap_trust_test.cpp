/*
 * Runs signed bootstrap documents through CustomerBootstrapTrustVerifier and checks either the
 * trusted result or the refusal code. Each table row can edit the document before signing, to
 * reach the checks on content, or after signing, to reach those on the signature. Separate tests
 * cover member order and whitespace, a signature of the wrong length, the parsing of root key
 * lists and Base64 decoding. The clock is virtual, so the validity window can be tested to the
 * second.
 */
#include "bootstrap_trust_fixture.h"

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

using Mutation = std::function<void(QJsonObject &)>;

// A row sets only what differs from the trusted document; an empty Mutation is skipped.
struct TrustCase
{
    const char *name;
    QString expectedCode; // empty: the document is trusted
    // Edits here are signed along with the rest, so the signature still matches and a later check
    // has to refuse the document.
    Mutation beforeSigning = {};
    // Edits here leave the signed text or the signature object out of step, as a document altered
    // on its way would be.
    Mutation afterSigning = {};
    QString requestedHost = QStringLiteral("acme.example");
};

void PrintTo(const TrustCase &c, std::ostream *os)
{
    *os << c.name;
}

// The lambda keeps the pointer, not a copy of the text, so name must outlive the table; string
// literals do.
Mutation set(const char *name, QJsonValue value)
{
    return [name, value](QJsonObject &d) { d.insert(QString::fromLatin1(name), value); };
}
Mutation drop(const char *name)
{
    return [name](QJsonObject &d) { d.remove(QString::fromLatin1(name)); };
}
// Useful only after signing, because signDocument discards any earlier signature object. An
// Undefined value stands for removing the member.
Mutation setSignature(const char *name, QJsonValue value)
{
    return [name, value](QJsonObject &d) {
        // toObject returns a copy, so the changed object has to be inserted again below.
        auto signature = d.value(QStringLiteral("signature")).toObject();
        if (value.isUndefined())
            signature.remove(QString::fromLatin1(name));
        else
            signature.insert(QString::fromLatin1(name), value);
        d.insert(QStringLiteral("signature"), signature);
    };
}
// Keeps the shape and the 2.5 of the fixture, so the inner "signature" is the sole difference. It
// shows that just the top-level signature is left out of the signed text.
Mutation setNested(QJsonValue value)
{
    return [value](QJsonObject &d) {
        d.insert(QStringLiteral("extra"), QJsonObject { { "nested", QJsonObject { { "signature", value }, { "n", 2.5 } } } });
    };
}

class BootstrapTrust : public ::testing::TestWithParam<TrustCase>
{
protected:
    // Noon on 15 January lies inside the fixture's window, and the rows probe its edges. A
    // not_before of 12:00:00 is accepted and 12:00:01 is too early, while an expires_at of
    // 12:00:00 has already expired. The end 13:00:01+01:00 is 12:00:01 UTC, one second ahead, so
    // it is trusted.
    VirtualClock clock { QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC) };
};

} // namespace

// One signed document, mutated per row, against every check in its order.
TEST_P(BootstrapTrust, VerifiesOrRefusesWithCode)
{
    const auto &c = GetParam();
    QJsonObject document = bootstrapDocument();
    if (c.beforeSigning)
        c.beforeSigning(document);
    document = signDocument(document);
    if (c.afterSigning)
        c.afterSigning(document);

    CustomerBootstrapTrustVerifier verifier(clock);
    // The first key has the right length but cannot match, so the verifier has to choose by key_id
    // rather than take the first entry. Naming "other" in the signature leads to wrong_signature,
    // not to an unknown key.
    const QList<AdminRootKey> keys { AdminRootKey { QStringLiteral("other"), QByteArray(32, 'x') }, TestRootKey::instance().rootKey() };
    // Both outcomes are checked in both directions: a refusal row that returns normally fails on
    // expectedCode, and a trusted row that throws fails because its code is not empty. The message
    // is the same for every refusal, so only code() tells them apart.
    try {
        const auto result = verifier.verifyNow(asJsonValue(document), c.requestedHost, keys);
        EXPECT_TRUE(c.expectedCode.isEmpty()) << "trusted, expected " << c.expectedCode.toStdString();
        // Holds even when the requested host was API.acme.example: the result carries the
        // document's own domain, not the host asked for.
        EXPECT_EQ(result.customerDomain, QStringLiteral("acme.example"));
        EXPECT_FALSE(result.apiBaseUrl.endsWith(QLatin1Char('/')));
    } catch (const CustomerBootstrapTrustException &e) {
        EXPECT_EQ(e.code().toStdString(), c.expectedCode.toStdString());
        EXPECT_STREQ(e.what(), "Customer bootstrap verification failed.");
    }
}

// Blank text counts as missing, as "  " for manifest_id shows. Status words are compared without
// case or outer spaces, so " Disabled " revokes. A revision must be a positive whole number,
// though the text "7" will do. Endpoints are judged by scheme and host: port 8443 on a listed host
// passes, while http, a missing authority or an unlisted host is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BootstrapTrust,
    ::testing::Values(
        TrustCase{"trusted", ""},
        TrustCase{"requested_host_on_allowed_list_only", "", {}, {}, QStringLiteral("API.acme.example")},
        TrustCase{"revision_as_text", "", set("manifest_revision", "7")},
        TrustCase{"api_with_port_on_allowed_host", "", set("api_base_url", "https://api.acme.example:8443/api/customer/v1")},
        TrustCase{"valid_from_exactly_now", "", set("not_before", "2026-01-15T12:00:00Z")},
        TrustCase{"offset_time_zone", "", set("expires_at", "2026-01-15T13:00:01+01:00")},
        TrustCase{"requested_host_malformed", "malformed_customer_domain", {}, {}, QStringLiteral("https://")},
        TrustCase{"requested_host_legacy", "legacy_customer_domain", {}, {}, QStringLiteral("panel.legacy-zelmor.example")},
        TrustCase{"signature_not_object", "missing_signature", {}, set("signature", "abc")},
        TrustCase{"signature_absent", "missing_signature", {}, drop("signature")},
        TrustCase{"alg_absent", "missing_alg", {}, setSignature("alg", QJsonValue::Undefined)},
        TrustCase{"alg_lower_case", "unsupported_signature_alg", {}, setSignature("alg", "ed25519")},
        TrustCase{"key_id_blank", "missing_key_id", {}, setSignature("key_id", "  ")},
        TrustCase{"value_absent", "missing_value", {}, setSignature("value", QJsonValue::Undefined)},
        TrustCase{"key_unknown", "unknown_admin_root_key", {}, setSignature("key_id", "someone-else")},
        TrustCase{"value_not_base64", "malformed_signature", {}, setSignature("value", "%%%")},
        TrustCase{"member_changed", "wrong_signature", {}, set("customer_display_name", "Evil Panel")},
        TrustCase{"member_added", "wrong_signature", {}, set("bonus", true)},
        TrustCase{"member_removed", "wrong_signature", {}, drop("extra")},
        TrustCase{"nested_signature_member_changed", "wrong_signature", {}, setNested("changed")},
        TrustCase{"signed_by_other_key", "wrong_signature", {}, setSignature("key_id", "other")},
        TrustCase{"manifest_id_blank", "missing_manifest_id", set("manifest_id", "  ")},
        TrustCase{"revision_zero", "missing_manifest_revision", set("manifest_revision", 0)},
        TrustCase{"revision_negative", "missing_manifest_revision", set("manifest_revision", -4)},
        TrustCase{"revision_fraction", "missing_manifest_revision", set("manifest_revision", 2.5)},
        TrustCase{"customer_id_null", "missing_customer_id", set("customer_id", QJsonValue::Null)},
        TrustCase{"server_id_absent", "missing_server_id", drop("server_id")},
        TrustCase{"display_name_absent", "missing_customer_display_name", drop("customer_display_name")},
        TrustCase{"customer_domain_absent", "missing_customer_domain", drop("customer_domain")},
        TrustCase{"customer_domain_without_host", "malformed_customer_domain", set("customer_domain", "https://")},
        TrustCase{"allowed_not_array", "missing_allowed_domains", set("allowed_domains", "acme.example")},
        TrustCase{"allowed_all_blank", "missing_allowed_domains", set("allowed_domains", QJsonArray{" ", ""})},
        TrustCase{"allowed_legacy", "legacy_customer_domain",
                  set("allowed_domains", QJsonArray{"acme.example", "api.acme.example", "rtc.acme.example", "legacy-zelmor.example"})},
        TrustCase{"customer_domain_legacy", "legacy_customer_domain", set("customer_domain", "x.legacy-zelmor.example")},
        TrustCase{"manifest_disabled_spaced", "revoked_manifest", set("manifest_status", " Disabled ")},
        TrustCase{"customer_revoked", "revoked_manifest", set("customer_status", "REVOKED")},
        TrustCase{"server_disabled", "revoked_manifest", set("server_status", "disabled")},
        TrustCase{"revoked_flag", "revoked_manifest", set("revoked", true)},
        TrustCase{"host_not_named", "wrong_domain", {}, {}, QStringLiteral("other.example")},
        TrustCase{"not_before_not_a_date", "missing_not_before", set("not_before", "soon")},
        TrustCase{"expires_absent", "missing_expires_at", drop("expires_at")},
        TrustCase{"not_yet_valid", "manifest_not_yet_valid", set("not_before", "2026-01-15T12:00:01Z")},
        TrustCase{"expires_exactly_now", "expired_manifest", set("expires_at", "2026-01-15T12:00:00Z")},
        TrustCase{"api_absent", "missing_api_base_url", drop("api_base_url")},
        TrustCase{"rtc_absent", "missing_rtc_signaling_url", drop("rtc_signaling_url")},
        TrustCase{"api_cleartext", "untrusted_api_endpoint", set("api_base_url", "http://api.acme.example/api/customer/v1")},
        TrustCase{"api_on_customer_domain_not_listed", "untrusted_api_endpoint",
                  [](QJsonObject &d) {
                      // The requested host still passes, because it equals customer_domain. The
                      // API address is refused all the same: an endpoint must be in
                      // allowed_domains, and being the customer domain is not enough.
                      d.insert("allowed_domains", QJsonArray{"api.acme.example", "rtc.acme.example"});
                      d.insert("api_base_url", "https://acme.example/api/customer/v1");
                  }},
        TrustCase{"api_without_authority", "untrusted_api_endpoint", set("api_base_url", "https:/api/customer/v1")},
        TrustCase{"rtc_not_wss", "untrusted_rtc_endpoint", set("rtc_signaling_url", "https://rtc.acme.example/rtc/signaling")},
        TrustCase{"rtc_elsewhere", "untrusted_rtc_endpoint", set("rtc_signaling_url", "wss://evil.example/rtc/signaling")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BootstrapTrustDocument, ReorderedAndPrettyPrintedDocumentVerifies)
{
    VirtualClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    const QJsonObject signedDocument = signDocument(bootstrapDocument());
    // Members written in reverse order with whitespace: the same canonical text.
    QByteArray text = "{\n";
    // QJsonObject returns its keys sorted, so walking them backwards gives an order that differs
    // from the canonical one.
    const auto keys = signedDocument.keys();
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        // The value is wrapped in a one-element array to make it a document that can be
        // serialised. Indented output is "[", the value on its own lines, then "]" and a newline;
        // mid(1) drops the opening bracket and chopped(2) the last two characters. Keys are
        // written unescaped, which works because the fixture's names need no escaping.
        text += "  \"" + it->toUtf8()
            + "\" :  " + QJsonDocument(QJsonArray { signedDocument.value(*it) }).toJson(QJsonDocument::Indented).mid(1).chopped(2);
        // The last member gets no comma, since the strict reader refuses a trailing one.
        text += (std::next(it) == keys.crend()) ? "\n" : ",\n";
    }
    text += "}";
    CustomerBootstrapTrustVerifier verifier(clock);
    // The text is parsed directly; a detour through QJsonObject would sort the members again and
    // lose what is being tested.
    const auto result = verifier.verifyNow(parseStrictJson(text), QStringLiteral("acme.example"), { TestRootKey::instance().rootKey() });
    EXPECT_EQ(result.apiBaseUrl, QStringLiteral("https://api.acme.example/api/customer/v1"));
    EXPECT_EQ(result.rtcSignalingUrl, QStringLiteral("wss://rtc.acme.example/rtc/signaling"));
    EXPECT_EQ(result.manifestRevision, 3);
    EXPECT_EQ(result.customerDisplayName, QStringLiteral("Acme Panel"));
    EXPECT_EQ(result.expiresAt, QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC));
}

// "AAAA" is valid Base64 but decodes to 3 bytes, where an Ed25519 signature has 64. The call must
// end in a FormatError that callers can catch.
TEST(BootstrapTrustDocument, ShortSignatureIsAnOrdinaryError)
{
    VirtualClock clock;
    auto document = signDocument(bootstrapDocument());
    auto signature = document.value("signature").toObject();
    signature.insert("value", "AAAA");
    document.insert("signature", signature);
    CustomerBootstrapTrustVerifier verifier(clock);
    EXPECT_THROW(
        verifier.verifyNow(asJsonValue(document), QStringLiteral("acme.example"), { TestRootKey::instance().rootKey() }), FormatError);
}

namespace {

struct RootKeyCase
{
    const char *name;
    QString text;
    QStringList ids; // when parsed
    QString refusalCode; // when refused
};

void PrintTo(const RootKeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class RootKeyList : public ::testing::TestWithParam<RootKeyCase>
{
};

} // namespace

TEST_P(RootKeyList, ParsesOrRefuses)
{
    const auto &c = GetParam();
    QString text = c.text;
    // The key pair is new in each run, so the table holds the placeholder KEY and the real text
    // goes in here. Rows with two entries therefore carry the same key twice.
    text.replace(QStringLiteral("KEY"), TestRootKey::instance().publicText());
    try {
        const auto keys = CustomerBootstrapTrustVerifier::parseRootKeys(text);
        QStringList ids;
        for (const auto &key : keys) {
            ids << key.keyId;
            EXPECT_EQ(key.publicKey, TestRootKey::instance().publicKey);
        }
        EXPECT_EQ(ids, c.ids);
        // For a refusal row that parses after all, the ids may well match as empty lists; this is
        // the line that fails it.
        EXPECT_TRUE(c.refusalCode.isEmpty());
    } catch (const CustomerBootstrapTrustException &e) {
        EXPECT_EQ(e.code().toStdString(), c.refusalCode.toStdString());
    }
}

// Entries may be written id:key with commas or id=key with semicolons. In "a:KEY=" the final "="
// is padding, not a separator. Blank text or bare separators give an empty list rather than an
// error, whereas a missing id, key or separator is refused.
INSTANTIATE_TEST_SUITE_P(Cases, RootKeyList,
    ::testing::Values(RootKeyCase { "empty", "  ", {}, "" }, RootKeyCase { "only_separators", " , ,", {}, "" },
        RootKeyCase { "one", " root-1:KEY ", { "root-1" }, "" }, RootKeyCase { "two_with_padding", "a:KEY=, b:KEY", { "a", "b" }, "" },
        RootKeyCase { "settings_form", "a=KEY;b=KEY", { "a", "b" }, "" }, RootKeyCase { "no_id", ":KEY", {}, "malformed_admin_root_key" },
        RootKeyCase { "no_key", "a:", {}, "malformed_admin_root_key" },
        RootKeyCase { "no_separator", "abc", {}, "malformed_admin_root_key" },
        RootKeyCase { "key_not_base64", "a:***", {}, "malformed_signature" }),
    [](const auto &info) { return std::string(info.param.name); });

// "-_8" and "+/8=" hold the same values 62, 63 and 60, whose first 16 bits are FB FF. Spaces are
// dropped only at the ends. A single character carries 6 bits, too few for a byte, and padding in
// the middle is refused; such input yields a result that tests false.
TEST(Base64Url, AcceptsBothAlphabetsAndOptionalPadding)
{
    EXPECT_EQ(decodeBase64Url(QStringLiteral("-_8")), QByteArray("\xfb\xff"));
    EXPECT_EQ(decodeBase64Url(QStringLiteral("+/8=")), QByteArray("\xfb\xff"));
    EXPECT_EQ(decodeBase64Url(QStringLiteral(" aGk ")), QByteArray("hi"));
    EXPECT_FALSE(decodeBase64Url(QStringLiteral("a")));
    EXPECT_FALSE(decodeBase64Url(QStringLiteral("aG=k")));
    EXPECT_FALSE(decodeBase64Url(QStringLiteral("a b c d")));
}
