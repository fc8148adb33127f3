// The attachment sheet in a thread against the simulated panel: what it offers by the account's
// capabilities, the dialog on wide windows and the draggable sheet on narrow ones, the received
// folder's recent files and the desktop file dialog uploading a real file, and a colleague's
// card sent, drawn in the thread and opening their profile. Pictures of every look are saved.
#include "core/chat/attachment_opener.h"
#include "core/chat/chat_media_store.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/app_permissions.h"
#include "core/services/location/device_position.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "recording_socket_holder.h"
#include "ui_test.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

namespace zelmor::testing {
namespace {

// The Location choice opens on a known place, with the permission given.
class SetPosition final : public DevicePositionSource
{
public:
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return DevicePosition { 52.5302, 13.4050, 0 }; }
};

class SetLocation final : public PermissionPlatform
{
public:
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return PermissionStatus::granted; }
};

class AttachmentSheetPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        DevicePositionSource::setInstance(std::make_unique<SetPosition>());
        PlatformPermissions::setPlatform(std::make_unique<SetLocation>());
        received = AttachmentOpener::defaultReceivedFolder();
        QDir(received).removeRecursively();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        ChatMediaStore::instance().attach(prefs);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    void TearDown() override
    {
        setLook(false, QStringLiteral("en"));
        host.reset();
        QDir(received).removeRecursively();
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        ChatPanel::TearDown();
    }
    // Everything allowed but what `off` names.
    void allow(const QStringList &off)
    {
        QJsonObject caps;
        for (const QString &key : AppPermissions::keys)
            caps.insert(key, !off.contains(key));
        runUntilDone(
            prefs->setStringValue(AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(caps).toJson(QJsonDocument::Compact))));
    }
    QQuickItem *find(const QString &name) const { return host->window() ? findShown(host->window()->contentItem(), name) : nullptr; }
    QVariant read(const QString &name, const char *property) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QString::fromLatin1(property)) : QVariant();
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void type(const QString &words)
    {
        for (const QChar c : words)
            QTest::keyClick(host->window(), c.toLatin1());
    }
    QObject *sheet() const { return host->window() ? host->window()->findChild<QObject *>(QStringLiteral("attach-sheet")) : nullptr; }
    bool sheetOpen() const { return sheet() && sheet()->property("visible").toBool(); }
    double size() const { return sheet()->property("size").toDouble(); }
    void openSheet()
    {
        click(QStringLiteral("chat-composer-attach"));
        ASSERT_TRUE(waitUntil([&] { return sheetOpen() && sheet()->property("opened").toBool(); }, 3000));
        QTest::qWait(60);
    }
    void dismiss()
    {
        QTest::keyClick(host->window(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    }
    void shoot(const QString &name)
    {
        saveEveryLook(host->window(), name, [&](bool dark, const QString &language) { setLook(dark, language); });
    }
    void place(const QString &name, const QByteArray &bytes, const QDateTime &at)
    {
        ASSERT_TRUE(QDir().mkpath(received));
        QFile f(received + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Written out first: the write at close would stamp the file anew.
        ASSERT_TRUE(f.flush());
        f.setFileTime(at, QFileDevice::FileModificationTime);
    }

    QString received;
    std::unique_ptr<ChatThreadTestHost> host;
};

TEST_F(AttachmentSheetPanel, OffersWhatTheAccountMaySend)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(420, 760));

    // Videos only: Gallery alone, chosen, with the videos' line; a tap asks for the picker.
    allow({ "send_image", "send_file", "send_location", "send_contact", "send_live_location" });
    openSheet();
    EXPECT_TRUE(find(QStringLiteral("attach-gallery")));
    EXPECT_FALSE(find(QStringLiteral("attach-file")));
    EXPECT_FALSE(find(QStringLiteral("attach-location")));
    EXPECT_EQ(text(QStringLiteral("attach-gallery-line")), QStringLiteral("Choose a video from your device."));
    EXPECT_DOUBLE_EQ(size(), 0.55);
    EXPECT_TRUE(find(QStringLiteral("attach-grab-handle")));
    shoot(QStringLiteral("chat-attach-gallery"));
    click(QStringLiteral("attach-panel-gallery"));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("picker:video"))) << host->calls.join(' ').toStdString();

    // Nothing but places: Location, grown to the full height at once.
    allow({ "send_image", "send_video", "send_file", "send_contact" });
    openSheet();
    EXPECT_TRUE(find(QStringLiteral("attach-body-location")));
    EXPECT_FALSE(find(QStringLiteral("attach-gallery")));
    EXPECT_TRUE(waitUntil([&] { return size() > 0.999; }, 2000)) << size();
    dismiss();

    // No kind and no places: the sheet does not open; a dismissed sheet sent nothing.
    const QStringList before = host->calls;
    allow({ "send_image", "send_video", "send_file", "send_location" });
    click(QStringLiteral("chat-composer-attach"));
    QTest::qWait(200);
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(host->calls, before);

    // Everything: four choices; Location grows a half-open sheet, choosing it again does nothing.
    allow({});
    openSheet();
    for (const char *choice : { "attach-gallery", "attach-file", "attach-location", "attach-contact" })
        EXPECT_TRUE(find(QString::fromLatin1(choice))) << choice;
    EXPECT_EQ(text(QStringLiteral("attach-gallery-line")), QStringLiteral("Choose a photo or a video from your device."));
    click(QStringLiteral("attach-location"));
    EXPECT_TRUE(waitUntil([&] { return size() > 0.999; }, 2000)) << size();
    click(QStringLiteral("attach-location"));
    EXPECT_TRUE(find(QStringLiteral("attach-body-location")));
    dismiss();
}

TEST_F(AttachmentSheetPanel, AWideWindowShowsADialogThatKeepsItsSize)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(900, 760));
    allow({});
    openSheet();
    auto *popup = sheet();
    EXPECT_LE(popup->property("width").toDouble(), 520);
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 560);
    EXPECT_FALSE(find(QStringLiteral("attach-grab-handle")));
    shoot(QStringLiteral("chat-attach-dialog-gallery"));
    click(QStringLiteral("attach-file"));
    QTest::qWait(150);
    shoot(QStringLiteral("chat-attach-dialog-file"));
    click(QStringLiteral("attach-location"));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 560);
    shoot(QStringLiteral("chat-attach-dialog-location"));
    click(QStringLiteral("attach-contact"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-contact-list")); }));
    click(QStringLiteral("attach-contact-search"));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 560);
    shoot(QStringLiteral("chat-attach-dialog-contact"));
    dismiss();
}

TEST_F(AttachmentSheetPanel, RecentFilesAndTheFileDialogUploadRealFiles)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(420, 760));
    allow({});

    // No received folder: the way in, the heading and the empty note.
    openSheet();
    click(QStringLiteral("attach-file"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-files-nothing")); }, 3000));
    EXPECT_TRUE(find(QStringLiteral("attach-files-browse")));
    shoot(QStringLiteral("chat-attach-files-empty"));
    dismiss();

    const QDateTime now = QDateTime::currentDateTime();
    place(QStringLiteral("20240101_a.pdf"), QByteArray(2048, 'a'), now.addDays(-3));
    place(QStringLiteral("b.txt"), QByteArrayLiteral("the gate code is 4411"), now.addSecs(-60));
    ASSERT_TRUE(QDir(received).mkpath(QStringLiteral("inner")));
    openSheet();
    click(QStringLiteral("attach-file"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-file-b.txt")); }, 3000));
    QQuickItem *newest = find(QStringLiteral("attach-file-b.txt"));
    QQuickItem *older = find(QStringLiteral("attach-file-a.pdf"));
    ASSERT_TRUE(older);
    EXPECT_LT(newest->mapToScene({}).y(), older->mapToScene({}).y()) << "newest first";
    EXPECT_FALSE(find(QStringLiteral("attach-file-inner")));
    EXPECT_FALSE(find(QStringLiteral("attach-files-nothing")));
    shoot(QStringLiteral("chat-attach-files"));

    // A recent file goes up as a file attachment under its shown name.
    click(QStringLiteral("attach-file-a.pdf"));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("file:a.pdf")));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const ChatMessage &m : host->messages())
                if (m.attachment && m.attachment->name == QStringLiteral("a.pdf"))
                    return true;
            runUntilDone(host->load(ChatScope::branch));
            return false;
        },
        10000))
        << "the panel holds the uploaded file";

    // The desktop's file dialog picks a file of the device.
    const QString elsewhere = QDir(received).absoluteFilePath(QStringLiteral("inner/route.txt"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("north gate");
    }
    openSheet();
    click(QStringLiteral("attach-file"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-files-browse")); }));
    QObject *dialog = host->window()->findChild<QObject *>(QStringLiteral("attach-files-dialog"));
    ASSERT_TRUE(dialog);
    click(QStringLiteral("attach-files-browse"));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }, 3000));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(elsewhere));
    // The dialog's own list cannot be driven offscreen: its answer is given as the desktop's would be.
    QMetaObject::invokeMethod(dialog, "accepted");
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("file:route.txt"))) << host->calls.join(' ').toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const ChatMessage &m : host->messages())
                if (m.attachment && m.attachment->name == QStringLiteral("route.txt"))
                    return true;
            runUntilDone(host->load(ChatScope::branch));
            return false;
        },
        10000));
}

TEST_F(AttachmentSheetPanel, AColleaguesCardGoesOutAndOpensTheirProfile)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(420, 760));
    allow({});
    runUntilDone(PanelFixture::upsertAccount(
        { { "login", "ana.lima" }, { "display_name", "Ana Lima" }, { "handle", "ana.l" }, { "status", "approved" } }));
    const QList<PeerCard> people = runUntilDone(chat.searchRecipients(QString {}));
    ASSERT_GE(people.size(), 2);
    PeerCard withHandle;
    for (const PeerCard &p : people)
        if (!p.handle.trimmed().isEmpty())
            withHandle = p;
    ASSERT_GT(withHandle.userId, 0) << "a person with a handle";

    openSheet();
    click(QStringLiteral("attach-contact"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-contact-list")); }, 5000));
    EXPECT_EQ(read(QStringLiteral("attach-contact-list"), "count").toInt(), people.size());
    shoot(QStringLiteral("chat-attach-contact"));

    // A tap into the search grows the sheet; "@" and the handle finds them.
    click(QStringLiteral("attach-contact-search"));
    EXPECT_TRUE(waitUntil([&] { return size() > 0.999; }, 2000)) << size();
    type(QStringLiteral("@") + withHandle.handle.trimmed());
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("attach-contact-nobody")); }));
    EXPECT_TRUE(find(QStringLiteral("attach-person-%1").arg(withHandle.userId)));
    type(QStringLiteral("zzzz"));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("attach-contact-nobody")) == QStringLiteral("Nobody by that name or ID."); }));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(host->window(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-person-%1").arg(withHandle.userId)); }));
    click(QStringLiteral("attach-person-%1").arg(withHandle.userId));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));

    // The panel holds a contact message; the thread draws it as a card that opens the profile.
    ASSERT_TRUE(waitUntil([&] { return host->calls.contains(QStringLiteral("card:%1").arg(withHandle.userId)); }, 10000));
    qint64 sent = 0;
    runUntilDone(host->load(ChatScope::branch));
    for (const ChatMessage &m : host->messages())
        if (const auto card = ContactCard::parse(m.body); card && card->second == withHandle.userId)
            sent = m.id;
    ASSERT_GT(sent, 0);
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(find(QStringLiteral("chat-thread")), "positionViewAtEnd");
        return find(QStringLiteral("contact-card-%1").arg(sent));
    }));
    QTest::qWait(100);
    shoot(QStringLiteral("chat-contact-card"));
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(find(QStringLiteral("chat-thread")), "positionViewAtEnd");
        return find(QStringLiteral("contact-card-%1").arg(sent));
    }));
    QTest::qWait(100);
    click(QStringLiteral("contact-card-%1").arg(sent));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("profile:%1:%2").arg(withHandle.userId).arg(withHandle.displayName)))
        << host->calls.join(' ').toStdString();
}

} // namespace
} // namespace zelmor::testing
