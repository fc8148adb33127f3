// The private chat page, its menu and clear dialog, the profile as a dialog and as a page, and
// the picture viewer, drawn from a cached card with the production controllers; pictures in
// every look at a phone's, a tablet's and a desktop's width.
#include "../../drawn_colour.h"
#include "../../host_window.h"
#include "application/presentation/screens/chat/private_chat_page.h"
#include "application/presentation/screens/chat/public_profile_page.h"
#include "core/cache/screen_cache.h"
#include "core/di/service_locator.h"
#include "core/media/person_picture_store.h"
#include "core/members/customer_members_service.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/policy/app_permissions.h"
#include "recording_socket_holder.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

// Draws the private chat page, the profile and the picture viewer inside real windows, with their
// own controllers fed from prepared local data. SetUp writes the rights to preferences, registers
// the services in the locator and puts a profile card in the cache under user 12, the id the pages
// are then opened with. This must be in place before a window is created, because the controllers
// look things up for themselves. The cache, notifications, locator and viewing tally are shared by
// the whole process, so TearDown empties them again.
class PrivatePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zt::runUntilDone(prefs->init());
        // Grants clearing, shared media and calls, so the page has these to offer.
        zt::runUntilDone(prefs->setStringValue(AppPermissions::prefsKey,
            QString::fromUtf8(QJsonDocument(QJsonObject { { "chat_clear_own", true }, { "chat_clear_both", true },
                                                { "chat_shared_media", true }, { "call_start", true } })
                                  .toJson())));
        // Emptied before registering, so nothing left by an earlier test stands in for the
        // services below.
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(prefs);
        sl().registerSingleton<MembersNeighbours>(std::make_shared<CustomerMembersService>(prefs));
        PersonPictureStore::instance().attach(prefs);
        // Replaces the overlay for toasts with a test one before any page can raise a message.
        AppNotifications::instance().setOverlay(std::make_unique<zt::PresentToastOverlay>());
        // The cache key is text while the pages are given the number 12, and both must name the
        // same person. Several values are checked later: online false with last_seen gives the
        // presence line, and can_block false makes the profile show a refusal in place of the
        // block action.
        PeerProfileCache::instance().write(QStringLiteral("12"),
            QVariantMap { { "user_id", 12 }, { "display_name", "Lena Ortiz" }, { "handle", "lena" },
                { "bio", "Night shift at the north gate." }, { "role", "shift_lead" }, { "team", "North" }, { "team_rank", 4 },
                { "rank", 6 }, { "online", false }, { "last_seen", "today 09:12" }, { "can_block", false },
                { "block_refused_because", "person" } });
    }
    // The overlay is set to null after the notifications are cleared, so none of them outlives the
    // one it was shown on.
    void TearDown() override
    {
        PeerProfileCache::instance().clear();
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
        ChatViewingMarks::instance().readAloudHolds = 0;
        sl().reset();
    }

    // Writes a square of one colour as a PNG and returns it as a file URL, the form a QML image
    // takes as its source. The name must differ between pictures of a test, or the later one
    // overwrites the earlier. The file lasts as long as dir.
    QString picture(const QString &name, QColor colour)
    {
        QImage image(240, 240, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        image.save(path);
        return QUrl::fromLocalFile(path).toString();
    }

    // Comes before prefs, whose initialiser asks it for a path; it is also removed after the store
    // is gone.
    QTemporaryDir dir;
    std::shared_ptr<SharedPrefsStorageService> prefs
        = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")));
};

TEST_F(PrivatePages, ThePageItsMenuAndTheClearDialog)
{
    zt::Looks looks;
    // Each width gets a window and a page of its own, so no state of the menu or the dialog
    // carries over.
    for (const int width : { 420, 800, 1280 }) {
        auto host
            = zt::hostWindow(QStringLiteral("PrivateChatPage { anchors.fill: parent; controller.userId: Number(12);"
                                            " controller.displayName: 'Lena Ortiz'; controller.canRead: true; controller.canSend: true }"),
                width, 720);
        ASSERT_NE(host.window, nullptr);
        auto *controller = qobject_cast<PrivateChatPageController *>(host.findObject(QStringLiteral("privateChatPageController")));
        ASSERT_NE(controller, nullptr);
        // The card is not assumed to be there as soon as the window is; everything checked below
        // depends on it.
        ASSERT_TRUE(zt::waitUntil([&] { return controller->hasCard(); }, 3000));
        EXPECT_TRUE(controller->hasCard());
        // Put together from two fields of the card: the person is offline, so the words of
        // last_seen follow a fixed beginning.
        EXPECT_EQ(controller->presence(), QStringLiteral("last seen today 09:12"));
        const QString size = QString::number(width);
        looks.saveEach(host.window, QStringLiteral("private-chat-page-") + size);

        // A popup counts as opened once its opening transition ends: waited for, not assumed.
        const auto opened = [](QObject *popup) { return zt::waitUntil([popup] { return popup->property("opened").toBool(); }, 5000); };
        // Looks at visible, not opened, since a popup stays visible while its closing transition
        // runs.
        const auto closed = [](QObject *popup) { return zt::waitUntil([popup] { return !popup->property("visible").toBool(); }, 5000); };
        zt::click(host.window, zt::findShown(host.window->contentItem(), QStringLiteral("private-chat-more")));
        QObject *menu = host.findObject(QStringLiteral("private-chat-menu"));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(opened(menu));
        looks.saveEach(host.window, QStringLiteral("private-chat-menu-") + size);
        QMetaObject::invokeMethod(menu, "close");
        // The menu has to be gone before the question is opened, or it could still lie over the
        // picture and take the clicks.
        EXPECT_TRUE(closed(menu));

        // This asks rather than clears: the call opens the question, and nothing is confirmed in
        // this test. True selects clearing for both sides, as the name of the saved picture says.
        controller->clearChat(true);
        QObject *sure = host.findObject(QStringLiteral("private-chat-clear-sure"));
        ASSERT_NE(sure, nullptr);
        EXPECT_TRUE(opened(sure));
        // The answer that clears is filled in the error colour, dark or light.
        for (const bool dark : { false, true }) {
            looks.set(dark, QStringLiteral("en"));
            // Gives the window time to be drawn again in the new theme, because the next step
            // reads colour from the drawn window.
            QTest::qWait(100);
            const QColor drawn
                = zt::drawnInside(host.window, zt::findShown(host.window->contentItem(), QStringLiteral("private-chat-clear-yes")));
            // The expected colour is read after the switch, so the button is held to the error
            // colour of the theme now in force. Near is enough, as drawn pixels need not match
            // exactly.
            EXPECT_TRUE(zt::nearColour(drawn, AppThemeBinding::instance().error()))
                << size.toStdString() << (dark ? " dark: " : " light: ") << drawn.name().toStdString();
        }
        looks.saveEach(host.window, QStringLiteral("private-chat-clear-both-") + size);
        zt::click(host.window, zt::findShown(host.window->contentItem(), QStringLiteral("private-chat-clear-no")));
        EXPECT_TRUE(closed(sure)) << "No closes the question";
        host.window->close();
    }
}

TEST_F(PrivatePages, TheProfileAsADialogAndAsAPageAndThePictureViewer)
{
    zt::Looks looks;
    // The two widths lie on either side of 600, where the profile turns from a page into a dialog:
    // 420 gives a page and 800 a dialog.
    for (const int width : { 420, 800 }) {
        auto host = zt::hostWindow(QStringLiteral("PublicProfile { id: profile }"), width, 760);
        ASSERT_NE(host.window, nullptr);
        QObject *profile = host.findObject(QStringLiteral("public-profile"));
        ASSERT_NE(profile, nullptr);
        // QML functions take QVariant arguments, and all four are passed even though only the user
        // id has a value here.
        QMetaObject::invokeMethod(
            profile, "open", Q_ARG(QVariant, 12), Q_ARG(QVariant, QString()), Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, QVariant()));
        QTest::qWait(400);
        EXPECT_EQ(profile->property("asDialog").toBool(), width >= 600);
        auto *page = qobject_cast<QQuickItem *>(host.findObject(QStringLiteral("public-profile-page")));
        ASSERT_NE(page, nullptr);
        // The controller is reached through the page's property, as it is the one the page on
        // screen is bound to.
        auto *controller = page->property("controller").value<PublicProfilePageController *>();
        ASSERT_NE(controller, nullptr);
        EXPECT_FALSE(controller->loading());
        // Follows from can_block being false in the card. The refusal is looked for next, so the
        // block action is not just missing without a word.
        EXPECT_FALSE(controller->offersBlock());
        EXPECT_TRUE(zt::findShown(host.window->contentItem(), QStringLiteral("public-profile-refusal")));
        looks.saveEach(host.window, QStringLiteral("public-profile-") + QString::number(width));
        host.window->close();
    }

    auto host = zt::hostWindow(QStringLiteral("PictureViewer { id: viewer }"), 800, 600);
    ASSERT_NE(host.window, nullptr);
    QObject *viewer = host.findObject(QStringLiteral("picture-viewer"));
    ASSERT_NE(viewer, nullptr);
    // The blank entry in second place is there to be dropped, which leaves three pictures.
    const QStringList pictures { picture(QStringLiteral("a"), QColor(229, 57, 53)), QStringLiteral("  "),
        picture(QStringLiteral("b"), QColor(67, 160, 71)), picture(QStringLiteral("c"), QColor(30, 136, 229)) };
    QVariant opened;
    // The last argument is the starting index, counted from zero. Index 1 is the second picture
    // left after dropping the blank, so the counter, which counts from one, reads 2 of 3.
    QMetaObject::invokeMethod(viewer, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, pictures),
        Q_ARG(QVariant, QStringLiteral("Lena Ortiz")), Q_ARG(QVariant, QStringLiteral("North")), Q_ARG(QVariant, 1));
    EXPECT_TRUE(opened.toBool());
    QTest::qWait(400);
    auto *counter = zt::findShown(host.window->contentItem(), QStringLiteral("picture-viewer-counter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->property("text").toString(), QStringLiteral("2 of 3"));
    // The top bar turns round in Persian: close at the right, the counter at the left.
    for (const char *language : { "fa", "en" }) {
        SCOPED_TRACE(language);
        const bool rightToLeft = QLatin1String(language) == QLatin1String("fa");
        LocalizationScope::instance().setLanguage(QString::fromLatin1(language));
        QTest::qWait(50);
        QQuickItem *close = zt::findShown(host.window->contentItem(), QStringLiteral("picture-viewer-close"));
        QQuickItem *title = zt::findShown(host.window->contentItem(), QStringLiteral("picture-viewer-title"));
        ASSERT_TRUE(close && title);
        // Both positions are taken in scene coordinates, because x alone is relative to a parent
        // and the two items may have different ones.
        EXPECT_EQ(close->mapToScene({ 0, 0 }).x() > counter->mapToScene({ 0, 0 }).x(), rightToLeft);
        // The effective alignment is the one after mirroring; the plain property would keep its
        // set value in both languages.
        EXPECT_EQ(title->property("effectiveHorizontalAlignment").toInt(), rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    }
    looks.saveEach(host.window, QStringLiteral("picture-viewer"));
    QMetaObject::invokeMethod(viewer, "close");
    QTest::qWait(300);
    // With its only entry blank, no picture is left and the viewer declines to open. The variable
    // still holds true from the first call, so false can only come from this one.
    QMetaObject::invokeMethod(viewer, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QStringList { QStringLiteral(" ") }),
        Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()), Q_ARG(QVariant, 0));
    EXPECT_FALSE(opened.toBool());
}

} // namespace
