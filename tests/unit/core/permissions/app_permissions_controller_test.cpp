/*
 * Follows a permission fetch through to toasts, callbacks, signals and ledger standings, on a
 * virtual clock and with no server. The fixture gives the controller a fetch that writes `server`
 * into the prefs and returns the snapshot read back from them. A test therefore sets `server`,
 * triggers a fetch by the clock, a live event or refresh(), and looks at the counters and the
 * visible toasts. What the prefs held before the fetch is the state the new answer is compared
 * with. The ledger standings test never starts the controller and writes to the prefs directly.
 */
#include "core/permissions/app_permissions_controller.h"

#include "core/notifications/app_notifications.h"

#include "channel_session_fakes.h"
#include "core/live_state/live_state_events.h"

#include "prefs_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::runUntilDone;

class PresentOverlay final : public ToastOverlay
{
public:
    // Reporting an overlay as present, with an empty ensureHost, lets the notifications show
    // toasts that the tests can read without any window.
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

class CapabilityControllerTest : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        QObject::connect(&controller, &AppPermissionsController::changed, &controller, [this] { ++controllerNotices; });
        // The ledger is one shared instance that outlives the test. With the controller as context
        // object the connection ends when the controller is destroyed, so no later ledger signal
        // can write into a dead fixture.
        QObject::connect(&AppCapabilityLedger::instance(), &AppCapabilityLedger::changed, &controller, [this] { ++ledgerNotices; });
    }
    // No event loop runs between tests, so objects released with deleteLater() would linger. This
    // deletes them while the fixture's members still exist.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Replaces the whole stored object. A key left out of `values` is absent afterwards and falls
    // back to its default, which is on for whisper and off for chat_clear_both.
    void store(const QVariantMap &values)
    {
        setString(
            AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact)));
    }
    // The server's answer: the channel sync stores `values`, then the fetch reads them back.
    void startWithServer(LiveStateFeed *live = nullptr)
    {
        // The lambda is a coroutine, so the exception below is kept in the task and surfaces when
        // the task is awaited. It reads `server` and `failFetch` when it runs, which lets a test
        // change them after start().
        controller.start(
            [this]() -> QCoro::Task<std::optional<QList<QPair<QString, bool>>>> {
                // Counted before the failure check, so a failed attempt is a fetch as well.
                ++fetches;
                if (failFetch)
                    throw StateError(QStringLiteral("offline"));
                // Stored first, because the snapshot is read from the prefs. It has a value for
                // each known key, including those that `server` leaves out.
                store(server);
                co_return AppPermissions::of(prefs).snapshot();
            },
            prefs, live);
    }
    QStringList toasts() const
    {
        QStringList texts;
        for (auto *toast : notifications.visibleToasts())
            texts << toast->message();
        return texts;
    }

    // Declared before the controller, which is given its address: members are destroyed in reverse
    // order, so the controller goes first.
    AppNotifications notifications { std::make_unique<PresentOverlay>(), clock, nullptr };
    AppPermissionsController controller { clock, &notifications };
    // Left empty, it stands for a server that says nothing, and each key then reads as its
    // default.
    QVariantMap server;
    bool failFetch = false;
    int fetches = 0;
    int controllerNotices = 0;
    int ledgerNotices = 0;
};

TEST_F(CapabilityControllerTest, WhisperTakenAwayEndsTheWhisperAndSaysSo)
{
    int whispersEnded = 0;
    controller.stopWhenLost([&whispersEnded] { ++whispersEnded; });
    startWithServer();
    // The prefs hold no whisper key yet and an absent one reads as allowed, so this false is a
    // real loss.
    server = { { QStringLiteral("whisper"), false } };
    // The first fetch is due 30000 ms after the start: 29999 leave it pending and 1 more sets it
    // off.
    clock.advance(29999);
    EXPECT_EQ(fetches, 0) << "nothing is fetched at the start";
    clock.advance(1);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(whispersEnded, 1);
    // An ASSERT, because the front() calls below need a toast in the list.
    ASSERT_EQ(toasts(), QStringList { QStringLiteral("Whispering was turned off for your account.") });
    EXPECT_EQ(notifications.visibleToasts().front()->type(), AppToastType::warning);
    EXPECT_EQ(notifications.visibleToasts().front()->actionLabel(), QStringLiteral("See what changed"));
    EXPECT_EQ(controllerNotices, 1);
    EXPECT_EQ(ledgerNotices, 1);
}

// The live events that can change what the account may do refresh at once (a whisper taken away
// ends then, not up to 30 s later); the others do not, nor anything after stop().
TEST_F(CapabilityControllerTest, LiveEventsThatChangeRightsRefreshAtOnce)
{
    // Local to the test, while the controller belongs to the fixture and lives longer; stop() is
    // awaited before this feed is destroyed.
    testing::RecordingLiveFeed live;
    int whispersEnded = 0;
    controller.stopWhenLost([&whispersEnded] { ++whispersEnded; });
    startWithServer(&live);
    // The clock is not moved in this test, so no fetch counted here can come from the 30 s
    // interval.
    const struct
    {
        LiveStateAction action;
        bool refreshes;
    } cases[] = {
        { LiveStateAction::channelGained, true },
        { LiveStateAction::channelLost, true },
        { LiveStateAction::channelUpdated, true },
        { LiveStateAction::accountUpdated, true },
        { LiveStateAction::refillNeeded, true },
        { LiveStateAction::membersUpdated, false },
        { LiveStateAction::messageArrived, false },
        { LiveStateAction::readStateMoved, false },
        { LiveStateAction::alertRaised, false },
        { LiveStateAction::channelInviteMoved, false },
        { LiveStateAction::preparedMessagesMoved, false },
        { LiveStateAction::groupChatsMoved, false },
    };
    for (const auto &c : cases) {
        // Taking the difference per event makes a double fetch fail too. `server` stays empty
        // during the loop, so these refreshes take nothing away and the whisper count is still 0
        // afterwards.
        const int before = fetches;
        live.publish(LiveStateChange { c.action, LiveEvent {}, std::nullopt });
        QCoreApplication::processEvents();
        EXPECT_EQ(fetches - before, c.refreshes ? 1 : 0) << liveStateActionName(c.action).toStdString();
    }
    server = { { QStringLiteral("whisper"), false } };
    live.publish(LiveStateChange { LiveStateAction::channelUpdated, LiveEvent {}, std::nullopt });
    QCoreApplication::processEvents();
    EXPECT_EQ(whispersEnded, 1) << "the whisper ends with the event that took it away";

    runUntilDone(controller.stop());
    const int stopped = fetches;
    live.publish(LiveStateChange { LiveStateAction::accountUpdated, LiveEvent {}, std::nullopt });
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, stopped);
}

TEST_F(CapabilityControllerTest, OneToastNamesEverythingThatChanged)
{
    // Both keys are off only because they are stored as false. The answer below leaves them out,
    // so they return to their default of on: two gains and one loss in one refresh.
    store({ { QStringLiteral("group_call"), false }, { QStringLiteral("chat_edit"), false } });
    startWithServer();
    server = { { QStringLiteral("whisper"), false } };
    runUntilDone(controller.refresh());
    ASSERT_EQ(toasts().size(), 1);
    const QString text = toasts().first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Your access changed: "))) << text.toStdString();
    // Two gains become one name and "1 more"; the check leaves open which of the two is named.
    EXPECT_TRUE(text.contains(QStringLiteral(" and 1 more turned on, Whispering turned off."))) << text.toStdString();

    // The first list holds what was turned on. Three titles give the first name plus 2 more with
    // "were", a single one takes "was", and two empty lists give no sentence.
    EXPECT_EQ(AppPermissionsController::changeSentence({ QStringLiteral("Group calls"), QStringLiteral("A"), QStringLiteral("B") }, {}),
        QStringLiteral("Group calls and 2 more were turned on for your account."));
    EXPECT_EQ(AppPermissionsController::changeSentence({ QStringLiteral("Group calls") }, {}),
        QStringLiteral("Group calls was turned on for your account."));
    EXPECT_EQ(AppPermissionsController::changeSentence({}, {}), QString());
}

TEST_F(CapabilityControllerTest, TabTurnedOffListsEveryChatCapabilityItTookAway)
{
    store({ { QStringLiteral("chat_private"), true } });
    startWithServer();
    // chat_private stays granted, yet the closed tab overrides it. Of the 32 keys under the tab,
    // 31 were on and go off with it; chat_clear_both was off already.
    server = { { QStringLiteral("chat_tab"), false }, { QStringLiteral("chat_private"), true } };
    runUntilDone(controller.refresh());
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first().startsWith(QStringLiteral("The Chat tab and "))) << toasts().first().toStdString();
    EXPECT_TRUE(toasts().first().endsWith(QStringLiteral(" more were turned off for your account.")));
    // The ledger compares with what markSeen() recorded, not with the previous fetch, and without
    // such a record the count is 0 however much changed.
    EXPECT_EQ(AppCapabilityLedger::unseenChangeCount(prefs), 0) << "nothing was seen yet, so nothing counts as new";
}

TEST_F(CapabilityControllerTest, UnchangedFailedAndStoppedRefreshes)
{
    int versions = 0;
    QObject::connect(&controller, &AppPermissionsController::versionChanged, &controller, [&versions](int) { ++versions; });
    startWithServer();
    runUntilDone(controller.refresh());
    EXPECT_EQ(versions, 1) << "a successful fetch raises the version";
    EXPECT_TRUE(toasts().isEmpty());
    // Neither counter ever goes down, so a sum of 0 means both are 0.
    EXPECT_EQ(controllerNotices + ledgerNotices, 0);

    failFetch = true;
    // The failure does not escape refresh(), and the version stays where the last successful fetch
    // left it.
    runUntilDone(controller.refresh());
    EXPECT_EQ(versions, 1);

    runUntilDone(controller.stop());
    const int before = fetches;
    // Enough time for four intervals of 30 s, so a timer left running would show up in the count.
    clock.advance(120000);
    runUntilDone(controller.refresh());
    EXPECT_EQ(fetches, before) << "a stopped controller fetches nothing";
    startWithServer();
    EXPECT_TRUE(controller.isStarted()) << "a later start begins afresh";
}

TEST_F(CapabilityControllerTest, LedgerStandingsFollowWhatWasSeen)
{
    store({ { QStringLiteral("whisper"), true } });
    auto statuses = AppCapabilityLedger::statuses(prefs);
    ASSERT_EQ(statuses.size(), 56);
    EXPECT_EQ(statuses.first().capability.key, QStringLiteral("users_tab"));
    EXPECT_EQ(AppCapabilityLedger::unseenChangeCount(prefs), 0) << "nothing seen yet";

    // Records the rights now in force as the baseline for later standings.
    runUntilDone(AppCapabilityLedger::instance().markSeen(prefs, clock));
    EXPECT_EQ(AppCapabilityLedger::unseenChangeCount(prefs), 0);
    EXPECT_TRUE(prefs.getStringValue(AppCapabilityLedger::seenAtKey).has_value());

    // One change each way: whisper goes from on to off, and chat_clear_both from its default of
    // off to on.
    store({ { QStringLiteral("whisper"), false }, { QStringLiteral("chat_clear_both"), true } });
    statuses = AppCapabilityLedger::statuses(prefs);
    // Counted over all entries, so a wrong mark on one of the other 54 fails as well.
    int removed = 0;
    int granted = 0;
    for (const auto &status : statuses) {
        removed += status.standing == AppCapabilityStanding::justRemoved ? 1 : 0;
        granted += status.standing == AppCapabilityStanding::justGranted ? 1 : 0;
        if (status.capability.key == QStringLiteral("whisper")) {
            EXPECT_EQ(status.standing, AppCapabilityStanding::justRemoved);
        }
    }
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(AppCapabilityLedger::unseenChangeCount(prefs), 2);

    // The stored rights still differ from the old baseline; the count drops to 0 because the
    // baseline itself is gone.
    runUntilDone(AppCapabilityLedger::instance().forget(prefs));
    EXPECT_EQ(AppCapabilityLedger::unseenChangeCount(prefs), 0);
    EXPECT_FALSE(prefs.getStringValue(AppCapabilityLedger::seenKey).has_value());
}

TEST(AppCapabilityCatalogueTest, OneEntryForEveryCapabilityKey)
{
    const auto &entries = AppCapabilityCatalogue::entries();
    ASSERT_EQ(entries.size(), 56);
    QStringList keys;
    for (const auto &entry : entries) {
        keys << entry.key;
        EXPECT_FALSE(entry.description.isEmpty()) << entry.key.toStdString();
    }
    // A copy, since sort() works in place. Both lists are sorted because their orders differ:
    // chat_edit is entry 20 of the catalogue but index 24 of the keys. Comparing the sorted lists
    // also catches a duplicate that hides a missing key.
    QStringList expected = AppPermissions::keys;
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(AppCapabilityCatalogue::find(QStringLiteral("see_user_info"))->title, QString::fromUtf8("People\u2019s details"));
    EXPECT_EQ(entries[20].key, QStringLiteral("chat_edit"));
}

} // namespace
} // namespace zelmor
