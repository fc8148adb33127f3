// The People tab of the real program against the simulated panel: the directory's tabs and
// counts, the filter, the paged branch's search and pages, pull to refresh, invitations and
// their refusals, message to the Chat tab, picking people for a group call, and a name with
// markup shown as typed.
#include "signed_in_app_fixture.h"

#include "app_entry.h"
#include "application/presentation/screens/members/members_directory_controller.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/theme/app_theme_controller.h"
#include "trust/trust.h"

#include "panel_fixture.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;
using zt::type;

namespace {

const QString membersPath = QStringLiteral("/api/customer/v1/members");
const QString invitePath = QStringLiteral("/api/customer/v1/channel-invites/send");

class PeopleTabComposition : public zt::SignedInAppTest
{
protected:
    // The frame's People tab with its directory loaded.
    MembersDirectoryController *openPeople()
    {
        auto *frame = window.window->findChild<PttHomeShellState *>();
        if (!frame)
            return nullptr;
        frame->select(PttHomeShellState::peopleTab);
        QQuickItem *screen = waitFor(QStringLiteral("members-directory-screen"));
        if (!screen)
            return nullptr;
        auto *c = qvariant_cast<MembersDirectoryController *>(screen->property("controller"));
        if (c)
            zt::waitUntil([c] { return c->view() == QLatin1String("tabs"); }, 10000);
        // A tap on a tab of the directory while the frame still slides it in lands elsewhere.
        standsStill(screen);
        return c;
    }
    static int tabOf(MembersDirectoryController *c, const QString &key)
    {
        for (int i = 0; i < c->tabs().size(); ++i)
            if (c->tabs().at(i).toMap().value(QStringLiteral("key")).toString() == key)
                return i;
        return -1;
    }
    static QStringList names(MembersDirectoryController *c, int tab)
    {
        QStringList out;
        for (const QVariant &row : c->rows(tab))
            out << row.toMap().value(QStringLiteral("name")).toString();
        return out;
    }
    static qint64 idNamed(MembersDirectoryController *c, int tab, const QString &name)
    {
        for (const QVariant &row : c->rows(tab))
            if (row.toMap().value(QStringLiteral("name")).toString() == name)
                return row.toMap().value(QStringLiteral("id")).toLongLong();
        return 0;
    }
    // A row of the tab shown, scrolled into view.
    QQuickItem *rowOf(qint64 id) { return waitFor(QStringLiteral("member-row-%1").arg(id), 5000); }
    void pressAndHold(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at = item->mapToScene(QPointF(item->width() / 3, item->height() / 2)).toPoint();
        if (button == Qt::RightButton) {
            QTest::mouseClick(window.window, Qt::RightButton, Qt::NoModifier, at);
            return;
        }
        QTest::mousePress(window.window, Qt::LeftButton, Qt::NoModifier, at);
        // Well past the long press, even on a machine too busy to keep time.
        QTest::qWait(1600);
        QTest::mouseRelease(window.window, Qt::LeftButton, Qt::NoModifier, at);
    }
};

// Team and branch with counts, the filter, and a branch grown past one page: pull to refresh, the
// next pages on scroll, and the server's search 350 ms after typing.
TEST_F(PeopleTabComposition, TabsFilterPagesAndSearchOfTheRealDirectory)
{
    signIn(QStringLiteral("crew.one"), QStringLiteral("crew-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MembersDirectoryController *c = openPeople();
    ASSERT_NE(c, nullptr);
    const int team = tabOf(c, QStringLiteral("team"));
    const int branch = tabOf(c, QStringLiteral("branch"));
    ASSERT_GE(team, 0);
    ASSERT_GE(branch, 0);
    EXPECT_EQ(tabOf(c, QStringLiteral("channel")), -1) << "off a channel";
    EXPECT_EQ(names(c, team), QStringList { QStringLiteral("Cat Crew") }) << "the own entry stays out of Team";
    const QStringList hq = names(c, branch);
    EXPECT_TRUE(hq.contains(QStringLiteral("Olive Operator")) && hq.contains(QStringLiteral("Cora Chief"))) << hq.join(", ").toStdString();
    const int branchCount = c->tabs().at(branch).toMap().value(QStringLiteral("count")).toInt();
    EXPECT_EQ(c->tabs().at(branch).toMap().value(QStringLiteral("title")).toString().right(QString::number(branchCount).size() + 2),
        QStringLiteral("  ") + QString::number(branchCount));
    ASSERT_NE(visible(QStringLiteral("people-tab-team")), nullptr);
    shoot(QStringLiteral("people-tab-team"));

    // The filter: "@" handles, roles, in any case.
    zt::click(window.window, visible(QStringLiteral("people-tab-branch")));
    ASSERT_TRUE(zt::waitUntil([&] { return c->currentTab() == branch; }));
    QQuickItem *search = visible(QStringLiteral("people-search"));
    ASSERT_NE(search, nullptr);
    type(window.window, search, QStringLiteral("@olive"));
    EXPECT_EQ(names(c, branch), QStringList { QStringLiteral("Olive Operator") });
    search->setProperty("text", QString());
    type(window.window, search, QStringLiteral("OPERATOR"));
    EXPECT_EQ(names(c, branch), QStringList { QStringLiteral("Olive Operator") }) << "by role";
    search->setProperty("text", QString());

    // The branch grows past one page: pull to refresh brings the count and the first page.
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/members/grow"),
        QJsonObject { { "count", 130 }, { "branch", "hq" }, { "prefix", "extra" }, { "name", "Extra" } }));
    QQuickItem *list = waitFor(QStringLiteral("people-list-branch"));
    ASSERT_NE(list, nullptr);
    qint64 since = lastSeq();
    const qint64 beforePull = since;
    const QPoint top = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    QTest::mousePress(window.window, Qt::LeftButton, Qt::NoModifier, top);
    for (int y = 0; y <= 300; y += 20) {
        QTest::mouseMove(window.window, top + QPoint(0, y), 16);
    }
    QTest::mouseRelease(window.window, Qt::LeftButton, Qt::NoModifier, top + QPoint(0, 300), 16);
    ASSERT_TRUE(
        zt::waitUntil([&] { return c->tabs().at(branch).toMap().value(QStringLiteral("count")).toInt() == branchCount + 130; }, 10000))
        << "pull to refresh fetched the grown branch";
    EXPECT_GE(requestsTo(membersPath, since).size(), 1);

    // Scrolling to the end asks for the next page; the list keeps its place meanwhile.
    const int firstPage = c->rowsModel(branch)->count();
    ASSERT_LT(firstPage, branchCount + 130 - 1);
    since = lastSeq();
    QSignalSpy resets(c->rowsModel(branch), &QAbstractItemModel::modelReset);
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height());
    QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -2000));
    ASSERT_TRUE(zt::waitUntil([&] { return c->rowsModel(branch)->count() > firstPage; }, 10000)) << "the next page arrived";
    EXPECT_EQ(resets.size(), 0);
    bool paged = false;
    for (const QJsonObject &r : requestsTo(membersPath, beforePull))
        paged = paged || r.value(QStringLiteral("body")).toObject().value(QStringLiteral("page")).toInt() >= 2;
    EXPECT_TRUE(paged) << "a branch page was asked for";

    // Search of a paged branch: the server is asked for the words in the field, once they stand
    // (the pause itself is measured on a virtual clock in the screen's own tests: typed here on a
    // busy machine, one letter can come later than the pause).
    since = lastSeq();
    search->setProperty("text", QStringLiteral("Extra"));
    ASSERT_TRUE(zt::waitUntil([&] { return !requestsTo(membersPath, since).isEmpty() && !c->searching(); }, 5000));
    const QList<QJsonObject> searches = requestsTo(membersPath, since);
    EXPECT_EQ(searches.size(), 1);
    EXPECT_EQ(searches.first().value(QStringLiteral("body")).toObject().value(QStringLiteral("q")).toString(), QStringLiteral("Extra"));
    ASSERT_TRUE(zt::waitUntil([&] { return !names(c, branch).isEmpty(); }, 5000));
    for (const QString &n : names(c, branch))
        EXPECT_TRUE(n.contains(QStringLiteral("Extra"))) << n.toStdString();
    shoot(QStringLiteral("people-branch-search"));
    search->setProperty("text", QString());
}

// On a channel: the invitation's answer and its three refusals each toasted, message opens the
// Chat tab, and a long press or a right click starts picking, with the bar's call from two.
TEST_F(PeopleTabComposition, InviteMessageAndPickingFromTheRows)
{
    // Of the branch but not on Dispatch: somebody to invite there.
    zt::runUntilDone(PanelFixture::upsertAccount({ { "login", "visitor" }, { "password", "visitor-pass-1" },
        { "display_name", "Vic Visitor" }, { "branch", "hq" }, { "channels", QJsonArray { "ch-lobby" } } }));
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // On a channel as the screen reads it (the talk screen's join writes this).
    zt::runUntilDone(prefs().setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-dispatch")));
    MembersDirectoryController *c = openPeople();
    ASSERT_NE(c, nullptr);
    c->load();
    const int branch = tabOf(c, QStringLiteral("branch"));
    ASSERT_GE(branch, 0);
    zt::click(window.window, visible(QStringLiteral("people-tab-branch")));
    ASSERT_TRUE(zt::waitUntil([&] { return c->currentTab() == branch; }));
    const qint64 cora = idNamed(c, branch, QStringLiteral("Cora Chief"));
    const qint64 cal = idNamed(c, branch, QStringLiteral("Cal Crew"));
    const qint64 vic = idNamed(c, branch, QStringLiteral("Vic Visitor"));
    ASSERT_GT(cora, 0);
    ASSERT_GT(cal, 0);
    ASSERT_GT(vic, 0);

    struct Case
    {
        int status;
        QString code;
        QString toast;
    };
    const QList<Case> cases {
        { 0, {}, QStringLiteral("Asked Vic Visitor to join") },
        { 403, QStringLiteral("customer_invite_not_allowed_there"),
            QStringLiteral("Vic Visitor is not on the list for this channel. An operator has to add them first.") },
        { 403, QStringLiteral("customer_channel_not_yours"), QStringLiteral("This account cannot invite people onto a channel.") },
        { 500, QStringLiteral("boom"), QStringLiteral("That invitation was not sent. Try again.") },
    };
    for (const Case &test : cases) {
        AppNotifications::instance().clear();
        if (test.status) {
            zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
                QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", invitePath } } }, { "status", test.status },
                    { "error", QJsonObject { { "code", test.code } } } }));
        }
        QQuickItem *row = rowOf(vic);
        ASSERT_NE(row, nullptr);
        QQuickItem *invite = visible(QStringLiteral("member-invite"), row);
        ASSERT_NE(invite, nullptr) << "on a channel, Vic is not on it";
        zt::click(window.window, invite);
        EXPECT_TRUE(toastShown(test.toast)) << test.toast.toStdString();
    }
    zt::runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
    AppNotifications::instance().clear();

    // Picking: a long press picks one; a right click on another row in pick mode toggles it.
    QQuickItem *coraRow = rowOf(cora);
    ASSERT_NE(coraRow, nullptr);
    pressAndHold(coraRow);
    ASSERT_TRUE(zt::waitUntil([&] { return c->picking() && c->pickedCount() == 1; }, 3000)) << "a long press starts picking";
    ASSERT_NE(waitFor(QStringLiteral("people-pick-bar")), nullptr);
    zt::click(window.window, rowOf(cal));
    ASSERT_TRUE(zt::waitUntil([&] { return c->pickedCount() == 2; }, 3000));
    ASSERT_NE(waitFor(QStringLiteral("people-start-group-call")), nullptr) << "two picked: the call button";
    shoot(QStringLiteral("people-picking"));
    zt::click(window.window, visible(QStringLiteral("people-pick-mode")));
    ASSERT_TRUE(zt::waitUntil([&] { return !c->picking(); }, 3000));
    pressAndHold(rowOf(cal), Qt::RightButton);
    ASSERT_TRUE(zt::waitUntil([&] { return c->picking() && c->picked() == QList<qint64> { cal }; }, 3000))
        << "a right click starts picking";
    zt::click(window.window, visible(QStringLiteral("people-pick-mode")));
    ASSERT_TRUE(zt::waitUntil([&] { return !c->picking(); }, 3000));

    EXPECT_EQ(visible(QStringLiteral("people-channel-participants")), nullptr) << "only the Channel tab leads to the participants page";

    // Message: the private chat of that person on the Chat tab.
    QQuickItem *message = visible(QStringLiteral("member-message"), rowOf(cora));
    ASSERT_NE(message, nullptr);
    zt::click(window.window, message);
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(zt::waitUntil([&] { return frame->selectedTab() == PttHomeShellState::chatTab; }, 5000)) << "message opens the Chat tab";
}

// A name from the server with markup in it is drawn as typed: nothing it names is fetched.
TEST_F(PeopleTabComposition, AMarkupNameIsShownAsTypedAndFetchesNothing)
{
    const QString probe = QStringLiteral("/markup-probe.png");
    const QString markup
        = QStringLiteral("<img src=\"%1%2\"><b>Bold</b>").arg(PanelFixture::info().origin.toString(QUrl::StripTrailingSlash), probe);
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/members/grow"),
        QJsonObject { { "count", 1 }, { "branch", "hq" }, { "prefix", "odd" }, { "name", markup } }));
    signIn(QStringLiteral("crew.one"), QStringLiteral("crew-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    const qint64 since = lastSeq();
    MembersDirectoryController *c = openPeople();
    ASSERT_NE(c, nullptr);
    const int branch = tabOf(c, QStringLiteral("branch"));
    ASSERT_GE(branch, 0);
    zt::click(window.window, visible(QStringLiteral("people-tab-branch")));
    ASSERT_TRUE(zt::waitUntil([&] { return c->currentTab() == branch; }));
    QString shownAs;
    for (const QString &n : names(c, branch))
        if (n.startsWith(markup))
            shownAs = n;
    ASSERT_FALSE(shownAs.isEmpty()) << names(c, branch).join(", ").toStdString();
    QQuickItem *search = visible(QStringLiteral("people-search"));
    ASSERT_NE(search, nullptr);
    search->setProperty("text", QStringLiteral("Bold"));
    QQuickItem *row = rowOf(idNamed(c, branch, shownAs));
    ASSERT_NE(row, nullptr);
    QQuickItem *name = visible(QStringLiteral("member-name"), row);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), shownAs);
    EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));
    // A picture the text named would be asked for as soon as the row is drawn.
    QTest::qWait(500);
    for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(since)))
        EXPECT_FALSE(entry.toObject().value(QStringLiteral("path")).toString().contains(QStringLiteral("markup-probe")));
    search->setProperty("text", QString());
}

// A tap on a person opens their public profile with the frame's own actions: "Call" asks through
// the call launcher, "Message" lands on the Chat tab.
TEST_F(PeopleTabComposition, ATapOpensTheProfileWithMessageAndCall)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MembersDirectoryController *c = openPeople();
    ASSERT_NE(c, nullptr);
    const int branch = tabOf(c, QStringLiteral("branch"));
    ASSERT_GE(branch, 0);
    zt::click(window.window, visible(QStringLiteral("people-tab-branch")));
    ASSERT_TRUE(zt::waitUntil([&] { return c->currentTab() == branch; }));
    const qint64 cora = idNamed(c, branch, QStringLiteral("Cora Chief"));
    ASSERT_GT(cora, 0);
    // The row's text, clear of its buttons at the far end.
    const auto tapCora = [&] {
        QQuickItem *row = rowOf(cora);
        if (!row)
            return false;
        QTest::mouseClick(
            window.window, Qt::LeftButton, Qt::NoModifier, row->mapToScene(QPointF(row->width() / 3, row->height() / 2)).toPoint());
        return true;
    };

    ASSERT_TRUE(tapCora());
    QQuickItem *call = waitFor(QStringLiteral("public-profile-call"), 10000);
    ASSERT_NE(call, nullptr) << "the profile offers the call";
    ASSERT_NE(visible(QStringLiteral("public-profile-message")), nullptr);
    QQuickItem *name = visible(QStringLiteral("public-profile-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Cora Chief"));
    zt::click(window.window, call);
    QQuickItem *cancel = waitFor(QStringLiteral("call-launcher-cancel"));
    ASSERT_NE(cancel, nullptr) << "Call asks first";
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("public-profile-page")) == nullptr; })) << "the profile closed";
    zt::click(window.window, cancel);
    ASSERT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("call-launcher-cancel")) == nullptr; }));

    ASSERT_TRUE(tapCora());
    QQuickItem *message = waitFor(QStringLiteral("public-profile-message"), 10000);
    ASSERT_NE(message, nullptr);
    zt::click(window.window, message);
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(zt::waitUntil([&] { return frame->selectedTab() == PttHomeShellState::chatTab; }, 5000)) << "message opens the Chat tab";
}

} // namespace
