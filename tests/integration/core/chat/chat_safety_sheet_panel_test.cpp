// The safety sheet of a private conversation against the simulated panel: a report sent, one the
// panel already holds (429), one that fails and keeps what was typed; block and report, block,
// and blocks the panel refuses because the person outranks the user by team or by rank.
#include "application/presentation/screens/chat/widgets/chat_safety_sheet.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_media_store.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/theme/app_theme_controller.h"
#include "observability/reporting/customer_report_service.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "recording_socket_holder.h"
#include "ui_test.h"

#include <QJsonDocument>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace zelmor::testing {
namespace {

// Drives the safety sheet the way a user would and checks where each outcome shows: in the sheet
// itself, in the toasts, in the panel's request log and in the app's blocked list. Each test opens
// the sheet with openFor, clicks a choice and then safety-continue. The accounts made in SetUp
// decide what the panel answers, so their team and rank values are part of what is asserted.
// Toasts and blocked people live in process-wide singletons, so they are cleared between steps and
// again in TearDown.
class SafetySheetPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        // The base goes first: the accounts, the media store and the host below rely on what it
        // sets up.
        ChatPanel::SetUp();
        // The user is the operator.
        runUntilDone(PanelFixture::upsertAccount({ { "login", "operator" }, { "team", "north" }, { "team_rank", 1 }, { "rank", 1 } }));
        // Both crew members are in another team with rank 0 against the operator's 1, so nothing
        // stops a block. Two are needed because a report stays with the panel: one person can be
        // reported for the first time while the other is already reported.
        runUntilDone(PanelFixture::upsertAccount({ { "login", "crew.one" }, { "team", "south" }, { "team_rank", 0 }, { "rank", 0 } }));
        runUntilDone(PanelFixture::upsertAccount({ { "login", "crew.two" }, { "team", "south" }, { "team_rank", 0 }, { "rank", 0 } }));
        // Another team and rank 9 against the operator's 1, so the refusal can only be about rank.
        runUntilDone(PanelFixture::upsertAccount({ { "login", "chief" }, { "team", "south" }, { "rank", 9 } }));
        // The operator's own team with team_rank 5 against 1, while rank 0 is below the operator's
        // 1. Only the comparison inside the team can refuse this block.
        runUntilDone(PanelFixture::upsertAccount({ { "login", "field.agent" }, { "team", "north" }, { "team_rank", 5 }, { "rank", 0 } }));
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        ChatMediaStore::instance().attach(prefs);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
        runUntilDone(host->load(ChatScope::branch));
        // A fatal failure here makes GoogleTest skip the test body, which uses the window
        // unchecked. TearDown still runs.
        ASSERT_TRUE(host->openWindow(420, 760));
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        AppNotifications::instance().clear();
        BlockedUsers::instance().clear();
        // The host was built from prefs, chat and clock, so it goes before the base takes its own
        // setup down. Left to the fixture's destructor, it would go only after that.
        host.reset();
        ChatPanel::TearDown();
    }
    // The sheet must already exist in the open window: sheetOpen and openFor use the result as it
    // is.
    QObject *sheet() const { return host->window()->findChild<QObject *>(QStringLiteral("chat-safety-sheet")); }
    bool sheetOpen() const { return sheet()->property("visible").toBool(); }
    // Writes the person and the blocking rule into the sheet before opening it, then waits for
    // "opened" and a short settling time so that clicks land on items in their final place. With
    // canBlock left true the sheet offers a block even for someone the panel will refuse. The
    // assertion ends only this helper, not the calling test.
    void openFor(const QString &login, bool canBlock = true, const QString &because = QStringLiteral("neither"))
    {
        QObject *s = sheet();
        s->setProperty("userId", accountId(login));
        s->setProperty("name", login);
        s->setProperty("canBlock", canBlock);
        s->setProperty("refusedBecause", because);
        QMetaObject::invokeMethod(s, "open");
        ASSERT_TRUE(waitUntil([&] { return s->property("opened").toBool(); }, 3000));
        QTest::qWait(50);
    }
    QQuickItem *find(const QString &name) const { return findShown(host->window()->contentItem(), name); }
    // An item that is not shown reads as "<missing>", so a failed text comparison says why instead
    // of showing an empty string.
    QVariant read(const QString &name, const char *property) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QString::fromLatin1(property)) : QVariant(QStringLiteral("<missing>"));
    }
    // Sends a real mouse click to the middle of the item, converted to scene coordinates, so the
    // item must be shown, inside the window and not covered.
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        QTest::mouseClick(
            item->window(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Queued toasts count as well, because a message waiting behind another one has been raised
    // but is not visible yet.
    static QStringList toasts()
    {
        QStringList out;
        for (AppToast *t : AppNotifications::instance().visibleToasts())
            out << t->message();
        for (AppToast *t : AppNotifications::instance().queuedToasts())
            out << t->message();
        return out;
    }
    // Compares whole messages, not parts of them, and waits up to 8 s because the text appears
    // only after the panel has answered.
    bool toastSays(const QString &text) const
    {
        return waitUntil([&] { return toasts().contains(text); }, 8000);
    }
    void shoot(const QString &name)
    {
        // Theme and language change under the open sheet, which is not reopened, so the pictures
        // show the choices made so far. The pause gives the window time to redraw before it is
        // saved.
        saveEveryLook(host->window(), name, [&](bool dark, const QString &language) {
            runUntilDone(AppThemeController::instance().setThemeMode(
                dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
            LocalizationScope::instance().setLanguage(language);
            QTest::qWait(80);
        });
    }
    static int reportsAbout(qint64 userId)
    {
        int n = 0;
        for (const QJsonObject &r : requestsTo(QStringLiteral("/reports")))
            if (r.value(QStringLiteral("body")).toObject().value(QStringLiteral("reported_user_id")).toVariant().toLongLong() == userId
                || r.value(QStringLiteral("body")).toObject().value(QStringLiteral("reported_user_id")).toString()
                    == QString::number(userId))
                ++n;
        return n;
    }

    std::unique_ptr<ChatThreadTestHost> host;
};

// One person goes through three outcomes whose order matters: the failed report leaves nothing
// with the panel, the second is accepted, and the third meets the accepted one.
TEST_F(SafetySheetPanel, ReportsSentAlreadyHeldAndFailed)
{
    openFor(QStringLiteral("crew.one"));
    EXPECT_FALSE(read(QStringLiteral("safety-continue"), "enabled").toBool()) << "nothing chosen yet";
    EXPECT_FALSE(find(QStringLiteral("safety-refusal")));
    shoot(QStringLiteral("chat-safety-sheet"));
    // Block is chosen before Report to show that the details field follows the choice: absent for
    // a block, present for a report.
    click(QStringLiteral("safety-block"));
    EXPECT_FALSE(find(QStringLiteral("safety-details"))) << "a plain block asks no reason";
    click(QStringLiteral("safety-report"));
    ASSERT_TRUE(find(QStringLiteral("safety-details")));
    // Harassment is selected beforehand. Picking spam next means that the reason found in the
    // request is the chosen one and not the default.
    EXPECT_TRUE(read(QStringLiteral("safety-reason-harassment"), "checked").toBool());
    click(QStringLiteral("safety-reason-spam"));
    QQuickItem *details = find(QStringLiteral("safety-details"));
    QQmlProperty::write(details, QStringLiteral("text"), QStringLiteral("Sends the same link every hour."));
    shoot(QStringLiteral("chat-safety-sheet-report"));

    // The panel fails the first report: the sheet stays with what was typed.
    runUntilDone(PanelFixture::control(
        "POST", "/next", { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/reports" } } }, { "status", 500 } }));
    click(QStringLiteral("safety-continue"));
    ASSERT_TRUE(toastSays(QStringLiteral("The report could not be sent. Please try again.")));
    EXPECT_TRUE(sheetOpen());
    EXPECT_EQ(read(QStringLiteral("safety-details"), "text").toString(), QStringLiteral("Sends the same link every hour."));
    EXPECT_TRUE(read(QStringLiteral("safety-reason-spam"), "checked").toBool());
    // The button is enabled again, so the retry needs no new choice or typing.
    EXPECT_TRUE(read(QStringLiteral("safety-continue"), "enabled").toBool());

    // Again: sent, with the reason word and the details.
    AppNotifications::instance().clear();
    // The failed attempt is in the log too. Without clearing it the count of one below would not
    // be about the retry.
    clearLog();
    click(QStringLiteral("safety-continue"));
    ASSERT_TRUE(toastSays(QStringLiteral("Report sent. An operator will look at it. They are not told who reported them.")));
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    const QList<QJsonObject> sent = requestsTo(QStringLiteral("/reports"));
    ASSERT_EQ(sent.size(), 1);
    // The request is searched as text, so the check does not depend on where the panel's log puts
    // each field.
    const QString wire = QString::fromUtf8(QJsonDocument(sent.first()).toJson());
    EXPECT_TRUE(wire.contains(QStringLiteral("spam"))) << wire.toStdString();
    EXPECT_TRUE(wire.contains(QStringLiteral("Sends the same link every hour."))) << wire.toStdString();
    // A report alone leaves the person unblocked.
    EXPECT_FALSE(BlockedUsers::instance().isBlocked(accountId(QStringLiteral("crew.one"))));

    // The panel holds that report already (429).
    AppNotifications::instance().clear();
    openFor(QStringLiteral("crew.one"));
    click(QStringLiteral("safety-report"));
    click(QStringLiteral("safety-continue"));
    EXPECT_TRUE(toastSays(QStringLiteral("You already reported this person. The first report still stands.")));
    // The 429 closes the sheet just as a success does, unlike the 500 above, because the earlier
    // report stands and there is nothing to retry.
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
}

TEST_F(SafetySheetPanel, BlocksAndRefusals)
{
    const qint64 one = accountId(QStringLiteral("crew.one"));
    const qint64 two = accountId(QStringLiteral("crew.two"));
    // Counts the sheet's blocked() signal over the whole test: 1 after crew.two, 2 after crew.one,
    // and still 2 after both refusals. The string form of SIGNAL is needed because the sheet is
    // known here only as a QObject.
    QSignalSpy blocked(sheet(), SIGNAL(blocked()));

    // A failing report in "Block and report" does not block.
    openFor(QStringLiteral("crew.two"));
    click(QStringLiteral("safety-blockAndReport"));
    runUntilDone(PanelFixture::control(
        "POST", "/next", { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/reports" } } }, { "status", 500 } }));
    click(QStringLiteral("safety-continue"));
    ASSERT_TRUE(toastSays(QStringLiteral("The report could not be sent. Please try again.")));
    EXPECT_TRUE(sheetOpen());
    // The report goes first and the block depends on it: a report that was not sent leaves the
    // person unblocked and the sheet open.
    EXPECT_FALSE(BlockedUsers::instance().isBlocked(two));

    // Block and report: the report's toast alone, and the person blocked.
    AppNotifications::instance().clear();
    click(QStringLiteral("safety-continue"));
    ASSERT_TRUE(toastSays(QStringLiteral("Report sent. An operator will look at it. They are not told who reported them.")));
    // The toast can appear before the block is done, so the list is waited for instead of read
    // once.
    EXPECT_TRUE(waitUntil([&] { return BlockedUsers::instance().isBlocked(two); }));
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    EXPECT_EQ(blocked.size(), 1);
    EXPECT_FALSE(toasts().contains(QStringLiteral("crew.two is blocked. No one is told.")));

    // Already reported, then "Block and report": the earlier report stands, so it still blocks.
    runUntilDone(CustomerReportService(*prefs).reportUser(QString {}, QStringLiteral("spam"), one));
    AppNotifications::instance().clear();
    openFor(QStringLiteral("crew.one"));
    click(QStringLiteral("safety-blockAndReport"));
    click(QStringLiteral("safety-continue"));
    ASSERT_TRUE(toastSays(QStringLiteral("You already reported this person. The first report still stands.")));
    EXPECT_TRUE(waitUntil([&] { return BlockedUsers::instance().isBlocked(one); }));
    EXPECT_EQ(blocked.size(), 2);

    // Refused: outranked in the same team, and by rank.
    for (const auto &[login, line] : QList<std::pair<QString, QString>> {
             { "field.agent", "You can report this person, but you cannot block them: their team is ranked above yours." },
             { "chief", "You can report this person, but you cannot block them: their rank is higher than yours." } }) {
        AppNotifications::instance().clear();
        // canBlock stays true here, so the sheet offers the block and the refusal has to come from
        // the panel.
        openFor(login);
        click(QStringLiteral("safety-block"));
        click(QStringLiteral("safety-continue"));
        EXPECT_TRUE(toastSays(line)) << login.toStdString();
        EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000)) << "a refused block closes the sheet";
        EXPECT_FALSE(BlockedUsers::instance().isBlocked(accountId(login)));
    }
    EXPECT_EQ(blocked.size(), 2);

    // A plain block: its own toast.
    runUntilDone(PanelFixture::upsertAccount({ { "login", "crew.two" } }));
    // crew.two was blocked earlier in this test, so the app's list is emptied to start again from
    // a person who is not blocked.
    BlockedUsers::instance().clear();
    AppNotifications::instance().clear();
    openFor(QStringLiteral("crew.two"));
    click(QStringLiteral("safety-block"));
    click(QStringLiteral("safety-continue"));
    EXPECT_TRUE(toastSays(QStringLiteral("crew.two is blocked. No one is told.")));
}

TEST_F(SafetySheetPanel, WithoutBlockingOnlyReportAndTheLongDetailsAreRefused)
{
    // Here the sheet knows before any request that blocking is refused, and "person" selects the
    // same sentence that the panel's refusal of chief led to in the test above.
    openFor(QStringLiteral("chief"), false, QStringLiteral("person"));
    EXPECT_EQ(read(QStringLiteral("safety-refusal"), "text").toString(),
        QStringLiteral("You can report this person, but you cannot block them: their rank is higher than yours."));
    EXPECT_TRUE(find(QStringLiteral("safety-report")));
    // The two blocking choices are not shown at all, rather than shown and disabled.
    EXPECT_FALSE(find(QStringLiteral("safety-block")));
    EXPECT_FALSE(find(QStringLiteral("safety-blockAndReport")));
    click(QStringLiteral("safety-report"));
    shoot(QStringLiteral("chat-safety-sheet-refused"));

    QQuickItem *details = find(QStringLiteral("safety-details"));
    ASSERT_TRUE(details);
    // 600 characters is the longest text accepted. One more makes 601, and the field goes back to
    // what it held before.
    const QString full(600, QLatin1Char('a'));
    QQmlProperty::write(details, QStringLiteral("text"), full);
    EXPECT_EQ(read(QStringLiteral("safety-count"), "text").toString(), QStringLiteral("600/600"));
    QQmlProperty::write(details, QStringLiteral("text"), full + QStringLiteral("b"));
    EXPECT_EQ(read(QStringLiteral("safety-details"), "text").toString(), full) << "refused whole, not cut to 600";
    // Starting from "short" separates refusing from cutting: cutting 700 characters would leave
    // 600 times "c", while refusing leaves "short".
    QQmlProperty::write(details, QStringLiteral("text"), QStringLiteral("short"));
    QQmlProperty::write(details, QStringLiteral("text"), QString(700, QLatin1Char('c')));
    EXPECT_EQ(read(QStringLiteral("safety-details"), "text").toString(), QStringLiteral("short"));
    // The same limit asked of the controller directly, at 601, the first length it refuses.
    EXPECT_FALSE(ChatSafetySheetController::acceptsDetails(QString(601, QLatin1Char('x'))));
}

} // namespace
} // namespace zelmor::testing
