// The attachment sheet in a thread against the simulated panel: what it offers by the account's
// capabilities, the dialog on wide windows and the draggable sheet on narrow ones, the received
// folder's recent files and the desktop file dialog uploading a real file, and a colleague's
// card sent, drawn in the thread and opening their profile. Pictures of every look are saved.
#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/chat/attachment_opener.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/sends_in_flight.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/app_permissions.h"
#include "core/services/location/device_position.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "recording_socket_holder.h"
#include "thread_view_window.h"
#include "ui_test.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

namespace zelmor::testing {
namespace {

// Uploads go on without a system notice.
class QuietNotices final : public UploadNotices
{
public:
    void show(const PendingAttachment &, const QString &, double, const QString &) override { }
    void takeDown(const QString &) override { }
};

// The Location choice opens on a known place, with the permission given.
class SetPosition final : public DevicePositionSource
{
public:
    // With no last known place, the Location choice has to wait for current(), which answers at
    // once.
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return DevicePosition { 52.5302, 13.4050, 0 }; }
};

class SetLocation final : public PermissionPlatform
{
public:
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return PermissionStatus::granted; }
};

// Most tests drive the thread in the host's window; the group page test fills `page`, and from
// then on window() and the helpers built on it work on that page instead.
class AttachmentSheetPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        DevicePositionSource::setInstance(std::make_unique<SetPosition>());
        PlatformPermissions::setPlatform(std::make_unique<SetLocation>());
        received = AttachmentOpener::defaultReceivedFolder();
        // Cleared before and after each test, since the recent files are read from this folder and
        // one test's files would show up in the next.
        QDir(received).removeRecursively();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        ChatMediaStore::instance().attach(prefs);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    void TearDown() override
    {
        // Theme and language are held by process-wide instances, so the next test would inherit
        // them. This needs `prefs`, so it runs before the base class is torn down.
        setLook(false, QStringLiteral("en"));
        // The windows go before the services they work on are taken away.
        page.reset();
        host.reset();
        QDir(received).removeRecursively();
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        ChatPanel::TearDown();
    }
    // Everything allowed but what `off` names.
    void allow(const QStringList &off)
    {
        // Every known key is written out, true or false: allow({ "send_file" }) stores send_file
        // as false and the rest as true. A name that is not among the keys is ignored, so a
        // misspelt one leaves its capability on.
        QJsonObject caps;
        for (const QString &key : AppPermissions::keys)
            caps.insert(key, !off.contains(key));
        runUntilDone(
            prefs->setStringValue(AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(caps).toJson(QJsonDocument::Compact))));
    }
    // The group page's window when a test opened one, else the test host's.
    QQuickWindow *window() const
    {
        if (page && !page->rootObjects().isEmpty())
            return qobject_cast<QQuickWindow *>(page->rootObjects().first());
        return host->window();
    }
    QQuickItem *find(const QString &name) const { return window() ? findShown(window()->contentItem(), name) : nullptr; }
    QVariant read(const QString &name, const char *property) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QString::fromLatin1(property)) : QVariant();
    }
    // A missing item gives "<missing>", so a failed comparison tells it apart from an item with
    // empty text.
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    // Clicks the middle of the item, in scene coordinates of the window it is in. The assertion
    // ends only this helper; the calling test runs on, so a missing item shows up again in the
    // checks that follow.
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // The keys go to whatever has the focus, so a test clicks the field first. Only Latin-1
    // characters survive the conversion, which is enough for plain handles.
    void type(const QString &words)
    {
        for (const QChar c : words)
            QTest::keyClick(window(), c.toLatin1());
    }
    // Looked up among the window's objects and not its drawn items, because a popup is not itself
    // an item. It can exist while closed, hence the separate look at `visible` in sheetOpen().
    QObject *sheet() const { return window() ? window()->findChild<QObject *>(QStringLiteral("attach-sheet")) : nullptr; }
    bool sheetOpen() const { return sheet() && sheet()->property("visible").toBool(); }
    // The sheet's height as a share of the window's, 1 being full. There is no null check, so the
    // sheet must exist when this is called.
    double size() const { return sheet()->property("size").toDouble(); }
    void openSheet()
    {
        click(QStringLiteral("chat-composer-attach"));
        // `visible` turns true as the opening begins, `opened` only when its transition is over. A
        // click before that could land on an item still on the move.
        ASSERT_TRUE(waitUntil([&] { return sheetOpen() && sheet()->property("opened").toBool(); }, 3000));
        QTest::qWait(60);
    }
    void dismiss()
    {
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    }
    // The short wait lets the window take up the new colours and words before it is read or saved.
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    }
    // Works on the host's window, not on window(), so it is of use only in tests without the group
    // page.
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
        // Setting the time needs the file open, so it happens here, after the flush and before the
        // destructor closes it.
        f.setFileTime(at, QFileDevice::FileModificationTime);
    }

    // The group page on the registered services, its own thread and view, in a window of its own;
    // the profiles it opens are kept in the window's `opened` ("<id>:<name>").
    GroupChatPageController *openGroupPage(qint64 groupId)
    {
        return openGroupPageWindow(page, groupId, QStringLiteral("Night shift"), QStringLiteral("property var opened: []"),
            QStringLiteral("controller.onOpenProfile: (id, name, picture) => opened = opened.concat([id + \":\" + name])"));
    }

    QString received;
    std::unique_ptr<ChatThreadTestHost> host;
    std::unique_ptr<QQmlApplicationEngine> page;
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
    // With photos off the line speaks of a video alone; the last part of this test reads the
    // wording for both.
    EXPECT_EQ(text(QStringLiteral("attach-gallery-line")), QStringLiteral("Choose a video from your device."));
    EXPECT_DOUBLE_EQ(size(), 0.55);
    EXPECT_TRUE(find(QStringLiteral("attach-grab-handle")));
    shoot(QStringLiteral("chat-attach-gallery"));
    click(QStringLiteral("attach-panel-gallery"));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    // The host writes down what the thread asks of it; "picker:video" shows that the picker was
    // asked for the one kind allowed.
    EXPECT_TRUE(host->calls.contains(QStringLiteral("picker:video"))) << host->calls.join(' ').toStdString();

    // Nothing but places: Location, grown to the full height at once.
    allow({ "send_image", "send_video", "send_file", "send_contact" });
    openSheet();
    EXPECT_TRUE(find(QStringLiteral("attach-body-location")));
    EXPECT_FALSE(find(QStringLiteral("attach-gallery")));
    // The growth takes time, so it is polled, and against 0.999 so that the last rounding does not
    // matter.
    EXPECT_TRUE(waitUntil([&] { return size() > 0.999; }, 2000)) << size();
    dismiss();

    // No kind and no places: the sheet does not open; a dismissed sheet sent nothing.
    const QStringList before = host->calls;
    // send_contact and send_live_location are not in this list, so allow() does not turn them off;
    // the sheet has to stay shut all the same.
    allow({ "send_image", "send_video", "send_file", "send_location" });
    click(QStringLiteral("chat-composer-attach"));
    // Something that must not happen cannot be waited for, so the sheet gets a fixed time in which
    // it could have opened.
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

// Each drag starts where the one before it came to rest; a share of the window's height, up is
// positive. The sheet follows the finger between 0.34 and 1 and rests on the nearest of 0.34,
// 0.55 and 1; its top corners are square only at the full height.
TEST_F(AttachmentSheetPanel, TheSheetFollowsADragAndRestsOnTheNearestStop)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(420, 760));
    allow({});
    openSheet();
    EXPECT_DOUBLE_EQ(sheet()->property("corner").toDouble(), 26);
    // One drag and what it should give: `up` is the share of the window's height moved,
    // `whileHeld` the size just before release, `rest` and `corner` the state after it.
    struct Drag
    {
        double up;
        double whileHeld;
        double rest;
        double corner;
    };
    // The rows depend on their order. From 0.55, up 0.20 holds at 0.75, which is 0.20 from 0.55
    // and 0.25 from 1, so it falls back. From there 0.35 gives 0.90 and rests at 1; down 0.50
    // gives 0.50, nearest 0.55. Down 0.50 again would be 0.05 and is held at 0.34; up 0.25 gives
    // 0.59 and rests at 0.55.
    const Drag drags[] {
        { 0.20, 0.75, 0.55, 26 }, // nearer 0.55 than the full height
        { 0.35, 0.90, 1.00, 0 },
        { -0.50, 0.50, 0.55, 26 },
        { -0.50, 0.34, 0.34, 26 }, // held at its lowest, never closed by a drag
        { 0.25, 0.59, 0.55, 26 },
    };
    const double height = host->window()->height();
    for (const Drag &d : drags) {
        const double from = size();
        // Looked up anew for each drag, since the handle moves with the sheet and the next press
        // has to start where it now is.
        QQuickItem *grab = find(QStringLiteral("attach-grab"));
        ASSERT_TRUE(grab);
        const QPoint start = grab->mapToScene(QPointF(grab->width() / 2, grab->height() / 2)).toPoint();
        QTest::mousePress(host->window(), Qt::LeftButton, Qt::NoModifier, start);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            // Each point is reckoned from the start, so cutting to whole pixels does not add up
            // over the steps. At a height of 760, up 0.20 is about 152 pixels, some 12 or 13 a
            // step; y grows downwards, so moving up subtracts.
            QTest::mouseMove(host->window(), start - QPoint(0, int(d.up * height * i / steps)));
            QTest::qWait(10);
        }
        // Read with the button still down, before the sheet goes to a stop. The tolerance of 0.02
        // is about 15 pixels at this height.
        EXPECT_NEAR(size(), d.whileHeld, 0.02) << "from " << from << " by " << d.up;
        QTest::mouseRelease(host->window(), Qt::LeftButton, Qt::NoModifier, start - QPoint(0, int(d.up * height)));
        QTest::qWait(50);
        EXPECT_DOUBLE_EQ(size(), d.rest) << "from " << from << " by " << d.up;
        EXPECT_DOUBLE_EQ(sheet()->property("corner").toDouble(), d.corner);
        EXPECT_TRUE(sheetOpen());
    }
    dismiss();
}

TEST_F(AttachmentSheetPanel, AWideWindowShowsADialogThatKeepsItsSize)
{
    runUntilDone(host->load(ChatScope::branch));
    allow({});
    // The dialog from 600 wide; below that, the sheet with its grab handle.
    for (const auto &[width, dialog] : { std::pair { 599, false }, std::pair { 600, true } }) {
        ASSERT_TRUE(host->openWindow(width, 760));
        openSheet();
        EXPECT_EQ(sheet()->property("asDialog").toBool(), dialog) << width;
        EXPECT_EQ(find(QStringLiteral("attach-grab-handle")) != nullptr, !dialog) << width;
        dismiss();
    }
    ASSERT_TRUE(host->openWindow(900, 760));
    openSheet();
    auto *popup = sheet();
    EXPECT_LE(popup->property("width").toDouble(), 520);
    // The same height is checked again after Location and after the contact search, the two steps
    // that make the narrow sheet grow to full height.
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

// Goes through the File choice three times: with no received folder, with files in it, and with a
// file picked in the desktop's dialog. Each upload is followed until the message with that
// attachment shows in the loaded thread.
TEST_F(AttachmentSheetPanel, RecentFilesAndTheFileDialogUploadRealFiles)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(420, 760));
    allow({});

    // No received folder: the way in, the heading and the empty note.
    openSheet();
    click(QStringLiteral("attach-file"));
    // Relies on SetUp() having removed the folder; nothing may be placed before this step.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-files-nothing")); }, 3000));
    EXPECT_TRUE(find(QStringLiteral("attach-files-browse")));
    shoot(QStringLiteral("chat-attach-files-empty"));
    dismiss();

    const QDateTime now = QDateTime::currentDateTime();
    // The digits and underscore in front are not shown: "20240101_a.pdf" is offered as "a.pdf".
    // Going by name, stored or shown, this file would come before b.txt, so only sorting by time
    // puts b.txt on top.
    place(QStringLiteral("20240101_a.pdf"), QByteArray(2048, 'a'), now.addDays(-3));
    place(QStringLiteral("b.txt"), QByteArrayLiteral("the gate code is 4411"), now.addSecs(-60));
    // A folder among the files, which must not be offered as one; the dialog step below keeps its
    // file in it.
    ASSERT_TRUE(QDir(received).mkpath(QStringLiteral("inner")));
    openSheet();
    click(QStringLiteral("attach-file"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-file-b.txt")); }, 3000));
    QQuickItem *newest = find(QStringLiteral("attach-file-b.txt"));
    QQuickItem *older = find(QStringLiteral("attach-file-a.pdf"));
    ASSERT_TRUE(older);
    // A smaller y is higher up in the window.
    EXPECT_LT(newest->mapToScene({}).y(), older->mapToScene({}).y()) << "newest first";
    EXPECT_FALSE(find(QStringLiteral("attach-file-inner")));
    EXPECT_FALSE(find(QStringLiteral("attach-files-nothing")));
    shoot(QStringLiteral("chat-attach-files"));

    // A recent file goes up as a file attachment under its shown name.
    click(QStringLiteral("attach-file-a.pdf"));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("file:a.pdf")));
    // The sheet closes before the upload is done, so this polls. Each round looks through the
    // messages at hand, then loads the thread again for the next round to look at.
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
        // The block closes the file, and so writes it out, before the upload reads it.
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("north gate");
    }
    openSheet();
    click(QStringLiteral("attach-file"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-files-browse")); }));
    // The dialog is no drawn item, so find() would not see it; it is looked up as an object of the
    // window.
    QObject *dialog = host->window()->findChild<QObject *>(QStringLiteral("attach-files-dialog"));
    ASSERT_TRUE(dialog);
    click(QStringLiteral("attach-files-browse"));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }, 3000));
    // Set before "accepted" is sent, so the choice is in place when the sheet handles the signal.
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(elsewhere));
    // The dialog's own list cannot be driven offscreen: its answer is given as the desktop's would be.
    QMetaObject::invokeMethod(dialog, "accepted");
    // Sending the signal by hand does not close the dialog, so it is closed here as well.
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
    // Makes sure that at least one approved person has a handle, as the search by "@" needs one.
    runUntilDone(PanelFixture::upsertAccount(
        { { "login", "ana.lima" }, { "display_name", "Ana Lima" }, { "handle", "ana.l" }, { "status", "approved" } }));
    // An empty search gives the people to choose from; the sheet's list must later hold the same
    // number.
    const QList<PeerCard> people = runUntilDone(chat.searchRecipients(QString {}));
    ASSERT_GE(people.size(), 2);
    PeerCard withHandle;
    // Keeps the last person whose handle is more than blanks. If there is none, the check on
    // userId below stops the test.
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
    // The click before this gave the search field the focus. The handle is trimmed as in the
    // choice above, so stray blanks are not typed.
    type(QStringLiteral("@") + withHandle.handle.trimmed());
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("attach-contact-nobody")); }));
    EXPECT_TRUE(find(QStringLiteral("attach-person-%1").arg(withHandle.userId)));
    // Added to the handle already typed, so that nobody matches. The four backspaces take off just
    // these four letters, and the person has to come back.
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
    // Loaded again so that the id comes from the panel's copy of the message.
    runUntilDone(host->load(ChatScope::branch));
    // The card is known by its body: parse() gives nothing for other messages, and the second part
    // of its result is the person's id. With several matches the last in the list counts.
    for (const ChatMessage &m : host->messages())
        if (const auto card = ContactCard::parse(m.body); card && card->second == withHandle.userId)
            sent = m.id;
    ASSERT_GT(sent, 0);
    // The list draws only the messages near the part in view, so the card may have no item until
    // the end is reached. The move is repeated in each round, as the list can still grow while it
    // is laid out.
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(find(QStringLiteral("chat-thread")), "positionViewAtEnd");
        return find(QStringLiteral("contact-card-%1").arg(sent));
    }));
    QTest::qWait(100);
    shoot(QStringLiteral("chat-contact-card"));
    // Saving the pictures changed theme and language, which can lay the thread out anew, so the
    // card is brought into view again before the click.
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(find(QStringLiteral("chat-thread")), "positionViewAtEnd");
        return find(QStringLiteral("contact-card-%1").arg(sent));
    }));
    QTest::qWait(100);
    click(QStringLiteral("contact-card-%1").arg(sent));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("profile:%1:%2").arg(withHandle.userId).arg(withHandle.displayName)))
        << host->calls.join(' ').toStdString();
}

// The real wiring: the group page's own thread and view, on the registered services. A recent file
// goes up and lands in the panel's conversation; a colleague's card goes out as a "contact"
// message, is drawn as a card, and its tap reaches the page's profile opener.
TEST_F(AttachmentSheetPanel, TheGroupPagesOwnThreadUploadsAFileAndSendsACard)
{
    constexpr qint64 group = 4801;
    // Set on the shared instance before the page opens, so it is in place when the upload starts.
    SendsInFlight::instance().setNotices(std::make_shared<QuietNotices>());
    allow({});
    // Gives the group a message from somebody else before the page loads, so the thread does not
    // open empty.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
        QJsonObject { { "login", "chief" }, { "scope", "group" }, { "group_id", group }, { "body", "Files for tonight, please" } }));
    place(QStringLiteral("1712345678_rota.txt"), QByteArrayLiteral("night rota: gate 2 at ten"), QDateTime::currentDateTime());
    GroupChatPageController *controller = openGroupPage(group);
    ASSERT_TRUE(controller);
    auto *thread = qobject_cast<ConversationThread *>(controller->thread());
    ASSERT_TRUE(thread);
    // Waits until the thread has its first content before anything is clicked.
    runUntilDone(thread->firstPaint());
    // Asks the panel itself, not the page's thread, so a message shown but never taken by the
    // panel does not count. Gives the id of the first match of one's own, or 0, which waitUntil()
    // reads as "not yet".
    const auto sentInGroup = [&](const std::function<bool(const ChatMessage &)> &which) -> qint64 {
        for (const ChatMessage &m : runUntilDone(chat.history(ChatScope::group, group)))
            if (m.mine && which(m))
                return m.id;
        return 0;
    };

    openSheet();
    click(QStringLiteral("attach-file"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-file-rota.txt")); }, 3000));
    click(QStringLiteral("attach-file-rota.txt"));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    EXPECT_TRUE(waitUntil(
        [&] { return sentInGroup([](const ChatMessage &m) { return m.attachment && m.attachment->name == QStringLiteral("rota.txt"); }); },
        15000))
        << "the panel holds the file under its shown name";

    const qint64 chief = accountId(QStringLiteral("chief"));
    openSheet();
    click(QStringLiteral("attach-contact"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("attach-person-%1").arg(chief)); }, 5000));
    click(QStringLiteral("attach-person-%1").arg(chief));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }, 3000));
    // Kept outside the lambda, because the id found while polling is needed to find the drawn card
    // afterwards.
    qint64 card = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            card = sentInGroup([&](const ChatMessage &m) {
                const auto parsed = ContactCard::parse(m.body);
                // Both the kind and the person are checked, so a plain text with the same body
                // would not pass.
                return m.kind == QStringLiteral("contact") && parsed && parsed->second == chief;
            });
            return card > 0;
        },
        10000))
        << "a contact message naming the chief";
    ASSERT_TRUE(waitUntil(
        [&] {
            QMetaObject::invokeMethod(find(QStringLiteral("chat-thread")), "positionViewAtEnd");
            return find(QStringLiteral("contact-card-%1").arg(card));
        },
        10000));
    QTest::qWait(100);
    click(QStringLiteral("contact-card-%1").arg(card));
    // The page's window keeps the profiles opened as "<id>:<name>". One entry means that one tap
    // opened one profile; the colon in the check below keeps an id such as 12 from matching 123.
    const QStringList opened = window()->property("opened").toStringList();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(QStringLiteral("%1:").arg(chief))) << opened.first().toStdString();
}

} // namespace
} // namespace zelmor::testing
