// The call history, its details and the person sheet in the real program against the simulated
// panel: reached by route and by call, as the Me tab and the members map reach them.
#include "../../signed_in_app_fixture.h"

#include "application/presentation/screens/calling/call_history_controller.h"
#include "application/presentation/screens/calling/person_profile_sheet.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "core/calling/call_history_cache.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/app_permissions.h"
#include "core/theme/app_theme_controller.h"
#include "core/time/clock.h"
#include "trust/trust.h"

#include "panel_fixture.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;
using zt::type;

namespace {

const QJsonArray peerLogins { "field.agent", "chief", "crew.one" };

class CallHistoryComposition : public zt::SignedInAppTest
{
protected:
    void SetUp() override
    {
        SignedInAppTest::SetUp();
        CallHistoryCache::instance().clear();
    }
    void TearDown() override
    {
        SignedInAppTest::TearDown();
        CallHistoryCache::instance().clear();
    }

    QStringList headings() const
    {
        QStringList out;
        for (const QVariant &row : history->rows())
            if (row.toMap().contains(QStringLiteral("heading")))
                out << row.toMap().value(QStringLiteral("heading")).toString();
        return out;
    }
    int rowOf(const std::function<bool(const CallLogEntry &)> &wanted) const
    {
        for (int i = 0; i < history->entries().size(); ++i)
            if (wanted(history->entries().at(i)))
                return i;
        return -1;
    }
    // Every look at a phone's width and a desktop's.
    void shoot(const QString &name)
    {
        const int width = window.window->width();
        for (const int at : { 420, 1100 }) {
            window.window->resize(at, 860);
            QTest::qWait(120);
            SignedInAppTest::shoot(name + QStringLiteral("-%1").arg(at));
        }
        window.window->resize(width, 860);
        QTest::qWait(120);
    }
    // The modal popups shown or still closing, by name.
    QStringList openPopups() const
    {
        QStringList out;
        for (QObject *o : window.window->findChildren<QObject *>())
            if (o->inherits("QQuickPopup") && o->property("modal").toBool() && o->property("visible").toBool())
                out << o->objectName();
        return out;
    }
    // The person sheets that exist now, and whether one has finished opening.
    QList<QObject *> sheets() const { return window.window->findChildren<QObject *>(QStringLiteral("person-profile-sheet")); }
    bool sheetOpened() const
    {
        return zt::waitUntil([this] {
            for (QObject *sheet : sheets())
                if (sheet->property("opened").toBool())
                    return true;
            return false;
        });
    }
    // Opens the history by route, as the Me tab's tile does.
    QQuickItem *openHistory()
    {
        AppRouter::instance().push(QStringLiteral("call_history"));
        QQuickItem *screen = waitFor(QStringLiteral("callHistoryScreen"));
        if (screen)
            history = qobject_cast<CallHistoryController *>(screen->property("controller").value<QObject *>());
        return screen;
    }

    // A finished call of the user's, newest of all, seeded on the panel; answers its id.
    static QString seedCall()
    {
        const QJsonObject row { { "outcome", "completed" }, { "outgoing", true }, { "seconds", 5 }, { "minutesAgo", 0 } };
        const QJsonObject seeded
            = zt::runUntilDone(PanelFixture::control("POST", "/calls/history",
                                   QJsonObject { { "login", "operator" }, { "peers", peerLogins }, { "rows", QJsonArray { row } } }))
                  .toObject();
        return seeded.value(QStringLiteral("call_ids")).toArray().first().toString();
    }
    bool listed(const QString &callId) const
    {
        return zt::waitUntil([&] {
            const QList<CallLogEntry> rows = history->entries();
            return std::any_of(rows.cbegin(), rows.cend(), [&](const CallLogEntry &e) { return e.callId == callId; });
        });
    }
    // A finger on the list that pulls it down past its top and lets go.
    void pullDown(QQuickItem *list)
    {
        QPoint at = list->mapToScene(QPointF(list->width() / 2, 30)).toPoint();
        QTest::mousePress(window.window, Qt::LeftButton, {}, at);
        for (int step = 0; step < 20; ++step) {
            at.ry() += 20;
            QTest::mouseMove(window.window, at, 16);
        }
        QTest::mouseRelease(window.window, Qt::LeftButton, {}, at, 16);
    }
    // Taps a call row once the list stands still, as a user taps what they see; answers whether
    // its details opened, or what stood in the way.
    ::testing::AssertionResult tapRow(int index)
    {
        QQuickItem *list = waitFor(QStringLiteral("call-history-list"));
        if (!list)
            return ::testing::AssertionFailure() << "no list";
        const QVariantList rows = history->rows();
        int at = 0;
        while (at < rows.size()
            && (rows.at(at).toMap().contains(QStringLiteral("heading"))
                || rows.at(at).toMap().value(QStringLiteral("index")).toInt() != index))
            ++at;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, at), Q_ARG(int, 1));
        QQuickItem *row = waitFor(QStringLiteral("call-history-row-%1").arg(index));
        if (!row)
            return ::testing::AssertionFailure() << "no row " << index;
        // A press on a list that still moves only stops it.
        zt::waitUntil([&] { return !list->property("moving").toBool(); });
        const QPointF centre = row->mapToItem(list, QPointF(row->width() / 2, row->height() / 2));
        const QString where = QStringLiteral("row at %1 in a list of %2, list moving %3 contentY %4 originY %5")
                                  .arg(centre.y())
                                  .arg(list->height())
                                  .arg(list->property("moving").toBool())
                                  .arg(list->property("contentY").toDouble())
                                  .arg(list->property("originY").toDouble());
        // A modal sheet or question takes every press until it has finished closing.
        const bool clear = zt::waitUntil([this] { return openPopups().isEmpty(); });
        const QString popups = openPopups().join(QLatin1Char(' '));
        zt::click(window.window, row);
        QObject *sheet = window.window->findChild<QObject *>(QStringLiteral("call-details-sheet"));
        if (sheet && zt::waitUntil([&] {
                return sheet->property("opened").toBool()
                    && sheet->property("details").toMap().value(QStringLiteral("index")).toInt() == index;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the tap opened nothing: " << where.toStdString() << (clear ? "" : ", under ")
                                             << popups.toStdString();
    }

    CallHistoryController *history = nullptr;
    // The clock of a history opened under frozenTime(): its 20 s timer runs only when moved.
    std::unique_ptr<VirtualClock> frozen;
};

} // namespace

TEST_F(CallHistoryComposition, RowsByDayPagingCallBackBlockedAndDetails)
{
    // 25 calls of the last minutes (a page and a bit) and the set of every outcome before them.
    zt::runUntilDone(PanelFixture::control("POST", "/calls/history", QJsonObject { { "login", "operator" }, { "peers", peerLogins } }));
    zt::runUntilDone(
        PanelFixture::control("POST", "/calls/history", QJsonObject { { "login", "operator" }, { "peers", peerLogins }, { "count", 25 } }));
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));

    ASSERT_NE(openHistory(), nullptr);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->loading()) << "nothing cached: the spinner first";
    ASSERT_TRUE(zt::waitUntil([this] { return !history->loading(); }));
    EXPECT_EQ(history->entryCount(), 20);
    EXPECT_TRUE(history->hasMore());
    ASSERT_NE(waitFor(QStringLiteral("call-history-row-0")), nullptr);
    shoot(QStringLiteral("c56-history-rows"));
    // Mirrored, an English summary stands at the row's start, beside its icon.
    setLook(false, QStringLiteral("fa"));
    QQuickItem *first = waitFor(QStringLiteral("call-history-row-0"));
    ASSERT_NE(first, nullptr);
    QQuickItem *summary = visible(QStringLiteral("call-history-summary"), first);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    setLook(false, QStringLiteral("en"));

    // Scrolled to the end: the older page, once.
    QQuickItem *list = waitFor(QStringLiteral("call-history-list"));
    ASSERT_NE(list, nullptr);
    const qint64 beforePaging = lastSeq();
    // The older page is held back a while, so its progress row can be seen.
    zt::runUntilDone(PanelFixture::queueAnswer(QJsonObject {
        { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/calls/history" } } }, { "delay_ms", 6000 } }));
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height() + list->property("originY").toDouble());
    if (zt::waitUntil([this] { return history->loadingMore(); }, 2000) && waitFor(QStringLiteral("call-history-more"), 1000))
        shoot(QStringLiteral("c56-history-paging"));
    ASSERT_TRUE(zt::waitUntil([this] { return history->entryCount() == 35; }, 30000));
    // The last page ends paging; a background refresh (every 20 s) after it starts it again.
    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/api/customer/v1/calls/history"), beforePaging);
    EXPECT_GE(asked.size(), 1);
    const bool refreshed = std::any_of(asked.cbegin(), asked.cend(),
        [](const QJsonObject &r) { return !r.value(QStringLiteral("body")).toObject().contains(QStringLiteral("before_id")); });
    if (!refreshed) {
        EXPECT_FALSE(history->hasMore());
    }
    const QStringList days = headings();
    const int year = QDate::currentDate().year();
    for (const QString &day : { QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("5 Mar"),
             QStringLiteral("5 Mar %1").arg(year - 1), QStringLiteral("Earlier") })
        EXPECT_TRUE(days.contains(day)) << day.toStdString() << " in " << days.join(QLatin1Char('|')).toStdString();
    const int declinedIn = rowOf([](const CallLogEntry &e) { return e.declineReason == QLatin1String("busy") && !e.outgoing; });
    ASSERT_GE(declinedIn, 0);
    EXPECT_TRUE(history->rows().size() > 0);

    // "Call back" asks through the launcher.
    const int direct = rowOf([](const CallLogEntry &e) { return !e.isGroup() && e.peerId > 0; });
    ASSERT_GE(direct, 0);
    list->setProperty("contentY", list->property("originY"));
    QQuickItem *again = waitFor(QStringLiteral("call-history-call-again-%1").arg(direct));
    ASSERT_NE(again, nullptr);
    zt::click(window.window, again);
    QQuickItem *sure = waitFor(QStringLiteral("call-launcher-cancel"));
    ASSERT_NE(sure, nullptr) << "the launcher's question";
    zt::click(window.window, sure);

    // A blocked peer loses the button; its details say calling is not available.
    const CallLogEntry blockedRow = history->entries().at(direct);
    ASSERT_TRUE(zt::runUntilDone(BlockedUsers::instance().block(blockedRow.peerId)).ok);
    ASSERT_TRUE(zt::waitUntil([&] { return !history->rows().isEmpty() && !history->canCallBack(history->entries().at(direct)); }));
    ASSERT_TRUE(zt::waitUntil([&] { return visible(QStringLiteral("call-history-call-again-%1").arg(direct)) == nullptr; }));
    ASSERT_TRUE(tapRow(direct));
    ASSERT_NE(waitFor(QStringLiteral("call-details-not-available")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("call-details-call-again")), nullptr);
    shoot(QStringLiteral("c56-details-direct"));
    QTest::keyClick(window.window, Qt::Key_Escape);
    ASSERT_TRUE(zt::waitUntil([this] { return openPopups().isEmpty(); })) << openPopups().join(QLatin1Char(' ')).toStdString();
    history->callAgain(direct);
    EXPECT_TRUE(toastShown(CallHistoryController::cannotCallText));

    // A group call's details: the facts and who was on it.
    const int group = rowOf([](const CallLogEntry &e) { return e.isGroup(); });
    ASSERT_GE(group, 0);
    const QVariantMap details = history->details(group);
    QStringList labels;
    for (const QVariant &fact : details.value(QStringLiteral("facts")).toList())
        labels << fact.toMap().value(QStringLiteral("label")).toString();
    EXPECT_EQ(labels, (QStringList { "Result", "When", "Length", "People" }));
    ASSERT_TRUE(tapRow(group));
    ASSERT_NE(waitFor(QStringLiteral("call-details-on-this-call")), nullptr);
    shoot(QStringLiteral("c56-details-group"));
    // "Call the group again" closes the sheet and asks through the launcher, for the two who
    // are not blocked.
    QQuickItem *groupAgain = waitFor(QStringLiteral("call-details-call-again"));
    ASSERT_NE(groupAgain, nullptr);
    zt::click(window.window, groupAgain);
    QObject *question = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] {
        for (QObject *sure : window.window->findChildren<QObject *>(QStringLiteral("call-launcher-sure")))
            if (sure->property("opened").toBool())
                question = sure;
        return question != nullptr;
    }));
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Start a group call with 2 people?"));
    EXPECT_FALSE(window.window->findChild<QObject *>(QStringLiteral("call-details-sheet"))->property("opened").toBool());
    QQuickItem *cancel = waitFor(QStringLiteral("call-launcher-cancel"));
    ASSERT_NE(cancel, nullptr);
    zt::click(window.window, cancel);
    ASSERT_TRUE(zt::runUntilDone(BlockedUsers::instance().unblock(blockedRow.peerId)).ok);
}

// A call placed while the list is shown appears on the next refresh; once it ended, the refresh
// shows how, in the same place.
TEST_F(CallHistoryComposition, ACallAppearsOnRefreshAndShowsHowItEnded)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(1100), QStringLiteral("/ptt"));
    ASSERT_NE(openHistory(), nullptr);
    ASSERT_TRUE(zt::waitUntil([this] { return !history->loading(); }));
    ASSERT_NE(waitFor(QStringLiteral("call-history-empty")), nullptr);
    shoot(QStringLiteral("c56-history-empty"));

    const QJsonObject ring
        = zt::runUntilDone(PanelFixture::control("POST", "/calls/ring", QJsonObject { { "from", "field.agent" }, { "to", "operator" } }))
              .toObject();
    const QString callId = ring.value(QStringLiteral("call_id")).toString();
    ASSERT_FALSE(callId.isEmpty());
    history->refresh();
    ASSERT_TRUE(zt::waitUntil([this] { return history->entryCount() == 1; }));
    EXPECT_EQ(history->entries().first().callId, callId);
    EXPECT_EQ(history->entries().first().outcome, QStringLiteral("ringing"));

    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/calls/%1/peer").arg(callId),
        QJsonObject { { "login", "operator" }, { "action", "decline" }, { "reason", "busy" } }));
    history->refresh();
    ASSERT_TRUE(zt::waitUntil([this] { return history->entries().first().outcome != QLatin1String("ringing"); }));
    EXPECT_EQ(history->entryCount(), 1);
    EXPECT_EQ(history->rows().at(1).toMap().value(QStringLiteral("summary")).toString().section(QStringLiteral(" · "), 0, 0),
        QStringLiteral("You declined"));
    EXPECT_TRUE(history->rows().at(1).toMap().value(QStringLiteral("summary")).toString().endsWith(QStringLiteral(" — busy")));
    EXPECT_EQ(CallHistoryCache::instance().entries().first().outcome, history->entries().first().outcome);
}

// The person sheet as the members map raises it: "Call" asks through the launcher, "Message"
// lands in the private conversation.
TEST_F(CallHistoryComposition, PersonSheetCallsAndMessages)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    QQuickItem *root = window.window->contentItem();
    qint64 agent = 0;
    for (const auto &entry : zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray())
        if (entry.toObject().value(QStringLiteral("login")).toString() == QLatin1String("field.agent"))
            agent = entry.toObject().value(QStringLiteral("user_id")).toInteger();
    ASSERT_GT(agent, 0);
    AppRouter::instance().push(QStringLiteral("map"));
    QQuickItem *map = waitFor(QStringLiteral("userMapScreen"), 8000);
    ASSERT_NE(map, nullptr);
    // The map first asks about the device's location; "not now", as a user answers before
    // tapping anyone.
    if (QQuickItem *notNow = waitFor(QStringLiteral("permission-sheet-dismiss"), 5000)) {
        zt::click(window.window, notNow);
        ASSERT_TRUE(zt::waitUntil([this] { return openPopups().isEmpty(); })) << openPopups().join(QLatin1Char(' ')).toStdString();
    }

    // The map's own step for a tapped person raises the sheet.
    const QVariantMap person { { "userId", agent }, { "name", "Field Agent" }, { "subtitle", "On the channel" }, { "hasAvatar", false } };
    ASSERT_TRUE(QMetaObject::invokeMethod(map, "personSheet", Q_ARG(QVariant, QVariant(person))));
    ASSERT_TRUE(sheetOpened());
    ASSERT_NE(waitFor(QStringLiteral("person-sheet-message")), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("person-sheet-call")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("person-sheet-initial"))->property("text").toString(), QStringLiteral("F"));
    EXPECT_EQ(sheets().first()->property("userId").toLongLong(), agent);
    EXPECT_EQ(sheets().size(), 1);
    shoot(QStringLiteral("c56-person-sheet"));
    zt::click(window.window, visible(QStringLiteral("person-sheet-call")));
    ASSERT_NE(waitFor(QStringLiteral("call-launcher-cancel")), nullptr) << "Call asks first";
    EXPECT_TRUE(zt::waitUntil([this] { return sheets().isEmpty(); })) << "the sheet closed and went";
    zt::click(window.window, visible(QStringLiteral("call-launcher-cancel")));

    // With a picture: the person's own, from the server.
    zt::runUntilDone(PanelFixture::control("POST", "/chat/avatars", QJsonObject { { "login", "field.agent" }, { "kind", "png" } }));
    PersonProfileSheets::openPerson(map, agent, QStringLiteral("Field Agent"), QStringLiteral("On the channel"), true);
    ASSERT_TRUE(sheetOpened());
    QQuickItem *picture = waitFor(QStringLiteral("person-sheet-picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(zt::waitUntil([picture] { return picture->property("showing").toBool(); })) << "the picture loaded";
    shoot(QStringLiteral("c56-person-sheet-picture"));
    zt::click(window.window, waitFor(QStringLiteral("person-sheet-message")));
    // The map goes and the chats tab opens the private conversation over the home frame.
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/private_chat"); }));
    EXPECT_EQ(AppRouter::instance().depth(), 2);
    EXPECT_EQ(QUrl(AppRouter::instance().pages().first()->location()).path(), QStringLiteral("/ptt"));
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->selectedTab(), PttHomeShellState::chatTab) << "the home frame went to the chats tab for the pending peer";
    AppRouter::instance().pop();

    // Each capability takes its own button away.
    struct Case
    {
        const char *permissions;
        bool message;
        bool call;
    };
    const Case cases[] = {
        { R"({"chat_tab": false})", false, true },
        { R"({"chat_private": false})", false, true },
        { R"({"chat_send_text": false})", false, true },
        { R"({"call_start": false})", true, false },
    };
    for (const Case &c : cases) {
        zt::runUntilDone(prefs().setStringValue(AppPermissions::prefsKey, QString::fromLatin1(c.permissions)));
        PersonProfileSheets::openPerson(root, agent, QStringLiteral("Field Agent"), QStringLiteral("On the channel"), false);
        ASSERT_TRUE(sheetOpened()) << c.permissions;
        ASSERT_NE(waitFor(QStringLiteral("person-sheet-buttons")), nullptr) << c.permissions;
        EXPECT_EQ(visible(QStringLiteral("person-sheet-message")) != nullptr, c.message) << c.permissions;
        EXPECT_EQ(visible(QStringLiteral("person-sheet-call")) != nullptr, c.call) << c.permissions;
        for (QObject *sheet : sheets())
            QMetaObject::invokeMethod(sheet, "close");
        ASSERT_TRUE(zt::waitUntil([this] { return sheets().isEmpty(); })) << c.permissions;
    }

    // Without the capabilities, no buttons at all.
    zt::runUntilDone(prefs().setStringValue(AppPermissions::prefsKey, QStringLiteral(R"({"call_start": false, "chat_private": false})")));
    PersonProfileSheets::openPerson(root, 4242, QStringLiteral(" "), QStringLiteral("Away"), false);
    ASSERT_TRUE(sheetOpened());
    ASSERT_NE(waitFor(QStringLiteral("person-sheet-subtitle")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("person-sheet-buttons")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("person-sheet-initial"))->property("text").toString(), QStringLiteral("?"));
    shoot(QStringLiteral("c56-person-sheet-no-buttons"));
    for (QObject *sheet : sheets())
        QMetaObject::invokeMethod(sheet, "close");
    EXPECT_TRUE(zt::waitUntil([this] { return sheets().isEmpty(); })) << "a closed sheet goes too";
}

// Every way the list refreshes by itself or at the user's hand, with nothing else refreshing it:
// pulling it down, the 20 s timer, and the program coming back to the foreground.
TEST_F(CallHistoryComposition, PullTheTimerAndTheForegroundEachBringTheNewCalls)
{
    seedCall();
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    frozen = std::make_unique<VirtualClock>(QDateTime::currentDateTimeUtc());
    {
        ScopedClock frozenTime(*frozen);
        ASSERT_NE(openHistory(), nullptr);
    }
    ASSERT_TRUE(zt::waitUntil([this] { return !history->loading() && history->entryCount() == 1; }));
    QQuickItem *list = waitFor(QStringLiteral("call-history-list"));
    ASSERT_NE(list, nullptr);

    const QString pulled = seedCall();
    pullDown(list);
    EXPECT_TRUE(listed(pulled)) << "pulling the list down refreshes it";

    const QString ticked = seedCall();
    frozen->advance(CallHistoryController::refreshMs - 1);
    EXPECT_FALSE(
        std::any_of(history->entries().cbegin(), history->entries().cend(), [&](const CallLogEntry &e) { return e.callId == ticked; }));
    frozen->advance(1);
    EXPECT_TRUE(listed(ticked)) << "the 20 s refresh";

    // Away and back.
    // The test platform has no other application to switch to, so the application's own state
    // signal says it, as the platform does when the user goes away and comes back.
    const QString resumed = seedCall();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(listed(resumed)) << "coming back to the foreground refreshes";
    EXPECT_EQ(history->entryCount(), 4);
}
