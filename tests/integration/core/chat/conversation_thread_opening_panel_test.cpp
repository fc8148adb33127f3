// Opening a conversation's media through the real thread over the panel: one showable picture in
// the protected viewer and two or more in the gallery; another person's timed or uncapturable
// picture refused with the warning; one's own timed picture counting down, reading the
// conversation again at 0 and then showing as expired; a file handed to the desktop's program for
// its type (registered in the test's own XDG folders), a protected one refused and a launcher kept
// unopened; a video in the in-app player; the addresses following a renewed session.
#include "application/presentation/screens/chat/chat_video_player.h"
#include "application/presentation/screens/chat/widgets/protected_picture.h"
#include "core/account_scope/session_keys.h"
#include "core/chat/attachment_opener.h"
#include "core/navigation/app_router.h"
#include "core/security/screen_security.h"

#include "conversation_thread_panel.h"
#include "open_route_guard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace zelmor::testing {

namespace {

// The picture fields of a message; `extra` is laid over them.
QJsonObject picture(int mediaId, const QJsonObject &extra = {})
{
    QJsonObject fields { { "body", "" }, { "kind", "image" }, { "has_image", true }, { "image_w", 64 }, { "image_h", 48 },
        { "can_capture", true }, { "can_save", true },
        { "media",
            QJsonObject { { "id", mediaId }, { "kind", "image" }, { "url", QStringLiteral("/chat/media/%1").arg(mediaId) }, { "width", 64 },
                { "height", 48 } } } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

} // namespace

class ThreadOpening : public ConversationThreadPanel
{
protected:
    void SetUp() override
    {
        ConversationThreadPanel::SetUp();
        AppRouter::instance().setGuard(std::make_shared<OpenRouteGuard>());
        // A page under the thread's, so a pushed page can be closed again.
        AppRouter::instance().go(QStringLiteral("/"));
        depthBefore = AppRouter::instance().depth();
    }
    void TearDown() override
    {
        for (int left = AppRouter::instance().depth() - depthBefore; left > 0; --left)
            AppRouter::instance().pop();
        // The pages go, and the waits of their openers end.
        QTest::qWait(50);
        AppRouter::instance().setGuard(nullptr);
        ConversationThreadPanel::TearDown();
    }

    // A group conversation of this test alone: what other tests add elsewhere does not count.
    ConversationThread &openGroup()
    {
        ChatThreadConfig config;
        config.scope = ChatScope::group;
        config.groupId = group;
        config.canRead = true;
        config.canWrite = true;
        ConversationThread &t = make(std::move(config), pollClock);
        runUntilDone(t.firstPaint());
        return t;
    }
    qint64 post(const QString &login, QJsonObject fields)
    {
        fields.insert("login", login);
        fields.insert("scope", "group");
        fields.insert("group_id", group);
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields)).toObject().value("id").toInteger();
    }
    // The viewer the thread pushed, with the inputs it was given; null when none was pushed.
    static std::shared_ptr<ProtectedPictureInputs> pushedViewer()
    {
        auto *page = qobject_cast<RoutePage *>(AppRouter::instance().top());
        if (!page || page->location() != QStringLiteral("/photo"))
            return nullptr;
        return page->extra().value<std::shared_ptr<ProtectedPictureInputs>>();
    }
    static QStringList toastTitles()
    {
        QStringList titles;
        for (AppToast *toast : AppNotifications::instance().visibleToasts())
            titles << toast->title();
        return titles;
    }
    static QString lastToast()
    {
        const auto shown = AppNotifications::instance().visibleToasts();
        return shown.empty() ? QString() : shown.back()->message();
    }

    qint64 group = 70'000 + QRandomGenerator::global()->bounded(1'000'000);
    int depthBefore = 0;
};

TEST_F(ThreadOpening, OneShowablePictureOpensTheViewerTwoOrMoreTheGallery)
{
    const qint64 first = post(QStringLiteral("field.agent"), picture(9101));
    // Neither of these is walked through: a timed picture, and one whose media forbids capture.
    post(QStringLiteral("field.agent"), picture(9102, { { "is_timed", true }, { "photo_ttl_seconds", 30 } }));
    const qint64 noCapture = post(QStringLiteral("field.agent"),
        picture(9103,
            { { "media",
                QJsonObject { { "id", 9103 }, { "kind", "image" }, { "url", "/chat/media/9103" }, { "allow_capture", false } } } }));
    ConversationThread &t = openGroup();
    QList<QVariantList> galleries;
    QObject::connect(&t, &ChatThreadPort::galleryWanted, &t, [&](const QVariantList &ids, int) { galleries << ids; });

    t.openPicture(first);
    ASSERT_TRUE(waitUntil([] { return pushedViewer() != nullptr; }, 2000)) << "one showable picture: the viewer";
    auto in = pushedViewer();
    EXPECT_EQ(in->messageId, first);
    EXPECT_TRUE(in->hasMedia);
    EXPECT_TRUE(in->allowCapture);
    EXPECT_TRUE(in->mayKeep);
    EXPECT_FALSE(in->timed);
    EXPECT_TRUE(bool(in->onSave));
    EXPECT_TRUE(galleries.isEmpty());
    AppRouter::instance().pop();

    // The media's "no capture" counts like the message's: refused with the warning.
    EXPECT_FALSE(t.mayShowPhoto(noCapture));
    EXPECT_EQ(t.pictureAddress(noCapture), QString()) << "its bubble gets the needs-app panel, not the picture";
    t.openPicture(noCapture);
    EXPECT_TRUE(toastTitles().contains(QStringLiteral("Open it in the app")));
    EXPECT_EQ(pushedViewer(), nullptr);

    const qint64 second = post(QStringLiteral("field.agent"), picture(9104));
    runUntilDone(t.refresh());
    t.openPicture(second);
    ASSERT_EQ(galleries.size(), 1) << "two showable pictures: the gallery";
    EXPECT_EQ(galleries[0], (QVariantList { first, second }));
    EXPECT_EQ(pushedViewer(), nullptr);
}

TEST_F(ThreadOpening, AnotherPersonsTimedPictureIsRefusedWithTheWarning)
{
    const qint64 theirs = post(QStringLiteral("field.agent"), picture(9201, { { "is_timed", true }, { "photo_ttl_seconds", 30 } }));
    ConversationThread &t = openGroup();
    EXPECT_FALSE(t.mayShowPhoto(theirs));
    t.openPicture(theirs);
    EXPECT_EQ(pushedViewer(), nullptr);
    EXPECT_TRUE(toastTitles().contains(QStringLiteral("Open it in the app")));
    EXPECT_TRUE(lastToast().contains(QStringLiteral("Pictures that disappear are only shown there")));
}

TEST_F(ThreadOpening, OwnTimedPictureCountsDownThenTheThreadShowsItExpired)
{
    // The panel says a timed picture is gone once its moment has passed.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(3);
    const qint64 mine = post(QStringLiteral("operator"),
        picture(9301,
            { { "is_timed", true }, { "can_capture", false }, { "photo_ttl_seconds", 30 },
                { "photo_expires_at", expires.toString(Qt::ISODateWithMs) } }));
    ConversationThread &t = openGroup();
    ASSERT_TRUE(t.mayShowPhoto(mine)) << "the user's own picture shows";
    t.openPicture(mine);
    ASSERT_TRUE(waitUntil([] { return pushedViewer() != nullptr; }, 2000)) << "alone in the viewer, not in the gallery";
    auto in = pushedViewer();
    EXPECT_TRUE(in->timed);
    EXPECT_FALSE(in->allowCapture);
    EXPECT_EQ(in->ttlSeconds, 30);

    // The viewer as its page makes it, on real time: it counts to the deadline and asks for a refresh.
    int closes = 0;
    ProtectedPictureViewer viewer(Clock::instance(), ScreenCaptureWatch::instance(), [&closes] { return ++closes, true; });
    viewer.setInputs(*in);
    viewer.start();
    viewer.firstFrame();
    EXPECT_GE(viewer.secondsLeft(), 1);
    EXPECT_LE(viewer.secondsLeft(), 3);
    clearLog();
    ASSERT_TRUE(waitUntil([&] { return viewer.expired(); }, 6000));
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo(QStringLiteral("/chat/history")).isEmpty(); }, 3000)) << "the thread reads again";
    // The viewer ends when less than a second is left; the next reading after the moment itself
    // finds the picture gone.
    QTest::qWait(int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(expires))) + 200);
    pollClock.advance(ConversationThread::pollMs);
    ASSERT_TRUE(waitUntil([&] { return t.messageById(mine) && t.messageById(mine)->photoExpired; }, 3000));
    const int row = t.rowOf(mine);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(t.rows()->data(t.rows()->index(row), ChatThreadRows::PhotoExpiredRole).toBool()) << "the row says \"Photo expired\"";
}

TEST_F(ThreadOpening, AddressesFollowARenewedSession)
{
    const qint64 pic = post(
        QStringLiteral("field.agent"), QJsonObject { { "body", "" }, { "kind", "image" }, { "has_image", true }, { "can_capture", true } });
    ConversationThread &t = openGroup();
    QString address;
    ASSERT_TRUE(waitUntil([&] { return !(address = t.pictureAddress(pic)).isEmpty(); }, 3000));
    EXPECT_TRUE(address.contains(QStringLiteral("/chat/image/%1?session_token=").arg(pic))) << address.toStdString();
    // A renewed session: the addresses asked for afterwards name the new token, encoded.
    const QString token = runUntilDone(prefs->getSecureStringValue(SessionKeys::apiToken)).value_or(QString());
    runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, QStringLiteral("renewed+token/1")));
    EXPECT_TRUE(waitUntil([&] { return t.pictureAddress(pic).endsWith(QStringLiteral("?session_token=renewed%2Btoken%2F1")); }, 3000));
    EXPECT_TRUE(t.posterAddress(pic).endsWith(QStringLiteral("?session_token=renewed%2Btoken%2F1&poster=1")));
    runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, token));
}

// The desktop's program for PDFs, registered in the test's own XDG folders: it records what it
// was given.
class ThreadOpeningFiles : public ThreadOpening
{
protected:
    void SetUp() override
    {
        ThreadOpening::SetUp();
        // The folders the desktop's opener reads (the tests' own paths may be in Qt's test mode).
        const QString data = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
        ASSERT_TRUE(data.startsWith(QDir::homePath())) << "only inside the test's own home";
        QDir().mkpath(data + QStringLiteral("/applications"));
        QDir().mkpath(config);
        record = QDir::homePath() + QStringLiteral("/opened-by-handler.txt");
        QFile::remove(record);
        const QString script = QDir::homePath() + QStringLiteral("/record-opened.sh");
        writeFile(script, QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(record));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(data + QStringLiteral("/applications/zelmor-test-pdf.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Record\nExec=%1 %f\nMimeType=application/pdf;\nNoDisplay=true\n")
                .arg(script));
        writeFile(
            config + QStringLiteral("/mimeapps.list"), QStringLiteral("[Default Applications]\napplication/pdf=zelmor-test-pdf.desktop\n"));
        // The desktop's opener hands files to programs only on a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            xvfb.start(QStringLiteral("Xvfb"),
                { QStringLiteral(":%1").arg(200 + QRandomGenerator::global()->bounded(500)), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp") });
            ASSERT_TRUE(xvfb.waitForStarted(5000));
            qputenv("DISPLAY", xvfb.arguments().first().toLatin1());
            startedDisplay = true;
        }
        QDir(AttachmentOpener::defaultReceivedFolder()).removeRecursively();
    }
    void TearDown() override
    {
        if (startedDisplay) {
            qunsetenv("DISPLAY");
            xvfb.terminate();
            xvfb.waitForFinished(3000);
        }
        ThreadOpening::TearDown();
    }
    static void writeFile(const QString &path, const QString &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    qint64 sendFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir::homePath() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
        file.close();
        AttachmentUpload a;
        a.scope = ChatScope::group;
        a.groupId = group;
        a.kind = ChatAttachmentKind::file;
        a.path = path;
        a.fileName = name;
        return runUntilDone(chat.sendAttachment(a)).messageId;
    }
    [[nodiscard]] QStringList opened() const
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString record;
    QProcess xvfb;
    bool startedDisplay = false;
};

TEST_F(ThreadOpeningFiles, APdfOpensInTheDesktopsProgramALauncherIsKeptUnopened)
{
    const qint64 pdf = sendFile(QStringLiteral("plan.pdf"), QByteArray("%PDF-1.4 shift plan\n"));
    const qint64 launcher = sendFile(QStringLiteral("tool.desktop"), QByteArray("[Desktop Entry]\nType=Application\nExec=true\n"));
    ASSERT_GT(pdf, 0);
    ASSERT_GT(launcher, 0);
    ConversationThread &t = openGroup();

    t.openAttachment(pdf);
    ASSERT_TRUE(waitUntil([&] { return !opened().isEmpty(); }, 10000)) << "the registered program was started";
    const QString handed = opened().first();
    EXPECT_EQ(QFileInfo(handed).absolutePath(), QDir(AttachmentOpener::defaultReceivedFolder()).absolutePath());
    EXPECT_EQ(QFileInfo(handed).fileName(), QStringLiteral("plan.pdf"));

    t.openAttachment(launcher);
    const QString kept = QDir(AttachmentOpener::defaultReceivedFolder()).filePath(QStringLiteral("tool.desktop"));
    ASSERT_TRUE(waitUntil([&] { return lastToast().contains(kept); }, 5000)) << "the user is told where it is";
    EXPECT_TRUE(QFile::exists(kept));
    QTest::qWait(500);
    EXPECT_EQ(opened().size(), 1) << "nothing ran it";
}

TEST_F(ThreadOpeningFiles, ProtectedMediaIsNotHandedToAnotherProgram)
{
    const qint64 file = post(QStringLiteral("field.agent"),
        QJsonObject { { "body", "" }, { "kind", "file" },
            { "attachment", QJsonObject { { "kind", "file" }, { "mime", "application/pdf" }, { "bytes", 20 }, { "name", "secret.pdf" } } },
            { "media", QJsonObject { { "id", 9401 }, { "kind", "file" }, { "url", "/chat/media/9401" }, { "mobile_only", true } } } });
    ConversationThread &t = openGroup();
    clearLog();
    t.openAttachment(file);
    EXPECT_TRUE(toastTitles().contains(QStringLiteral("Open it in the app")));
    QTest::qWait(300);
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/attachment/%1").arg(file)).isEmpty()) << "not even fetched";
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(ThreadOpening, AVideoPlaysInTheInAppPlayerAtTheChosenSize)
{
    const qint64 video = post(QStringLiteral("field.agent"),
        QJsonObject { { "body", "" }, { "kind", "video" },
            { "attachment", QJsonObject { { "kind", "video" }, { "mime", "video/mp4" }, { "bytes", 5'242'880 }, { "name", "route.mp4" } } },
            { "media",
                QJsonObject { { "id", 9501 }, { "kind", "video" }, { "url", "/chat/media/9501" },
                    { "small_url", "/chat/media/9501?size=small" }, { "small_bytes", 400'000 } } } });
    ConversationThread &t = openGroup();
    t.openAttachment(video);
    auto *page = qobject_cast<RoutePage *>(AppRouter::instance().top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->location(), QStringLiteral("/video"));
    const auto in = page->extra().value<std::shared_ptr<ChatVideoPlayerInputs>>();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->messageId, video);
    EXPECT_EQ(in->from, QStringLiteral("/chat/media/9501"));
    EXPECT_EQ(in->smallFrom, QStringLiteral("/chat/media/9501?size=small"));
    EXPECT_EQ(in->smallBytes, 400'000);
}

} // namespace zelmor::testing
