// A panel conversation of every kind drawn by the test thread with the picture, file and bubble
// views: bubbles and their runs, date lines and the "New messages" line, single pictures and
// albums with previews and refusal faces, file bubbles, pictures on their way with two refused,
// and the gallery. Pictures of every look are saved for people to look at.
#include "application/presentation/screens/chat/widgets/chat_media_image.h"
#include "core/chat/chat_media_store.h"
#include "core/localization/ptt_localizations.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "ui_test.h"

#include <QJsonArray>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {
namespace {

// Seeds messages and pictures through the panel's control requests, loads them into a host, and
// reads the drawn window back by objectName. The tests that draw load the host before they open
// its window, and find() gives null while there is no window. Views fetch pictures on their own
// time, so the checks wait on picturesSettled() or on a condition instead of reading at once. The
// media store is a single instance that outlives a test, so it is emptied on both sides of each
// one.
class ThreadViews : public ChatPanel
{
protected:
    // say() posts to this group and the tests load the same one, so the seeded messages are what
    // the window shows.
    static constexpr qint64 group = 45;

    // The base runs first because the store and the host are given its prefs. The store is cleared
    // before use because some tests count requests, and a picture kept from an earlier test would
    // need none.
    void SetUp() override
    {
        ChatPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        ChatMediaStore::instance().clear();
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    // The order matters: setLook() still needs the prefs, and the host was built from prefs, chat
    // and clock, so it goes before the base takes its things down. Light and English are put back
    // because the theme and language are process-wide and tests compare English words.
    void TearDown() override
    {
        setLook(false, QStringLiteral("en"));
        host.reset();
        ChatMediaStore::instance().clear();
        ChatPanel::TearDown();
    }
    // Makes a picture on the panel under an id the test chooses, so that requests for it can later
    // be counted by path. The returned media object is what sayPicture() places in the message.
    static QJsonObject picture(qint64 id, QJsonObject facts = {})
    {
        facts.insert(QStringLiteral("id"), id);
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/media"), facts))
            .toObject()
            .value(QStringLiteral("media"))
            .toObject();
    }
    // A message of the test group conversation, sent `minutesAgo` before now.
    qint64 say(const QString &login, double minutesAgo, QJsonObject fields)
    {
        fields.insert(QStringLiteral("login"), login);
        fields.insert(QStringLiteral("scope"), QStringLiteral("group"));
        fields.insert(QStringLiteral("group_id"), group);
        // Ages are counted back from the test clock and may be fractions: a step of 0.1 minutes is
        // 6000 ms, so the pictures of one album lie six seconds apart.
        fields.insert(QStringLiteral("at"), clock.nowUtc().addMSecs(qint64(-minutesAgo * 60'000)).toString(Qt::ISODateWithMs));
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    // The size in the message is copied from the panel's media answer, so the two cannot disagree.
    // Pictures meant as one album share a key, and only the first of them carries the text.
    qint64 sayPicture(const QString &login, double minutesAgo, const QJsonObject &media, const QString &body = {}, const QString &key = {})
    {
        return say(login, minutesAgo,
            { { "kind", "image" }, { "has_image", true }, { "body", body }, { "media", media }, { "group_key", key },
                { "image_w", media.value(QStringLiteral("width")) }, { "image_h", media.value(QStringLiteral("height")) } });
    }
    // The conversation: three days, runs of both sides, every picture face and file bubbles.
    qint64 seedConversation()
    {
        // Ages are in minutes, so three days is 4320. Messages are made from the oldest to the
        // newest, and new ones should keep to that order.
        const double day = 24 * 60;
        say("chief", 3 * day, { { "body", "Morning. The gate photos from the night shift are below." } });
        sayPicture("chief", 3 * day - 1, picture(8001, { { "colour", QJsonArray { 40, 120, 200 } }, { "width", 640 }, { "height", 480 } }));
        sayPicture("chief", 3 * day - 2, picture(8002, { { "colour", QJsonArray { 200, 90, 40 } }, { "width", 480 }, { "height", 800 } }));
        for (int i = 0; i < 3; ++i)
            sayPicture("crew.one", day + 30 - i * 0.1,
                picture(8010 + i, { { "colour", QJsonArray { 60 + 60 * i, 160, 90 } }, { "width", 800 }, { "height", 600 } }),
                i == 0 ? QStringLiteral("North fence, three angles") : QString(), QStringLiteral("album-three"));
        say("crew.one", day + 29,
            { { "kind", "file" }, { "body", "" },
                { "attachment",
                    QJsonObject {
                        { "kind", "file" }, { "mime", "application/pdf" }, { "bytes", 248000 }, { "name", "Incident report.pdf" } } } });
        // This id is returned and goes to load() as the last message read. What follows is newer
        // than it, which gives the "New messages" line its place.
        const qint64 read = say("operator", day + 20, { { "body", "Thanks, got them." } });
        say("operator", day + 19,
            { { "kind", "file" }, { "body", "" },
                { "attachment",
                    QJsonObject { { "kind", "file" }, { "mime", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
                        { "bytes", 31500 }, { "name", "Shift plan for the week with every post and the reliefs.docx" },
                        { "can_download", false } } } });
        // The refusal travels inside the message's media, so the bubble can show it without
        // asking; the test later expects no request at all for 8020.
        sayPicture("chief", 50, picture(8020, { { "refused", "customer_chat_media_expired" } }), QStringLiteral("Timed photo"));
        // The panel gives this picture out once. The bubble's thumb uses that up, which the end of
        // the drawing test relies on.
        sayPicture("crew.two", 40, picture(8021, { { "protection", "view_once" }, { "colour", QJsonArray { 150, 60, 170 } } }));
        sayPicture("crew.two", 39, picture(8022, { { "mobile_only", true } }));
        // Only the fourth picture, 8033, is gone, so an album has to show one refusal face among
        // tiles that load. The colours run from (230, 140, 0) to (70, 140, 160) to tell the tiles
        // apart.
        for (int i = 0; i < 5; ++i)
            sayPicture("crew.two", 30 - i * 0.1,
                picture(8030 + i,
                    { { "colour", QJsonArray { 230 - 40 * i, 140, 40 * i } }, { "gone", i == 3 }, { "width", 600 }, { "height", 600 } }),
                i == 0 ? QStringLiteral("Parking lot at shift change") : QString(), QStringLiteral("album-five"));
        say("operator", 5, { { "body", "Sending mine now." } });
        return read;
    }
    // Finds hidden items too, so a caller that cares whether the user can see the item must ask
    // isVisible() as well.
    QQuickItem *find(const QString &name) const { return host->window() ? findIn(host->window()->contentItem(), name) : nullptr; }
    // The marker keeps an absent item apart from one whose text is empty; the gallery test waits
    // on that difference.
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    // Collects the texts of each shown refusal face from its direct children. A child without a
    // text property reads as an empty string and is skipped, so icons and backgrounds add nothing.
    QStringList refusalWords() const
    {
        QStringList words;
        for (QQuickItem *face : allIn(host->window()->contentItem(), QStringLiteral("chat-media-refusal")))
            for (QQuickItem *child : face->childItems())
                if (const QString t = QQmlProperty::read(child, QStringLiteral("text")).toString(); !t.isEmpty())
                    words << t;
        return words;
    }
    // The click goes through the window at the item's centre, in scene coordinates, so an item
    // covered by another would not get it. A failed assertion here leaves only this helper: the
    // test itself goes on.
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item && item->isVisible()) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Waits for the theme change to finish, then runs the event loop for 60 ms so that bindings
    // and the next frame can follow before anything is saved or compared.
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(60);
    }
    void shoot(const QString &name)
    {
        saveEveryLook(host->window(), name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }
    // Only shown pictures are asked, and with none shown the answer is true at once. It says that
    // nothing is loading, not that a picture succeeded: a refused one counts as settled too.
    bool picturesSettled() const
    {
        for (QQuickItem *item : allIn(host->window()->contentItem(), QStringLiteral("chat-media-picture")))
            if (QQmlProperty::read(item, QStringLiteral("loading")).toBool())
                return false;
        return true;
    }
    // Widths fall by 100 from 900 and hues rise by 40, so five files are 900 to 500 wide and
    // differ in colour. Keep count at nine or fewer: the tenth would have width 0.
    QStringList picturesFor(int count, const QString &folder)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage image(900 - 100 * i, 600, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(40 * i, 160, 220));
            const QString path = folder + QStringLiteral("/picked-%1.jpg").arg(i);
            image.save(path, "JPEG", 85);
            paths << path;
        }
        return paths;
    }

    // Reset by hand in TearDown(), since as a member it would otherwise outlive the base's own
    // TearDown().
    std::unique_ptr<ChatThreadTestHost> host;
};

TEST_F(ThreadViews, AConversationOfEveryKindIsDrawn)
{
    const qint64 lastRead = seedConversation();
    runUntilDone(host->load(ChatScope::group, group, lastRead));
    ASSERT_TRUE(host->openWindow());
    auto *thread = qobject_cast<QQuickItem *>(find(QStringLiteral("chat-thread")));
    ASSERT_TRUE(thread);

    // Pictures sent together are one row each: the album of three and the one of five.
    QList<int> albumSizes;
    // A row holds the ids of the messages it draws, so the length of that list is the size of its
    // album.
    for (int row = 0; row < host->rows()->rowCount(); ++row)
        albumSizes << int(host->rows()->data(host->rows()->index(row), ChatThreadRows::MessageIdsRole).toList().size());
    EXPECT_TRUE(albumSizes.contains(3) && albumSizes.contains(5)) << albumSizes.size();
    EXPECT_TRUE(waitUntil([&] { return picturesSettled(); }, 20000));
    // Rows take their real height as their pictures arrive: settle at the foot again after each.
    for (int settle = 0; settle < 6; ++settle) {
        QMetaObject::invokeMethod(thread, "positionViewAtEnd");
        QTest::qWait(150);
        // The result is not checked: a slow picture only uses up this round, and the checks below
        // decide.
        waitUntil([&] { return picturesSettled(); }, 5000);
    }
    // Three faces are due near the foot: the expired timed photo, the picture for phones only, and
    // the gone tile of the album of five.
    EXPECT_TRUE(waitUntil([&] { return refusalWords().size() >= 3; }, 10000)) << refusalWords().join(" | ").toStdString();
    const QStringList words = refusalWords();
    EXPECT_TRUE(words.contains(QStringLiteral("This has gone"))) << "the server's word, without a request";
    EXPECT_TRUE(words.contains(QStringLiteral("Open this on your phone")));
    EXPECT_TRUE(words.contains(QStringLiteral("This is not here"))) << "a gone tile of the album";
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/media/8020")).size(), 0);
    EXPECT_FALSE(host->calls.filter(QStringLiteral("refused:")).isEmpty()) << "refusals are handed to the thread";
    EXPECT_EQ(allIn(host->window()->contentItem(), QStringLiteral("new-messages")).size(), 1);
    shoot(QStringLiteral("chat-thread-today"));

    QMetaObject::invokeMethod(thread, "positionViewAtBeginning");
    QTest::qWait(100);
    EXPECT_TRUE(waitUntil([&] { return picturesSettled(); }, 20000));
    // There are two file bubbles and find() takes the first in the tree, so the view was moved to
    // the beginning before the name is read.
    EXPECT_EQ(text(QStringLiteral("file-name")), QStringLiteral("Incident report.pdf"));
    shoot(QStringLiteral("chat-thread-earlier"));

    // The view-once picture was read once for the bubble; reading it again is refused.
    const ChatMessage *once = nullptr;
    for (const auto &m : host->messages())
        if (m.media && m.media->id == 8021)
            once = &m;
    ASSERT_TRUE(once);
    EXPECT_EQ(runUntilDone(ChatMediaStore::instance().read(*once->media, QStringLiteral("thumb"))),
        MediaAnswer::refused(MediaRefusal::alreadyOpened));
}

TEST_F(ThreadViews, PicturesOnTheirWayWithTwoRefusedOfferTryAgainAndDiscard)
{
    say("operator", 2, { { "body", "Five from the north gate coming." } });
    runUntilDone(host->load(ChatScope::group, group));
    ASSERT_TRUE(host->openWindow());
    QTemporaryDir dir;
    const QStringList paths = picturesFor(5, dir.path());
    // The panel refuses pictures from this account after the third.
    host->betweenSends = [](int sent) {
        // The hook is told how many pictures have gone. Switching the kind off at 3 lets three
        // through and leaves the fourth and fifth to be refused.
        if (sent == 3)
            runUntilDone(PanelFixture::control(
                "POST", QStringLiteral("/chat/kinds"), { { "login", "operator" }, { "off", QJsonArray { "image" } } }));
    };
    // Begun without waiting for its end, so the window can be checked while all five are still on
    // their way.
    auto sending = begin(host->sendTogether(paths, QStringLiteral("North gate, five angles")));
    EXPECT_TRUE(waitUntil([&] { return host->sendOnItsWay().pictures.size() == 5 && find(QStringLiteral("send-count")); }));
    runUntilDone(sending, 60000);
    // Pictures that arrived leave the list, so five minus three leaves the two refused.
    ASSERT_EQ(host->sendOnItsWay().pictures.size(), 2);
    EXPECT_TRUE(host->sendEndedWithRefusals());
    QTest::qWait(200);
    EXPECT_EQ(text(QStringLiteral("send-not-sent")), QStringLiteral("2 not sent"));
    // The count starts again for what is left: 0 of 2, not 3 of 5.
    EXPECT_EQ(text(QStringLiteral("send-count")), QStringLiteral("0 of 2"));
    EXPECT_TRUE(find(QStringLiteral("send-try-again"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("send-forget"))->isVisible());
    EXPECT_EQ(allIn(host->window()->contentItem(), QStringLiteral("badge-refused")).size(), 2);
    QMetaObject::invokeMethod(find(QStringLiteral("chat-thread")), "positionViewAtEnd");
    QTest::qWait(200);
    shoot(QStringLiteral("chat-send-on-its-way-refused"));

    // An empty list switches every kind on again. Without it the second attempt would be refused
    // like the first.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/kinds"), { { "login", "operator" }, { "off", QJsonArray {} } }));
    host->betweenSends = nullptr;
    click(QStringLiteral("send-try-again"));
    // Counts a message once whether it has the image flag, a media object or both.
    const auto pictures = [&] {
        int n = 0;
        for (const auto &m : host->messages())
            n += m.hasImage || m.media ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return host->sendOnItsWay().isEmpty() && pictures() == 5; }, 30000))
        << "three that arrived and two sent again";
    EXPECT_EQ(host->calls, QStringList { QStringLiteral("tryAgain") });
    // Holds both when the item has been destroyed and when it is merely hidden.
    EXPECT_FALSE(find(QStringLiteral("chat-send-on-its-way")) && find(QStringLiteral("chat-send-on-its-way"))->isVisible());
}

TEST_F(ThreadViews, DiscardDropsTheRefusedPictures)
{
    runUntilDone(host->load(ChatScope::group, group));
    ASSERT_TRUE(host->openWindow());
    QTemporaryDir dir;
    // Switched off before anything is sent, so the only picture is refused and the list ends with
    // one entry.
    runUntilDone(
        PanelFixture::control("POST", QStringLiteral("/chat/kinds"), { { "login", "operator" }, { "off", QJsonArray { "image" } } }));
    runUntilDone(host->sendTogether(picturesFor(1, dir.path()), QString()), 30000);
    QTest::qWait(100);
    EXPECT_EQ(text(QStringLiteral("send-not-sent")), QStringLiteral("Not sent"));
    EXPECT_FALSE(find(QStringLiteral("send-count"))->isVisible()) << "one picture has no count";
    click(QStringLiteral("send-forget"));
    // Checked without waiting: discarding is expected to empty the list within the click itself.
    EXPECT_TRUE(host->sendOnItsWay().isEmpty());
    EXPECT_EQ(host->calls, QStringList { QStringLiteral("discard") });
    // The switch belongs to the account on the panel, not to this test's host, so it is undone
    // here.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/kinds"), { { "login", "operator" }, { "off", QJsonArray {} } }));
}

TEST_F(ThreadViews, TheGalleryPagesCountsAndSavesOnlyWhereAllowed)
{
    // Made from 20 to 17 minutes ago, so 8100 is the first in the gallery. Only 8102, the third,
    // may not be saved.
    for (int i = 0; i < 4; ++i)
        sayPicture("chief", 20 - i,
            picture(
                8100 + i, { { "colour", QJsonArray { 50 * i, 90, 200 } }, { "width", 900 }, { "height", 600 }, { "allow_save", i != 2 } }));
    runUntilDone(host->load(ChatScope::group, group));
    ASSERT_TRUE(host->openWindow());
    EXPECT_TRUE(waitUntil([&] { return picturesSettled(); }, 20000));
    // Four pictures of one sender in a row are drawn as one album: its second tile.
    click(QStringLiteral("album-tile-1"));
    EXPECT_TRUE(waitUntil([&] {
        return find(QStringLiteral("pictures-in-this-chat")) != nullptr
            || text(QStringLiteral("gallery-title")) != QStringLiteral("<missing>");
    }));
    QTest::qWait(400);
    // Tiles count from 0 and the title from 1, so album-tile-1 opens as "2 of 4".
    EXPECT_EQ(text(QStringLiteral("gallery-title")), QStringLiteral("2 of 4"));
    EXPECT_TRUE(find(QStringLiteral("gallery-save"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("gallery-strip"))->isVisible());
    EXPECT_TRUE(waitUntil([&] { return picturesSettled(); }, 20000));
    // 8101 is the picture in view. The strip is shown as well, yet it must not cause a third
    // request.
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/media/8101")).size(), 2) << "the thumb, then the original in view";
    shoot(QStringLiteral("chat-gallery"));

    click(QStringLiteral("strip-tile-2"));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("gallery-title")) == QStringLiteral("3 of 4"); }));
    EXPECT_FALSE(find(QStringLiteral("gallery-save"))->isVisible()) << "this picture may not be saved";
    click(QStringLiteral("strip-tile-0"));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("gallery-title")) == QStringLiteral("1 of 4"); }));
    click(QStringLiteral("gallery-save"));
    // The first message is the oldest, 8100, which is the picture that strip-tile-0 brought into
    // view.
    EXPECT_TRUE(host->calls.contains(QStringLiteral("save:%1").arg(host->messages()[0].id)));
}

TEST_F(ThreadViews, ALateAnswerForAPictureNoLongerShownIsDropped)
{
    sayPicture("chief", 3, picture(8200, { { "colour", QJsonArray { 200, 0, 0 } } }));
    sayPicture("chief", 2, picture(8201, { { "colour", QJsonArray { 0, 0, 200 } } }));
    runUntilDone(host->load(ChatScope::group, group));
    // Queued after the load and before the view exists, so that the view's own request for 8200
    // meets the delayed answer.
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "GET" }, { "path", "/api/customer/v1/chat/media/8200" } } },
            { "status", 200 }, { "body", "late" }, { "delay_ms", 600 } }));
    ChatMediaPicture view;
    QQmlParserStatus &status = view;
    // No QML engine makes this view, so the test makes the engine's two calls itself, with the
    // first properties set between them.
    status.classBegin();
    view.setSize(QStringLiteral("thumb"));
    view.setPort(host.get());
    view.setMessageId(host->messages()[0].id);
    status.componentComplete();
    // The view turns to 8201 while the answer for 8200 is still held back, so two answers are due
    // and the older one comes last.
    view.setMessageId(host->messages()[1].id);
    EXPECT_TRUE(waitUntil([&] { return !view.loading(); }));
    EXPECT_EQ(view.shownKey(), QStringLiteral("8201/thumb"));
    // 900 ms outlasts the 600 ms delay. A shorter wait could end before the late answer had a
    // chance to replace the picture.
    QTest::qWait(900);
    EXPECT_EQ(view.shownKey(), QStringLiteral("8201/thumb")) << "the older answer came later and was dropped";
    EXPECT_TRUE(view.showing());
}

} // namespace
} // namespace zelmor::testing
