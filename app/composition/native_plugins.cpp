#include "composition/native_plugins.h"

#include "application/presentation/root/my_app_controller.h"
#include "core/network/connectivity_service.h"
#include "core/network/device_proxy.h"
#include "core/network/network_change_watch.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/sound_platform.h"
#include "core/services/location/device_position.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTextToSpeech>
#include <QThreadPool>

#include <gst/gst.h>
#include <sqlite3.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace zelmor {

Q_LOGGING_CATEGORY(lcPlugins, "zelmor.plugins")

DeepLinkSource &NativePluginRegistrar::links() const
{
    if (!_links)
        throw std::logic_error("the deep-link plug-in was registered without the program's link socket");
    return *_links;
}

void NativePluginRegistrar::note(const QString &name, const QString &hooked)
{
    _names.append(name);
    _hooked.append(hooked);
}

QString NativePluginRegistrar::hooked(const QString &name) const
{
    const qsizetype at = _names.indexOf(name);
    return at < 0 ? QString() : _hooked.at(at);
}

namespace {

// A missing runtime piece shows at start in the log, not first when the user reaches the screen.
QString present(bool found, const QString &what, const char *plugin)
{
    if (!found)
        qCWarning(lcPlugins) << plugin << "plug-in:" << what << "is not installed; its feature will fail";
    return found ? what : QString();
}

bool gstElementsExist(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory)
            return false;
        gst_object_unref(factory);
    }
    return true;
}

// GStreamer's first start after an update scans every plug-in, which takes seconds: it starts on
// a worker (gst_init_check guards itself), not in the way of the first frame.
QString gstReadyOffThread(std::vector<const char *> elements, const QString &what, const char *plugin)
{
    QThreadPool::globalInstance()->start([elements = std::move(elements), what, plugin] {
        bool ready = gst_is_initialized() || gst_init_check(nullptr, nullptr, nullptr);
        for (const char *name : elements)
            ready = ready && gstElementsExist({ name });
        present(ready, what, plugin);
    });
    return what;
}

QString deepLinks(NativePluginRegistrar &r)
{
    // Links handed over by later starts reach the root view through this socket.
    MyAppController::useLinkSource(&r.links());
    return QStringLiteral("link socket");
}

QString audioPlayer(NativePluginRegistrar &)
{
    AudioPlayerHelper::setPlatform(makeQtSoundPlatform());
    return QStringLiteral("Qt Multimedia");
}

QString batteryInfo(NativePluginRegistrar &)
{
    // Desktops without a battery, or without UPower, report none.
    const QDBusConnection bus = QDBusConnection::systemBus();
    const bool upower
        = bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.UPower")).value();
    return upower ? QStringLiteral("UPower") : QString();
}

QString connectivity(NativePluginRegistrar &)
{
    ConnectivityService::setInstance(nullptr);
    // After a move to another network the proxy may have changed too.
    NetworkChangeWatch::instance().start([]() -> QCoro::Task<std::optional<QString>> {
        co_await DeviceProxy::instance().refresh();
        co_return std::nullopt;
    });
    return QStringLiteral("connectivity watcher");
}

QString emojiPicker(NativePluginRegistrar &)
{
    // The picker is a view of ours; it needs the colour emoji font.
    return present(QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji")), QStringLiteral("Noto Color Emoji"), "emoji picker");
}

QString filePicker(NativePluginRegistrar &)
{
    const QString qmldir = QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + QStringLiteral("/QtQuick/Dialogs/qmldir");
    return present(QFileInfo::exists(qmldir), QStringLiteral("file dialog"), "file picker");
}

QString firebaseCore(NativePluginRegistrar &)
{
    qCInfo(lcPlugins) << "firebase_core: no push wake-up on this platform";
    return QString();
}

QString secureStorage(NativePluginRegistrar &)
{
    // The keyring is asked when the store is first used; without a session bus it cannot answer.
    if (!QDBusConnection::sessionBus().isConnected()) {
        qCWarning(lcPlugins) << "secure storage plug-in: no session bus, so no keyring; secrets stay in memory";
        return {};
    }
    return QStringLiteral("QtKeychain");
}

QString textToSpeech(NativePluginRegistrar &)
{
    return present(!QTextToSpeech::availableEngines().isEmpty(), QStringLiteral("TextToSpeech"), "text-to-speech");
}

QString webRtc(NativePluginRegistrar &)
{
    return gstReadyOffThread({ "webrtcbin", "opusenc", "opusdec" }, QStringLiteral("GStreamer media"), "WebRTC");
}

QString gallerySaver(NativePluginRegistrar &)
{
    qCInfo(lcPlugins) << "gallery_saver: not used by the application";
    return QString();
}

QString geolocation(NativePluginRegistrar &)
{
    DevicePositionSource::setInstance(nullptr);
    return QStringLiteral("Qt Positioning");
}

QString permissions(NativePluginRegistrar &)
{
    PlatformPermissions::setPlatform(nullptr);
    return QStringLiteral("permission checks");
}

QString audioRecording(NativePluginRegistrar &)
{
    return gstReadyOffThread({ "pulsesrc", "voaacenc", "mp4mux" }, QStringLiteral("recorder"), "audio recording");
}

QString sqlite(NativePluginRegistrar &)
{
    // The database runs on a worker thread of its own: a single-threaded build would corrupt it.
    return present(sqlite3_threadsafe() != 0, QStringLiteral("SQLite"), "SQLite");
}

QString urlLauncher(NativePluginRegistrar &)
{
    // QDesktopServices hands links to xdg-open on this desktop.
    return present(
        !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty(), QStringLiteral("QDesktopServices"), "URL launcher");
}

constexpr std::array<NativePlugin, 16> plugins { {
    { "deep_links", &deepLinks },
    { "audio_player", &audioPlayer },
    { "battery_info", &batteryInfo },
    { "connectivity", &connectivity },
    { "emoji_picker", &emojiPicker },
    { "file_picker", &filePicker },
    { "firebase_core", &firebaseCore },
    { "secure_storage", &secureStorage },
    { "text_to_speech", &textToSpeech },
    { "webrtc", &webRtc },
    { "gallery_saver", &gallerySaver },
    { "geolocation", &geolocation },
    { "permissions", &permissions },
    { "audio_recording", &audioRecording },
    { "sqlite", &sqlite },
    { "url_launcher", &urlLauncher },
} };

} // namespace

std::span<const NativePlugin> nativePlugins()
{
    return plugins;
}

void registerNativePlugins(NativePluginRegistrar &registrar)
{
    QElapsedTimer took;
    took.start();
    for (const NativePlugin &plugin : plugins) {
        const qint64 before = took.nsecsElapsed();
        registrar.note(QString::fromLatin1(plugin.name), plugin.registerWith(registrar));
        qCDebug(lcPlugins).noquote() << plugin.name << "registered in" << QString::number((took.nsecsElapsed() - before) / 1e6, 'f', 1)
                                     << "ms";
    }
    // Part of every start's time.
    qCInfo(lcPlugins) << "native plug-ins registered in" << took.elapsed() << "ms";
}

} // namespace zelmor
