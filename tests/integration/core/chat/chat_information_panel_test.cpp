// The chat information page against the panel: tab counts from the conversation's facts, members
// with their faces through the picture store, the packed grid, files, links and voice rows, every
// action closing the page before it reaches the conversation, and each reselection fetching again.
// The group chat page's header opens it through the router in the real wiring. Pictures of every
// tab, empty and loading, are saved.
#include "application/presentation/screens/chat/chat_information_page.h"
#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "application/presentation/screens/chat/private_chat_page.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/voice_playback.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/members/customer_members_service.h"
#include "core/navigation/app_router.h"
#include "core/policy/app_permissions.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "open_route_guard.h"
#include "ui_test.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace zelmor::testing {
namespace {

// The one placeholder, %1, is filled by showWindow with a property line for the page: "controller:
// infoState" when a test owns the state object, "page: routed" when the router opened the page.
// The window's theme and colour are bound to AppTheme, so setLook can change a window that is
// already open.
const char *pageQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmor
ApplicationWindow {
    width: 420
    height: 760
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    color: AppTheme.pageBackground
    ChatInformationPage { anchors.fill: parent; %1 }
}
)";

// Shared ground for the tests below. The usual path is to seed messages on the panel, load the
// host's thread, call openPage, then page->start(), and wait for loading to end before reading
// tabs or rows. What reaches the conversation is read from host->calls, where the close callback
// also writes "closed", so one list shows the order of closing and acting.
class ChatInformationPanel : public ChatPanel
{
protected:
    // Base id for the group tests. Those that open a group take their own offset, from group to
    // group + 4, so an expected count such as "Pictures 2" rests on that test's seed alone. A new
    // test that seeds messages needs an offset not yet taken.
    static constexpr qint64 group = 71;

    void SetUp() override
    {
        // prefs, chat and clock are inherited and are handed to the stores and the host below, so
        // the base set-up has to run first.
        ChatPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        // The media store is one object for the whole process. It is emptied here and again in
        // TearDown, so pictures kept by one test can't answer for the panel in the next.
        ChatMediaStore::instance().clear();
        PersonPictureStore::instance().attach(prefs);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    // Takes things down in the reverse order of use: the engine's QML refers to the page, and the
    // page's inputs and close callback refer to the host by plain pointer. Freeing the host or the
    // page earlier would leave the objects above it pointing at freed memory. The base goes last
    // because setLook still needs prefs.
    void TearDown() override
    {
        // Theme and language live in process-wide objects and outlast the fixture. Without this
        // reset a dark or translated look left by shoot would reach the next test, whose expected
        // texts are English.
        setLook(false, QStringLiteral("en"));
        engine.reset();
        page.reset();
        host.reset();
        ChatMediaStore::instance().clear();
        ChatPanel::TearDown();
    }
    // Has the panel make a picture and returns the "media" object of its answer, ready to be
    // placed in a message's fields. An answer without that object gives an empty one, not an
    // error.
    static QJsonObject picture(qint64 id, int width, int height)
    {
        // The colour is worked out from the id so that pictures differ in the saved images: 7101
        // gives 87, 120, 21 and 7102 gives 124, 120, 112. The remainder by 255 keeps the computed
        // parts between 0 and 254.
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/media"),
                                QJsonObject { { "id", id }, { "width", width }, { "height", height },
                                    { "colour", QJsonArray { int(id * 37 % 255), 120, int(id * 91 % 255) } } }))
            .toObject()
            .value(QStringLiteral("media"))
            .toObject();
    }
    // Posts one group message as the given login and returns its id, or 0 when the answer carries
    // none. The fields come by value, so the inserts below change a copy; they also replace a
    // login, scope, group_id or at that the caller put in.
    qint64 say(qint64 groupId, const QString &login, double minutesAgo, QJsonObject fields)
    {
        fields.insert(QStringLiteral("login"), login);
        fields.insert(QStringLiteral("scope"), QStringLiteral("group"));
        fields.insert(QStringLiteral("group_id"), groupId);
        // The time is counted back from the fixture's clock, not the system's: 50 minutes ago is 3
        // 000 000 ms before its present. These ages decide the order of the lists, so the picture
        // of 40 minutes ago stands before the one of 50.
        fields.insert(QStringLiteral("at"), clock.nowUtc().addMSecs(qint64(-minutesAgo * 60'000)).toString(Qt::ISODateWithMs));
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    // Two pictures, a video, a file, two links (one without an address) and a voice message.
    void seed(qint64 groupId)
    {
        auto media = [&](qint64 id, int w, int h) { return picture(id, w, h); };
        ids.picture
            = say(groupId, "chief", 50, { { "kind", "image" }, { "has_image", true }, { "body", "" }, { "media", media(7101, 640, 480) } });
        ids.tall = say(
            groupId, "crew.one", 40, { { "kind", "image" }, { "has_image", true }, { "body", "" }, { "media", media(7102, 480, 800) } });
        // The panel makes a plain picture first, then the kind is overwritten and a length of 75
        // 000 ms, a minute and a quarter, is added before the message is posted.
        QJsonObject video = media(7103, 1280, 720);
        video.insert(QStringLiteral("kind"), QStringLiteral("video"));
        video.insert(QStringLiteral("duration_ms"), 75'000);
        ids.video = say(groupId, "chief", 30, { { "kind", "video" }, { "body", "" }, { "media", video } });
        // Unlike the pictures, this media object is written by hand and no /chat/media request is
        // made for it. The name stands in both the media and the attachment; the files tab is
        // expected to show it as the row's title.
        ids.file = say(groupId, "chief", 20,
            { { "kind", "file" }, { "body", "" }, { "media", QJsonObject { { "id", 7104 }, { "kind", "file" }, { "name", "rota.pdf" } } },
                { "attachment",
                    QJsonObject { { "kind", "file" }, { "mime", "application/pdf" }, { "bytes", 2048 }, { "name", "rota.pdf" } } } });
        ids.link = say(groupId, "crew.one", 10, { { "body", "The rota is on https://example.org/rota today" } });
        ids.voice = say(groupId, "chief", 5,
            { { "kind", "voice" }, { "body", "" },
                { "attachment",
                    QJsonObject { { "kind", "voice" }, { "mime", "audio/mp4" }, { "bytes", 2048 }, { "duration_ms", 4000 } } } });
    }
    // The page for the host's conversation, its actions going to the host as the group page's do.
    void openPage(ChatScope scope, std::optional<qint64> groupId, std::optional<qint64> recipient = std::nullopt)
    {
        // The host goes in as a plain pointer, so it must outlive the page. The subtitle given
        // here is one the panel's facts should replace, which the first test checks through
        // line().
        ChatInformationRequest request { scope, groupId, QStringLiteral("Night shift"), QStringLiteral("Shift leads and crew"),
            QStringLiteral("broadcast"), QColor(), host.get() };
        // A private chat takes its inputs from the recipient and doesn't use the request above.
        // Without a recipient the id falls back to 0, so private tests pass one.
        ChatInformationInputs inputs = scope == ChatScope::private_
            ? privateInformationInputsFor(host.get(), prefs, recipient.value_or(0), QStringLiteral("Cora Chief"),
                memberAvatarAddress(*prefs, recipient.value_or(0), PersonPictureStore::instance()))
            : informationInputsFor(request, prefs);
        // Closing is only recorded here: no route is popped and the window stays, which lets a
        // test go on after it. Returning true tells the page that it was closed. The note goes
        // into the host's own list of calls so that "closed" can be compared in order with the
        // action that follows.
        page = std::make_unique<ChatInformationPage>(std::move(inputs), PersonPictureStore::instance(), [this](ChatInformationPage &) {
            ++closes;
            host->calls << QStringLiteral("closed");
            return true;
        });
        // Replaces the opener so that a tapped link is noted in links and no browser starts during
        // the test.
        page->useLinkOpener([this](const QString &address) {
            links << address;
            return true;
        });
        // The window is up before the test calls start(), so the page can be seen while its first
        // request runs. The loading test sets up its delayed answer in that gap.
        showWindow(page.get(), nullptr);
    }
    // One of the two arguments is null: a test that owns the state passes it as state, while a
    // page opened by the router comes as routed. The choice is made on state alone, so routed has
    // no effect on the page when both are given.
    void showWindow(QObject *state, QObject *routed)
    {
        // The program's controls style, as the program runs with; named in the environment, since
        // the controls forget a style set in code once an engine that loaded them goes.
        qputenv("QT_QUICK_CONTROLS_STYLE", appControlsStyle);
        // Assigning a new engine destroys the earlier one together with its window, so item
        // pointers taken from that window must not be kept across this call.
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Both names are set before loadData, because the page's binding looks its name up as soon
        // as the QML is created.
        engine->rootContext()->setContextProperty(QStringLiteral("infoState"), state);
        engine->rootContext()->setContextProperty(QStringLiteral("routed"), routed);
        // A page the router opened makes its own state object from the route; the others are given one.
        const QString body = state ? QStringLiteral("controller: infoState") : QStringLiteral("page: routed");
        engine->loadData(QString::fromLatin1(pageQml).arg(body).toUtf8(), QUrl(QStringLiteral("qrc:/Zelmor/chat_information_host.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    }
    QQuickItem *root() const { return window->contentItem(); }
    // Gives null when nothing has that name, so it can be polled inside waitUntil while delegates
    // are still being made. With several matches the first one wins.
    QQuickItem *first(const QString &name) const
    {
        const auto all = allIn(root(), name);
        return all.isEmpty() ? nullptr : all.first();
    }
    // Sends a real mouse click to the item's middle in window coordinates: an item of 100 by 40
    // placed at 10, 200 is clicked at 60, 220. The event goes through the window, so an item lying
    // on top would receive it.
    void clickAt(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(
            window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QStringList tabTexts() const
    {
        QStringList out;
        for (const QVariant &tab : page->tabs())
            out << tab.toMap().value(QStringLiteral("text")).toString();
        return out;
    }
    // Clicks a tab and waits until it is selected and its list has arrived. A test that needs to
    // look at a kind still loading calls page->select() directly, since this helper returns after
    // the loading is over.
    void choose(const QString &kind)
    {
        clickAt(first(QStringLiteral("chat-info-tab-") + kind));
        // Both conditions are needed: straight after the click the earlier tab may still be
        // selected with nothing loading, which would look finished too early.
        ASSERT_TRUE(waitUntil([&] { return page->selected() == kind && !page->loading(); }, 5000)) << kind.toStdString();
        QTest::qWait(60);
    }
    // Counts the logged list requests whose body names this kind. The log runs from the last
    // clearLog(), so a test that wants to leave out the page's opening request clears it first.
    int sharedMediaAsked(const QString &kind) const
    {
        int n = 0;
        for (const QJsonObject &r : requestsTo(QStringLiteral("/chat/shared-media")))
            n += r.value(QStringLiteral("body")).toObject().value(QStringLiteral("kind")).toString() == kind ? 1 : 0;
        return n;
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        // Gives the open window time to draw with the new theme and language before a picture is
        // taken.
        QTest::qWait(80);
    }
    void shoot(const QString &name)
    {
        saveEveryLook(window, name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }

    // Message ids written by seed and used to build item names such as chat-media-cell-<id>. Zero
    // means not posted; a second seed in the same test overwrites them.
    struct
    {
        qint64 picture = 0, tall = 0, video = 0, file = 0, link = 0, voice = 0;
    } ids;
    // The host, the page and the engine are declared in this order so that C++ destroys them in
    // reverse, engine first, which matches the order in TearDown.
    std::unique_ptr<ChatThreadTestHost> host;
    std::unique_ptr<ChatInformationPage> page;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Belongs to the engine as its root object, so it is no longer valid once the engine is reset.
    QQuickWindow *window = nullptr;
    int closes = 0;
    QStringList links;
};

// The steps depend on their order. The request log is checked before another tab is chosen, the
// chief's name found in the members tab is needed again for the voice row, and showing a message
// comes last because it raises the close count that was checked to be 0 earlier.
TEST_F(ChatInformationPanel, AGroupsTabsMembersGridAndRowsComeFromThePanel)
{
    seed(group);
    runUntilDone(host->load(ChatScope::group, group));
    openPage(ChatScope::group, group);
    page->start();
    // Waits for two separate things, the facts that change the line and the first list. Waiting
    // for the list alone could read the line while it still holds the caller's subtitle.
    ASSERT_TRUE(waitUntil([&] { return page->line().contains(QStringLiteral("Shared")) && !page->loading(); }, 5000));
    EXPECT_EQ(page->selected(), QStringLiteral("pictures")) << "the first tab shown is Pictures";
    const QStringList texts = tabTexts();
    ASSERT_EQ(texts.size(), 6);
    // Only the start is compared, since seed doesn't decide how many members the group has. The
    // exact number is checked further down, once the member list is loaded.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Members "))) << texts[0].toStdString();
    EXPECT_EQ(texts.mid(1), (QStringList { "Pictures 2", "Videos 1", "Files 1", "Links 1", "Voice 1" }));
    EXPECT_EQ(page->line(), QStringLiteral("Shared with other branches")) << "the caller's subtitle gives way to the facts";
    const auto asked = requestsTo(QStringLiteral("/chat/shared-media"));
    // Opening the page asks for one list, that of the selected tab. The numbers on the other tabs
    // must therefore come without their lists being fetched.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value(QStringLiteral("body")).toObject().value(QStringLiteral("group_id")).toInteger(), group);
    EXPECT_FALSE(asked[0].value(QStringLiteral("body")).toObject().contains(QStringLiteral("recipient_user_id")));

    // The grid: newest first, both pictures drawn from the panel.
    ASSERT_TRUE(waitUntil([&] { return first(QStringLiteral("chat-media-cell-%1").arg(ids.picture)) != nullptr; }, 5000));
    EXPECT_EQ(page->listOf(QStringLiteral("pictures")).first().id, ids.tall);
    // The size is checked as well because std::all_of is true for an empty range: without it the
    // wait would end before a single picture item existed.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto shown = allIn(root(), QStringLiteral("chat-media-picture"));
            return shown.size() == 2
                && std::all_of(shown.begin(), shown.end(), [](QQuickItem *p) { return p->property("showing").toBool(); });
        },
        8000));
    shoot(QStringLiteral("chat-info-group-pictures"));
    // A tap opens the picture in the conversation; the page stays.
    clickAt(first(QStringLiteral("chat-media-cell-%1").arg(ids.picture)));
    // value(0) gives an empty string when nothing was recorded, so a click that missed fails the
    // comparison instead of reading outside the list.
    EXPECT_EQ(host->calls.value(0), QStringLiteral("openPicture:%1").arg(ids.picture));
    EXPECT_EQ(closes, 0);

    choose(QStringLiteral("videos"));
    ASSERT_TRUE(waitUntil([&] { return first(QStringLiteral("chat-media-cell-%1").arg(ids.video)) != nullptr; }, 5000));
    QTest::qWait(300);
    shoot(QStringLiteral("chat-info-group-videos"));

    // Members with their faces; the operator runs this chat.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/avatars"), QJsonObject { { "login", "chief" }, { "kind", "png" } }));
    // The chief's picture is posted before the members are opened, so the member list read here
    // can carry its address and version, which the checks below look for.
    choose(QStringLiteral("people"));
    const QVariantList members = page->members();
    ASSERT_FALSE(members.isEmpty());
    EXPECT_EQ(tabTexts()[0], ChatInformationPage::tabText(QStringLiteral("Members"), members.size()))
        << "once the members are loaded they give the count";
    const qint64 chief = accountId(QStringLiteral("chief"));
    QString chiefName;
    for (const QVariant &m : members) {
        const QVariantMap member = m.toMap();
        const QString face = member.value(QStringLiteral("face")).toString();
        EXPECT_FALSE(face.contains(QStringLiteral("token"))) << "a face address never carries the session";
        if (member.value(QStringLiteral("id")).toLongLong() == chief) {
            chiefName = member.value(QStringLiteral("name")).toString();
            EXPECT_TRUE(face.contains(QStringLiteral("/profile/avatar/%1").arg(chief))) << face.toStdString();
        }
    }
    // Fatal, because an empty name means the chief wasn't in the list, and the profile call and
    // the voice row's subtitle are both compared with it later.
    ASSERT_FALSE(chiefName.isEmpty());
    EXPECT_GT(PersonPictureStore::instance().stampFor(chief), 0) << "the member's version reaches the picture store";
    // One shown face is enough: the test gave a picture to the chief alone, and other members may
    // have none.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto faces = allIn(root(), QStringLiteral("person-picture"));
            return std::any_of(faces.begin(), faces.end(), [](QQuickItem *p) { return p->property("showing").toBool(); });
        },
        8000))
        << "the chief's face came through the customer client";
    shoot(QStringLiteral("chat-info-group-members"));
    // A member's row opens the profile through the conversation.
    clickAt(first(QStringLiteral("chat-member-%1").arg(chief)));
    EXPECT_EQ(host->calls.last(), QStringLiteral("profile:%1:%2").arg(chief).arg(chiefName));

    choose(QStringLiteral("files"));
    EXPECT_EQ(page->rows().value(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("rota.pdf"));
    shoot(QStringLiteral("chat-info-group-files"));
    clickAt(first(QStringLiteral("chat-info-row-%1").arg(ids.file)));
    EXPECT_EQ(host->calls.last(), QStringLiteral("openAttachment:%1").arg(ids.file));

    choose(QStringLiteral("links"));
    EXPECT_EQ(page->rows().value(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("https://example.org/rota"));
    shoot(QStringLiteral("chat-info-group-links"));
    clickAt(first(QStringLiteral("chat-info-row-%1").arg(ids.link)));
    EXPECT_EQ(links, QStringList { QStringLiteral("https://example.org/rota") }) << "a link goes out through the link opener";

    choose(QStringLiteral("voice"));
    const QVariantMap voiceRow = page->rows().value(0).toMap();
    EXPECT_TRUE(voiceRow.value(QStringLiteral("subtitle")).toString().endsWith(QStringLiteral(" · ") + chiefName))
        << voiceRow.value(QStringLiteral("subtitle")).toString().toStdString();
    shoot(QStringLiteral("chat-info-group-voice"));
    // Not the playing one: the conversation is asked to open it.
    clickAt(first(QStringLiteral("chat-info-row-%1").arg(ids.voice)));
    EXPECT_EQ(host->calls.last(), QStringLiteral("openAttachment:%1").arg(ids.voice));

    // "Show in the conversation" closes the page first, then the thread lights the message up.
    clickAt(first(QStringLiteral("chat-info-show-%1").arg(ids.voice)));
    EXPECT_EQ(closes, 1);
    // "closed" stays the last entry, so showing a message adds no call of its own to the list; its
    // effect is read from flashing() instead.
    EXPECT_EQ(host->calls.last(), QStringLiteral("closed"));
    EXPECT_EQ(host->flashing(), ids.voice);
}

TEST_F(ChatInformationPanel, EveryReselectionFetchesAgainButNotWhileTheKindIsLoading)
{
    seed(group + 1);
    runUntilDone(host->load(ChatScope::group, group + 1));
    openPage(ChatScope::group, group + 1);
    page->start();
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }, 5000));
    // Drops the pictures request made by opening the page. What is left to count is links twice
    // and pictures once, one request for each choose below.
    clearLog();
    choose(QStringLiteral("links"));
    choose(QStringLiteral("pictures"));
    choose(QStringLiteral("links"));
    EXPECT_EQ(sharedMediaAsked(QStringLiteral("links")), 2);
    EXPECT_EQ(sharedMediaAsked(QStringLiteral("pictures")), 1);
    // Two selections while the first request runs start one request.
    clearLog();
    // select() is called directly so that no answer can arrive between the three lines. Files
    // starts a request, voice starts its own, and the second files finds the first still running
    // and adds none.
    page->select(QStringLiteral("files"));
    page->select(QStringLiteral("voice"));
    page->select(QStringLiteral("files"));
    EXPECT_TRUE(page->isLoading(QStringLiteral("files")));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(QStringLiteral("files")) && !page->isLoading(QStringLiteral("voice")); }, 5000));
    EXPECT_EQ(sharedMediaAsked(QStringLiteral("files")), 1);
    // While a kind reloads its earlier list stays on screen.
    page->select(QStringLiteral("links"));
    // Read straight after select(), before the event loop can deliver the new answer. The single
    // row counted next is therefore the one fetched by the earlier choose of links.
    EXPECT_TRUE(page->loading());
    EXPECT_EQ(page->count(), 1);
}

TEST_F(ChatInformationPanel, MenuActionsCloseThePageAndReachTheConversation)
{
    seed(group + 2);
    runUntilDone(host->load(ChatScope::group, group + 2));
    openPage(ChatScope::group, group + 2);
    page->start();
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }, 5000));
    choose(QStringLiteral("links"));
    QQuickItem *row = first(QStringLiteral("chat-info-row-%1").arg(ids.link));
    ASSERT_TRUE(row);
    // The row's rectangle is turned into scene coordinates because the menu is given the window's
    // content item, not the row, as the place to open in.
    const QRectF anchor = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    page->menuFor(ids.link, anchor, root());
    ASSERT_TRUE(waitUntil([&] { return first(QStringLiteral("message-menu-box")) != nullptr; }, 3000));
    QTest::qWait(400);
    shoot(QStringLiteral("chat-info-menu"));
    // Copy: the page closes, then the conversation carries it out.
    QQuickItem *copy = nullptr;
    // The row's name is built from the number of the action, so the test doesn't depend on the
    // translated label. If several items match, the last one is taken.
    for (QQuickItem *item : allIn(root(), QStringLiteral("menu-row-%1").arg(int(MessageAction::copy))))
        copy = item;
    ASSERT_TRUE(copy);
    clickAt(copy);
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, 3000));
    // Fatal, because the next line reads the entry before the last, and with fewer than two calls
    // that index would fall outside the list.
    ASSERT_GE(host->calls.size(), 2);
    EXPECT_EQ(host->calls[host->calls.size() - 2], QStringLiteral("closed"));
    EXPECT_EQ(host->calls.last(), QStringLiteral("do:%1:%2").arg(int(MessageAction::copy)).arg(ids.link));
}

// The private form of the page: five tabs without numbers in place of the group's six, and
// requests that name the person instead of a group. The test posts nothing and expects an empty
// pictures tab, so no shared picture may exist between the two accounts when it runs.
TEST_F(ChatInformationPanel, APrivateChatHasNoMembersNoCountsAndAsksWithThePersonsId)
{
    const qint64 other = accountId(QStringLiteral("chief"));
    openPage(ChatScope::private_, std::nullopt, other);
    page->start();
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }, 5000));
    EXPECT_EQ(tabTexts(), (QStringList { "Pictures", "Videos", "Files", "Links", "Voice" }));
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/about")).isEmpty()) << "a private chat never asks about";
    const auto asked = requestsTo(QStringLiteral("/chat/shared-media"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value(QStringLiteral("body")).toObject().value(QStringLiteral("recipient_user_id")).toInteger(), other);
    EXPECT_FALSE(page->opensPeople());
    EXPECT_EQ(page->name(), QStringLiteral("Cora Chief"));
    EXPECT_EQ(page->line(), QString()) << "a private chat has no line under the name";
    EXPECT_TRUE(first(QStringLiteral("chat-info-picture")) != nullptr) << "the person's picture stands in the head";
    EXPECT_EQ(page->emptyWords(), QStringLiteral("No pictures in this conversation yet"));
    ASSERT_TRUE(first(QStringLiteral("chat-info-empty")));
    shoot(QStringLiteral("chat-info-private-empty"));
}

TEST_F(ChatInformationPanel, TheLoadingFaceWhileThePanelHoldsItsAnswer)
{
    openPage(ChatScope::group, group + 3);
    // The delay is set after the window opens and before start(), so it holds the page's first
    // list request. It has to outlast the 100 ms wait and the pictures taken by shoot, where each
    // change of look waits another 80 ms. More looks would need a longer delay, or the spinner is
    // gone before the last one.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject {
            { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/shared-media" } } }, { "delay_ms", 1500 } }));
    page->start();
    ASSERT_TRUE(page->loading());
    QTest::qWait(100);
    EXPECT_TRUE(first(QStringLiteral("chat-info-spinner")) != nullptr);
    shoot(QStringLiteral("chat-info-group-loading"));
}

// The real wiring: the group chat page's header pushes the page through the router; its
// "Show in the conversation" pops the route and reaches the page's own thread.
TEST_F(ChatInformationPanel, TheGroupChatPagesHeaderOpensItThroughTheRouter)
{
    seed(group + 4);
    // The router is shared by the whole process, so the guard set here is taken off again at the
    // end and the route goes back to the root.
    AppRouter::instance().setGuard(std::make_shared<OpenRouteGuard>());
    AppRouter::instance().go(QStringLiteral("/"));
    AppRouter::instance().push(QStringLiteral("/group_chat"));
    GroupChatPageController groupPage;
    groupPage.setScopeWord(QStringLiteral("group"));
    groupPage.setGroupId(group + 4);
    groupPage.setTitle(QStringLiteral("Night shift"));
    groupPage.setCanRead(true);
    groupPage.start();
    auto *thread = qobject_cast<ConversationThread *>(groupPage.thread());
    ASSERT_TRUE(thread);
    // The thread must hold the voice message before the page is opened, since the last check
    // expects this same thread to light it up.
    ASSERT_TRUE(waitUntil([&] { return thread->messageById(ids.voice) != nullptr; }, 8000));
    // Taken before the page is pushed, so finding the same depth later shows that the page's route
    // went and the chat's own route stayed.
    const int depth = AppRouter::instance().depth();
    groupPage.openWhatThisIs();
    auto *routed = qobject_cast<RoutePage *>(AppRouter::instance().top());
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->name(), QStringLiteral("chat_information"));
    EXPECT_TRUE(routed->screenAvailable());
    // A failed ASSERT inside showWindow leaves only that function. This wrapper ends the test as
    // well, which matters because the next line uses window.
    ASSERT_NO_FATAL_FAILURE(showWindow(nullptr, routed));
    // Here the QML page makes its own state from the route, so it has to be looked up by object
    // name; the fixture's page pointer isn't involved.
    auto *state = qobject_cast<ChatInformationPage *>(window->findChild<QObject *>(QStringLiteral("chatInformationState")));
    ASSERT_TRUE(state);
    // For this group the awaited name is "group:75", not the title "Night shift" given above, so
    // the wait also shows that the panel's facts have replaced the caller's title.
    ASSERT_TRUE(waitUntil([&] { return state->name() == QStringLiteral("group:%1").arg(group + 4) && !state->loading(); }, 5000));
    page.reset();
    state->select(QStringLiteral("voice"));
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && state->count() == 1; }, 5000));
    state->showInConversation(ids.voice);
    EXPECT_EQ(AppRouter::instance().depth(), depth) << "the page's route closed";
    EXPECT_EQ(thread->flashing(), ids.voice);
    // The state object and the window go with the engine, so checks that need them stand above
    // this line. The QML is gone before the router moves on to the root.
    engine.reset();
    AppRouter::instance().setGuard(nullptr);
    AppRouter::instance().go(QStringLiteral("/"));
}

// The real wiring of a private chat: its menu's "Media, files and links" pushes the page for the
// person through the router, asked with their id; "Show in the conversation" pops the route and
// reaches the private page's own thread.
TEST_F(ChatInformationPanel, ThePrivateChatsMenuOpensItForThePersonThroughTheRouter)
{
    // The private page looks the person up as the program's does, and offers the page only to an
    // account that may see shared media.
    sl().registerSingleton<MembersNeighbours>(std::make_shared<CustomerMembersService>(prefs));
    QJsonObject caps;
    // Grants every known permission and saves them as one JSON text in the preferences, before the
    // private page is created and can read them.
    for (const QString &key : AppPermissions::keys)
        caps.insert(key, true);
    runUntilDone(prefs->setStringValue(AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(caps).toJson(QJsonDocument::Compact))));
    const qint64 chief = accountId(QStringLiteral("chief"));
    // Posted directly because say() always writes a group scope and a group id. This message goes
    // from the chief to the operator's account in a private conversation.
    const qint64 shared
        = runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
                           QJsonObject { { "login", "chief" }, { "scope", "private" }, { "to", "operator" }, { "kind", "image" },
                               { "has_image", true }, { "body", "" }, { "media", picture(7111, 640, 480) } }))
              .toObject()
              .value(QStringLiteral("id"))
              .toInteger();
    ASSERT_GT(shared, 0);

    AppRouter::instance().setGuard(std::make_shared<OpenRouteGuard>());
    AppRouter::instance().go(QStringLiteral("/"));
    AppRouter::instance().push(QStringLiteral("/private_chat"));
    PrivateChatPageController privatePage;
    privatePage.setInputs({ { "userId", chief }, { "displayName", "Cora Chief" }, { "canRead", true }, { "canSend", true } });
    privatePage.start();
    auto *thread = qobject_cast<ConversationThread *>(privatePage.thread());
    ASSERT_TRUE(thread);
    ASSERT_TRUE(waitUntil([&] { return thread->messageById(shared) != nullptr; }, 8000));
    // Clears what the thread asked while loading, so the single list request and the absence of
    // /chat/about checked below concern the information page alone.
    clearLog();
    const int depth = AppRouter::instance().depth();
    // This is the controller's own choose, which takes the id of a menu entry; the fixture's
    // choose clicks a tab.
    privatePage.choose(QStringLiteral("media"));
    auto *routed = qobject_cast<RoutePage *>(AppRouter::instance().top());
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->name(), QStringLiteral("chat_information"));
    ASSERT_NO_FATAL_FAILURE(showWindow(nullptr, routed));
    auto *state = qobject_cast<ChatInformationPage *>(window->findChild<QObject *>(QStringLiteral("chatInformationState")));
    ASSERT_TRUE(state);
    // Pictures is the tab shown first, so the one picture posted above is expected without
    // selecting anything.
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && state->count() == 1; }, 5000));
    EXPECT_EQ(state->name(), QStringLiteral("Cora Chief"));
    EXPECT_FALSE(state->opensPeople());
    EXPECT_TRUE(state->avatarUrl().contains(QStringLiteral("/profile/avatar/%1").arg(chief))) << state->avatarUrl().toStdString();
    EXPECT_FALSE(state->avatarUrl().contains(QStringLiteral("token"))) << "the head's picture address never carries the session";
    const auto asked = requestsTo(QStringLiteral("/chat/shared-media"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value(QStringLiteral("body")).toObject().value(QStringLiteral("recipient_user_id")).toInteger(), chief);
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/about")).isEmpty());
    page.reset();
    state->showInConversation(shared);
    EXPECT_EQ(AppRouter::instance().depth(), depth) << "the page's route closed";
    EXPECT_EQ(thread->flashing(), shared);
    engine.reset();
    AppRouter::instance().setGuard(nullptr);
    AppRouter::instance().go(QStringLiteral("/"));
}

} // namespace
} // namespace zelmor::testing
