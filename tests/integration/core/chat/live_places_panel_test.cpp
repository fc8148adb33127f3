// Live place keeping against the simulated panel on virtual time: a post every 10 s while the
// server says the share runs; the end of the share, a refusal or no answer ends the keeping; a
// tick without a position posts nothing and keeping goes on; another account signed in ends it
// without a post.

#include "core/account_scope/customer_account_scope.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/place_messages.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"

#include "chat_panel.h"

namespace zelmor::testing {
namespace {

class MovablePosition final : public DevicePositionSource
{
public:
    std::optional<DevicePosition> here = DevicePosition { 52.5, 13.4, 0 };
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return decltype(here)(here); }
};

class LivePlaces : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "operator"));
        auto source = std::make_unique<MovablePosition>();
        position = source.get();
        DevicePositionSource::setInstance(std::move(source));
        Clock::setInstance(&virtualTime);
    }
    void TearDown() override
    {
        LivePlaceKeeper::instance().stopAll();
        Clock::setInstance(nullptr);
        DevicePositionSource::setInstance(nullptr);
        ChatPanel::TearDown();
    }

    qint64 shareFor(int seconds)
    {
        const ChatSendResult sent = runUntilDone(chat.sendKind(ChatScope::branch, QStringLiteral("live_location"),
            ChatLocationMessage(52.5, 13.4).wire(), QStringLiteral("k-%1").arg(++sends), std::nullopt, std::nullopt, seconds, 52.5, 13.4));
        EXPECT_TRUE(sent.ok);
        qint64 id = 0;
        for (const ChatMessage &message : runUntilDone(chat.history(ChatScope::branch, {}, true)))
            if (message.mine && message.liveLocation && message.liveLocation->sharing)
                id = std::max(id, message.id);
        return id;
    }
    void keep(qint64 id) { LivePlaceKeeper::instance().keep(id, ChatConversation { ChatScope::branch }, prefs); }
    [[nodiscard]] static bool kept(qint64 id) { return LivePlaceKeeper::instance().keeping().contains(id); }
    static qsizetype posts() { return requestsTo(QStringLiteral("/chat/live-location/moved")).size(); }
    // One tick's worth of virtual time, then real time until its post (if any) was answered.
    void tick(qsizetype postsAfter)
    {
        virtualTime.advance(LivePlaceKeeper::periodMs);
        EXPECT_TRUE(waitUntil([&] { return posts() == postsAfter; }, 5000)) << posts() << " posts, not " << postsAfter;
        // The answer reaches the keeper a moment after the panel logged the request; a keeper
        // that has not read it yet still counts as keeping, and the next tick shows the rest.
        waitUntil([] { return false; }, 150);
    }

    VirtualClock virtualTime;
    MovablePosition *position = nullptr;
    int sends = 0;
};

TEST_F(LivePlaces, PostsEveryTenSecondsWhileSharingAndSkipsATickWithoutPosition)
{
    const qint64 id = shareFor(900);
    ASSERT_GT(id, 0);
    keep(id);
    virtualTime.advance(LivePlaceKeeper::periodMs - 1);
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(posts(), 0) << "the first post comes 10 s after keep";
    tick(1);
    const QJsonObject body = requestsTo(QStringLiteral("/chat/live-location/moved")).last().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(body.value(QStringLiteral("message_id")).toInteger(), id);
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("latitude")).toDouble(), 52.5);
    EXPECT_EQ(body.value(QStringLiteral("accuracy_m")).toInt(-1), 0);
    EXPECT_TRUE(kept(id));

    position->here.reset();
    tick(1);
    EXPECT_TRUE(kept(id)) << "a tick without a position posts nothing and keeping goes on";
    position->here = DevicePosition { 52.6, 13.5, 0 };
    tick(2);
    EXPECT_TRUE(kept(id));
}

TEST_F(LivePlaces, TheEndOfTheShareARefusalOrNoAnswerEndsTheKeeping)
{
    const struct
    {
        const char *name;
        std::function<void(qint64 id)> before;
    } rows[] = {
        { "the server ended the share",
            [](qint64 id) {
                runUntilDone(PanelFixture::control("POST", "/chat/live-location/end", QJsonObject { { "message_id", id } }));
            } },
        { "its time is up on the panel's clock",
            [](qint64) {
                runUntilDone(PanelFixture::control("POST", "/clock", QJsonObject { { "advance_seconds", 901 } }));
            } },
        { "HTTP 500",
            [](qint64) {
                runUntilDone(PanelFixture::queueAnswer(QJsonObject {
                    { "match", QJsonObject { { "path", "/api/customer/v1/chat/live-location/moved" } } }, { "status", 500 } }));
            } },
        { "no answer at all",
            [](qint64) {
                runUntilDone(PanelFixture::queueAnswer(
                    QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/chat/live-location/moved" } } }, { "hang_up", true },
                        { "times", 10 } }));
            } },
    };
    for (const auto &row : rows) {
        clearLog();
        const qint64 id = shareFor(900);
        keep(id);
        tick(1);
        ASSERT_TRUE(kept(id)) << row.name;
        row.before(id);
        virtualTime.advance(LivePlaceKeeper::periodMs);
        EXPECT_TRUE(waitUntil([&] { return !kept(id); }, 10000)) << row.name;
        // The client may try a dropped post again; once ended, nothing more is posted.
        const qsizetype after = posts();
        EXPECT_GE(after, 2) << row.name;
        tick(after);
        runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
    }
}

TEST_F(LivePlaces, AnotherAccountSignedInEndsTheKeepingWithoutAPost)
{
    const qint64 id = shareFor(900);
    keep(id);
    tick(1);
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "crew.one"));
    tick(1);
    EXPECT_FALSE(kept(id)) << "the old account's share is not posted under the new account's token";
}

} // namespace
} // namespace zelmor::testing
