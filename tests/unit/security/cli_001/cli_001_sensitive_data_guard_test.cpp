/*
 * Checks, through tables of inputs and expected results, a guard that screens JSON payloads,
 * endpoint paths and free text. Payload cases go through two helpers: one parses the literal, the
 * other turns a thrown FormatError into its message, so acceptance and refusal compare as plain
 * strings. The endpoint and token checks call static methods directly, and no state passes between
 * tests.
 */
#include "core/helper/errors/errors.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zelmor;
using Guard = Cli001SensitiveDataGuard;

namespace {

QJsonValue json(const char *text)
{
    // Text that fails to parse ends up as an empty array, so a typo in a case literal changes what
    // is tested instead of stopping the test.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// The guard's message for a payload, or "" when it passes.
QString refusal(const QJsonValue &payload)
{
    // Only FormatError becomes a string; another exception type escapes and fails the test.
    try {
        Guard::assertSafePayload(payload);
        return {};
    } catch (const FormatError &e) {
        return e.message();
    }
}

} // namespace

TEST(SensitiveDataGuard, refusesSecretsLocationsAndAddressesWhereverTheySit)
{
    struct Case
    {
        const char *payload;
        const char *message; // "" = safe
    };
    // Field names match regardless of case, separators or surrounding words, and whatever the
    // value: "Lat-i-tude" and an empty "myPasswordHint" are both refused. The reported path starts
    // at "payload", keeps the key's own spelling and gives array positions from zero, as in
    // payload.list[1].cookie. The R"x( delimiter is needed where the payload itself contains )",
    // which would end a plain raw string early.
    const Case cases[] = {
        { R"({"kind":"voice_lost","count":3,"ok":true,"none":null})", "" },
        { R"({"report":{"apiKey":"x"}})", "Offline queue payload contains a sensitive field: payload.report.apiKey" },
        { R"({"X-Session-Token":"x"})", "Offline queue payload contains a sensitive field: payload.X-Session-Token" },
        { R"({"user_id":7})", "Offline queue payload contains a sensitive field: payload.user_id" },
        { R"({"meta":{"Lat-i-tude":1.5}})", "Offline queue payload contains a sensitive field: payload.meta.Lat-i-tude" },
        { R"({"myPasswordHint":""})", "Offline queue payload contains a sensitive field: payload.myPasswordHint" },
        { R"({"ice":{"sdp":"v=0"}})", "Offline queue payload contains a sensitive field: payload.ice.sdp" },
        { R"({"tokens_used":1})", "Offline queue payload contains a sensitive field: payload.tokens_used" },
        { R"({"note":"see https://host/x"})", "Offline queue payload contains sensitive content: payload.note" },
        { R"({"steps":["ok","  Bearer abc"]})", "Offline queue payload contains sensitive content: payload.steps[1]" },
        { R"x({"where":"at zelmor::X (qrc:/Zelmor/app/Main.qml:3)"})x", "Offline queue payload contains sensitive content: payload.where" },
        { R"({"where":"socket_service.cpp:120"})", "Offline queue payload contains sensitive content: payload.where" },
        { R"({"relay":"TURN:relay.example:5349"})", "Offline queue payload contains sensitive content: payload.relay" },
        { R"({"q":"latitude=51.5"})", "Offline queue payload contains sensitive content: payload.q" },
        { R"({"list":[{"ok":1},{"cookie":"c"}]})", "Offline queue payload contains a sensitive field: payload.list[1].cookie" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal(json(c.payload)), QString::fromUtf8(c.message)) << c.payload;
}

TEST(SensitiveDataGuard, acceptsOnlyPlainRelativeEndpoints)
{
    // Surrounding spaces are tolerated, and a dot inside a segment is fine; only whole ".."
    // segments count as traversal below.
    for (const char *path : { "/reports/client-actions", " /presence/events ", "/a/b.c/d" })
        EXPECT_TRUE(Guard::isSafeRelativeEndpoint(QString::fromLatin1(path))) << path;
    // Encoded slashes, backslashes and dots are refused in either hex case, since decoding them
    // later could change the path's structure.
    for (const char *path : { "reports", "//host/x", "/a/../b", "/a/..", "/a%2Fb", "/a%2fb", "/a%5Cb", "/a/%2E%2E/b", "/a\\b",
             "/x?next=https://evil", "", "   " })
        EXPECT_FALSE(Guard::isSafeRelativeEndpoint(QString::fromLatin1(path))) << path;
}

TEST(SensitiveDataGuard, turnsFreeTextIntoSafeTokens)
{
    struct Case
    {
        const char *value;
        int maxLength;
        const char *token;
    };
    const QString longToken(100, QLatin1Char('a'));
    // Input is trimmed and lowercased, a run of disallowed characters becomes one underscore, and
    // edge underscores go. So "Ünïcode wörds" passes through "_n_code_w_rds" and loses its first
    // underscore. Text with nothing left, or holding a link, yields the fallback.
    const Case cases[] = {
        { "  Voice Lost!!  ", 64, "voice_lost" },
        { "socket:timeout-2", 64, "socket:timeout-2" },
        { "a  --  b", 64, "a_--_b" },
        { "___", 64, "fallback" },
        { "", 64, "fallback" },
        { "see https://x", 64, "fallback" },
        { "Ünïcode wörds", 64, "n_code_w_rds" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Guard::sanitizeClassificationToken(QString::fromUtf8(c.value), QStringLiteral("fallback"), c.maxLength),
            QString::fromUtf8(c.token))
            << c.value;
    // Leaving out the length applies a limit of 64.
    EXPECT_EQ(Guard::sanitizeClassificationToken(longToken, QStringLiteral("f")), longToken.left(64));
    EXPECT_EQ(Guard::sanitizeClassificationToken(longToken, QStringLiteral("f"), 48).size(), 48);
}
