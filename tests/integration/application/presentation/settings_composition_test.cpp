// The settings home in the real program against the simulated panel: reached from the Me tab,
// its switches stored and sent, its gated entries, the theme, the reset, and the about page.
#include "signed_in_app_fixture.h"

#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/ptt/talk_screen_controller.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"
#include "application/presentation/screens/settings/settings_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "core/account_scope/session_keys.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/localization/ptt_localizations.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/profile/customer_profile_service.h"
#include "core/ptt/pending_channel_join.h"
#include "core/theme/app_theme_controller.h"
#include "trust/trust.h"

#include "bench_figures.h"
#include "panel_fixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;
using zt::type;

namespace {

// Every message the program logs while it lives, of every category and level.
class AllTraces
{
public:
    // Registers the object before installing the handler, because the static handler can find it
    // only through current(). There is one slot, so only one AllTraces may live at a time.
    AllTraces()
    {
        current() = this;
        _previous = qInstallMessageHandler(&AllTraces::handle);
    }
    // The reverse of the constructor: the earlier handler is put back first, and only then is the
    // pointer cleared.
    ~AllTraces()
    {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    // A copy would restore the earlier handler a second time and clear a slot that holds another
    // object's address.
    AllTraces(const AllTraces &) = delete;
    AllTraces &operator=(const AllTraces &) = delete;
    // Returns a copy taken under the lock, so the caller can walk it while other threads go on
    // logging.
    [[nodiscard]] QStringList lines() const
    {
        const QMutexLocker lock(&_mutex);
        return _lines;
    }

private:
    // Returns the pointer by reference so that the constructor and destructor can assign through
    // it. Qt's message handler is a plain function with no user data, hence the static slot.
    static AllTraces *&current()
    {
        static AllTraces *traces = nullptr;
        return traces;
    }
    // Stores each message as its category, a space and the text, so "hello" in category "default"
    // becomes "default hello"; a null category leaves the part before the space empty. The level
    // is not stored, only passed on to the earlier handler, which keeps the usual log output
    // going.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (AllTraces *traces = current()) {
            const QMutexLocker lock(&traces->_mutex);
            traces->_lines.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
            if (traces->_previous)
                traces->_previous(type, context, message);
        }
    }

    QtMessageHandler _previous = nullptr;
    mutable QMutex _mutex;
    QStringList _lines;
};

class SettingsComposition : public zt::SignedInAppTest
{
protected:
    // Reads the panel's own record of the account, which lets a test tell what was sent from what
    // was merely stored in the program.
    static QJsonObject profileState(const QString &login)
    {
        return zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/profile/state"), { { "login", login } })).toObject();
    }
    static AppThemeController::ThemeMode modeOf(bool dark)
    {
        return dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light;
    }
};

TEST_F(SettingsComposition, TheHomeIsReachedFromTheMeTabAndItsWhisperSwitchIsStoredAndSent)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    shoot(QStringLiteral("settings-home"));
    setLook(true, QStringLiteral("en"));

    QQuickItem *whisper = waitFor(QStringLiteral("receiveWhisperTile-switch"));
    ASSERT_NE(whisper, nullptr);
    // The click below toggles, so the switch has to start on for "off" to be the expected result.
    ASSERT_TRUE(whisper->property("checked").toBool());
    zt::click(window.window, whisper);
    // The default given here is true, so reading false proves that a value was stored; a missing
    // key would read as true and the wait would run out.
    EXPECT_TRUE(zt::waitUntil([] { return !prefs().getBoolValue(QStringLiteral("whisper"), true); }));
    // A field missing from the record is an undefined JSON value, which does not equal false, so
    // only an explicit false ends the wait.
    EXPECT_TRUE(zt::waitUntil([] { return profileState(QStringLiteral("operator")).value("accepts_whisper") == QJsonValue(false); }));
    EXPECT_FALSE(settings->flag(QStringLiteral("whisper")));

    // A refusal puts the switch back, stored and shown.
    zt::runUntilDone(
        PanelFixture::control("POST", QStringLiteral("/profile/rules"), { { "login", "operator" }, { "answer_status", 500 } }));
    zt::click(window.window, visible(QStringLiteral("callsOnChannelTile-switch")));
    EXPECT_TRUE(zt::waitUntil([&] { return settings->flag(QStringLiteral("calls_on_channel")); }, 8000));
    // Here the default is false, the opposite of what is expected, so a missing key cannot pass
    // for a switch put back on.
    EXPECT_TRUE(prefs().getBoolValue(QStringLiteral("calls_on_channel"), false));
    EXPECT_EQ(profileState(QStringLiteral("operator")).value("accepts_calls_on_channel"), QJsonValue(true));
}

TEST_F(SettingsComposition, ThemeTileFlipsTwiceBackAndAboutShowsTheVersion)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // Looks the tile up afresh on each call, so it reads the text shown at that moment.
    const auto subtitle = [this] { return textUnder(visible(QStringLiteral("themeTile")), QStringLiteral("Using")); };
    // The starting theme is remembered rather than assumed, and everything below is expressed
    // relative to it.
    const bool first = settings->darkTheme();
    // Two flips end where they began: from light, the first pass waits for dark and the second for
    // light, which the check after the loop compares with the start.
    for (int i = 0; i < 2; ++i) {
        const bool before = settings->darkTheme();
        QQuickItem *toggle = waitFor(QStringLiteral("themeTile-switch"));
        ASSERT_NE(toggle, nullptr);
        zt::click(window.window, toggle);
        EXPECT_TRUE(zt::waitUntil([&] { return settings->darkTheme() != before; }, 3000)) << i;
        // The controller, the drawn switch and the program-wide theme are waited for one by one,
        // since each may follow the click at its own time.
        EXPECT_TRUE(zt::waitUntil([&] { return toggle->property("checked").toBool() == !before; }, 3000)) << i;
        EXPECT_TRUE(zt::waitUntil([&] { return modeOf(settings->darkTheme()) == AppThemeController::instance().themeMode(); }, 3000)) << i;
    }
    EXPECT_EQ(settings->darkTheme(), first);
    EXPECT_EQ(subtitle(), first ? QStringLiteral("Using dark app theme") : QStringLiteral("Using light app theme"));

    // A change made elsewhere shows on the tile, its switch and its subtitle.
    setLook(!first, QStringLiteral("en"));
    EXPECT_TRUE(zt::waitUntil([&] { return settings->darkTheme() == !first; }, 3000));
    // The tile must follow a change that did not come from its own switch, so the switch is
    // compared with the controller's new value.
    EXPECT_EQ(visible(QStringLiteral("themeTile-switch"))->property("checked").toBool(), !first);
    EXPECT_EQ(subtitle(), first ? QStringLiteral("Using light app theme") : QStringLiteral("Using dark app theme"));
    setLook(first, QStringLiteral("en"));

    // The entry is last on the page: scrolled into view as a user would.
    QQuickItem *list = waitFor(QStringLiteral("settingsList"));
    ASSERT_NE(list, nullptr);
    // The furthest scroll position is the content height less the visible height: 1400 of content
    // in an 800 high list gives 600. A list shorter than its view would give a negative number,
    // which max turns into 0.
    list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
    QQuickItem *aboutEntry = waitFor(QStringLiteral("aboutEntry"));
    ASSERT_NE(aboutEntry, nullptr);
    zt::click(window.window, aboutEntry);
    QQuickItem *about = waitFor(QStringLiteral("aboutThisAppPage"));
    ASSERT_NE(about, nullptr);
    // Waited for, as the version text may be filled in after the page itself appears.
    EXPECT_TRUE(zt::waitUntil([&] { return !textUnder(about, QStringLiteral("Version 1.0.0 (4)")).isEmpty(); }));
    EXPECT_FALSE(textUnder(about, QStringLiteral("The map is drawn from OpenStreetMap data.")).isEmpty());
    EXPECT_FALSE(textUnder(about, QStringLiteral("\u00A9 OpenStreetMap contributors, ODbL.")).isEmpty());
    shoot(QStringLiteral("settings-about"));

    // Its back button returns to the home.
    ASSERT_TRUE(slidIn(about));
    zt::click(window.window, visible(QStringLiteral("sectionHeaderBack"), about));
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("aboutThisAppPage")) == nullptr; }));
    EXPECT_EQ(shownPath(), QStringLiteral("/settings"));

    // The hotkeys page, which no screen opens, is there by its route name.
    AppRouter::instance().push(QStringLiteral("settings_hotkeys"), {}, QVariant::fromValue(static_cast<QObject *>(settings)));
    EXPECT_NE(waitFor(QStringLiteral("settingsHotkeysPage")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("screenNotInThisBuild")), nullptr);
}

TEST_F(SettingsComposition, ADecisionOnTheOwnNameReachesTheOwnProfileSignal)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // The decision below is taken on the panel and has to travel to the program, so the live link
    // must be up before it is made.
    ASSERT_TRUE(zt::waitUntil([] { return AccountLiveLink::instance().isConnected(); }, 10000));
    // With this rule the panel holds a new name for a decision instead of applying it, which is
    // why the outcome is expected to be both ok and waiting.
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/profile/rules"), { { "login", "operator" }, { "name_review", true } }));
    CustomerProfileService profile(prefs());
    const NameChangeOutcome asked = zt::runUntilDone(profile.setDisplayName(QStringLiteral("Night Operator")));
    ASSERT_TRUE(asked.ok);
    ASSERT_TRUE(asked.waiting);

    int told = 0;
    // Connected only after the request has been answered, so signals raised before that are not
    // counted.
    const auto link = QObject::connect(&OwnProfileSignal::instance(), &OwnProfileSignal::notified, [&] { ++told; });
    zt::runUntilDone(PanelFixture::control(
        "POST", QStringLiteral("/profile/decide"), { { "login", "operator" }, { "what", "name" }, { "approve", true } }));
    // More than one signal is accepted; what matters is that the decision was announced at all.
    EXPECT_TRUE(zt::waitUntil([&] { return told > 0; }, 8000));
    // The signal object is a singleton that outlives this test, while the lambda refers to the
    // local counter, so the connection must end here.
    QObject::disconnect(link);
    EXPECT_EQ(profileState(QStringLiteral("operator")).value("display_name").toString(), QStringLiteral("Night Operator"));
}

// Joined to a channel with a listening bot, "Receive whisper" off reaches the bot as the member's
// closed whisper status.
TEST_F(SettingsComposition, TheWhisperSwitchReachesAMemberOfTheChannel)
{
    const QString bot = joinDispatchBesideAListeningBot(QStringLiteral("Ear"));
    // The id is needed twice below, to pick out the bot's log entries and to remove it, so an
    // empty one stops the test.
    ASSERT_FALSE(bot.isEmpty());

    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // Taken before the click, so that a whisper status sent earlier cannot be mistaken for the one
    // the switch causes.
    const qint64 since = lastSeq();
    zt::click(window.window, waitFor(QStringLiteral("receiveWhisperTile-switch")));
    // Fetches the log again on each poll and accepts one kind of entry: the whisper status event,
    // going out over a socket, to this bot's socket id, with a status of false. An entry for
    // another member, or one without a status, does not match.
    const auto closedReachedTheBot = [&] {
        for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(since))) {
            const QJsonObject e = entry.toObject();
            if (e.value("transport").toString() == QLatin1String("socket") && e.value("direction").toString() == QLatin1String("out")
                && e.value("event").toString() == QLatin1String("ptt-whisper-status") && e.value("socket_id").toString() == bot
                && e.value("body").toObject().value("status") == QJsonValue(false))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(zt::waitUntil(closedReachedTheBot, 10000));
    // This and the next check do not wait: once the bot has been told, the stored value and the
    // panel's record must already have changed.
    EXPECT_FALSE(prefs().getBoolValue(QStringLiteral("whisper"), true));
    EXPECT_EQ(profileState(QStringLiteral("operator")).value("accepts_whisper"), QJsonValue(false));
    AppRouter::instance().pop();
    // Takes the bot off the panel again so that it does not stay behind in the channel.
    zt::runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/bots/") + bot));
}

TEST_F(SettingsComposition, PicturesCarryTheTokenOnlyOnTheWire)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // Records from here on, so the messages of the sign-in and start are not among the lines
    // searched below.
    AllTraces traces;
    CustomerProfileService profile(prefs());
    const QImage square(512, 512, QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(square).save(&buffer, "JPEG");
    const AvatarUploadOutcome sent = zt::runUntilDone(profile.uploadAvatarForOutcome(jpeg));
    EXPECT_TRUE(sent.sent);
    const QJsonObject state = profileState(QStringLiteral("operator"));
    // The last entry is this test's upload, whatever the panel already held for the account.
    const QJsonObject upload = state.value("uploads").toArray().last().toObject();
    EXPECT_EQ(upload.value("filename").toString(), QStringLiteral("avatar.jpg"));
    EXPECT_EQ(upload.value("content_type").toString(), QStringLiteral("image/jpeg"));
    EXPECT_TRUE(upload.value("jpeg").toBool());

    // The id comes from the panel's record, because the upload's outcome is used here only for
    // whether it was sent.
    const qint64 id = state.value("pictures").toArray().last().toObject().value("id").toInteger();
    const auto address = zt::runUntilDone(profile.myPictureUrl(id));
    ASSERT_TRUE(address.has_value());
    const auto bytes = zt::runUntilDone(PersonPictureStore::instance().read(*address));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(QImage::fromData(*bytes).width() > 0);
    const QString token = zt::runUntilDone(CustomerApiClient::instance().token(prefs())).value_or(QString());
    // Every string contains the empty one, so without a token the searches below would fail for a
    // misleading reason.
    ASSERT_FALSE(token.isEmpty());
    // The address handed around the program carries no token, yet the request log below must show
    // one, so it has to be added when the picture is fetched.
    EXPECT_FALSE(address->contains(token));
    // The panel saw it on the wire, in the query the server needs.
    bool tokenOnTheWire = false;
    for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(0)))
        if (entry.toObject().value("path").toString().endsWith(QStringLiteral("/profile/pictures/") + QString::number(id)))
            tokenOnTheWire = entry.toObject().value("query").toObject().contains("token");
    EXPECT_TRUE(tokenOnTheWire);

    // A picture fetch the server fails: the failure is logged without its address's token.
    const auto failing = zt::runUntilDone(profile.myPictureUrl(id + 1000));
    ASSERT_TRUE(failing.has_value());
    // The answer is matched by path alone, which is why the host and query are stripped from the
    // address first.
    zt::runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", QUrl(*failing).path() } } }, { "status", 500 } }));
    EXPECT_EQ(zt::runUntilDone(PersonPictureStore::instance().read(*failing)), std::nullopt);
    // Shows that the recording worked and the failure was logged; without it, lines free of the
    // token would prove nothing.
    EXPECT_TRUE(traces.lines().join(QLatin1Char('\n')).contains(QStringLiteral("a picture was not fetched")))
        << "the failure was not traced";
    for (const QString &line : traces.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    // Nor does any file the program keeps in its cache or its home carry it.
    int searched = 0;
    // The generic cache folder and the test's own configuration folder are both searched with
    // their subfolders; hidden files are asked for explicitly, as Qt leaves them out by default.
    for (const QString &folder : { QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), config.path() }) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                // Counts only files that could be opened, so the final check fails if nothing was
                // really read.
                ++searched;
                EXPECT_FALSE(file.readAll().contains(token.toUtf8())) << file.fileName().toStdString();
            }
        }
    }
    // The preferences at least are there to search.
    EXPECT_GT(searched, 0);
}

// ---- figures ----
// Reported, never asserted: the settings home's first frame after the tap, the controller's load,
// and a 512 × 512 JPEG picture upload on loopback.
class SettingsBench : public SettingsComposition
{
protected:
    // The run count is the number of samples kept, so a failed run shows up as a lower figure,
    // such as 14 where 15 were tried.
    static QString figures(const std::vector<double> &ms)
    {
        return QStringLiteral("median %1 ms, p95 %2 ms (%3 runs)")
            .arg(zt::percentile(ms, 0.5), 0, 'f', 2)
            .arg(zt::percentile(ms, 0.95), 0, 'f', 2)
            .arg(ms.size());
    }
};

TEST_F(SettingsBench, HomeFirstFrameLoadAndUpload)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    frame->select(PttHomeShellState::meTab);
    QQuickItem *meTab = waitFor(QStringLiteral("me-tab"));
    ASSERT_NE(meTab, nullptr);
    // Held as a plain QObject and called by method name below, so the tab's controller type is not
    // needed here.
    QObject *me = meTab->property("controller").value<QObject *>();

    std::vector<double> firstFrames;
    for (int run = 0; run < 15; ++run) {
        const double at = openToFirstFrameMs([me] { QMetaObject::invokeMethod(me, "openSettings"); }, QStringLiteral("settingsPage"));
        // A negative result is not a time and is left out of the figures.
        if (at >= 0)
            firstFrames.push_back(at);
        AppRouter::instance().pop();
        // The page must be gone before the next run, or that run could find the old one still
        // showing.
        zt::waitUntil([this] { return visible(QStringLiteral("settingsPage")) == nullptr; }, 5000);
        QTest::qWait(350);
    }

    std::vector<double> loads;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer clock;
        clock.start();
        // Made new for each run inside the timed span, so construction counts along with the load.
        // The clock is read before the destructor runs, so teardown does not.
        SettingsController controller(prefs(), [](bool) {});
        controller.loadWhatTheScreenNeeds();
        loads.push_back(clock.nsecsElapsed() / 1e6);
    }

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(512, 512, QImage::Format_RGB32);
    // Gives each pixel its own mix, so the JPEG has detail to encode, unlike a flat picture.
    // Halving keeps 0 to 511 within a byte, and the mask does the same for x ^ y: at x = 300, y =
    // 10 the colours are red 150, green 5 and blue 294 & 255 = 38.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            picture.setPixel(x, y, qRgb(x / 2, y / 2, (x ^ y) & 0xff));
    picture.save(&buffer, "JPEG", 90);
    CustomerProfileService profile(prefs());
    std::vector<double> uploads;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer clock;
        clock.start();
        const bool sent = zt::runUntilDone(profile.uploadAvatarForOutcome(jpeg)).sent;
        // A failed upload may end early and would flatter the median, so only sent ones are timed;
        // the check after the loop then demands all 20.
        if (sent)
            uploads.push_back(clock.nsecsElapsed() / 1e6);
    }
    EXPECT_EQ(uploads.size(), 20u);
    std::printf("[ bench ] settings home, tap to first frame: %s\n", qPrintable(figures(firstFrames)));
    std::printf("[ bench ] settings controller create and load: %s\n", qPrintable(figures(loads)));
    // The byte count is cast because the width of Qt's size type depends on the platform while
    // %lld does not.
    std::printf("[ bench ] picture upload, 512 x 512 JPEG of %lld bytes on loopback: %s\n", static_cast<long long>(jpeg.size()),
        qPrintable(figures(uploads)));
}
// ---- end figures ----

} // namespace
