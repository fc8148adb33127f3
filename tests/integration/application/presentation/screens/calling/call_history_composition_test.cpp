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
#include "trust/trust.h"

#include "panel_fixture.h"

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

    CallHistoryController *history = nullptr;
};

const QJsonArray peerLogins { "field.agent", "chief", "crew.one" };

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

    // Scrolled to the end: the older page, once.
    QQuickItem *list = waitFor(QStringLiteral("call-history-list"));
    ASSERT_NE(list, nullptr);
    const qint64 beforePaging = lastSeq();
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height() + list->property("originY").toDouble());
    ASSERT_TRUE(zt::waitUntil([this] { return history->entryCount() == 35; }));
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
    QMetaObject::invokeMethod(waitFor(QStringLiteral("callHistoryScreen")), "openDetails", Q_ARG(QVariant, direct));
    ASSERT_NE(waitFor(QStringLiteral("call-details-not-available")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("call-details-call-again")), nullptr);
    shoot(QStringLiteral("c56-details-direct"));
    QTest::keyClick(window.window, Qt::Key_Escape);
    ASSERT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("call-details-sheet")) == nullptr; }));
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
    QMetaObject::invokeMethod(waitFor(QStringLiteral("callHistoryScreen")), "openDetails", Q_ARG(QVariant, group));
    ASSERT_NE(waitFor(QStringLiteral("call-details-on-this-call")), nullptr);
    shoot(QStringLiteral("c56-details-group"));
    QTest::keyClick(window.window, Qt::Key_Escape);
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
    AppRouter::instance().push(QStringLiteral("map"));
    QQuickItem *map = waitFor(QStringLiteral("userMapScreen"), 8000);
    QQuickItem *host = map ? map : root;

    PersonProfileSheets::openPerson(host, 4242, QStringLiteral("Field Agent"), QStringLiteral("On the channel"), false);
    ASSERT_TRUE(sheetOpened());
    ASSERT_NE(waitFor(QStringLiteral("person-sheet-message")), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("person-sheet-call")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("person-sheet-initial"))->property("text").toString(), QStringLiteral("F"));
    shoot(QStringLiteral("c56-person-sheet"));
    zt::click(window.window, visible(QStringLiteral("person-sheet-call")));
    ASSERT_NE(waitFor(QStringLiteral("call-launcher-cancel")), nullptr) << "Call asks first";
    EXPECT_TRUE(zt::waitUntil([this] { return sheets().isEmpty(); })) << "the sheet closed and went";
    zt::click(window.window, visible(QStringLiteral("call-launcher-cancel")));

    PersonProfileSheets::openPerson(host, 4242, QStringLiteral("Field Agent"), QStringLiteral("On the channel"), false);
    ASSERT_TRUE(sheetOpened());
    zt::click(window.window, waitFor(QStringLiteral("person-sheet-message")));
    // The map goes and the chats tab opens the private conversation over the home frame.
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/private_chat"); }));
    EXPECT_EQ(AppRouter::instance().depth(), 2);
    EXPECT_EQ(QUrl(AppRouter::instance().pages().first()->location()).path(), QStringLiteral("/ptt"));
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->selectedTab(), PttHomeShellState::chatTab) << "the home frame went to the chats tab for the pending peer";
    AppRouter::instance().pop();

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
