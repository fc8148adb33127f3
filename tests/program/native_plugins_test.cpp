// The program's native plug-ins: one table in a fixed order, each hooked to the Qt service the
// application uses, registered by the program itself.
#include "application/presentation/root/deep_link_source.h"
#include "composition/native_plugins.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace zelmor;

TEST(NativePlugins, RegisterInTheirFixedOrderEachOnItsService)
{
    DeepLinkSource links;
    links.setServerName(QStringLiteral("zelmor-plugins-test-%1").arg(QCoreApplication::applicationPid()));
    NativePluginRegistrar registrar(&links);
    registerNativePlugins(registrar);

    const QStringList order { "deep_links", "audio_player", "battery_info", "connectivity", "emoji_picker", "file_picker", "firebase_core",
        "secure_storage", "text_to_speech", "webrtc", "gallery_saver", "geolocation", "permissions", "audio_recording", "sqlite",
        "url_launcher" };
    EXPECT_EQ(registrar.names(), order);
    QStringList table;
    for (const NativePlugin &plugin : nativePlugins())
        table << QString::fromLatin1(plugin.name);
    EXPECT_EQ(table, order);

    // What each hooked on this machine, whose packages are all installed.
    const std::pair<const char *, const char *> hooked[] = {
        { "deep_links", "link socket" },
        { "audio_player", "Qt Multimedia" },
        { "connectivity", "connectivity watcher" },
        { "emoji_picker", "Noto Color Emoji" },
        { "file_picker", "file dialog" },
        { "firebase_core", "" },
        { "secure_storage", "QtKeychain" },
        { "text_to_speech", "TextToSpeech" },
        { "webrtc", "GStreamer media" },
        { "gallery_saver", "" },
        { "geolocation", "Qt Positioning" },
        { "permissions", "permission checks" },
        { "audio_recording", "recorder" },
        { "sqlite", "SQLite" },
        { "url_launcher", "QDesktopServices" },
    };
    for (const auto &[name, service] : hooked)
        EXPECT_EQ(registrar.hooked(QString::fromLatin1(name)), QString::fromLatin1(service)) << name;
    // UPower runs on some machines only; when it answers, the battery plug-in uses it.
    EXPECT_TRUE(QStringList({ "", "UPower" }).contains(registrar.hooked(QStringLiteral("battery_info"))));
}

TEST(NativePlugins, TheLinkPluginWithoutTheProgramsSocketFailsLoudly)
{
    NativePluginRegistrar registrar;
    EXPECT_THROW(registerNativePlugins(registrar), std::logic_error);
}

// A second start of the real program hands its arguments, as UTF-8, to the running one and ends.
TEST(Program, ALaterStartHandsItsArgumentsOverAndEndsWithZero)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    {
        DeepLinkSource running;
        ASSERT_TRUE(running.listen());
        QSignalSpy links(&running, &DeepLinkSource::linkReceived);

        QProcess later;
        later.setProcessChannelMode(QProcess::ForwardedChannels);
        QSignalSpy finished(&later, &QProcess::finished);
        const QString link = QStringLiteral("zelmor://setup?code=\u00fcber");
        later.start(qEnvironmentVariable("ZELMOR_BUILD_DIR") + QStringLiteral("/bin/zelmor"),
            { QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("\u00fc"), link });
        ASSERT_TRUE(finished.wait(60'000)) << "the later start did not end";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        ASSERT_TRUE(links.count() == 1 || links.wait(5'000));
        EXPECT_EQ(links.at(0).at(0).toString(), link);
    }
    qputenv("XDG_RUNTIME_DIR", before);
}
