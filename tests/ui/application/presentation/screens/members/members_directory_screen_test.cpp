// The People screen in an offscreen window over a recorded directory source (no panel), driven
// by objectName: tabs and counts, the filter, the paged branch search, paging after a failure,
// picking for a group call, holding to whisper, and server texts drawn as plain text.
#include "application/data/data_sources/socket/socket_service.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/screens/members/members_directory_controller.h"
#include "application/presentation/screens/members/members_directory_source.h"
#include "core/chat/chat_unread_store.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"

#include "../../drawn_colour.h"
#include "../../host_window.h"
#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"
#include "recording_socket_holder.h"
#include "test_https_server.h"

#include <QQmlProperty>
#include <QSignalSpy>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The defaults give a plain member without a handle or team. Flags such as isSelf, online and
// hasAvatar are not parameters, so a test sets them on the returned value.
DirectoryMember member(qint64 id, const QString &name, const QString &handle = {}, const QString &role = QStringLiteral("member"),
    std::optional<QString> team = std::nullopt)
{
    DirectoryMember m;
    m.id = id;
    m.name = name;
    m.handle = handle;
    m.role = role;
    m.team = std::move(team);
    return m;
}

// The directory as a recorded source: answers what the test set and counts what was asked.
class RecordedDirectory final : public MembersDirectorySource
{
public:
    // Hands out what the test, the last successful fetch or the last page left here. It stays
    // empty until one of them has filled it.
    std::optional<MembersDirectory> cached() const override { return cache; }
    QCoro::Task<DirectoryFetch> fetch() override
    {
        // Counted before the answer is looked at, so a fetch that fails counts too and the tests
        // can wait on the number.
        ++fetches;
        DirectoryFetch answer = next;
        // A failed or refused fetch leaves the cache and the revision alone, so what the screen
        // already shows is not taken away.
        if (answer.kind == DirectoryFetch::Kind::directory) {
            // Filled before the signal goes out, because a listener that reads cached() in
            // reaction must find the new directory.
            cache = answer.directory;
            Q_EMIT revisionChanged();
        }
        co_return answer;
    }
    QCoro::Task<bool> loadMore() override
    {
        ++loadMores;
        // With no page prepared the ask plays a failure: it is counted, returns false and
        // announces no revision. The paging test builds its first three asks on this.
        if (!nextPage)
            co_return false;
        // The page replaces the whole directory and is not appended, so a test has to put the
        // people already loaded into nextPage together with the new ones.
        cache = nextPage;
        // One prepared page answers one ask. Further asks fail again until the test sets another.
        nextPage.reset();
        Q_EMIT revisionChanged();
        // True means that more pages follow. False is therefore the answer both for the last page
        // and, further up, for a page that could not be had.
        co_return cache->paging && cache->paging->more;
    }
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) override
    {
        // Noted exactly as it arrives, so the tests can see how the controller tidied the typed
        // text and how often it asked.
        searches << query;
        std::optional<QList<DirectoryMember>> answer = found;
        co_return answer;
    }
    QCoro::Task<> readPictureAccess() override { co_return; }
    QString pictureAddress(const DirectoryMember &m) const override
    {
        // A member without a picture gets an empty address. Otherwise the address ends in the
        // account id, /profile/avatar/2 for id 2.
        return m.hasAvatar ? pictures + QStringLiteral("/profile/avatar/") + QString::number(m.id) : QString();
    }

    std::optional<MembersDirectory> cache;
    // Answers each fetch until the test replaces it, unlike nextPage, which is used up by one ask.
    DirectoryFetch next;
    std::optional<MembersDirectory> nextPage;
    std::optional<QList<DirectoryMember>> found;
    QString pictures;
    int fetches = 0;
    int loadMores = 0;
    QStringList searches;
};

// The socket id stands for a device and the account id for a person. Two participants with the
// same account and different sockets are one person on two devices.
Participant participant(const QString &socketId, qint64 accountId, const QString &name)
{
    Participant p;
    p.socketId = socketId;
    p.accountId = accountId;
    p.name = name;
    return p;
}

// Runs the real SocketService and ParticipantsBloc over a fake repository, live feed and
// neighbours, and hands the screen the recorded directory through the service locator. A test sets
// up source first, then joins a channel or opens the window, in the order it wants to examine.
class MembersDirectoryScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setBoolValue(AudioPlayerHelper::soundsKey, false));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        // This device's socket. A participant with account 1 on this socket is the user here,
        // while account 1 on another one, such as s-me2, is the user's other device.
        zt::runUntilDone(p.setStringValue(PttSessionKeys::socketId, QStringLiteral("s-me")));
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
                "telemetry_policy": {"enabled": false, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
                "feature_flags": {"webrtc_ptt": true, "whisper": true}, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
                "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")));
        // Stamped with the virtual clock and not the system's, so the cached policy has no age by
        // the clock the test runs on.
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc())));
        // Built after the preferences are written, so the service finds the socket id and the
        // policy in place from its first read.
        service = std::make_shared<SocketService>(p, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<zt::FakeSocketRepository>(service);
        bloc = std::make_shared<ParticipantsBloc>(repository);
        // TearDown leaves the bloc registered, so the one from the test before is dropped here
        // before the new one goes in.
        sl().forget<ParticipantsBloc>();
        sl().registerSingleton<ParticipantsBloc>(bloc);
        sl().forget<MembersDirectorySource>();
        // Hands out the same recorded source at each request, so the test and the screen share one
        // object. The lambda holds this, which is why TearDown has to take the factory out before
        // the fixture is gone.
        sl().registerFactory<MembersDirectorySource>([this] { return source; });
        // Toasts live in an object shared by all tests. One left over could otherwise satisfy
        // toastSays in a test that never raised it.
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(std::make_unique<zt::PresentToastOverlay>());
    }
    void TearDown() override
    {
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
        // The registered factory points into this fixture and must not outlive it.
        sl().forget<MembersDirectorySource>();
        bloc.reset();
    }

    void joinChannel(const QList<Participant> &people)
    {
        // The room name is stored before the participants are announced, so that whoever handles
        // the list already finds the channel it belongs to.
        zt::runUntilDone(prefs.service->setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-ops")));
        // Raises the service's own signal, which takes the list down the same path as one
        // announced by the service itself.
        Q_EMIT service->handleParticipants(people);
        // The bloc works through the list asynchronously. Returning earlier would let a test read
        // the state from before the join.
        zt::waitUntil([this] { return bloc->isIdle(); });
    }

    // Team and branch with the user in both, a channel list, and a paged branch when asked.
    MembersDirectory directory(bool paged = false)
    {
        MembersDirectory d;
        // All three scopes are open, yet the Channel tab shows up only once a channel is joined:
        // the first test sees two tabs before that and three after.
        d.channelScope = d.teamScope = d.branchScope = true;
        DirectoryMember me = member(1, QStringLiteral("Sara"), QStringLiteral("sara"));
        // The mark that keeps Sara out of the Team and Branch rows. She still counts in their
        // titles, so three in the team gives "Team  3" above two rows.
        me.isSelf = true;
        DirectoryMember reza
            = member(2, QStringLiteral("Reza"), QStringLiteral("rez"), QStringLiteral("Dispatcher"), QStringLiteral("North"));
        reza.online = true;
        // Reza is the one ranked person here. The face test compares him with Nika, who has no
        // rank.
        reza.rank = 9;
        reza.speakingRank = 2;
        DirectoryMember nika = member(3, QStringLiteral("Nika"), QStringLiteral("nika"), QStringLiteral("member"), QStringLiteral("South"));
        nika.lastSeen = QStringLiteral("2 hours ago");
        // The address is written into the name at this moment, so a test with its own markup
        // server must set markupServer before it calls directory().
        DirectoryMember odd = member(4, QStringLiteral("<img src=\"%1/x.png\"><b>Bold</b>").arg(markupServer), QStringLiteral("odd"));
        odd.role = QStringLiteral("<i>Medic</i>");
        d.team = { me, reza, nika };
        d.branch = { me, reza, nika, odd };
        d.channel = { me, reza };
        // Four people are loaded out of a total of 120, and true says that more pages follow. The
        // tab shows the total and not the four.
        if (paged)
            d.paging = BranchPage { 1, 120, true };
        return d;
    }

    zt::TestPrefs prefs;
    VirtualClock clock { QDateTime::currentDateTimeUtc() };
    // Declared after the clock it is built on, so it is also destroyed before it.
    ScopedClock scoped { clock };
    std::shared_ptr<zt::RecordingLiveFeed> liveFeed = std::make_shared<zt::RecordingLiveFeed>();
    std::shared_ptr<zt::RecordingSocketNeighbours> neighbours = std::make_shared<zt::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<zt::FakeSocketRepository> repository;
    std::shared_ptr<ParticipantsBloc> bloc;
    std::shared_ptr<RecordedDirectory> source = std::make_shared<RecordedDirectory>();
    QString markupServer = QStringLiteral("http://127.0.0.1:9");
};

QQuickItem *visual(const zt::Host &host, const QString &name)
{
    return zt::findVisual(host.window ? host.window->contentItem() : nullptr, name);
}

// The screen offers its controller as a property. The result is null when the screen is not found
// or the property holds something else, so callers assert on it before use.
MembersDirectoryController *controllerOf(const zt::Host &host)
{
    QQuickItem *screen = visual(host, QStringLiteral("members-directory-screen"));
    return screen ? qvariant_cast<MembersDirectoryController *>(screen->property("controller")) : nullptr;
}

bool toastSays(const QString &text)
{
    return zt::toastTexts(AppNotifications::instance()).contains(text);
}

// The tab number counts the tabs on show and does not stand for a fixed kind. With every scope
// open 0 is Team, 1 Branch and 2 Channel, while a test that closes the other two scopes finds
// Branch at 0.
QStringList namesIn(MembersDirectoryController *c, int tab)
{
    QStringList names;
    for (const QVariant &row : c->rows(tab))
        names << row.toMap().value(QStringLiteral("nameLine")).toString();
    return names;
}

} // namespace

// Tabs with counts; the Channel tab takes the view on joining; the own entry only in Channel;
// the filter over names, handles without "@", roles and teams; markup from the server is shown as
// typed and fetches nothing; every look saved.
TEST_F(MembersDirectoryScreenTest, TabsFilterPlainTextAndEveryLook)
{
    // A local server that records its requests. If a text item loaded the image named in the
    // markup, the request would turn up here.
    zt::TestHttpsServer markup(zt::TestHttpsServer::Mode::plain);
    ASSERT_TRUE(markup.start());
    markupServer = markup.origin();
    source->cache = directory();
    // The refresh brings the same people as the cache, so what the screen shows does not depend on
    // whether the fetch has landed.
    source->next = DirectoryFetch { DirectoryFetch::Kind::directory, directory() };

    auto host = zt::hostWindow(QStringLiteral("MembersDirectoryScreen { anchors.fill: parent }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    // A cache shows at once and is refreshed.
    EXPECT_EQ(c->view(), QStringLiteral("tabs"));
    zt::waitUntil([&] { return source->fetches == 1; });
    ASSERT_EQ(c->tabs().size(), 2);
    // The count takes in the own entry, Sara with Reza and Nika, while the rows checked below
    // leave her out.
    EXPECT_EQ(c->tabs().at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Team  3"));
    EXPECT_EQ(c->tabs().at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Branch  4"));
    EXPECT_EQ(namesIn(c, 0), (QStringList { QStringLiteral("Reza"), QStringLiteral("Nika") }));

    // Joining adds the Channel tab and selects it: the user never chose.
    joinChannel({ participant(QStringLiteral("s-me2"), 1, QStringLiteral("Sara")),
        participant(QStringLiteral("s-2"), 2, QStringLiteral("Reza")), participant(QStringLiteral("s-2b"), 2, QStringLiteral("Reza")) });
    // The third tab follows the bloc's new state, which may reach the controller a little after
    // the bloc has gone idle.
    zt::waitUntil([&] { return c->tabs().size() == 3; });
    EXPECT_EQ(c->currentTab(), 2);
    // Three participants make two entries, because s-2 and s-2b both belong to account 2.
    EXPECT_EQ(c->tabs().at(2).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Channel  2"));
    // The own entry comes first. Its socket s-me2 is not this device's s-me, hence the wording
    // about another device.
    EXPECT_EQ(namesIn(c, 2), (QStringList { QStringLiteral("Sara (your other device)"), QStringLiteral("Reza") }));
    // Gives the window time to draw the new tab before it is grabbed. The picture is for looking
    // at, and no expectation rests on it.
    QTest::qWait(50);
    host.window->grabWindow().save(qEnvironmentVariable("ZELMOR_SCREENSHOT_DIR") + QStringLiteral("/people-channel.png"));
    // On the channel through this device alone, the own entry is the user, not another device.
    joinChannel(
        { participant(QStringLiteral("s-me"), 1, QStringLiteral("Sara")), participant(QStringLiteral("s-2"), 2, QStringLiteral("Reza")) });
    // The wait is on the names themselves, since the tab count is three before and after this
    // second list and would tell nothing.
    EXPECT_TRUE(zt::waitUntil([&] {
        return namesIn(c, 2) == QStringList { QStringLiteral("Sara (you)"), QStringLiteral("Reza") };
    })) << namesIn(c, 2).join(QStringLiteral(", ")).toStdString();

    // Only the Channel tab leads on to everyone connected to the channel.
    const auto everyone = [&] {
        // Searched for again at each call. A button that does not exist and one that is hidden
        // both count as not offered.
        QQuickItem *button = visual(host, QStringLiteral("people-channel-participants"));
        return button && button->isVisible();
    };
    EXPECT_TRUE(everyone());

    // The branch tab: the server's markup stays text.
    c->tabSettled(1);
    QTest::qWait(50);
    EXPECT_FALSE(everyone());
    // Rows are named after the account id, and 4 is the member whose name and role carry markup.
    QQuickItem *odd = visual(host, QStringLiteral("member-row-4"));
    ASSERT_NE(odd, nullptr);
    QQuickItem *name = zt::findVisual(odd, QStringLiteral("member-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("<img src=\"%1/x.png\"><b>Bold</b>").arg(markup.origin()));
    EXPECT_EQ(zt::findVisual(odd, QStringLiteral("member-subtitle"))->property("textFormat").toInt(), int(Qt::PlainText));
    // An image would load asynchronously. Without this pause the request list could be empty
    // simply because nothing had been sent yet.
    QTest::qWait(100);
    EXPECT_TRUE(markup.requests().isEmpty());

    struct Case
    {
        QString query;
        // The names expected in the Branch tab, in the order they are listed.
        QStringList branch;
    };
    // The last case takes the odd name's text as a copy while the list is built. The searches that
    // follow may remove the row that name points into, so it is not read again later. A query of
    // blanks counts as no query.
    const QList<Case> cases {
        { QStringLiteral("@rez"), { QStringLiteral("Reza") } }, // handle without the sign
        { QStringLiteral("rez"), { QStringLiteral("Reza") } },
        { QStringLiteral("dispATCHER"), { QStringLiteral("Reza") } }, // role, any case
        { QStringLiteral("south"), { QStringLiteral("Nika") } }, // team
        { QStringLiteral("@south"), {} }, // "@" only leaves handles
        { QStringLiteral("sara"), {} }, // the own entry stays out of Branch
        { QStringLiteral("  "), { QStringLiteral("Reza"), QStringLiteral("Nika"), name->property("text").toString() } },
    };
    for (const Case &test : cases) {
        c->search(test.query);
        // Read straight after search() without moving the clock: the filter over loaded people has
        // no delay.
        EXPECT_EQ(namesIn(c, 1), test.branch) << test.query.toStdString();
    }
    c->search(QStringLiteral("zzz"));
    EXPECT_EQ(c->pageState(1), QStringLiteral("noMatches"));
    EXPECT_TRUE(source->searches.isEmpty()); // a fully loaded branch is never searched on the server
    // Cleared so that the pictures show the whole branch and not the empty result.
    c->search(QString());

    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("people-branch"));
}

// A paged branch: the local filter at once, the server 350 ms after the last keystroke, the answer
// dropped when the field is cleared; a failed load-more asks again only after a scroll or 5 s.
TEST_F(MembersDirectoryScreenTest, PagedBranchSearchAndPagingAfterAFailure)
{
    MembersDirectory d = directory(true);
    // With Channel and Team closed Branch is the only tab, which is why it has index 0 throughout
    // this test.
    d.channelScope = false;
    d.teamScope = false;
    source->cache = d;
    source->next = DirectoryFetch { DirectoryFetch::Kind::directory, d };
    auto host = zt::hostWindow(QStringLiteral("MembersDirectoryScreen { anchors.fill: parent }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    zt::waitUntil([&] { return source->fetches == 1; });
    // The count is the total from the paging data. Only four people are loaded at this point.
    EXPECT_EQ(c->tabs().at(0).toMap().value(QStringLiteral("count")).toInt(), 120);

    // The end row asked once and failed; rebuilding does not ask again.
    zt::waitUntil([&] { return source->loadMores == 1; });
    // The source had no page to give, so the controller holds back. The direct loadMore() that
    // follows is swallowed, and the count stays at one.
    EXPECT_TRUE(c->loadMoreHeld());
    c->loadMore();
    QTest::qWait(50);
    EXPECT_EQ(source->loadMores, 1);
    // One millisecond short of the retry time nothing may be asked. The next millisecond completes
    // it and brings the second ask.
    clock.advance(MembersDirectoryController::loadMoreRetryMs - 1);
    EXPECT_EQ(source->loadMores, 1);
    clock.advance(1);
    zt::waitUntil([&] { return source->loadMores == 2; });
    // A scroll to the end asks at once.
    c->scrolled(true);
    // This ask fails as well, since no page is prepared yet, so the one that fetches Zed needs a
    // scroll of its own.
    zt::waitUntil([&] { return source->loadMores == 3; });
    // A page that arrives grows the list.
    MembersDirectory more
        = d.withBranch(d.branch + QList<DirectoryMember> { member(9, QStringLiteral("Zed")) }, BranchPage { 2, 120, true });
    source->nextPage = more;
    c->scrolled(true);
    zt::waitUntil([&] { return namesIn(c, 0).contains(QStringLiteral("Zed")); });
    // A page that arrives lifts the hold left by the failures.
    EXPECT_FALSE(c->loadMoreHeld());

    // Rezvan is not in the loaded branch, so her name in the list can come from the server's
    // answer alone.
    source->found = QList<DirectoryMember> { member(50, QStringLiteral("Rezvan")) };
    c->search(QStringLiteral("re"));
    // Typed before the delay has run out, with a blank at the end. One search for "rez" must come
    // of the two: "re" is never sent and the blank is cut off.
    c->search(QStringLiteral("rez "));
    // Until the server answers, the loaded people are filtered on the spot, which gives Reza.
    EXPECT_EQ(namesIn(c, 0), (QStringList { QStringLiteral("Reza") }));
    clock.advance(MembersDirectoryController::searchDelayMs - 1);
    EXPECT_TRUE(source->searches.isEmpty());
    clock.advance(1);
    zt::waitUntil([&] { return !c->searching(); });
    EXPECT_EQ(source->searches, QStringList { QStringLiteral("rez") });
    // The server's answer takes the place of the local matches and is not added to them, so Reza
    // is gone.
    EXPECT_EQ(namesIn(c, 0), QStringList { QStringLiteral("Rezvan") });
    // The end row belongs to paging through the branch. Under a search answer there is no next
    // page to ask for.
    EXPECT_FALSE(c->hasEndRow(0));
    c->search(QString());
    // Clearing the field drops the answer and brings back the loaded branch, pages included,
    // together with its end row.
    EXPECT_TRUE(namesIn(c, 0).contains(QStringLiteral("Nika")));
    EXPECT_TRUE(c->hasEndRow(0));
}

// A fetch that fails leaves loading for the locked state with Try again; a 403 says the menu is off.
TEST_F(MembersDirectoryScreenTest, FailedFetchOffersTryAgain)
{
    // No cache is set in this test, so the screen starts in loading and has nothing to fall back
    // on.
    source->next = DirectoryFetch { DirectoryFetch::Kind::failed, std::nullopt };
    auto host = zt::hostWindow(QStringLiteral("MembersDirectoryScreen { anchors.fill: parent }"), 420, 600);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    zt::waitUntil([&] { return c->view() != QStringLiteral("loading"); });
    EXPECT_EQ(c->view(), QStringLiteral("noTabs"));
    QQuickItem *retry = visual(host, QStringLiteral("people-try-again"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isVisible());
    // Set before the click, because the fetch started by the click takes its answer from here.
    source->next = DirectoryFetch { DirectoryFetch::Kind::menuClosed, std::nullopt };
    zt::click(host.window, retry);
    zt::waitUntil([&] { return source->fetches == 2; });
    // A wait of its own: the fetch is counted when it starts, before its answer has reached the
    // view.
    zt::waitUntil([&] { return c->view() == QStringLiteral("menuClosed"); });
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("people-menu-closed"));
}

// Long press starts picking; the user cannot be picked; unpicking the last ends picking;
// the bar's call hands the ids in pick order; the Channel tab and the own row never start it.
TEST_F(MembersDirectoryScreenTest, PickingForAGroupCall)
{
    source->cache = directory();
    source->next = DirectoryFetch { DirectoryFetch::Kind::directory, directory() };
    // Joined before the window opens, so the Channel tab and the own entry are there for the
    // presses below.
    joinChannel({ participant(QStringLiteral("s-me2"), 1, QStringLiteral("Sara")) });
    // Picking needs the host's consent, given by these properties. The called property keeps the
    // ids passed to the action so the test can read them back.
    auto host = zt::hostWindow(QStringLiteral(R"(MembersDirectoryScreen {
        id: people; anchors.fill: parent; hosted: true; groupCallsAllowed: true
        property var called: []
        groupCallAction: function(ids) { called = ids }
    })"),
        420, 760);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->canPick());
    c->longPress(2, 2); // never in the Channel tab
    EXPECT_FALSE(c->picking());
    c->tabSettled(1);
    c->longPress(1, 1); // the own row
    EXPECT_FALSE(c->picking());
    // The first argument is the tab and the second the account id. The long press both starts
    // picking and picks the person pressed.
    c->longPress(1, 2);
    EXPECT_TRUE(c->picking());
    EXPECT_EQ(c->picked(), QList<qint64> { 2 });
    // While picking, a tap adds a person who is not picked and takes out one who is.
    c->tap(1, 4);
    // The own entry (listed in the Channel tab) is refused with its text.
    c->tap(2, 1);
    EXPECT_EQ(c->picked(), (QList<qint64> { 2, 4 }));
    EXPECT_TRUE(toastSays(QStringLiteral("You are already on this call.")));
    QTest::qWait(50);
    EXPECT_TRUE(visual(host, QStringLiteral("people-pick-bar"))->isVisible());
    host.window->grabWindow().save(qEnvironmentVariable("ZELMOR_SCREENSHOT_DIR") + QStringLiteral("/people-picking.png"));
    c->startGroupCall();
    QQuickItem *screen = visual(host, QStringLiteral("members-directory-screen"));
    // The order counts as well as the ids: 2 was picked by the long press and 4 by the later tap.
    EXPECT_EQ(screen->property("called").toList(), (QVariantList { 2, 4 }));
    // Handing the ids over ends picking, so the next long press starts from an empty list.
    EXPECT_FALSE(c->picking());
    c->longPress(1, 2);
    c->tap(1, 2);
    EXPECT_FALSE(c->picking());
}

// The bar reads the count, with a call button from two on, narrow below 260 pixels.
TEST_F(MembersDirectoryScreenTest, PickBarWidths)
{
    struct Case
    {
        int width;
        int count;
        QString label;
        // Whether the call button shows at all. Without one the call text of the case is left
        // empty and not looked at.
        bool button;
        QString call;
    };
    // Widths 259 and 260 stand on either side of the narrow limit. With one person picked, 300 has
    // room for the hint to choose one more while 200 keeps just the count, and with nobody picked
    // the bar shows its prompt.
    const QList<Case> cases {
        { 259, 2, QStringLiteral("2 picked"), true, QStringLiteral("2") },
        { 260, 2, QStringLiteral("2 picked"), true, QStringLiteral("Call 2") },
        { 300, 1, QStringLiteral("1 picked \u00B7 choose one more"), false, {} },
        { 200, 1, QStringLiteral("1 picked"), false, {} },
        { 300, 0, QStringLiteral("Pick people to call"), false, {} },
    };
    for (const Case &test : cases) {
        // Width and count are written into the QML text, so each case gets a window of its own.
        auto host = zt::hostWindow(QStringLiteral("GroupCallPickBar { width: %1; count: %2 }").arg(test.width).arg(test.count), 400, 200);
        ASSERT_NE(host.window, nullptr);
        EXPECT_EQ(visual(host, QStringLiteral("people-pick-label"))->property("text").toString(), test.label) << test.width;
        QQuickItem *button = visual(host, QStringLiteral("people-start-group-call"));
        EXPECT_EQ(button->isVisible(), test.button) << test.width;
        if (test.button) {
            EXPECT_TRUE(button->property("text").toString().endsWith(test.call)) << button->property("text").toString().toStdString();
            // Filled: a raised button of another style draws no fill without a GPU.
            QTest::qWait(50);
            const QColor drawn = zt::drawnInside(host.window, button);
            EXPECT_TRUE(zt::nearColour(drawn, AppThemeBinding::instance().primary())) << test.width << ": " << drawn.name().toStdString();
        }
    }
}

// Holding a row's whisper control whispers to that person's device; letting go outside it ends.
TEST_F(MembersDirectoryScreenTest, HoldToWhisperEndsWhenLetGoOutside)
{
    source->cache = directory();
    source->next = DirectoryFetch { DirectoryFetch::Kind::directory, directory() };
    joinChannel(
        { participant(QStringLiteral("s-me"), 1, QStringLiteral("Sara")), participant(QStringLiteral("s-2"), 2, QStringLiteral("Reza")) });
    auto host = zt::hostWindow(QStringLiteral("MembersDirectoryScreen { anchors.fill: parent }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    // The tab must be selected as well as present, since the press below goes to a point in the
    // window and needs the Channel page in front.
    zt::waitUntil([&] { return c->tabs().size() == 3 && c->currentTab() == 2; });
    QTest::qWait(100);
    // Reza has a row called member-row-2 in more than one tab. Searching from this page down makes
    // sure the row found is the one in Channel.
    QQuickItem *page = visual(host, QStringLiteral("people-page-channel"));
    ASSERT_NE(page, nullptr);
    QQuickItem *row = nullptr;
    // Rows are created as the list lays itself out. The search is repeated until the row is
    // visible and carries its whisper control, and row keeps the last one found.
    zt::waitUntil([&] {
        row = zt::findVisual(page, QStringLiteral("member-row-2"));
        return row && row->isVisible() && zt::findVisual(row, QStringLiteral("member-whisper-area"));
    });
    QQuickItem *area = zt::findVisual(row, QStringLiteral("member-whisper-area"));
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(c->rows(2).size(), 2);
    // Index 1 is Reza, as the own entry comes first.
    EXPECT_TRUE(c->rows(2).at(1).toMap().value(QStringLiteral("canWhisper")).toBool());
    EXPECT_TRUE(row->isVisible());
    ASSERT_TRUE(area->isVisible());
    // The middle of the control in scene coordinates, which the mouse events sent to the window
    // use.
    const QPoint at = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    QTest::mousePress(host.window, Qt::LeftButton, {}, at);
    // The press alone starts the whisper, and it is addressed to the socket s-2, the device, not
    // to account 2.
    zt::waitUntil([&] { return repository->calls.contains(QStringLiteral("whisperTo:s-2")); });
    // The pointer leaves the control before the button is let go, so the release happens at a
    // point far from where the press began.
    QTest::mouseMove(host.window, QPoint(20, 700));
    QTest::mouseRelease(host.window, Qt::LeftButton, {}, QPoint(20, 700));
    zt::waitUntil([&] { return repository->calls.contains(QStringLiteral("endWhisper")); });
    // Moving the pointer while holding must not start a second whisper.
    EXPECT_EQ(repository->calls.count(QStringLiteral("whisperTo:s-2")), 1);
}

// New rows are applied in place by id: what stays keeps its delegate and the list its place.
TEST(MemberRowsModelTest, NewRowsAreAppliedInPlace)
{
    // The mark lands on id 2 alone and the other rows keep 0. Passing 1 therefore changes the
    // content of exactly one row.
    const auto rowsOf = [](const QList<int> &ids, int mark = 0) {
        QVariantList rows;
        for (int id : ids)
            rows << QVariantMap { { QStringLiteral("id"), qint64(id) }, { QStringLiteral("mark"), id == 2 ? mark : 0 } };
        return rows;
    };
    struct Case
    {
        const char *what;
        QList<int> before;
        QList<int> after;
        int mark;
        // This and the next three count signals, not rows: appending 4 and 5 together is one
        // insertion.
        int inserted;
        int removed;
        int moved;
        int changed;
    };
    // In the last case two rows go and two come, each as one block, which makes one removal and
    // one insertion. A row that changes place must be reported as a move and not as a removal plus
    // an insertion.
    const QList<Case> cases {
        { "a page appended", { 1, 2, 3 }, { 1, 2, 3, 4, 5 }, 0, 1, 0, 0, 0 },
        { "one gone from the middle", { 1, 2, 3, 4 }, { 1, 3, 4 }, 0, 0, 1, 0, 0 },
        { "a mark changes", { 1, 2, 3 }, { 1, 2, 3 }, 1, 0, 0, 0, 1 },
        { "nothing changes", { 1, 2, 3 }, { 1, 2, 3 }, 0, 0, 0, 0, 0 },
        { "one moves up", { 1, 2, 3 }, { 3, 1, 2 }, 0, 0, 0, 1, 0 },
        { "a newcomer in front", { 1, 2 }, { 7, 1, 2 }, 0, 1, 0, 0, 0 },
        { "all replaced", { 1, 2 }, { 8, 9 }, 0, 1, 1, 0, 0 },
    };
    for (const Case &test : cases) {
        MemberRowsModel model;
        // Filled before the counters are connected, so the signals of the first filling are not
        // counted.
        model.setRows(rowsOf(test.before));
        int inserted = 0, removed = 0, moved = 0, changed = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++moved; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
        // A reset would make a view throw away its delegates and its place, so even a correct end
        // result may not be reached that way.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(rowsOf(test.after, test.mark));
        EXPECT_EQ(resets.size(), 0) << test.what;
        EXPECT_EQ(
            (QList<int> { inserted, removed, moved, changed }), (QList<int> { test.inserted, test.removed, test.moved, test.changed }))
            << test.what;
        QList<int> ids;
        for (int i = 0; i < model.rowCount(); ++i)
            ids << model.data(model.index(i), MemberRowsModel::IdRole).toInt();
        // The signals could add up while the order is wrong, so the ids are read back from the
        // model as well.
        EXPECT_EQ(ids, test.after) << test.what;
        // Checks the whole row of id 2, the one that can carry the mark. Once it has gone, indexOf
        // gives -1, the index is invalid and the model must answer with an empty value.
        EXPECT_EQ(model.data(model.index(int(test.after.indexOf(2))), MemberRowsModel::RowRole),
            test.after.contains(2) ? rowsOf(test.after, test.mark).at(test.after.indexOf(2)) : QVariant())
            << test.what;
    }
}

// A page that arrives while the reader is down the list leaves the list where it was.
TEST_F(MembersDirectoryScreenTest, AnArrivingPageKeepsTheScrollPosition)
{
    MembersDirectory d = directory(true);
    d.channelScope = false;
    d.teamScope = false;
    // The four people of directory() and these 60 make 64, enough to scroll far down.
    for (int i = 0; i < 60; ++i)
        d.branch << member(100 + i, QStringLiteral("Person %1").arg(i));
    source->cache = d;
    source->next = DirectoryFetch { DirectoryFetch::Kind::directory, d };
    auto host = zt::hostWindow(QStringLiteral("MembersDirectoryScreen { anchors.fill: parent }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    // Lets the first ask of the end row happen and fail while no page is prepared, so the page
    // arrives later, when the reader is down the list.
    zt::waitUntil([&] { return source->fetches == 1 && source->loadMores >= 1; });
    QQuickItem *list = visual(host, QStringLiteral("people-list-branch"));
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY", 1500.0);
    QTest::qWait(50);
    // Read back after the list has settled, so the comparison uses the place it really took and
    // not the 1500 asked for.
    const double at = list->property("contentY").toDouble();
    ASSERT_GT(at, 1000.0);
    QList<DirectoryMember> grown = d.branch;
    for (int i = 0; i < 50; ++i)
        grown << member(300 + i, QStringLiteral("Later %1").arg(i));
    source->nextPage = d.withBranch(grown, BranchPage { 2, 200, true });
    // Watches from before the page is asked for, so a reset during its arrival is caught.
    QSignalSpy resets(c->rowsModel(0), &QAbstractItemModel::modelReset);
    c->scrolled(true);
    // The 64 people and 50 new ones make 114. The own entry is not listed, so the model must reach
    // 113 rows.
    ASSERT_TRUE(zt::waitUntil([&] { return c->rowsModel(0)->count() == int(grown.size()) - 1; }));
    QTest::qWait(50);
    // The place must be exactly the same: rows added below the reader give no reason to move at
    // all.
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), at);
    EXPECT_EQ(resets.size(), 0);
}

// In every look: a ranked person without a picture shows the initial on the same tinted face
// inside the ring as an unranked one (the ring's disc never floods the face), and the pick
// button keeps clear of the search text on whichever side mirroring puts it.
TEST_F(MembersDirectoryScreenTest, RankedFacesAndTheSearchFieldInEveryLook)
{
    source->cache = directory();
    source->next = DirectoryFetch { DirectoryFetch::Kind::directory, directory() };
    // Picking has to be possible here, otherwise the search field has no pick button to check.
    auto host = zt::hostWindow(QStringLiteral(R"(MembersDirectoryScreen {
        anchors.fill: parent; hosted: true; groupCallsAllowed: true
        groupCallAction: function(ids) {}
    })"),
        420, 760);
    ASSERT_NE(host.window, nullptr);
    MembersDirectoryController *c = controllerOf(host);
    ASSERT_NE(c, nullptr);
    zt::waitUntil([&] { return source->fetches == 1; });
    ASSERT_TRUE(c->canPick());
    QQuickItem *field = visual(host, QStringLiteral("people-search"));
    ASSERT_NE(field, nullptr);
    // Latin text in a Persian page starts on the left, where the button goes.
    field->setProperty("text", QStringLiteral("a"));
    // Looked up afresh for each look, since a change of theme or language may rebuild the rows. A
    // hidden row counts as not found.
    const auto faceOf = [&](qint64 id) -> QQuickItem * {
        QQuickItem *row = visual(host, QStringLiteral("member-row-%1").arg(id));
        return row && row->isVisible() ? zt::findVisual(row, QStringLiteral("member-face")) : nullptr;
    };
    // Below the letter, inside the face.
    const auto facePixel = [&](const QImage &shot, QQuickItem *face) {
        // A face 40 high is sampled 34 down in the middle, which misses the letter in the centre.
        const QPointF at = face->mapToScene(QPointF(face->width() / 2, face->height() * 0.85));
        // The grabbed picture is in device pixels. At a ratio of 2 the scene point (100, 50) is
        // found at (200, 100).
        return shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
    };
    zt::Looks looks;
    for (const zt::Look &look : zt::Looks::all()) {
        const std::string name = look.suffix().toStdString();
        looks.set(look.dark, QString::fromLatin1(look.language));
        QQuickItem *ranked = nullptr;
        QQuickItem *plain = nullptr;
        // Both faces must be there after the switch before either is read, as the pointers from
        // the look before may be gone.
        ASSERT_TRUE(zt::waitUntil([&] {
            ranked = faceOf(2);
            plain = faceOf(3);
            return ranked && plain;
        })) << name;
        QTest::qWait(50);
        QQuickItem *initial = zt::findVisual(ranked, QStringLiteral("member-initial"));
        ASSERT_NE(initial, nullptr);
        EXPECT_TRUE(initial->isVisible()) << name;
        EXPECT_EQ(initial->property("text").toString(), QStringLiteral("R"));
        const QImage shot = host.window->grabWindow();
        const QColor inRing = facePixel(shot, ranked);
        const QColor bare = facePixel(shot, plain);
        // The largest difference in any one colour channel. Colours (100, 120, 130) and (102, 119,
        // 134) are 4 apart and still pass, which leaves room for rounding in the drawing.
        const int apart = std::max(
            { std::abs(inRing.red() - bare.red()), std::abs(inRing.green() - bare.green()), std::abs(inRing.blue() - bare.blue()) });
        EXPECT_LE(apart, 4) << name << " face in the ring " << inRing.name().toStdString() << ", without " << bare.name().toStdString();

        QQuickItem *button = visual(host, QStringLiteral("people-pick-mode"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        // The text runs between the two paddings. With a width of 300 and paddings of 12 and 48 it
        // spans 12 to 252.
        const double left = field->property("leftPadding").toDouble();
        const double right = field->width() - field->property("rightPadding").toDouble();
        // Brought into the field's own coordinates, as the padding limits are measured there.
        const QRectF buttonRect = button->mapRectToItem(field, QRectF(0, 0, button->width(), button->height()));
        // The button may end before the text begins or start after it ends. Either side is right,
        // because mirroring swaps them.
        EXPECT_TRUE(buttonRect.right() <= left || buttonRect.left() >= right)
            << name << " text from " << left << " to " << right << ", button from " << buttonRect.left() << " to " << buttonRect.right();
        zt::saveScreenshot(host.window, QStringLiteral("people-ranked-faces") + look.suffix());
    }
}
