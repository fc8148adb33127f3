/*
 * Opens the app features page on a made-up list of three capabilities and checks that a newly
 * granted one is marked as changed at one opening and no longer at the next. The test keeps its
 * own pointer to the ledger it registers in the service locator, so it can set an entry back to
 * "just granted" between openings. Each opening reads the list and then has it marked as seen,
 * which settles the news. The test therefore goes in order: a picture in every look, the texts in
 * English, and last an opening with nothing new.
 */
#include "application/presentation/screens/notices/app_features_controller.h"
#include "core/account/my_account.h"
#include "core/di/service_locator.h"
#include "core/permissions/app_capability_ledger.h"

#include "../../host_window.h"
#include "prefs_fixture.h"

#include <QQmlProperty>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The catalogue with one capability granted since the last look; seeing settles it.
class FakeLedger : public CapabilityStatusSource
{
public:
    // One entry for each standing the test needs: on, newly on and off. The test reaches the
    // second one by its index, so the order matters.
    QList<AppCapabilityStatus> list {
        { { QStringLiteral("directory"), QStringLiteral("Members"), QStringLiteral("See who is in your branch."), QStringLiteral("\u263A"),
              AppCapabilityArea::people },
            AppCapabilityStanding::allowed },
        { { QStringLiteral("private_chat"), QStringLiteral("Private messages"), QStringLiteral("Write to one person."),
              QStringLiteral("\u2709"), AppCapabilityArea::chat },
            AppCapabilityStanding::justGranted },
        { { QStringLiteral("map"), QStringLiteral("Members map"), QStringLiteral("See where your team is."), QStringLiteral("\u2316"),
              AppCapabilityArea::map },
            AppCapabilityStanding::blocked },
    };
    // Counts the calls, so the test can tell that one opening marks the list exactly once.
    int seen = 0;
    // Returns a copy, so a page that read the list before markSeen() goes on showing the news it
    // was opened with.
    QList<AppCapabilityStatus> statuses() override { return list; }
    // Turns "just granted" into plain "allowed", as isOn() holds for both, and leaves a blocked
    // entry blocked.
    void markSeen() override
    {
        ++seen;
        for (auto &s : list)
            s.standing = s.isOn() ? AppCapabilityStanding::allowed : AppCapabilityStanding::blocked;
    }
};

// A missing item gives an empty string, so the comparison fails with a readable message instead of
// a crash.
QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

} // namespace

TEST(AppFeaturesPage, ShowsWhatChangedOnceAndMarksItSeen)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();
    auto ledger = std::make_shared<FakeLedger>();
    // The locator must hold the fake before the first page opens, in place of any source
    // registered earlier.
    sl().forget<CapabilityStatusSource>();
    sl().registerSingleton<CapabilityStatusSource>(ledger);
    // The team name is only spaces, so the page has to treat it as missing and write "Your team"
    // in the sentence checked below.
    MyAccount::instance().heard(*prefs.service,
        { { QStringLiteral("rank"), 7 }, { QStringLiteral("has_team"), true }, { QStringLiteral("team_rank"), 4 },
            { QStringLiteral("team"), QStringLiteral("  ") } });

    zt::Looks looks;
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        // Every look starts from the same news.
        ledger->list[1].standing = AppCapabilityStanding::justGranted;
        // Lives for one turn of the loop, so each window closes before the next look is set.
        auto host = zt::hostWindow(QStringLiteral("AppFeaturesPage { anchors.fill: parent }"), 480, 900);
        ASSERT_NE(host.window, nullptr);
        QTest::qWait(100);
        ASSERT_NE(zt::findVisual(host.window->contentItem(), QStringLiteral("capability-private_chat-changed")), nullptr);
        zt::saveScreenshot(host.window, QStringLiteral("app-features") + look.suffix());
    }
    // The texts below are compared in English, so the language left over from the last look has to
    // go first.
    looks.set(false, QStringLiteral("en"));
    // The openings in the loop have already settled the entry, so it is made new once more.
    ledger->list[1].standing = AppCapabilityStanding::justGranted;
    {
        auto host = zt::hostWindow(QStringLiteral("AppFeaturesPage { anchors.fill: parent }"), 480, 900);
        // The newly granted entry counts as on: Members and Private messages make 2 of 3, which
        // leaves the map as the one turned off.
        EXPECT_EQ(textOf(host.find(QStringLiteral("featuresCount"))), QStringLiteral("2 of 3 features are on"));
        EXPECT_EQ(textOf(host.find(QStringLiteral("featuresOff"))), QStringLiteral("1 is turned off by your branch operator."));
        EXPECT_TRUE(textOf(host.find(QStringLiteral("standingLine"))).startsWith(QStringLiteral("Your team is rank 4.")));
        EXPECT_TRUE(host.find(QStringLiteral("standingRow"))->isVisible());
        EXPECT_NE(zt::findVisual(host.window->contentItem(), QStringLiteral("capability-private_chat")), nullptr);
    }
    // Read after the earlier openings, each of which has raised the count already.
    const int seenBefore = ledger->seen;
    auto again = zt::hostWindow(QStringLiteral("AppFeaturesPage { anchors.fill: parent }"), 480, 900);
    // Checked with no wait, so the marking has to happen while the page is being opened.
    EXPECT_EQ(ledger->seen, seenBefore + 1);
    // The opening in the block above used up the news. The row itself must still be there, so only
    // the mark has gone.
    EXPECT_EQ(zt::findVisual(again.window->contentItem(), QStringLiteral("capability-private_chat-changed")), nullptr);
    EXPECT_NE(zt::findVisual(again.window->contentItem(), QStringLiteral("capability-private_chat")), nullptr);
    // MyAccount is shared by the whole process, so the rank is set to 0 again for the tests that
    // run after this one.
    MyAccount::instance().heard(*prefs.service, { { QStringLiteral("rank"), 0 } });
}
