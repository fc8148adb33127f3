/*
 * Checks the decisions taken around chat media: why a download was refused, what may stay in
 * memory and which addresses count as the server's own. A refused body passes through three steps,
 * from its text to a reason code, from the code to a `MediaRefusal`, and from there to the words
 * shown. Nearly all of this is tested through plain functions without a server; only the last test
 * makes a store, and it leaves it unattached on purpose.
 */
#include "core/chat/chat_media_store.h"
#include "core/helper/errors/errors.h"
#include "core/network/http_types.h"

#include "coro_test.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

TEST(ChatMediaRefusals, ReasonCodeScanOfRefusedBodies)
{
    struct Case
    {
        QByteArray body;
        std::optional<QString> code;
    };
    // The body is scanned, not parsed as JSON: the result is the next quoted string after "code".
    // That is why the number 410 is skipped and "message" comes back, and why the last row works
    // without a colon and with bytes that are not UTF-8. An empty or unclosed string gives no
    // code.
    const Case cases[] = {
        { R"({"error":{"code":"customer_chat_media_expired","message":"x"}})", QStringLiteral("customer_chat_media_expired") },
        { R"({"code" : "customer_chat_media_gone"})", QStringLiteral("customer_chat_media_gone") },
        { R"({"error":{"code":410,"message":"customer_chat_media_gone"}})", QStringLiteral("message") },
        { R"({"code":""})", std::nullopt },
        { R"({"code":"unfinished)", std::nullopt },
        { R"({"reason":"customer_chat_media_gone"})", std::nullopt },
        { "", std::nullopt },
        { "\xff\xfe\"code\"\"\xe9t\xe9\"", QStringLiteral("\u00e9t\u00e9") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(reasonCodeIn(c.body), c.code) << c.body.toStdString();

    EXPECT_EQ(refusalOfCode(QStringLiteral("customer_chat_media_not_on_web")), MediaRefusal::notOnWeb);
    EXPECT_EQ(refusalOfCode(QStringLiteral("customer_chat_media_expired")), MediaRefusal::expired);
    EXPECT_EQ(refusalOfCode(QStringLiteral("customer_chat_media_already_opened")), MediaRefusal::alreadyOpened);
    EXPECT_EQ(refusalOfCode(QStringLiteral("customer_chat_media_gone")), MediaRefusal::gone);
    // Codes are compared with their case. An unknown, empty or absent code falls back to the
    // general refusal.
    EXPECT_EQ(refusalOfCode(QStringLiteral("CUSTOMER_CHAT_MEDIA_GONE")), MediaRefusal::couldNotLoad);
    EXPECT_EQ(refusalOfCode(QString()), MediaRefusal::couldNotLoad);
    EXPECT_EQ(refusalOfCode(std::nullopt), MediaRefusal::couldNotLoad);
    EXPECT_EQ(wordsOfRefusal(MediaRefusal::alreadyOpened), QStringLiteral("Opened once already"));
    EXPECT_EQ(wordsOfRefusal(MediaRefusal::couldNotLoad), QStringLiteral("Could not load it"));
}

TEST(ChatMediaStore, WhatMayBeHeldAndWhereTheTokenMayGo)
{
    ChatMedia media;
    EXPECT_TRUE(mayHoldInMemory(media));
    // Each change is made alone on a fresh `ChatMedia`, which shows that any one of these marks is
    // enough to keep it out of memory.
    for (auto change : std::initializer_list<void (*)(ChatMedia &)> { [](ChatMedia &m) { m.protection = MediaProtection::viewOnce; },
             [](ChatMedia &m) { m.protection = MediaProtection::expiresOnOpen; }, [](ChatMedia &m) { m.allowSave = false; },
             [](ChatMedia &m) { m.allowCapture = false; }, [](ChatMedia &m) { m.mobileOnly = true; } }) {
        ChatMedia protectedOne;
        change(protectedOne);
        EXPECT_FALSE(mayHoldInMemory(protectedOne));
    }

    // The base names its port, so an https address without one means 443 and does not match. Host
    // case makes no difference, and a name before "@" is not part of the host.
    const QUrl base(QStringLiteral("https://panel.example:8443/api/customer/v1"));
    EXPECT_TRUE(sameOrigin(QUrl(QStringLiteral("https://PANEL.example:8443/media/1")), base));
    EXPECT_FALSE(sameOrigin(QUrl(QStringLiteral("https://panel.example/media/1")), base)) << "another port";
    EXPECT_FALSE(sameOrigin(QUrl(QStringLiteral("http://panel.example:8443/media/1")), base)) << "another scheme";
    EXPECT_FALSE(sameOrigin(QUrl(QStringLiteral("https://panel.example.evil:8443/")), base));
    EXPECT_FALSE(sameOrigin(QUrl(QStringLiteral("https://evil@panel.example.evil:8443/")), base));
    // A port left out equals the scheme's default written out.
    EXPECT_TRUE(sameOrigin(QUrl(QStringLiteral("https://a.example/x")), QUrl(QStringLiteral("https://a.example:443/api"))));

    media.id = 7;
    media.thumbUrl = QStringLiteral("/t");
    media.url = QStringLiteral("/o");
    EXPECT_EQ(ChatMediaStore::keyOf(media, QStringLiteral("thumb")), QStringLiteral("7/thumb"));
    // With no poster address set, the thumbnail's address stands in until `posterUrl` is filled.
    EXPECT_EQ(ChatMediaStore::addressFor(media, QStringLiteral("poster")), QStringLiteral("/t")) << "a video without a poster address";
    media.posterUrl = QStringLiteral("/p");
    EXPECT_EQ(ChatMediaStore::addressFor(media, QStringLiteral("poster")), QStringLiteral("/p"));
    EXPECT_EQ(ChatMediaStore::addressFor(media, QStringLiteral("original")), QStringLiteral("/o"));
}

TEST(ChatMediaStore, ReadingBeforeItIsAttachedFailsLoudly)
{
    ChatMediaStore store;
    // `read` is a coroutine, so its exception reaches the test through `runUntilDone`.
    EXPECT_THROW(zelmor::testing::runUntilDone(store.read(ChatMedia {}, QStringLiteral("thumb"))), StateError);
}

} // namespace
