// The talk page in a window, driven by objectName and the Space key, over the session holder
// against the panel's real SFU and bots: the channel list loads, a join within its limit, Space
// and the talk orb heard by a listening bot, a talking bot heard and named on the floor panel,
// leaving, a switch with its confirmation, and Space in a text field; the panel's faults on the
// page (a cut socket and its reconnect card, a busy floor, refused joins as toasts) and what the
// channel says to the user (a whisper, a text message); Space held on a real X server whose keys
// repeat. Under the router: an SOS from the talk page to its end, and another member's SOS on the
// emergency banner; holding a person's whisper control on the People tab that who-is-here opens.
#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/screens/members/members_directory_controller.h"
#include "application/presentation/screens/members/members_directory_source.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "session_bloc_fixture.h"

#include "application/data/data_sources/local/channels_local_data_source.h"
#include "application/data/data_sources/notices/notices_local_data_source.h"
#include "application/data/data_sources/notices/notices_remote_data_source.h"
#include "application/data/data_sources/socket/call_media_session.h"
#include "application/data/repositories/channel_list_repository_impl.h"
#include "application/data/repositories/notices_repository_impl.h"
#include "application/domain/use_cases/channel/channel_use_cases.h"
#include "application/domain/use_cases/notices/notices_use_cases.h"
#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/screens/chat/chat_screen_controller.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "application/presentation/screens/ptt/talk_screen_controller.h"
#include "application/presentation/screens/sos/sos_session.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/prepared_messages.h"
#include "core/database/local_store.h"
#include "core/live_state/live_state_service.h"
#include "core/localization/ptt_localizations.h"
#include "core/members/members_neighbours.h"
#include "core/navigation/app_router.h"
#include "core/navigation/navigator_key.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/channel_invites.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/pending_channel_join.h"
#include "core/sensors/shake_controller.h"
#include "core/services/location/device_position.h"
#include "core/theme/app_theme_controller.h"
#include "open_route_guard.h"
#include "played_motion.h"
#include "recorded_level.h"
#include "recording_socket_holder.h"
#include "ui_test.h"
#include "under_x.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QQmlProperty>
#include <QSignalSpy>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iostream>
#include <vector>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

const char *kHost = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmor
ApplicationWindow {
    width: 420
    height: 760
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    header: TextField { objectName: "host-text"; placeholderText: "Type here" }
    TalkScreenPage { objectName: "host-page"; anchors.fill: parent }
    // The root view's layer for toasts, as the application has it.
    Item { objectName: "host-overlay"; anchors.fill: parent; z: 100 }
}
)";

class Microphone final : public PermissionPlatform
{
public:
    explicit Microphone(bool opens)
        : opens(opens)
    { }
    bool captureDeviceOpens() override { return opens; }
    bool opens;
};

QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

// A sound server of this test's own, with a null output and a microphone that records it, so
// that killing it touches no other test. The process's capture and playback go to it while it
// lives (PULSE_SERVER); with a server named, the client library never spawns one of its own.
class OwnSoundServer
{
public:
    OwnSoundServer()
        : _address(QStringLiteral("unix:") + _dir.filePath(QStringLiteral("native")))
        , _before(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", _address.toUtf8());
    }
    ~OwnSoundServer()
    {
        kill();
        if (_before.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", _before);
    }
    OwnSoundServer(const OwnSoundServer &) = delete;
    OwnSoundServer &operator=(const OwnSoundServer &) = delete;

    // Starts it and waits until it answers, with its microphone as the default source. Empty,
    // or what went wrong.
    QString start()
    {
        QDir(_dir.path()).mkpath(QStringLiteral("run"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus, where the shared test server holds the sound server's name.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString socket = _address.mid(5);
        _process.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                QStringLiteral("--load=module-null-sink sink_name=zown"), QStringLiteral("--load=module-always-sink") });
        if (!_process.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start: ") + _process.errorString();
        bool answers = false;
        for (int i = 0; i < 100 && !(answers = pactl({ QStringLiteral("info") }).isEmpty()); ++i)
            QThread::msleep(50);
        if (!answers)
            return QStringLiteral("it does not answer on ") + _address;
        if (const QString e = pactl({ QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                QStringLiteral("master=zown.monitor"), QStringLiteral("source_name=zownmic") });
            !e.isEmpty())
            return e;
        return pactl({ QStringLiteral("set-default-source"), QStringLiteral("zownmic") });
    }
    // As a crash would: no goodbye to its clients.
    void kill()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.kill();
        _process.waitForFinished(5000);
    }
    // The level of what is played on its output.
    static double playedDb(int ms) { return zelmor::testing::recordedDb(QStringLiteral("zown.monitor"), ms); }

private:
    // Empty, or what went wrong.
    QString pactl(const QStringList &args) const
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), QStringList { QStringLiteral("-s"), _address } + args);
        if (process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return {};
        return QStringLiteral("pactl %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromUtf8(process.readAllStandardError()));
    }

    QTemporaryDir _dir;
    QString _address;
    QByteArray _before;
    QProcess _process;
};

class TalkScreenPanelTest : public SessionBlocPanelTest
{
protected:
    void SetUp() override
    {
        SessionBlocPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        runUntilDone(prefs->removeKey(PttSessionKeys::activeChannelId));
        auto shared = std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {});
        // The page's session service is the process-wide one; it reads this test's store.
        PttSessionServiceController::instance().attachStore(shared);
        sl().registerSingleton<CustomerAuthRemoteDataSource>(remote);
        // The page reaches the session for reactions as the program's does.
        sl().registerSingleton<SocketService>(service);
        auto holder = std::shared_ptr<SocketStateHolder>(bloc.get(), [](auto *) {});
        // One roster, the session's, as the program registers it: the people panel follows it too.
        auto participants = std::make_shared<ParticipantsBloc>(repository);
        sl().registerSingleton<ParticipantsBloc>(participants);
        sl().registerSingleton<TalkChannelSession>(
            std::make_shared<TalkChannelSession>(holder, participants, std::make_shared<MessageBloc>(repository), *prefs));
        auto channels = std::make_shared<GetAllChannelsUseCase>(std::make_shared<ChannelListRepositoryImpl>(
            std::make_shared<ChannelsLocalDataSource>(std::make_shared<LocalStore>(), *prefs), remote, *prefs));
        sl().registerFactory<ChannelListBloc>([channels] { return std::make_shared<ChannelListBloc>(channels); });
        // The people panel beside the talk page reads the panel's directory, as the program's does.
        sl().registerFactory<MembersDirectorySource>([] { return std::make_shared<CustomerMembersSource>(); });
        beforeTheWindow();
        QFile host(dir.filePath(QStringLiteral("TalkHost.qml")));
        ASSERT_TRUE(host.open(QIODevice::WriteOnly));
        host.write(hostQml());
        host.close();
        loaded = loadWindow(QUrl::fromLocalFile(dir.filePath(QStringLiteral("TalkHost.qml"))).toString());
        ASSERT_NE(loaded.window, nullptr);
        // The signed-in frame holds the talk page in its tabs: only the visual tree reaches it.
        page = find(pageName());
        ASSERT_NE(page, nullptr);
        controller = qobject_cast<TalkScreenController *>(QQmlProperty::read(page, QStringLiteral("controller")).value<QObject *>());
        ASSERT_NE(controller, nullptr);
        // Toasts are drawn in the overlay once a navigator is attached, as the root view does.
        overlay = loaded.find(QStringLiteral("host-overlay"));
        ASSERT_NE(overlay, nullptr);
        // Under the router the navigator is its stack, which outlives the pages it rebuilds.
        navigator = loaded.find(QStringLiteral("navigator"));
        if (!navigator)
            navigator = page;
        NavigatorKey::instance().attach(navigator, overlay);
        AppNotifications::instance().clear();
    }
    // What the window's pages need of the composition root beyond the talk page.
    virtual void beforeTheWindow() { }
    [[nodiscard]] virtual QByteArray hostQml() const { return kHost; }
    [[nodiscard]] virtual QString pageName() const { return QStringLiteral("host-page"); }
    void TearDown() override
    {
        AppNotifications::instance().clear();
        NavigatorKey::instance().detach(navigator);
        PlatformPermissions::setPlatform(nullptr);
        if (loaded.window)
            loaded.window->close();
        loaded = {};
        PttSessionServiceController::instance().attachStore(nullptr);
        SessionBlocPanelTest::TearDown();
    }

    QQuickItem *find(const QString &name) const
    {
        QQuickItem *top = loaded.window ? loaded.window->contentItem() : nullptr;
        while (top && top->parentItem())
            top = top->parentItem();
        return findIn(top, name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item && item->isVisible()) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(loaded.window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(30);
    }
    void shoot(const QString &name)
    {
        saveEveryLook(loaded.window, name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }
    bool channelsShown(const QStringList &names) const
    {
        const QStringList listed = controller->channelNames();
        return shown(QStringLiteral("ptt-channel-dial"))
            && std::all_of(names.begin(), names.end(), [&](const QString &name) { return listed.contains(name); });
    }
    // Picks a channel from the dial's quick pick, as a user would tap it.
    void pickChannel(const QString &name)
    {
        click(QStringLiteral("ptt-channel-quick-pick"));
        const QString row = QStringLiteral("ptt-quick-pick-row-%1").arg(controller->channelNames().indexOf(name));
        ASSERT_TRUE(pump([&] { return shown(row); })) << row.toStdString();
        pump([] { return false; }, 300);
        click(row);
    }
    // Joins the channel shown as `name` through the page and waits for the session's answer.
    void joinThroughThePage(const QString &name, const QString &id)
    {
        if (controller->selectedChannelName() != name)
            pickChannel(name);
        pump([] { return false; }, 300);
        click(QStringLiteral("ptt-connect-button"));
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(pump([&] { return controller->joined(); }, int(TalkScreenController::joinLimitMs)));
        EXPECT_LT(took.elapsed(), TalkScreenController::joinLimitMs);
        EXPECT_EQ(prefs->getStringValue(PttSessionKeys::roomName), id);
        ASSERT_TRUE(pump([&] { return traced("join.setup_finished") > 0 && Access::producer(*service); }));
        ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    }

    // The texts of the toasts drawn in the overlay.
    QStringList toastsDrawn() const
    {
        QStringList texts;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QStringLiteral("toastMessage") && item->isVisible())
                texts << QQmlProperty::read(item, QStringLiteral("text")).toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        if (overlay)
            walk(overlay);
        return texts;
    }
    bool toastDrawn(const QString &text, int realMs = 5000)
    {
        return pump([&] { return toastsDrawn().contains(text); }, realMs);
    }
    // The feature flag as the customer configuration carries it.
    void setFeature(const QString &key, bool on)
    {
        QJsonObject config
            = QJsonDocument::fromJson(prefs->getStringValue(CustomerFeaturePolicySnapshot::configKey).value_or(QString()).toUtf8())
                  .object();
        QJsonObject flags = config.value(QStringLiteral("feature_flags")).toObject();
        flags.insert(key, on);
        config.insert(QStringLiteral("feature_flags"), flags);
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey, QString::fromUtf8(QJsonDocument(config).toJson())));
    }
    QString mySocket() const { return prefs->getStringValue(PttSessionKeys::socketId).value_or(QString()); }

    QString kindsSince(qsizetype from) const
    {
        QStringList kinds;
        for (qsizetype i = from; i < seen.size(); ++i)
            kinds << seen[i].kindName();
        return kinds.join(QLatin1Char(','));
    }

    QTemporaryDir dir;
    LoadedWindow loaded;
    QQuickItem *page = nullptr;
    QQuickItem *overlay = nullptr;
    QQuickItem *navigator = nullptr;
    TalkScreenController *controller = nullptr;
};

} // namespace

TEST_F(TalkScreenPanelTest, JoinTalkWithSpaceHearTheChannelAndLeave)
{
    ASSERT_TRUE(pump([&] {
        return channelsShown({ QStringLiteral("Dispatch"), QStringLiteral("Field team") });
    })) << "the channel list loads from the panel";
    shoot(QStringLiteral("talk-screen-channels"));
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-talk-control")) && controller->mayPressTalk(); }));

    // Space held: the listening bot hears the user; released: the packets stop.
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    const QString mine = producer->id();
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return controller->floorLocal() && controller->floorStatus() == QStringLiteral("granted"); }));
    EXPECT_EQ(text(QStringLiteral("ptt-floor-headline")), QStringLiteral("You are speaking..."));
    ASSERT_TRUE(pump([&] { return packets(ear.value("id").toString(), mine) > 20; }, 10000)) << "the listening bot hears the user";
    shoot(QStringLiteral("talk-screen-speaking"));
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return producer->paused() && controller->floorStatus() == QStringLiteral("released"); }));

    // The talk orb talks too: the listening bot hears the press.
    QQuickItem *hold = find(QStringLiteral("ptt-talk-control"));
    const QPoint holdCentre = hold->mapToScene(QPointF(hold->width() / 2, hold->height() / 2)).toPoint();
    const int heardBefore = packets(ear.value("id").toString(), mine);
    QTest::mousePress(loaded.window, Qt::LeftButton, Qt::NoModifier, holdCentre);
    ASSERT_TRUE(pump([&] { return !producer->paused(); }));
    ASSERT_TRUE(pump([&] { return packets(ear.value("id").toString(), mine) > heardBefore + 20; }, 10000)) << "the bot hears the orb";
    QTest::mouseRelease(loaded.window, Qt::LeftButton, Qt::NoModifier, holdCentre);
    ASSERT_TRUE(pump([&] { return producer->paused() && controller->floorStatus() == QStringLiteral("released"); }));

    // A window that loses the foreground ends a Space press.
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return !producer->paused(); }));
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(loaded.window, &deactivate);
    ASSERT_TRUE(pump([&] { return producer->paused(); })) << "released when the window went to the background";
    QTest::keyRelease(loaded.window, Qt::Key_Space);

    // A talking bot: heard, and named on the floor line while the control is held disabled.
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "priority", 50 },
        { "talking", true }, { "hold_floor", true } });
    const QString talkerProducer = talker.value("producer_id").toString();
    ASSERT_TRUE(pump([&] { return text(QStringLiteral("ptt-floor-headline")) == QStringLiteral("Talker is speaking..."); }));
    ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, talkerProducer); })) << "the talking bot's voice is played";
    EXPECT_FALSE(controller->mayPressTalk());
    EXPECT_TRUE(
        text(QStringLiteral("ptt-button-blocked-text")).startsWith(QStringLiteral("Talker is speaking. You cannot talk right now.")))
        << text(QStringLiteral("ptt-button-blocked-text")).toStdString();
    shoot(QStringLiteral("talk-screen-someone-speaking"));
    talk(talker.value("id").toString(), false);
    ASSERT_TRUE(pump([&] { return controller->mayPressTalk(); }));

    // Leave.
    EXPECT_EQ(text(QStringLiteral("ptt-connect-label")), QStringLiteral("Disconnect"));
    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(pump([&] { return !controller->joined() && text(QStringLiteral("ptt-connect-label")) == QStringLiteral("Connect"); }));
    EXPECT_FALSE(prefs->getStringValue(PttSessionKeys::roomName));
    EXPECT_FALSE(controller->mayPressTalk());
}

// A talk whose press is lost ends on the panel, whatever way it was lost: the page hidden by
// another tab, the window minimised or put behind another, the press taken away (ungrabbed), a
// dialog opened over the page while held, and a held Space whose window or page goes. Each
// time the microphone stops, the server gets one release, and the late release sends nothing.
TEST_F(TalkScreenPanelTest, ATalkEndsWhenItsPressIsLost)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-talk-control")) && controller->mayPressTalk(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(loaded.window));
    QQuickItem *orb = find(QStringLiteral("ptt-talk-control"));
    const QPoint centre = orb->mapToScene(QPointF(orb->width() / 2, orb->height() / 2)).toPoint();
    QWindow other;
    other.resize(100, 100);
    const auto activate = [](QWindow *window) {
        window->requestActivate();
        return QTest::qWaitForWindowActive(window);
    };
    const auto releases = [&] { return int(logged("in", "user-released-ptt-button", mySocket()).size()); };

    struct Way
    {
        const char *name;
        bool space;
        std::function<void()> lose;
        std::function<void()> restore;
    };
    const auto otherActive = [&] {
        other.show();
        activate(&other);
    };
    const auto mainActive = [&] {
        other.hide();
        activate(loaded.window);
    };
    const std::vector<Way> ways {
        { "the page hidden by another tab", false, [&] { page->setVisible(false); }, [&] { page->setVisible(true); } },
        { "the window minimised", false, [&] { loaded.window->showMinimized(); },
            [&] {
                loaded.window->showNormal();
                activate(loaded.window);
            } },
        { "another window activated", false, otherActive, mainActive },
        { "the press taken away", false, [&] { orb->ungrabMouse(); }, [] {} },
        { "Space, another window activated", true, otherActive, mainActive },
        { "Space, the page hidden by another tab", true, [&] { page->setVisible(false); }, [&] { page->setVisible(true); } },
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        const int before = releases();
        if (way.space)
            QTest::keyPress(loaded.window, Qt::Key_Space);
        else
            QTest::mousePress(loaded.window, Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_TRUE(pump([&] { return controller->floorLocal() && controller->floorStatus() == QStringLiteral("granted"); }));
        ASSERT_TRUE(pump([&] { return Access::producer(*service) && !Access::producer(*service)->paused(); })) << "talking";
        way.lose();
        ASSERT_TRUE(
            pump([&] { return Access::producer(*service)->paused() && controller->floorStatus() == QStringLiteral("released"); }, 5000))
            << "the microphone goes off with the press";
        ASSERT_TRUE(pump([&] { return releases() == before + 1; }, 5000)) << "the release reaches the server";
        EXPECT_NE(text(QStringLiteral("ptt-floor-headline")), QStringLiteral("You are speaking..."));
        way.restore();
        ASSERT_TRUE(pump([&] { return page->isVisible() && loaded.window->isExposed(); }));
        if (way.space)
            QTest::keyRelease(loaded.window, Qt::Key_Space);
        else
            QTest::mouseRelease(loaded.window, Qt::LeftButton, Qt::NoModifier, centre);
        pump([] { return false; }, 300);
        EXPECT_EQ(releases(), before + 1) << "the late release sends nothing more";
    }

    // A dialog opened over the page while the orb is held: letting go still ends the talk.
    const int before = releases();
    QTest::mousePress(loaded.window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(pump([&] { return controller->floorLocal() && controller->floorStatus() == QStringLiteral("granted"); }));
    QMetaObject::invokeMethod(find(QStringLiteral("ptt-talk-layout")), "openAudioSheet");
    pump([] { return false; }, 300);
    QTest::mouseRelease(loaded.window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(pump([&] { return Access::producer(*service)->paused() && releases() == before + 1; }, 5000));
}

namespace {

// Every Space event the window receives, as the X server and Qt delivered it.
class SpaceEvents final : public QObject
{
public:
    struct Seen
    {
        bool press;
        bool autoRepeat;
        quint64 xTime;
        qint64 atMs;
    };
    SpaceEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~SpaceEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    SpaceEvents(const SpaceEvents &) = delete;
    SpaceEvents &operator=(const SpaceEvents &) = delete;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && qobject_cast<QWindow *>(watched)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Space)
                seen.append({ event->type() == QEvent::KeyPress, key->isAutoRepeat(), key->timestamp(), clock.elapsed() });
        }
        return false;
    }
    // How the held keys' repeats came: marked by Qt, or as plain release and press pairs within
    // 30 ms of X time (and of those, how many carried one X time, and the longest the program
    // took between the two).
    [[nodiscard]] QString summary() const
    {
        int marked = 0;
        int pairs = 0;
        int sameTime = 0;
        qint64 widest = 0;
        for (qsizetype i = 0; i < seen.size(); ++i) {
            if (seen[i].autoRepeat && seen[i].press)
                ++marked;
            const bool plainPair = i > 0 && seen[i].press && !seen[i].autoRepeat && !seen[i - 1].press && !seen[i - 1].autoRepeat;
            if (plainPair && seen[i].xTime - seen[i - 1].xTime < 30) {
                ++pairs;
                sameTime += seen[i].xTime == seen[i - 1].xTime ? 1 : 0;
                widest = std::max(widest, seen[i].atMs - seen[i - 1].atMs);
            }
        }
        return QStringLiteral("space events %1, repeats marked by Qt %2, plain release/press pairs %3 (same X time %4, "
                              "at most %5 ms apart in the program)")
            .arg(seen.size())
            .arg(marked)
            .arg(pairs)
            .arg(sameTime)
            .arg(widest);
    }

    QList<Seen> seen;
    QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// The talk page in a window of a real X server whose keys repeat; SpaceHeldUnderX starts it.
class SpaceUnderX : public TalkScreenPanelTest
{
protected:
    void SetUp() override
    {
        if (!underX())
            GTEST_SKIP() << "runs inside the X server of SpaceHeldUnderX";
        TalkScreenPanelTest::SetUp();
    }
    void TearDown() override
    {
        if (underX())
            TalkScreenPanelTest::TearDown();
    }
    static bool underX() { return qEnvironmentVariableIsSet("ZELMOR_SPACE_UNDER_X"); }
    static bool xdotool(const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), args);
        return process.waitForFinished(5000) && process.exitCode() == 0;
    }
};

} // namespace

// Space held for 2 s, three times, on an X server with its key auto-repeat on: the screen and the
// server see one press and one release for each hold, whichever way the repeats arrive. (Qt marks
// most repeats; now and then one comes as a plain release and press of one X time.)
TEST_F(SpaceUnderX, EachHoldIsOnePressAndOneRelease)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return controller->mayPressTalk(); }));
    ASSERT_TRUE(settledProducer());
    // Read afresh each time: on a loaded machine the session may reopen the microphone while the
    // user talks, which makes a new producer.
    const auto onTheAir = [&] {
        sfu::Producer *producer = Access::producer(*service);
        return producer && !producer->paused();
    };
    loaded.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(loaded.window, 5000));
    const auto pushes = [&] { return int(logged("in", "user-pushed-ptt-button", mySocket()).size()); };
    const auto releases = [&] { return int(logged("in", "user-released-ptt-button", mySocket()).size()); };
    // The screen's own presses: every start and stop of the Space key's talking.
    int starts = 0;
    int stops = 0;
    QObject::connect(
        controller, &PttScreenPort::externalActiveChanged, controller, [&] { ++(controller->externalActive() ? starts : stops); });

    SpaceEvents events;
    for (int hold = 1; hold <= 3; ++hold) {
        const int pushesBefore = pushes();
        const int releasesBefore = releases();
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("space") }));
        bool talked = false;
        pump(
            [&] {
                talked = talked || onTheAir();
                return false;
            },
            2000);
        ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("space") }));
        ASSERT_TRUE(pump([&] { return !onTheAir() && releases() > releasesBefore; }))
            << "hold " << hold << ": on the air " << onTheAir() << ", floor " << controller->floorStatus().toStdString()
            << ", talking on the screen " << controller->externalActive() << ", starts " << starts << ", stops " << stops << "; "
            << events.summary().toStdString();
        pump([] { return false; }, 1000);
        EXPECT_TRUE(talked) << "hold " << hold << " never reached the air";
        EXPECT_EQ(starts, hold) << "hold " << hold << ": " << events.summary().toStdString();
        EXPECT_EQ(stops, hold) << "hold " << hold << ": " << events.summary().toStdString();
        EXPECT_EQ(pushes(), pushesBefore + 1) << "hold " << hold;
        EXPECT_EQ(releases(), releasesBefore + 1) << "hold " << hold;
    }
    std::cout << "[ SPACE ] " << events.summary().toStdString() << std::endl;
    EXPECT_GT(events.seen.size(), 12) << "the X server did not repeat the held key";
}

// Starts this program in a fresh X server with the keys' auto-repeat on, as every desktop has it.
TEST(SpaceHeldUnderX, EachHoldIsOnePressAndOneRelease)
{
    if (qEnvironmentVariableIsSet("ZELMOR_SPACE_UNDER_X"))
        GTEST_SKIP();
    const QString script = QStringLiteral("xset r on && ZELMOR_SPACE_UNDER_X=1 '%1' --gtest_filter=SpaceUnderX.*")
                               .arg(QCoreApplication::applicationFilePath());
    const UnderX ran = runUnderX(script, 240'000);
    ASSERT_TRUE(ran.finished) << ran.output.toStdString();
    const QString &out = ran.output;
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("[ SPACE ]")))
            std::cout << line.toStdString() << std::endl;
    EXPECT_EQ(ran.exitCode, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

// A slow server. The join's answer comes 11 s late, the joined-room news long before it (in a run
// the session also joined a second time meanwhile): the page shows the channel joined once the
// session is, and keeps showing it while the session plays the channel. Then the whole join is
// handled 13 s late, past the page's 12 s limit: the page gives up and says so, and when the server
// gets to the join the user is not left in the room playing it.
TEST_F(TalkScreenPanelTest, ASlowServersJoinLeavesThePageAndTheSessionAgreeing)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "talking", true } });
    const QString talkerProducer = talker.value("producer_id").toString();
    ackFault({ { "event", "ptt-join-request" }, { "mode", "delay" }, { "delay_ms", 11000 } });
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    bool fellBack = false;
    pump(
        [&] {
            fellBack = fellBack || !controller->joined();
            return false;
        },
        17000);
    EXPECT_FALSE(fellBack) << "the page fell back to Connect";
    EXPECT_TRUE(controller->joined());
    EXPECT_EQ(text(QStringLiteral("ptt-connect-label")), QStringLiteral("Disconnect"));
    EXPECT_TRUE(Access::rendererPlaying(*service, talkerProducer)) << "the session plays the channel";

    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(pump([&] { return !controller->joined() && text(QStringLiteral("ptt-connect-label")) == QStringLiteral("Connect"); }));
    pump([] { return false; }, 1000);
    ackFault({ { "event", "ptt-join-request" }, { "mode", "delay" }, { "delay_ms", 13000 }, { "delay_handler", true } });
    click(QStringLiteral("ptt-connect-button"));
    EXPECT_TRUE(toastDrawn(l10n(QStringLiteral("ptt.notJoined")), 16000));
    EXPECT_FALSE(controller->joined());
    EXPECT_FALSE(controller->joining());
    // Past the server's late handling of the join.
    pump([] { return false; }, 5000);
    QStringList rooms;
    for (const QJsonValue &room : runUntilDone(PanelFixture::control("GET", "/rooms")).toObject().value("rooms").toArray())
        for (const QJsonValue &peer : room.toObject().value("peers").toArray())
            if (peer.toObject().value("login").toString() == "operator")
                rooms << room.toObject().value("room").toString();
    EXPECT_TRUE(rooms.isEmpty()) << "left in " << rooms.join(',').toStdString();
    EXPECT_FALSE(Access::rendererPlaying(*service, talkerProducer)) << "the session plays a channel the page left";
    EXPECT_EQ(text(QStringLiteral("ptt-connect-label")), QStringLiteral("Connect"));
}

// The server takes the join and still answers it with a refusal, as a refused retry of a join it
// handled late does: the page falls back to Connect with the refusal, and the session is not left
// on the channel playing it behind the page. The next Connect joins within the page's limit.
TEST_F(TalkScreenPanelTest, AJoinTheServerTookButRefusedLeavesNoSessionBehindConnect)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "talking", true } });
    const QString talkerProducer = talker.value("producer_id").toString();
    const auto operatorRooms = [] {
        QStringList rooms;
        for (const QJsonValue &room : runUntilDone(PanelFixture::control("GET", "/rooms")).toObject().value("rooms").toArray())
            for (const QJsonValue &peer : room.toObject().value("peers").toArray())
                if (peer.toObject().value("login").toString() == "operator")
                    rooms << room.toObject().value("room").toString();
        return rooms;
    };
    ackFault({ { "event", "ptt-join-request" }, { "mode", "replace" }, { "login", "operator" },
        { "body", QJsonObject { { "ok", false }, { "error", "channel_denied" }, { "code", "channel_denied" } } } });
    if (controller->selectedChannelName() != QStringLiteral("Dispatch"))
        pickChannel(QStringLiteral("Dispatch"));
    pump([] { return false; }, 300);
    const qsizetype mark = seen.size();
    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(waitForState([](const SocketState &s) { return s.is<SocketError>(); }, mark));
    // Past the set-up the server's joined-room started.
    pump([] { return false; }, 4000);
    EXPECT_FALSE(controller->joined());
    EXPECT_EQ(text(QStringLiteral("ptt-connect-label")), QStringLiteral("Connect"));
    EXPECT_TRUE(operatorRooms().isEmpty()) << "left in " << operatorRooms().join(',').toStdString();
    EXPECT_FALSE(Access::rendererPlaying(*service, talkerProducer)) << "the session plays a channel the page shows as left";

    AppNotifications::instance().clear();
    pump([] { return false; }, 300);
    click(QStringLiteral("ptt-connect-button"));
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(pump([&] { return controller->joined(); }, int(TalkScreenController::joinLimitMs)))
        << bloc->state().kindName().toStdString() << " joining " << controller->joining() << " / "
        << toastsDrawn().join(QLatin1Char('|')).toStdString();
    EXPECT_LT(took.elapsed(), 5000) << "the second Connect waited for an answer that never came";
    pump([] { return false; }, 1000);
    EXPECT_TRUE(controller->joined());
    EXPECT_EQ(operatorRooms(), QStringList { kDispatch });
    ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, talkerProducer); })) << "the joined page hears the channel";
}

// The sound server goes while the channel is joined and comes back. Meanwhile the page says voice
// is not available, Space held included; within 5 s of its return the user hears the talking bot
// again and the listening bot hears a press.
TEST_F(TalkScreenPanelTest, TheSoundServerGoneIsSaidAndItsReturnBringsBothWaysBack)
{
    OwnSoundServer sound;
    ASSERT_EQ(sound.start(), QString());
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "talking", true } });
    const QString talkerProducer = talker.value("producer_id").toString();
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, talkerProducer); }));
    const auto hearsTheTalker = [&] { return OwnSoundServer::playedDb(300) > -60; };
    ASSERT_TRUE(pump(hearsTheTalker, 10000)) << "the talking bot is heard before the sound server goes";
    ASSERT_TRUE(service->voiceAvailable());

    sound.kill();
    ASSERT_TRUE(pump([&] { return !service->voiceAvailable(); }, 10000)) << "the session noticed the sound server gone";
    EXPECT_FALSE(Access::rendererPlaying(*service, talkerProducer)) << "the dead output was let go of";
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return controller->floorLocal() && controller->floorStatus() == QStringLiteral("granted"); }));
    EXPECT_EQ(text(QStringLiteral("ptt-floor-headline")), QStringLiteral("Voice is not available."));
    EXPECT_NE(controller->floorView().value(QStringLiteral("hint")).toString(), QStringLiteral("Voice is live on this channel."));
    shoot(QStringLiteral("talk-screen-no-sound-server"));
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return controller->floorStatus() == QStringLiteral("released"); }));
    // Long enough for the produce and the watchdogs to have given up, were they to try alone.
    pump([] { return false; }, 2000);

    const QString before = Access::producer(*service) ? Access::producer(*service)->id() : QString();
    ASSERT_EQ(sound.start(), QString()) << "started again";
    QElapsedTimer back;
    back.start();
    const int limit = 5000;
    ASSERT_TRUE(
        pump([&] { return service->voiceAvailable() && Access::producer(*service) && Access::producer(*service)->id() != before; }, limit))
        << "voice did not come back";
    EXPECT_NE(text(QStringLiteral("ptt-floor-headline")), QStringLiteral("Voice is not available."));
    const QString mine = Access::producer(*service)->id();
    // Space held while the talking bot is listened for: both ways are judged on the same clock.
    QTest::keyPress(loaded.window, Qt::Key_Space);
    EXPECT_TRUE(Access::rendererPlaying(*service, talkerProducer));
    const bool hearing = pump(hearsTheTalker, int(qMax<qint64>(1, limit - back.elapsed())));
    const bool heard = pump([&] { return packets(ear, mine) > 20; }, int(qMax<qint64>(1, limit - back.elapsed())));
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    EXPECT_TRUE(hearing) << "the user hears the talking bot within 5 s of the return";
    EXPECT_TRUE(heard) << "the listening bot hears a press within 5 s of the return";
    std::printf("sound server back: voice and both directions in %lld ms\n", back.elapsed());
}

// A switch is asked first; staying keeps the channel; joining closes the old channel's socket, so
// the old channel is never shown as joined again, and the new channel is asked for.
TEST_F(TalkScreenPanelTest, SwitchAsksFirstAndLeavesTheOldChannelBehind)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    pickChannel(QStringLiteral("Field team"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("stay-on-this-channel")); }));
    EXPECT_EQ(text(QStringLiteral("stay-on-this-channel")), QStringLiteral("Stay on Dispatch"));
    EXPECT_EQ(text(QStringLiteral("swap-channels")), QStringLiteral("Join Field team"));
    shoot(QStringLiteral("talk-screen-switch-question"));
    click(QStringLiteral("stay-on-this-channel"));
    ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("stay-on-this-channel")); }));
    EXPECT_TRUE(controller->joined());
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Dispatch"));

    pickChannel(QStringLiteral("Field team"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("swap-channels")); }));
    click(QStringLiteral("swap-channels"));
    ASSERT_TRUE(pump([&] { return !controller->joined(); }, 2000));
    EXPECT_FALSE(prefs->getStringValue(PttSessionKeys::roomName));
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Field team"));
    ASSERT_TRUE(pump([&] { return controller->joining(); }, 3000)) << "the new channel's join starts after the pause";
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::activeChannelId), QStringLiteral("ch-field"));
    // The session is asked for the new channel; the test ends only once that request is answered.
    const auto askedForField = [] {
        for (const auto &record : records(QStringLiteral("lifecycle.phase")))
            if (field(record, QStringLiteral("why")).toString() == QStringLiteral("asked to join ch-field"))
                return true;
        return false;
    };
    ASSERT_TRUE(pump(askedForField, 15000));
    pump([] { return false; }, 500);
}

TEST_F(TalkScreenPanelTest, SpaceInATextFieldTypesABlankAndNeverTalks)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    // Space in a text field types a blank and never talks.
    QQuickItem *field = find(QStringLiteral("host-text"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    const int pressesBefore = socketEvents("in", "user-pushed-ptt-button");
    QTest::keyPress(loaded.window, Qt::Key_Space);
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    pump([] { return false; }, 300);
    EXPECT_EQ(text(QStringLiteral("host-text")), QStringLiteral(" "));
    EXPECT_EQ(socketEvents("in", "user-pushed-ptt-button"), pressesBefore);
    EXPECT_TRUE(producer->paused());
}

// On a joined channel the page opens the roster's route, and its speed dial opens the
// ask-somebody sheet for this channel, whose ask reaches the panel as one invitation.
TEST_F(TalkScreenPanelTest, WhoIsHereAndAskSomebodyOpenFromTheJoinedPage)
{
    const qint64 vic
        = runUntilDone(PanelFixture::upsertAccount({ { "login", "visitor" }, { "password", "visitor-pass-1" },
                           { "display_name", "Vic Visitor" }, { "branch", QJsonValue() }, { "channels", QJsonArray { "ch-lobby" } } }))
              .value("user_id")
              .toInteger();
    ASSERT_GT(vic, 0);
    // The directory is not in this build: it finds the visitor.
    class Found final : public MembersNeighbours
    {
    public:
        explicit Found(qint64 id)
            : id(id)
        { }
        QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString) override
        {
            QList<DirectoryMember> people { DirectoryMember {
                .id = id, .name = QStringLiteral("Vic Visitor"), .team = QStringLiteral("Lobby") } };
            co_return people;
        }
        qint64 id;
    };
    sl().registerSingleton<MembersNeighbours>(std::make_shared<Found>(vic));

    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    EXPECT_FALSE(shown(QStringLiteral("ptt-open-channel-people"))) << "no roster off a channel";
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    QSignalSpy routes(controller, &TalkScreenController::routeRequested);
    // The people panel stands beside the page on a wide window only.
    loaded.window->resize(1280, 800);
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("members-directory-screen")); }));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-open-channel-people")); }));
    click(QStringLiteral("ptt-open-channel-people"));
    EXPECT_EQ(routes.size(), 0);
    // The people panel beside the page takes the ask at once and shows who is on the channel.
    QQuickItem *people = find(QStringLiteral("members-directory-screen"));
    ASSERT_NE(people, nullptr);
    auto *directory = qvariant_cast<QObject *>(people->property("controller"));
    ASSERT_NE(directory, nullptr);
    const auto currentKey = [&] {
        const QVariantList tabs = directory->property("tabs").toList();
        const int at = directory->property("currentTab").toInt();
        return at >= 0 && at < tabs.size() ? tabs.at(at).toMap().value(QStringLiteral("key")).toString() : QString();
    };
    EXPECT_TRUE(pump([&] { return currentKey() == QLatin1String("channel"); }, 5000)) << currentKey().toStdString();
    EXPECT_FALSE(ChatPendingTargets::instance().takePeopleTab()) << "taken by the screen that shows it";

    click(QStringLiteral("ptt-speed-dial"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-ask-somebody-on")); }));
    pump([] { return false; }, 300);
    click(QStringLiteral("ptt-ask-somebody-on"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ask-somebody-heading")); }));
    EXPECT_EQ(text(QStringLiteral("ask-somebody-heading")), QStringLiteral("Ask somebody onto Dispatch"));
    QQuickItem *search = find(QStringLiteral("ask-somebody-search"));
    ASSERT_NE(search, nullptr);
    search->forceActiveFocus();
    for (const QChar c : QStringLiteral("vic"))
        QTest::sendKeyEvent(QTest::KeyAction::Click, loaded.window, Qt::Key_unknown, c.unicode(), Qt::NoModifier);
    const QString ask = QStringLiteral("ask-somebody-ask-%1").arg(vic);
    ASSERT_TRUE(pump([&] { return shown(ask); }));
    click(ask);
    EXPECT_TRUE(shown(QStringLiteral("ask-somebody-asked-%1").arg(vic))) << "the check mark shows at once";
    // The answer and its toast are the sheet's own test against the panel; here, the invitation
    // the panel holds is the one asked for, onto the joined channel.
    QList<ChannelInvite> sent;
    ASSERT_TRUE(waitUntil(
        [&] {
            sent = runUntilDone(ChannelInvitesService(*prefs).sent());
            return !sent.isEmpty();
        },
        10000));
    EXPECT_EQ(sent.first().channelId, kDispatch);

    // Escape closes the sheet, and the page's wait for it ends.
    QTest::keyClick(loaded.window, Qt::Key_Escape);
    ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("ask-somebody-heading")); }));
}

TEST_F(TalkScreenPanelTest, AnAcceptedInvitationsChannelIsJoinedByTheTalkScreen)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    // What the invitation screen leaves behind when the user says Join.
    PendingChannelJoin::instance().set(kDispatch);
    EXPECT_FALSE(PendingChannelJoin::instance().value().has_value()) << "the shown talk screen takes it at once";
    ASSERT_TRUE(pump([&] { return controller->joined(); }, int(TalkScreenController::joinLimitMs)));
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::roomName), kDispatch);
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Dispatch"));
    pump([] { return false; }, 500);
}

// A call takes the voice from Dispatch: the channel socket goes. The call's end offers Dispatch back;
// taking the offer rejoins it and the listening bot hears the user again. Joining while a call is up
// asks "One at a time" first.
TEST_F(TalkScreenPanelTest, ACallTakesTheChannelAndTheOfferGivesItBack)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    // Sockets in the Dispatch room: the channel's Leave takes the user out of the room (the
    // session's socket itself stays connected for the account's live events).
    const auto dispatchSockets = [] {
        int n = 0;
        for (const QJsonValue &s : runUntilDone(PanelFixture::control("GET", "/signaling/sockets")).toObject().value("sockets").toArray())
            n += s.toObject().value("room").toString() == kDispatch ? 1 : 0;
        return n;
    };
    EXPECT_EQ(dispatchSockets(), 1);
    sl().get<TalkChannelSession>()->registerTheVoicePath(OneVoicePath::instance());

    // The call is answered: the channel is left for it.
    const auto left = runUntilDone(OneVoicePath::instance().takeTheVoiceForACall());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->id, kDispatch);
    EXPECT_EQ(left->name, QStringLiteral("Dispatch"));
    ASSERT_TRUE(pump([&] { return !controller->joined() && dispatchSockets() == 0; }, 10000)) << "no socket on Dispatch during the call";

    // Joining during the call asks first; staying on the call joins nothing.
    auto store = std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {});
    CallVoiceSession::attach(std::make_shared<ProductionCallVoiceNeighbours>(*prefs, remote, liveFeed, neighbours), store);
    OngoingCall::attach(store);
    OngoingCall &ongoing = OngoingCall::instance();
    CallState call;
    call.callId = QStringLiteral("c-under-test");
    call.status = QStringLiteral("answered");
    ongoing.began(call);
    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("stay-on-the-call")); }));
    shoot(QStringLiteral("talk-screen-one-at-a-time"));
    click(QStringLiteral("stay-on-the-call"));
    pump([] { return false; }, 500);
    EXPECT_FALSE(controller->joining());
    EXPECT_EQ(dispatchSockets(), 0);

    // The call ends: "Go back to Dispatch?", and Rejoin joins it again.
    runUntilDone(ongoing.ended(call.callId));
    EXPECT_TRUE(ActiveCallGuard::instance().canStartCall());
    std::vector<AppToast *> toasts = AppNotifications::instance().visibleToasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.front()->message(), QStringLiteral("Go back to Dispatch?"));
    EXPECT_EQ(toasts.front()->actionLabel(), QStringLiteral("Rejoin"));
    pump([] { return false; }, 600);
    shoot(QStringLiteral("talk-screen-offer-channel-back"));
    toasts.front()->runAction();
    ASSERT_TRUE(pump([&] { return controller->joined(); }, int(TalkScreenController::joinLimitMs)));
    EXPECT_FALSE(OneVoicePath::instance().offerChannelBack());
    ASSERT_TRUE(pump([&] { return traced("produce.succeeded") >= 2 && Access::producer(*service) && controller->mayPressTalk(); }));
    const QString mine = Access::producer(*service)->id();
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return packets(ear.value("id").toString(), mine) > 20; }, 10000)) << "the listening bot hears the user again";
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    OneVoicePath::instance().unregisterChannel();
    OngoingCall::detach();
    CallVoiceSession::detach();
}

// Every refusal of a join reaches the user on the page as its sentence, in a toast, and nothing is
// joined; a channel the panel refuses is the session's own error sentence.
TEST_F(TalkScreenPanelTest, JoinRefusalsAreToastedOnThePage)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        std::function<void()> undo;
        QString toast;
    };
    const QString name = prefs->getStringValue(PttSessionKeys::displayName).value_or(QStringLiteral("Operator"));
    const std::vector<Case> cases = {
        { "no display name", [&] { runUntilDone(prefs->removeKey(PttSessionKeys::displayName)); },
            [&] { runUntilDone(prefs->setStringValue(PttSessionKeys::displayName, name)); },
            QStringLiteral("Choose a profile name before connecting.") },
        { "feature off", [&] { setFeature(QStringLiteral("webrtc_ptt"), false); }, [&] { setFeature(QStringLiteral("webrtc_ptt"), true); },
            QStringLiteral("This feature is unavailable for this account or policy.") },
        { "microphone refused", [] { PlatformPermissions::setPlatform(std::make_unique<Microphone>(false)); },
            [] { PlatformPermissions::setPlatform(std::make_unique<Microphone>(true)); },
            QStringLiteral("Microphone permission is required to connect.") },
    };
    runUntilDone(prefs->setStringValue(PttSessionKeys::displayName, name));
    // The microphone answers at once: opening the real one can take long after another test used it.
    PlatformPermissions::setPlatform(std::make_unique<Microphone>(true));
    // The layout settles once the list is in; a click before that may miss the moving button.
    pump([] { return false; }, 500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const qsizetype mark = seen.size();
        click(QStringLiteral("ptt-connect-button"));
        EXPECT_TRUE(toastDrawn(c.toast)) << toastsDrawn().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(controller->joining());
        EXPECT_EQ(kindsSince(mark), QString()) << "nothing reached the session";
        if (std::string(c.what) == "no display name")
            shoot(QStringLiteral("talk-screen-join-refused"));
        c.undo();
        AppNotifications::instance().clear();
        pump([] { return false; }, 300);
    }

    // The panel refuses the channel: the join fails with the session's sentence.
    runUntilDone(
        PanelFixture::control("POST", "/admission/refusals", { { "code", "customer_channel_denied" }, { "channel_id", kDispatch } }));
    const qsizetype mark = seen.size();
    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(waitForState([](const SocketState &s) { return s.is<SocketError>(); }, mark));
    QString sentence;
    for (qsizetype i = mark; i < seen.size(); ++i)
        if (const auto *error = seen[i].as<SocketError>())
            sentence = error->message;
    ASSERT_FALSE(sentence.isEmpty());
    EXPECT_TRUE(toastDrawn(sentence)) << sentence.toStdString() << " / " << toastsDrawn().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(controller->joined());
    EXPECT_FALSE(controller->joining());
    EXPECT_FALSE(prefs->getStringValue(PttSessionKeys::roomName));

    // The socket opens, but the server refuses the join itself: no success in the log, the
    // session's sentence on the page, and no rejoin behind it.
    AppNotifications::instance().clear();
    pump([] { return false; }, 300);
    ackFault({ { "event", "ptt-join-request" }, { "mode", "replace" }, { "skip_handler", true }, { "login", "operator" },
        { "body", QJsonObject { { "ok", false }, { "error", "channel_denied" }, { "code", "channel_denied" } } } });
    VoiceTrace::resetForTests();
    const qsizetype refusedAt = seen.size();
    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(waitForState([](const SocketState &s) { return s.is<SocketError>(); }, refusedAt));
    QString refusal;
    for (qsizetype i = refusedAt; i < seen.size(); ++i)
        if (const auto *error = seen[i].as<SocketError>())
            refusal = error->message;
    ASSERT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(toastDrawn(refusal)) << refusal.toStdString() << " / " << toastsDrawn().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(controller->joined());
    EXPECT_FALSE(controller->joining());
    ASSERT_EQ(traced("join.refused"), 1);
    EXPECT_EQ(field(records("join.refused").first(), "code").toString(), "channel_denied");
    const int requests = socketEvents("in", "ptt-join-request");
    pump([] { return false; }, 2500);
    EXPECT_EQ(socketEvents("in", "ptt-join-request"), requests) << "nothing joins the refused room again";
    EXPECT_EQ(service->voiceLifecycle().phase(), VoicePhase::idle) << "the page left the refused join";
}

// The panel cuts the channel socket: the reconnect card covers the page while the session finds
// its way back, and goes when the session is back on the channel. A busy floor refuses a press
// with its sentence on the floor line.
TEST_F(TalkScreenPanelTest, TheReconnectCardAndTheFloorLineFollowThePanelsFaults)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    const int finished = traced("join.setup_finished");
    runUntilDone(PanelFixture::control("POST", "/signaling/drop", { { "login", "operator" }, { "mode", "close" } }));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("talk-reconnect-card")); }, 10000)) << "the reconnect card shows";
    EXPECT_TRUE(controller->reconnectDialogShown());
    EXPECT_EQ(text(QStringLiteral("talk-reconnect-title")), QStringLiteral("Reconnecting..."));
    shoot(QStringLiteral("talk-screen-reconnecting"));
    ASSERT_TRUE(pump([&] { return traced("join.setup_finished") > finished && !shown(QStringLiteral("talk-reconnect-card")); }, 60000))
        << "the card goes once the session is back";
    EXPECT_FALSE(controller->reconnectDialogShown());
    EXPECT_TRUE(controller->joined());
    ASSERT_TRUE(pump([&] { return controller->mayPressTalk(); }));

    // The floor is refused as busy: the press ends and the floor line says why.
    runUntilDone(PanelFixture::control("POST", "/floor/refusals", { { "code", "floor_busy" }, { "status", "busy" } }));
    const int presses = socketEvents("in", "user-pushed-ptt-button");
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return socketEvents("in", "user-pushed-ptt-button") > presses; }));
    ASSERT_TRUE(pump([&] { return controller->floorStatus() == QStringLiteral("busy"); }));
    EXPECT_EQ(controller->statusText(), QStringLiteral("Talk floor is busy."));
    EXPECT_TRUE(Access::producer(*service)->paused()) << "a refused press sends nothing";
    shoot(QStringLiteral("talk-screen-floor-busy"));
    QTest::keyRelease(loaded.window, Qt::Key_Space);
}

// What the channel says to the user on the page: a whisper takes the floor line and the control
// (a press then does not reach the channel), and a text message is toasted.
TEST_F(TalkScreenPanelTest, AWhisperAndAChannelMessageAreShownOnThePage)
{
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Wren" }, { "talking", false } });
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    // The user's whisper switch is open, as the participants page leaves it.
    runUntilDone(service->whisper(true));
    const QString me = mySocket();
    ASSERT_FALSE(me.isEmpty());
    emitToMe(me, QStringLiteral("ptt-whispering"),
        { { "room", kDispatch }, { "name", "Wren" }, { "socket_id", bot.value("socket_id").toString() }, { "target", me },
            { "target_socket_id", me }, { "producer_id", bot.value("producer_id").toString() } });
    ASSERT_TRUE(pump([&] { return controller->whisperMode(); })) << "the whisper reaches the page";
    EXPECT_EQ(controller->statusText(), QStringLiteral("Wren in whispering mode with you"));
    EXPECT_FALSE(controller->mayPressTalk());
    EXPECT_TRUE(controller->whisperActive());
    EXPECT_EQ(controller->floorView().value(QStringLiteral("owner")).toString(), QStringLiteral("Wren"));
    shoot(QStringLiteral("talk-screen-whispered-to"));
    const int presses = socketEvents("in", "user-pushed-ptt-button");
    QTest::keyPress(loaded.window, Qt::Key_Space);
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    pump([] { return false; }, 300);
    EXPECT_EQ(socketEvents("in", "user-pushed-ptt-button"), presses) << "the channel is not talked to during a whisper";

    emitToMe(me, QStringLiteral("ptt-end-whispering"), { { "room", kDispatch }, { "socket_id", bot.value("socket_id").toString() } });
    ASSERT_TRUE(pump([&] { return !controller->whisperMode() && controller->mayPressTalk(); }));
    EXPECT_EQ(controller->statusText(), QString());

    emitToMe(me, QStringLiteral("ptt-message"),
        { { "room", kDispatch }, { "name", "Wren" }, { "socket_id", bot.value("socket_id").toString() }, { "message", "On my way" } });
    EXPECT_TRUE(toastDrawn(QStringLiteral("Wren: On my way"))) << toastsDrawn().join(QLatin1Char('|')).toStdString();
    shoot(QStringLiteral("talk-screen-message-toast"));
}

namespace {

// The route's notices holder: answers the due-notices question with what the test gives it.
// The notices state holder as the program builds it, over a table of its own.
std::shared_ptr<NoticesBloc> noticesOver(const std::shared_ptr<NoticesLocalDataSource> &local)
{
    auto repo = std::make_shared<NoticesRepositoryImpl>(local, std::make_shared<NoticesRemoteDataSource>(nullptr));
    return std::make_shared<NoticesBloc>(std::make_shared<SyncNoticesUseCase>(repo), std::make_shared<GetAllNoticesUseCase>(repo),
        std::make_shared<MarkNoticeReadUseCase>(repo), std::make_shared<MarkAllNoticesReadUseCase>(repo),
        std::make_shared<GetNoticesDueUseCase>(repo), std::make_shared<CountANoticeShowingUseCase>(repo));
}

} // namespace

namespace {

// The talk page as the app shows it: the router's pages in a navigator, so the SOS routes the
// page opens replace it and the talk page comes back afterwards.
const char *kRoutedHost = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmor
ApplicationWindow {
    width: 420
    height: 760
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        pushEnter: Transition {}
        pushExit: Transition {}
        popEnter: Transition {}
        popExit: Transition {}
        replaceEnter: Transition {}
        replaceExit: Transition {}
        function show(pages) {
            let same = 0
            while (same < depth && same < pages.length && get(same).page === pages[same])
                ++same
            if (same === depth && same === pages.length)
                return
            const fresh = []
            for (let i = same; i < pages.length; ++i)
                fresh.push(pageHost, { page: pages[i] })
            if (same === 0)
                replace(null, fresh)
            else {
                pop(get(same - 1))
                if (fresh.length > 0)
                    push(fresh)
            }
        }
        Connections {
            target: AppRouter
            function onStackReset(pages) { navigator.show(pages) }
            function onPagePushed(page) { navigator.push(pageHost, { page: page }) }
            function onPagePopped() { navigator.pop() }
        }
    }
    Component {
        id: pageHost
        RouteScreenHost {}
    }
    Item { objectName: "host-overlay"; anchors.fill: parent; z: 100 }
    Component.onCompleted: {
        AppRouter.go("ptt")
        navigator.show(AppRouter.pagesForView())
    }
}
)";

using OpenGuard = zelmor::testing::OpenRouteGuard;

// A device that knows where it is.
class FixedPosition final : public DevicePositionSource
{
public:
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return DevicePosition { 52.37, 4.89 }; }
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
};

class SosPanelTest : public TalkScreenPanelTest
{
protected:
    // The shown item of that name: a page the router replaced may linger in the tree a while.
    static QQuickItem *shownIn(QQuickItem *item, const QString &name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = shownIn(child, name))
                return found;
        return nullptr;
    }
    void SetUp() override
    {
        AppRouter::instance().setGuard(std::make_shared<OpenGuard>());
        DevicePositionSource::setInstance(std::make_unique<FixedPosition>());
        PlatformPermissions::setPlatform(std::make_unique<LocationGranted>());
        TalkScreenPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        sl().registerSingleton<SosSession>(std::make_shared<SocketBlocSosSession>(sl().get<TalkChannelSession>(),
            std::make_shared<MapBloc>(repository, std::make_shared<CustomerMapService>(sl().get<SharedPrefsStorageService>()))));
    }
    // The route shows the signed-in frame, whose watches follow the call in progress.
    void beforeTheWindow() override
    {
        auto store = std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {});
        CallVoiceSession::attach(std::make_shared<ProductionCallVoiceNeighbours>(*prefs, remote, liveFeed, neighbours), store);
        OngoingCall::attach(store);
    }
    void TearDown() override
    {
        TalkScreenPanelTest::TearDown();
        OngoingCall::detach();
        CallVoiceSession::detach();
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        AppRouter::instance().setGuard(nullptr);
    }
    [[nodiscard]] QByteArray hostQml() const override { return kRoutedHost; }
    [[nodiscard]] QString pageName() const override { return QStringLiteral("talk-screen"); }
    // Who-is-here selects the frame's People tab; the user comes back by its Talk tab.
    void backToTalk() const
    {
        auto *frame = loaded.window->findChild<PttHomeShellState *>();
        ASSERT_NE(frame, nullptr);
        frame->select(PttHomeShellState::talkTab);
    }

    // The talk page shown now: the router builds a new one when the user comes back to it.
    TalkScreenController *talkNow() const
    {
        QQuickItem *talk = find(QStringLiteral("talk-screen"));
        return talk ? qobject_cast<TalkScreenController *>(QQmlProperty::read(talk, QStringLiteral("controller")).value<QObject *>())
                    : nullptr;
    }
    // The SOS calls the panel holds on a room: socket id → name.
    static QMap<QString, QString> panelSos(const QString &room)
    {
        QMap<QString, QString> out;
        for (const QJsonValue &value : runUntilDone(PanelFixture::control("GET", "/rooms")).toObject().value("rooms").toArray()) {
            const QJsonObject r = value.toObject();
            if (r.value("room").toString() != room)
                continue;
            for (const QJsonValue &sos : r.value("sos").toArray())
                out.insert(sos.toObject().value("socket_id").toString(), sos.toObject().value("name").toString());
        }
        return out;
    }
    static void botSos(const QString &botId, bool on)
    {
        runUntilDone(PanelFixture::control("POST", "/bots/" + botId + "/sos", { { "on", on } }));
    }
};

} // namespace

// Due notices open their dialog over the page once the list is loaded, and only its own button
// closes it. A must-read notice stays due by its style after it was read, and every mark or sync
// reloads the list: read in this run, it stays closed, while a notice that comes later is shown.
TEST_F(TalkScreenPanelTest, DueNoticesOpenTheirDialogOverThePage)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const auto notice = [](const QString &id, const QString &title) {
        NoticeItemEntity n;
        n.uniqueId = id;
        n.title = title;
        n.description = QStringLiteral("Meet at the north gate.");
        n.showStyle = QStringLiteral("must_read");
        return n;
    };
    auto local = std::make_shared<NoticesLocalDataSource>(std::make_shared<LocalStore>(), *prefs);
    runUntilDone(local->syncNotices({ notice(QStringLiteral("n-1"), QStringLiteral("Drill at noon")) }));
    std::shared_ptr<NoticesBloc> notices = noticesOver(local);
    controller->useNotices(notices.get());
    notices->add(GetAllLocalNotices {});
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("noticesDialog")); }, 5000)) << "the due notice is shown";
    EXPECT_EQ(text(QStringLiteral("noticesDialogTitle")), QStringLiteral("Drill at noon"));
    shoot(QStringLiteral("talk-screen-due-notice"));
    click(QStringLiteral("noticesDialogMain"));
    ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("noticesDialog")); }, 5000));
    ASSERT_TRUE(pump([&] { return notices->isIdle(); }, 5000));
    // The next reload, as the next mark or sync brings; once the holder is at rest again, the
    // dialog has had every chance to open.
    notices->add(GetAllLocalNotices {});
    ASSERT_TRUE(pump([&] { return notices->isIdle(); }, 5000));
    pump([] { return false; }, 300);
    EXPECT_FALSE(shown(QStringLiteral("noticesDialog"))) << "the notice read in this run opened again";
    const std::optional<NoticeItemEntity> stored = runUntilDone(local->getById(QStringLiteral("n-1")));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->read);
    EXPECT_EQ(stored->shownCount, 1);

    runUntilDone(local->syncNotices(
        { notice(QStringLiteral("n-1"), QStringLiteral("Drill at noon")), notice(QStringLiteral("n-2"), QStringLiteral("Radio check")) }));
    notices->add(GetAllLocalNotices {});
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("noticesDialog")); }, 5000)) << "a new notice is shown";
    EXPECT_EQ(text(QStringLiteral("noticesDialogTitle")), QStringLiteral("Radio check"));
    EXPECT_EQ(controller->noticesDialog()->count(), 1);
    click(QStringLiteral("noticesDialogMain"));
    ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("noticesDialog")); }, 5000));
    controller->useNotices(nullptr);
}

// The SOS control opens the countdown; at zero the live screen raises the SOS: the panel holds it,
// another member is told, the listening bot hears the user without a press, and the position goes
// to the channel. "End SOS" ends it on the panel and brings the user back to the joined talk page.
TEST_F(SosPanelTest, SosFromTheTalkScreenIsLiveOnTheChannelUntilEnded)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString earId = ear.value("id").toString();
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    const QString mine = producer->id();
    const QString mySocket = prefs->getStringValue(PttSessionKeys::socketId).value_or(QString());
    ASSERT_FALSE(mySocket.isEmpty());
    ASSERT_TRUE(producer->paused()) << "silent before the SOS";

    click(QStringLiteral("ptt-speed-dial"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-fan-sos")); }));
    pump([] { return false; }, 300);
    click(QStringLiteral("ptt-fan-sos"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("sosSeconds")); }, 5000)) << "the countdown shows";
    EXPECT_FALSE(shown(QStringLiteral("talk-screen")));
    EXPECT_TRUE(panelSos(kDispatch).isEmpty()) << "nothing is sent while the user may still cancel";

    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("sosEnd")); }, 15000)) << "the live screen follows the countdown";
    EXPECT_FALSE(find(QStringLiteral("sosSeconds"))) << "the countdown left the stack";
    EXPECT_EQ(AppRouter::instance().location(), QStringLiteral("/sos_speak"));
    ASSERT_TRUE(pump([&] { return panelSos(kDispatch).contains(mySocket); }, 10000)) << "the panel holds the user's SOS";
    EXPECT_EQ(panelSos(kDispatch).value(mySocket), QStringLiteral("Operator"));
    ASSERT_TRUE(pump([&] { return !logged("out", "ptt-start-sos", earId).isEmpty(); }, 5000)) << "another member is told";
    EXPECT_EQ(logged("out", "ptt-start-sos", earId).first().value("socket_id").toString(), mySocket);
    ASSERT_TRUE(pump([&] { return !producer->paused() && packets(earId, mine) > 20; }, 10000)) << "the bot hears the user without a press";
    ASSERT_TRUE(pump([&] { return !logged("in", "send-my-location", mySocket).isEmpty(); }, 10000)) << "the position goes to the channel";
    EXPECT_DOUBLE_EQ(logged("in", "send-my-location", mySocket).first().value("location").toObject().value("latitude").toDouble(), 52.37);
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("sosLocationCard")); }));
    shoot(QStringLiteral("sos-speak-live"));

    click(QStringLiteral("sosEnd"));
    ASSERT_TRUE(pump([&] { return panelSos(kDispatch).isEmpty(); }, 10000)) << "the panel sees the SOS end";
    ASSERT_TRUE(pump([&] { return !logged("out", "ptt-end-sos", earId).isEmpty(); }, 5000));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("talk-screen")) && talkNow(); })) << "back on the talk page";
    EXPECT_EQ(AppRouter::instance().location(), QStringLiteral("/ptt"));
    EXPECT_FALSE(find(QStringLiteral("sosEnd")));
    ASSERT_TRUE(pump([&] { return producer->paused(); })) << "the transmission ends with the SOS";
    TalkScreenController *back = talkNow();
    EXPECT_TRUE(back->joined()) << "still on the channel";
    EXPECT_EQ(back->selectedChannelName(), QStringLiteral("Dispatch"));
    EXPECT_TRUE(back->sosCalls().isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("emergencyBanner")));
    const int heard = packets(earId, mine);
    pump([] { return false; }, 600);
    EXPECT_LE(packets(earId, mine), heard + 5) << "the bot hears no more of the user";

    // The floor is the user's to ask for again: Space talks on the new talk page (over the
    // producer the session has now).
    const auto sending = [&] {
        sfu::Producer *now = Access::producer(*service);
        return now && !now->paused();
    };
    ASSERT_TRUE(pump([&] { return talkNow()->mayPressTalk() && Access::producer(*service); })) << "the SOS floor was released";
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return talkNow()->floorStatus() == QStringLiteral("granted") && sending(); }))
        << talkNow()->floorStatus().toStdString();
    QTest::keyRelease(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump([&] { return !sending(); }));
}

// A hard shake on a joined channel opens the countdown the SOS control opens; left to run, the
// panel holds the user's SOS.
TEST_F(SosPanelTest, AShakeOnAJoinedChannelOpensTheCountdownAndThePanelHoldsTheSos)
{
    ScopedPlayedMotion sensors;
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    const QString mySocket = prefs->getStringValue(PttSessionKeys::socketId).value_or(QString());
    ASSERT_FALSE(mySocket.isEmpty());
    TalkScreenController *talk = talkNow();
    ASSERT_NE(talk, nullptr);
    ASSERT_NE(talk->shakeDetector(), nullptr);
    // Back in the foreground the talk screen starts its detector afresh, now on the played sensors.
    talk->lifecycleChanged(true);
    ASSERT_EQ(PlayedMotion::started(MotionKind::userAcceleration), 1);
    ASSERT_EQ(PlayedMotion::started(MotionKind::rawAcceleration), 1);
    EXPECT_EQ(PlayedMotion::play(MotionKind::userAcceleration, 90, 0, 0), 1);
    PlayedMotion::play(MotionKind::userAcceleration, 90, 0, 0);
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("sosSeconds")); }, 5000)) << "the countdown shows";
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("sosEnd")); }, 15000)) << "the live screen follows the countdown";
    ASSERT_TRUE(pump([&] { return panelSos(kDispatch).contains(mySocket); }, 10000)) << "the panel holds the user's SOS";
    click(QStringLiteral("sosEnd"));
    ASSERT_TRUE(pump([&] { return panelSos(kDispatch).isEmpty(); }, 10000)) << "the panel sees the SOS end";
}

// Another member's SOS: the banner names them on the talk page, also on a talk page built while the
// SOS goes on, and offers no "End SOS"; when their SOS ends the banner goes.
TEST_F(SosPanelTest, AnotherMembersSosShowsTheBannerUntilItEnds)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject caller = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Casey" }, { "priority", 10 } });
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(shown(QStringLiteral("emergencyBanner")));

    botSos(caller.value("id").toString(), true);
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("emergencyBanner")); }, 10000)) << "the banner shows";
    EXPECT_EQ(text(QStringLiteral("emergencyBannerTitle")), QStringLiteral("Casey needs help"));
    EXPECT_EQ(text(QStringLiteral("emergencyBannerExplanation")),
        QStringLiteral("This person can talk out of turn, without holding the talk button. Keep the channel clear."));
    EXPECT_FALSE(shown(QStringLiteral("emergencyBannerEndSos"))) << "not the user's own SOS";
    EXPECT_TRUE(shown(QStringLiteral("talk-screen")));
    EXPECT_FALSE(controller->mayPressTalk()) << "the floor is the caller's";
    shoot(QStringLiteral("talk-screen-someone-in-sos"));

    // Back from the roster, the talk page under it still shows the SOS going on.
    click(QStringLiteral("ptt-open-channel-people"));
    ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("talk-screen")); })) << "the People tab covers the talk page";
    backToTalk();
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("talk-screen")) && talkNow(); }));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("emergencyBanner")); }, 3000)) << "the new talk page shows the SOS going on";
    EXPECT_EQ(text(QStringLiteral("emergencyBannerTitle")), QStringLiteral("Casey needs help"));
    EXPECT_FALSE(shown(QStringLiteral("emergencyBannerEndSos")));

    botSos(caller.value("id").toString(), false);
    ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("emergencyBanner")); }, 10000)) << "the banner goes with the SOS";
    EXPECT_TRUE(talkNow()->sosCalls().isEmpty());
    ASSERT_TRUE(pump([&] { return talkNow()->mayPressTalk(); })) << "the floor is free again";
}

// The roster and back: the rebuilt talk page finds the session joined and uses it as it is. The
// panel keeps the same socket and producer, nothing joins again, and the talking bot's voice
// plays on without a gap.
TEST_F(SosPanelTest, TheRosterAndBackKeepsTheJoinedSessionAsItIs)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "priority", 10 },
        { "talking", true }, { "hold_floor", true } });
    const QString talkerProducer = talker.value("producer_id").toString();
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, talkerProducer); })) << "the talking bot is heard";
    const QString socketBefore = mySocket();
    const QString producerBefore = Access::producer(*service)->id();
    const int joinsBefore = socketEvents("in", "ptt-join-request");
    // The user's socket and producer in the room, as the panel holds them.
    const auto onThePanel = [] {
        for (const QJsonValue &room : runUntilDone(PanelFixture::control("GET", "/rooms")).toObject().value("rooms").toArray())
            for (const QJsonValue &peer : room.toObject().value("peers").toArray())
                if (peer.toObject().value("login").toString() == "operator")
                    return room.toObject().value("room").toString() + ' ' + peer.toObject().value("socket_id").toString() + ' '
                        + peer.toObject().value("producer").toObject().value("id").toString();
        return QString();
    };
    const QString panelBefore = onThePanel();
    EXPECT_EQ(panelBefore.toStdString(), (kDispatch + ' ' + socketBefore + ' ' + producerBefore).toStdString());

    // The longest stretch in which the bot's voice was not playing, sampled while the user goes
    // to the roster, comes back and stays a while (the teardown used to come 4–8 s later).
    qint64 longestGap = 0;
    QElapsedTimer sinceHeard;
    sinceHeard.start();
    const auto sample = [&] {
        if (Access::rendererPlaying(*service, talkerProducer))
            sinceHeard.restart();
        longestGap = std::max(longestGap, sinceHeard.elapsed());
    };
    click(QStringLiteral("ptt-open-channel-people"));
    ASSERT_TRUE(pump([&] {
        sample();
        return !shown(QStringLiteral("talk-screen"));
    })) << "the People tab covers the talk page";
    pump(
        [&] {
            sample();
            return false;
        },
        500);
    backToTalk();
    ASSERT_TRUE(pump([&] {
        sample();
        return shown(QStringLiteral("talk-screen")) && talkNow();
    }));
    pump(
        [&] {
            sample();
            return false;
        },
        9000);

    EXPECT_TRUE(talkNow()->joined());
    EXPECT_EQ(mySocket().toStdString(), socketBefore.toStdString()) << "the same socket";
    ASSERT_TRUE(Access::producer(*service));
    EXPECT_EQ(Access::producer(*service)->id().toStdString(), producerBefore.toStdString()) << "the same producer";
    EXPECT_EQ(socketEvents("in", "ptt-join-request"), joinsBefore) << "nothing joined again";
    EXPECT_EQ(onThePanel().toStdString(), panelBefore.toStdString()) << "the panel holds the same socket and producer";
    EXPECT_LE(longestGap, 100) << "the channel's audio went silent for " << longestGap << " ms";
}

namespace {

class QuietProfile final : public LiveProfileNeighbours
{
public:
    void somebodyChangedTheirPicture(qint64) override { }
    void ownPictureChanged() override { }
    void ownProfileChanged() override { }
};

// The talk page with the account's live events going where the program sends them: the live
// state stream, which the capability controller follows (the talk page reloads its channels on
// every capability refresh).
class TalkRightsPanelTest : public TalkScreenPanelTest
{
protected:
    void SetUp() override
    {
        live = std::make_shared<LiveStateService>(std::make_shared<QuietProfile>());
        sessionFeed = live;
        TalkScreenPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        // The capabilities as the last channel sync stored them.
        AppPermissionsController::instance().start(
            [this]() -> QCoro::Task<std::optional<QList<QPair<QString, bool>>>> {
                ++capabilityFetches;
                co_return AppPermissions::of(*prefs).snapshot();
            },
            *prefs, live.get());
    }
    void TearDown() override
    {
        runUntilDone(AppPermissionsController::instance().stop());
        TalkScreenPanelTest::TearDown();
    }

    std::shared_ptr<LiveStateService> live;
    int capabilityFetches = 0;
};

} // namespace

// The channel's right to speak taken away by the server while the user holds Space: the press
// ends at once — transmission off and the release sent — and letting go sends nothing more.
TEST_F(TalkRightsPanelTest, LosingTheRightToSpeakWhileHoldingEndsThePress)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString earId = ear.value("id").toString();
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    // The producer is read while heard: on a slow machine the join's hand-over may have been
    // retried, and the session keeps the newest producer.
    sfu::Producer *producer = nullptr;
    QString mine;
    QTest::keyPress(loaded.window, Qt::Key_Space);
    ASSERT_TRUE(pump(
        [&] {
            producer = Access::producer(*service);
            mine = producer ? producer->id() : QString();
            return producer && !producer->paused() && packets(earId, mine) > 10;
        },
        30000))
        << "the user is heard";
    const int releasesBefore = int(logged("in", "user-released-ptt-button", mySocket()).size());

    runUntilDone(PanelFixture::control("POST", "/channels",
        { { "channel_id", kDispatch }, { "operation", "updated" },
            { "permissions", QJsonObject { { "can_listen", true }, { "can_speak", false } } } }));
    ASSERT_TRUE(pump([&] { return producer->paused(); }, 5000)) << "transmission ends with the right";
    EXPECT_GE(capabilityFetches, 1) << "the live event refreshed the capabilities";
    ASSERT_TRUE(pump([&] { return int(logged("in", "user-released-ptt-button", mySocket()).size()) == releasesBefore + 1; }, 5000))
        << "the release reaches the server";
    EXPECT_FALSE(controller->mayPressTalk());
    EXPECT_TRUE(controller->joined()) << "still listening on the channel";
    const int heard = packets(earId, mine);
    pump([] { return false; }, 600);
    EXPECT_LE(packets(earId, mine), heard + 5) << "the bot hears no more of the user";

    QTest::keyRelease(loaded.window, Qt::Key_Space);
    pump([] { return false; }, 300);
    EXPECT_EQ(int(logged("in", "user-released-ptt-button", mySocket()).size()), releasesBefore + 1) << "one release for one press";
}

// Another member's reaction reaches the page and rises over it under their name; the user's own
// goes to the others.
// What others do on the channel shows on the page: a member's raised hand is named, and while
// that member speaks on a poor link the page says so.
TEST_F(TalkScreenPanelTest, AnotherMembersHandAndPoorLinkShow)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Casey" }, { "user_id", 9301 },
        { "talking", false }, { "hold_floor", true } });
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    const QString casey = bot.value("socket_id").toString();
    ASSERT_FALSE(casey.isEmpty());
    emitToMe(mySocket(), "ptt-hand-status", { { "room", kDispatch }, { "name", "Casey" }, { "socket_id", casey }, { "status", true } });
    ASSERT_TRUE(pump([&] { return controller->raisedHandNames() == QStringList { QStringLiteral("Casey") }; }, 5000))
        << controller->raisedHandNames().join(QLatin1Char('|')).toStdString();

    emitToMe(
        mySocket(), "ptt-link-quality", { { "room", kDispatch }, { "socket_id", casey }, { "quality", "bad" }, { "protocol", "udp" } });
    talk(bot.value("id").toString(), true);
    ASSERT_TRUE(pump([&] { return controller->speakerLinkText() == QStringLiteral("Casey's network is very weak"); }, 5000))
        << controller->speakerLinkText().toStdString();
    talk(bot.value("id").toString(), false);
    ASSERT_TRUE(pump([&] { return controller->speakerLinkText().isEmpty(); }, 5000)) << "nobody speaks";
    emitToMe(mySocket(), "ptt-hand-status", { { "room", kDispatch }, { "name", "Casey" }, { "socket_id", casey }, { "status", false } });
    ASSERT_TRUE(pump([&] { return controller->raisedHandNames().isEmpty(); }, 5000));
}

// "Cut phone speaker" silences the channel's voices at once and tells the channel the user does
// not hear it; turning it off brings both back.
TEST_F(TalkScreenPanelTest, CuttingTheSpeakerSilencesTheChannelAndTellsIt)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "talking", true } });
    const QString producer = bot.value("producer_id").toString();
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, producer); })) << "the talking bot's voice is played";
    ASSERT_TRUE(Access::consumerHeard(*service, producer));
    const auto lastListen = [&]() -> std::optional<bool> {
        const auto sent = logged("in", "ptt-listen-status", mySocket());
        if (sent.isEmpty())
            return std::nullopt;
        return sent.last().value("audio_muted").toBool();
    };

    // The route moves the channel's renderers, as the program's composition attaches them.
    AudioRouteController::instance().attachRenderers(neighbours->renderers);
    controller->setSpeakerOutputMuted(true);
    ASSERT_TRUE(pump([&] { return lastListen() == true; }, 5000)) << "the channel hears the user no longer listens";
    EXPECT_FALSE(Access::consumerHeard(*service, producer));
    EXPECT_TRUE(controller->speakerMuted());

    controller->setSpeakerOutputMuted(false);
    ASSERT_TRUE(pump([&] { return lastListen() == false; }, 5000));
    EXPECT_TRUE(Access::consumerHeard(*service, producer));
    EXPECT_FALSE(controller->speakerMuted());
    AudioRouteController::instance().attachRenderers(nullptr);
}

TEST_F(TalkScreenPanelTest, ReactionsGoBothWays)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Casey" } });
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    emitToMe(mySocket(), "ptt-reaction",
        { { "room", kDispatch }, { "socket_id", "casey-socket" }, { "name", "Casey" }, { "reaction", "party" } });
    ASSERT_TRUE(pump([&] { return controller->floatingReactions()->count() == 1; }, 5000)) << "the reaction rises";
    EXPECT_EQ(controller->floatingReactions()->flights().first().from, QStringLiteral("Casey"));

    ASSERT_TRUE(controller->pickReaction(QStringLiteral("clap")));
    ASSERT_TRUE(pump([&] { return !logged("in", "ptt-reaction", mySocket()).isEmpty(); }, 5000)) << "the panel got the user's reaction";
    EXPECT_EQ(logged("in", "ptt-reaction", mySocket()).first().value("reaction").toString(), QStringLiteral("clap"));
}

namespace {

// The channel chat screen on the routed talk screen: the roster's chat button, the panel's
// signalling and a bot on the other end.
class ChannelChatPanelTest : public SosPanelTest
{
protected:
    void TearDown() override
    {
        zelmor::testing::runUntilDone(GlobalPreparedMessages::instance().removeAt(0));
        SosPanelTest::TearDown();
    }
    QQuickItem *onChat(const QString &name) const { return shownIn(loaded.window ? loaded.window->contentItem() : nullptr, name); }
    void tapOnChat(const QString &name)
    {
        QQuickItem *item = onChat(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(loaded.window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QString textOnChat(const QString &name) const
    {
        QQuickItem *item = onChat(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    ChatScreenController *chatNow() const
    {
        QQuickItem *chat = onChat(QStringLiteral("chatScreen"));
        return chat ? qobject_cast<ChatScreenController *>(QQmlProperty::read(chat, QStringLiteral("controller")).value<QObject *>())
                    : nullptr;
    }
    QStringList shownTexts() const
    {
        QStringList out;
        if (ChatScreenController *chat = chatNow())
            for (const QVariant &row : chat->messages())
                out << row.toMap().value(QStringLiteral("text")).toString();
        return out;
    }
    void typeAndSend(const QString &text)
    {
        QQuickItem *input = onChat(QStringLiteral("chat-input"));
        ASSERT_NE(input, nullptr);
        input->forceActiveFocus();
        QQmlProperty::write(input, QStringLiteral("text"), text);
        pump([] { return false; }, 100);
        tapOnChat(QStringLiteral("chat-send"));
    }
};

} // namespace

// Joined on Dispatch with a bot: the bot's chat button opens "Chat with Ear", the message reaches
// the bot with its five keys and the bot's answer shows; the public chat lists Dispatch's
// messages only, follows a switch to Field team while open, and sends a prepared message
// without touching the input.
TEST_F(ChannelChatPanelTest, PrivateAndPublicChatOverTheChannelSocket)
{
    zelmor::testing::runUntilDone(GlobalPreparedMessages::instance().add(QStringLiteral("On my way")));
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString earSocket = ear.value("socket_id").toString();
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    const QString me = mySocket();

    // Who-is-here opens the People tab on its Channel tab, which leads to everyone connected: the
    // participants page, with its socket chats.
    click(QStringLiteral("ptt-open-channel-people"));
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("people-channel-participants")); })) << "the Channel tab's way there";
    click(QStringLiteral("people-channel-participants"));
    ASSERT_TRUE(pump([&] { return AppRouter::instance().location() == QLatin1String("/participants"); }));
    const QString chatButton = QStringLiteral("participant-chat-") + earSocket;
    ASSERT_TRUE(pump([&] { return shown(chatButton); })) << "the roster offers a private chat with the bot";
    click(chatButton);
    ASSERT_TRUE(pump([&] { return chatNow() != nullptr; })) << "the chat screen is pushed";
    EXPECT_EQ(AppRouter::instance().location(), QStringLiteral("/chat"));
    EXPECT_EQ(textOnChat(QStringLiteral("chat-title")), QStringLiteral("Chat with Ear"));
    EXPECT_TRUE(onChat(QStringLiteral("chat-empty")) != nullptr);
    shoot(QStringLiteral("chat-private-empty-panel"));

    typeAndSend(QStringLiteral("Meet at gate 4"));
    ASSERT_TRUE(pump([&] { return !logged("out", "ptt-private-message", earSocket).isEmpty(); }, 5000)) << "the bot received it";
    const QJsonObject got = logged("out", "ptt-private-message", earSocket).first();
    EXPECT_EQ(got.value("message").toString(), QStringLiteral("Meet at gate 4"));
    const QJsonObject sent = logged("in", "ptt-private-message", me).first();
    for (const char *key : { "room", "name", "socket_id", "message", "receiver" })
        EXPECT_TRUE(sent.contains(QLatin1String(key))) << key;
    EXPECT_EQ(sent.value("receiver").toString(), earSocket);
    EXPECT_EQ(textOnChat(QStringLiteral("chat-input")), QString()) << "a sent text leaves the input";

    emitToMe(me, "ptt-private-message",
        { { "room", kDispatch }, { "name", "Ear" }, { "socket_id", earSocket }, { "message", "Copy, on my way" }, { "receiver", me } });
    ASSERT_TRUE(pump([&] { return shownTexts().size() == 2; }, 5000)) << "the bot's answer shows";
    EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("Meet at gate 4"), QStringLiteral("Copy, on my way") }));

    // A 2 000-character message goes whole once the private pause is over.
    const QString longText = QString(2000, QLatin1Char('w'));
    ASSERT_TRUE(pump([&] { return chatNow()->cooldownLeft() == 0; }, 8000));
    typeAndSend(longText);
    ASSERT_TRUE(pump([&] { return logged("out", "ptt-private-message", earSocket).size() == 2; }, 5000));
    EXPECT_EQ(logged("out", "ptt-private-message", earSocket).last().value("message").toString(), longText);
    EXPECT_EQ(shownTexts().last(), longText);

    // The channel's public chat: Dispatch's messages only.
    emitToMe(me, "ptt-message", { { "room", kDispatch }, { "name", "Ear" }, { "socket_id", earSocket }, { "message", "Dispatch here" } });
    emitToMe(me, "ptt-message", { { "room", "ch-field" }, { "name", "Finn" }, { "socket_id", "finn" }, { "message", "Field here" } });
    // The People tab took the talk page's place; back to the home frame and its talk tab, and the
    // public chat opened over it.
    AppRouter::instance().go(QStringLiteral("ptt"));
    backToTalk();
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("talk-screen")) && talkNow(); }));
    AppRouter::instance().push(QStringLiteral("chat"));
    ASSERT_TRUE(pump([&] { return chatNow() && !chatNow()->isPrivate(); }));
    EXPECT_EQ(textOnChat(QStringLiteral("chat-title")), QStringLiteral("Chat with others"));
    ASSERT_TRUE(pump([&] { return shownTexts() == QStringList { QStringLiteral("Dispatch here") }; }, 3000))
        << shownTexts().join('|').toStdString();

    // A prepared message goes as it is; the input keeps what was typed.
    QQuickItem *input = onChat(QStringLiteral("chat-input"));
    ASSERT_NE(input, nullptr);
    QQmlProperty::write(input, QStringLiteral("text"), QStringLiteral("half a thought"));
    ASSERT_TRUE(pump([&] { return onChat(QStringLiteral("prepared-pill")) != nullptr; }));
    // Laid out before it is tapped.
    pump([] { return false; }, 300);
    tapOnChat(QStringLiteral("prepared-pill"));
    ASSERT_TRUE(pump([&] { return !logged("out", "ptt-message", earSocket).isEmpty(); }, 5000))
        << "at " << AppRouter::instance().location().toStdString() << " chat " << (chatNow() != nullptr) << " pill "
        << (onChat(QStringLiteral("prepared-pill")) != nullptr) << " sent " << logged("in", "ptt-message", me).size() << "; shown "
        << shownTexts().join('|').toStdString() << "; toasts " << toastTexts(AppNotifications::instance()).join('|').toStdString();
    EXPECT_EQ(logged("in", "ptt-message", me).last().value("message").toString(), QStringLiteral("On my way"));
    EXPECT_EQ(textOnChat(QStringLiteral("chat-input")), QStringLiteral("half a thought"));
    EXPECT_EQ(shownTexts().last(), QStringLiteral("On my way"));

    // Switching to Field team under the open chat: it empties and fills with Field team's.
    TalkScreenController *talk = talkNow();
    ASSERT_NE(talk, nullptr);
    QObject::connect(talk, &TalkScreenController::dialogOpened, talk,
        [talk](int id, const QString &, const QVariantMap &) { talk->answerDialog(id, true); });
    talk->onChannelTap(QStringLiteral("Field team"));
    ASSERT_TRUE(pump([&] { return prefs->getStringValue(PttSessionKeys::roomName) == QStringLiteral("ch-field"); }, 20000));
    ASSERT_TRUE(pump([&] { return shownTexts() == QStringList { QStringLiteral("Field here") }; }, 3000))
        << shownTexts().join('|').toStdString();
}

namespace {

// The People tab of the routed frame beside the talk page. Pages the frame keeps hidden are in
// the tree too: only shown items count.
class PeopleWhisperPanelTest : public SosPanelTest
{
protected:
    QQuickItem *people() const
    {
        return shownIn(loaded.window ? loaded.window->contentItem() : nullptr, QStringLiteral("members-directory-screen"));
    }
    MembersDirectoryController *directory() const
    {
        QQuickItem *screen = people();
        return screen ? qvariant_cast<MembersDirectoryController *>(screen->property("controller")) : nullptr;
    }
    // The whisper control of that person's row on the page shown now.
    QQuickItem *whisperControl(qint64 id) const
    {
        QQuickItem *row = shownIn(people(), QStringLiteral("member-row-%1").arg(id));
        return row ? shownIn(row, QStringLiteral("member-whisper")) : nullptr;
    }
};

} // namespace

// Holding a person's whisper control on the People tab the talk page's who-is-here opens: a
// listening bot that stands for a member of the branch hears the user only while the control is
// held, and letting go outside the control still ends the whisper.
TEST_F(PeopleWhisperPanelTest, HoldingAPersonsWhisperControlIsHeardOnlyWhileHeld)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    click(QStringLiteral("ptt-open-channel-people"));
    ASSERT_TRUE(pump([&] { return directory() != nullptr; })) << "who-is-here shows the People tab";
    MembersDirectoryController *c = directory();
    // Somebody of the user's branch, from the panel's directory, whom the bot stands for.
    qint64 whom = 0;
    QString whomName;
    ASSERT_TRUE(pump(
        [&] {
            const QVariantList tabs = c->tabs();
            for (int t = 0; t < tabs.size(); ++t) {
                if (tabs.at(t).toMap().value(QStringLiteral("key")) != QLatin1String("branch"))
                    continue;
                for (const QVariant &row : c->rows(t)) {
                    if (!row.toMap().value(QStringLiteral("isSelf")).toBool()) {
                        whom = row.toMap().value(QStringLiteral("id")).toLongLong();
                        whomName = row.toMap().value(QStringLiteral("name")).toString();
                        return true;
                    }
                }
            }
            return false;
        },
        10000));
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", whomName }, { "user_id", whom } });
    const QString earId = ear.value("id").toString();
    // The Channel tab is chosen on the join and lists the bot's member with a whisper allowed.
    ASSERT_TRUE(pump([&] { return whisperControl(whom) != nullptr; }, 10000))
        << "tab " << c->currentTab() << " of " << c->tabs().size() << "; channel rows "
        << QJsonDocument::fromVariant(c->rows(int(c->tabs().size()) - 1)).toJson(QJsonDocument::Compact).left(1500).toStdString();
    EXPECT_EQ(c->tabs().at(c->currentTab()).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("channel"));
    QQuickItem *bar = shownIn(people(), QStringLiteral("people-tabs"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(pump([&] { return bar->property("currentIndex").toInt() == c->currentTab(); }, 2000))
        << "the bar shows the Channel tab, not " << bar->property("currentIndex").toInt() << " of " << c->tabs().size();
    // Laid out before it is pressed.
    pump([] { return false; }, 300);
    QQuickItem *control = whisperControl(whom);
    ASSERT_NE(control, nullptr);
    sfu::Producer *producer = Access::producer(*service);
    ASSERT_NE(producer, nullptr);
    const QString mine = producer->id();
    EXPECT_LE(packets(earId, mine), 5) << "nothing is heard before the press";

    const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
    QTest::mousePress(loaded.window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(pump([&] { return packets(earId, mine) > 20; }, 10000)) << "the bot hears the whisper";
    EXPECT_TRUE(pump([&] { return whisperControl(whom) && whisperControl(whom)->property("active").toBool(); }, 3000))
        << "the control shows the whisper";
    // One look only: switching looks under a held pointer is no user's road.
    saveScreenshot(loaded.window, QStringLiteral("people-whispering"));

    // Let go far outside the control.
    const QPoint outside(5, 5);
    QTest::mouseMove(loaded.window, outside);
    QTest::mouseRelease(loaded.window, Qt::LeftButton, Qt::NoModifier, outside);
    ASSERT_TRUE(pump([&] { return producer->paused(); }, 5000)) << "letting go outside ends the whisper";
    EXPECT_TRUE(pump([&] { return whisperControl(whom) && !whisperControl(whom)->property("active").toBool(); }, 3000));
    pump([] { return false; }, 500);
    const int after = packets(earId, mine);
    pump([] { return false; }, 1500);
    EXPECT_LE(packets(earId, mine), after + 5) << "nothing more reaches the bot";
}

// A real join adds the Channel tab to the frame's People tab and selects it while the user never
// chose a tab; once the user picked Branch, leaving and joining again leaves Branch selected.
TEST_F(PeopleWhisperPanelTest, TheChannelTabComesWithAJoinAndIsSelectedUnlessTheUserChose)
{
    ASSERT_TRUE(pump([&] { return channelsShown({ QStringLiteral("Dispatch") }); }));
    auto *frame = loaded.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    frame->select(PttHomeShellState::peopleTab);
    ASSERT_TRUE(pump([&] { return directory() && directory()->view() == QLatin1String("tabs"); }, 10000))
        << "the People tab shows the panel's directory";
    QPointer<MembersDirectoryController> c = directory();
    const auto keys = [&] {
        QStringList out;
        for (const QVariant &tab : c->tabs())
            out << tab.toMap().value(QStringLiteral("key")).toString();
        return out;
    };
    const auto currentKey = [&] { return c ? keys().value(c->currentTab()) : QString(); };
    EXPECT_FALSE(keys().contains(QStringLiteral("channel"))) << keys().join(',').toStdString();
    const QString before = currentKey();

    // Joined from the talk page, with the People tab out of sight.
    backToTalk();
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-connect-button")); }));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return c && keys().contains(QStringLiteral("channel")); }, 10000)) << keys().join(',').toStdString();
    EXPECT_EQ(currentKey(), QStringLiteral("channel")) << "was on " << before.toStdString();
    frame->select(PttHomeShellState::peopleTab);
    ASSERT_TRUE(pump([&] { return directory() == c.data(); }));
    QQuickItem *bar = shownIn(people(), QStringLiteral("people-tabs"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(keys().value(bar->property("currentIndex").toInt()), QStringLiteral("channel")) << "the bar shows it";
    shoot(QStringLiteral("people-channel-on-join"));

    // The user picks Branch; a leave drops the Channel tab, the next join keeps Branch.
    ASSERT_TRUE(pump([&] { return shownIn(people(), QStringLiteral("people-tab-branch")) != nullptr; }));
    pump([] { return false; }, 300);
    QQuickItem *branch = shownIn(people(), QStringLiteral("people-tab-branch"));
    QTest::mouseClick(
        loaded.window, Qt::LeftButton, Qt::NoModifier, branch->mapToScene(QPointF(branch->width() / 2, branch->height() / 2)).toPoint());
    ASSERT_TRUE(pump([&] { return currentKey() == QLatin1String("branch"); }));
    backToTalk();
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("ptt-connect-button")); }));
    click(QStringLiteral("ptt-connect-button"));
    ASSERT_TRUE(pump([&] { return !controller->joined() && !keys().contains(QStringLiteral("channel")); }, 10000))
        << keys().join(',').toStdString();
    EXPECT_EQ(currentKey(), QStringLiteral("branch"));
    joinThroughThePage(QStringLiteral("Dispatch"), kDispatch);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pump([&] { return keys().contains(QStringLiteral("channel")); }, 10000));
    pump([] { return false; }, 300);
    EXPECT_EQ(currentKey(), QStringLiteral("branch")) << "the user's choice stays";
}
