// The participants page and the ask-somebody sheet in an offscreen window, driven by objectName.
#include "application/data/data_sources/socket/socket_service.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/screens/ptt/participants_controller.h"
#include "application/presentation/screens/ptt/widgets/put_somebody_on_the_channel_state.h"
#include "core/account/my_account.h"
#include "core/account_scope/my_account_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/media/person_picture_item.h"
#include "core/media/person_picture_store.h"
#include "core/members/members_neighbours.h"
#include "core/policy/customer_feature_policy.h"
#include "core/profile/own_picture.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"

#include "../../host_window.h"
#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"
#include "test_https_server.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQmlProperty>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Builds a server configuration around the given feature flags. The flags replace `%1` as raw JSON
// without quotes, so the caller must pass a complete object such as `{"whisper": true}`.
QString config(const QString &flags)
{
    return QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
        "telemetry_policy": {"enabled": false, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
        "feature_flags": %1, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
        "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
        .arg(flags);
}

// Draws a simple portrait on a coloured ground; the colour tells the pictures apart in the
// screenshots. The lower ellipse runs from y 56 to 116 and is cut off at the image's edge at 96,
// which leaves the shoulders.
QImage face(QColor colour)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(30, 14, 36, 36));
    p.drawEllipse(QRectF(14, 56, 68, 60));
    return image;
}

// Stands in for the member directory. It records every query and returns the whole list without
// filtering, so a test for `sa` also gets people whose names do not contain it.
class MembersOnAList final : public MembersNeighbours
{
public:
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) override
    {
        queries << query;
        QList<DirectoryMember> found = people;
        co_return found;
    }
    QStringList queries;
    QList<DirectoryMember> people;
};

// Connects a real socket service to a fake repository and a real bloc. Tests emit the service's
// signals as if the server had spoken, call `settle`, and then look at the rows or at the calls
// the repository recorded.
class ParticipantsScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setBoolValue(AudioPlayerHelper::soundsKey, false));
        // The server counts as trusted, and the trust expires a year ahead, well beyond the time a
        // test lets pass.
        zt::runUntilDone(p.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling")));
        zt::runUntilDone(
            p.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(365))));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
        zt::runUntilDone(p.setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-ops")));
        zt::runUntilDone(p.setStringValue(PttSessionKeys::activeChannelName, QStringLiteral("Ops")));
        // `s-me` is this device's own socket; a participant with the same id in a test is the
        // person using the app.
        zt::runUntilDone(p.setStringValue(PttSessionKeys::socketId, QStringLiteral("s-me")));
        setFlags(QStringLiteral(R"({"webrtc_ptt": true, "whisper": true, "private_chat": true})"));
        // Each of these three is built on the one before it, so a signal emitted on `service` ends
        // up in the bloc the page shows.
        service = std::make_shared<SocketService>(p, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<zt::FakeSocketRepository>(service);
        bloc = std::make_shared<ParticipantsBloc>(repository);
        sl().forget<ParticipantsBloc>();
        // The page and `settle` have to use the same bloc, otherwise a test would wait on one
        // while the window followed another.
        sl().registerSingleton<ParticipantsBloc>(bloc);
        sl().forget<MembersNeighbours>();
        sl().registerSingleton<MembersNeighbours>(members);
        // The picture store is shared by the whole process, so pictures from an earlier test are
        // cleared before it is attached to this test's preferences.
        PersonPictureStore::instance().clear();
        PersonPictureStore::instance().attach(prefs.service);
    }
    void TearDown() override { bloc.reset(); }
    // Writes the flags together with the time they were cached, taken from the virtual clock so
    // that both agree on what is recent. It may be called in the middle of a test; the rows follow
    // at the next participants signal.
    void setFlags(const QString &flags)
    {
        zt::runUntilDone(prefs.service->setStringValue(CustomerFeaturePolicySnapshot::configKey, config(flags)));
        zt::runUntilDone(prefs.service->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc())));
    }
    // Runs the event loop until the bloc has nothing left to do. The outcome of the wait is not
    // checked, so a bloc that stays busy shows up in the expectation after the call.
    void settle()
    {
        zt::waitUntil([this] { return bloc->isIdle(); });
    }

    // The order of the members matters: the service keeps working with the preferences and the
    // clock, and members are destroyed in reverse, so those two must stand above it.
    zt::TestPrefs prefs;
    VirtualClock clock { QDateTime::currentDateTimeUtc() };
    ScopedClock scoped { clock };
    QTemporaryDir dir;
    std::shared_ptr<zt::RecordingLiveFeed> liveFeed = std::make_shared<zt::RecordingLiveFeed>();
    std::shared_ptr<zt::RecordingSocketNeighbours> neighbours = std::make_shared<zt::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<zt::FakeSocketRepository> repository;
    std::shared_ptr<ParticipantsBloc> bloc;
    std::shared_ptr<MembersOnAList> members = std::make_shared<MembersOnAList>();
};

// Without an avatar argument the person has no picture address, and the account id is left for the
// caller to set.
Participant person(const QString &socketId, const QString &name, std::optional<QString> avatar = std::nullopt)
{
    Participant p;
    p.socketId = socketId;
    p.name = name;
    p.avatarUrl = std::move(avatar);
    return p;
}

// Searches from the window's content item; a host whose window failed to open passes a null root
// instead of being dereferenced.
QQuickItem *visual(const zt::Host &host, const QString &name)
{
    return zt::findVisual(host.window ? host.window->contentItem() : nullptr, name);
}

} // namespace

// Holding a picture whispers to that person alone until the press ends; a server naming a local
// file gets no picture shown; the roster's switches show on each row.
TEST_F(ParticipantsScreens, HoldAPictureToWhisperAndEveryLook)
{
    // This server speaks plain http and answers every address with the same portrait.
    zt::TestHttpsServer pictures(zt::TestHttpsServer::Mode::plain);
    pictures.setHandler([](const zt::TestHttpRequest &) {
        zt::TestHttpReply reply;
        // The buffer writes directly into `reply.body`, so the saved PNG is the body without a
        // copy.
        QBuffer buffer(&reply.body);
        buffer.open(QIODevice::WriteOnly);
        face(QColor(0x3f, 0x7c, 0xc4)).save(&buffer, "PNG");
        reply.headers = { { "content-type", "image/png" } };
        return reply;
    });
    ASSERT_TRUE(pictures.start());
    const QString mine = dir.filePath(QStringLiteral("me.png"));
    ASSERT_TRUE(face(QColor(0x2e, 0x9d, 0x6a)).save(mine));
    // The file really exists and is a valid picture, so an empty avatar below comes from refusing
    // the address and not from a failed load.
    const QString secret = dir.filePath(QStringLiteral("not-theirs.png"));
    ASSERT_TRUE(face(QColor(0xc0, 0x39, 0x2b)).save(secret));
    zt::runUntilDone(prefs.service->setStringValue(OwnPictureKeys::mine(*prefs.service, OwnPictureKeys::path), mine));

    Participant reza = person(QStringLiteral("s-2"), QStringLiteral("Reza"), pictures.origin() + QStringLiteral("/avatars/reza.png"));
    Participant mallory = person(QStringLiteral("s-3"), QStringLiteral("Mallory"), QUrl::fromLocalFile(secret).toString());
    // The rows keep this order, and the checks below rely on it: 0 is Sara, 1 is Reza, 2 is
    // Mallory.
    const QList<Participant> people { person(QStringLiteral("s-me"), QStringLiteral("Sara")), reza, mallory };
    Q_EMIT service->handleParticipants(people);
    // The two switches read in opposite directions: `true` in the mic status shows speaker-off on
    // the row of s-3, while `false` in the whisper status shows whisper-off there.
    Q_EMIT service->micStatus(MicStatusEvent { MicStatus { QStringLiteral("ch-ops"), QStringLiteral("s-3"), true }, people });
    Q_EMIT service->whisperStatusChanged(
        WhisperStatusEvent { WhisperStatusModel { QStringLiteral("ch-ops"), QStringLiteral("s-3"), false }, people });
    Q_EMIT service->handStatus(
        HandStatusEvent { HandStatusMessage { QStringLiteral("ch-ops"), QStringLiteral("Reza"), QStringLiteral("s-2"), true }, people });
    settle();

    auto host = zt::hostWindow(QStringLiteral("Participants { anchors.fill: parent }"), 420, 720);
    ASSERT_NE(host.window, nullptr);
    ASSERT_NE(visual(host, QStringLiteral("participant-row-s-3")), nullptr);
    EXPECT_FALSE(visual(host, QStringLiteral("participants-empty"))->isVisible());
    EXPECT_TRUE(visual(host, QStringLiteral("participant-speaker-off-s-3"))->isVisible());
    EXPECT_TRUE(visual(host, QStringLiteral("participant-whisper-off-s-3"))->isVisible());
    EXPECT_FALSE(visual(host, QStringLiteral("participant-whisper-off-s-2"))->isVisible());
    EXPECT_TRUE(visual(host, QStringLiteral("participant-hand-s-2"))->isVisible());
    EXPECT_TRUE(visual(host, QStringLiteral("participant-chat-s-2"))->isVisible());
    auto *controller = qobject_cast<ParticipantsController *>(host.findObject(QStringLiteral("participantsController")));
    ASSERT_NE(controller, nullptr);
    const QVariantList rows = controller->rows();
    // Sara's own row takes the picture from the path saved on this device, so its kind is `file`;
    // Reza's comes from the address the server gave, so it is `web`.
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("avatarKind")).toString(), QStringLiteral("file"));
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("avatarKind")).toString(), QStringLiteral("web"));
    EXPECT_EQ(rows.at(2).toMap().value(QStringLiteral("avatar")).toString(), QString()) << "a file named by the server is not shown";
    // Gives Reza's picture time to arrive for the screenshots; the result is ignored because no
    // later check depends on it.
    zt::waitUntil([&] { return pictures.requests().size() >= 1; }, 2000);
    QTest::qWait(150);

    // Hold Reza's picture: the whisper goes to Reza only, and ends with the press.
    QQuickItem *press = visual(host, QStringLiteral("participant-press-s-2"));
    ASSERT_NE(press, nullptr);
    // Mouse events take window coordinates, so the middle of the press area is mapped to the scene
    // first.
    const QPoint centre = press->mapToScene(QPointF(press->width() / 2, press->height() / 2)).toPoint();
    QTest::mousePress(host.window, Qt::LeftButton, {}, centre);
    settle();
    // The order counts: the listener is chosen before recording starts, so no sound goes out to
    // the whole channel.
    EXPECT_EQ(repository->calls, (QStringList { QStringLiteral("whisperTo:s-2"), QStringLiteral("startRecord") }));
    EXPECT_TRUE(controller->rows().at(1).toMap().value(QStringLiteral("highlighted")).toBool());
    QTest::mouseRelease(host.window, Qt::LeftButton, {}, centre);
    settle();
    // On release the order is reversed, and recording stops before the whisper ends, for the same
    // reason.
    EXPECT_EQ(repository->calls,
        (QStringList {
            QStringLiteral("whisperTo:s-2"), QStringLiteral("startRecord"), QStringLiteral("stopRecord"), QStringLiteral("endWhisper") }));
    EXPECT_FALSE(controller->rows().at(1).toMap().value(QStringLiteral("highlighted")).toBool());

    // Pictures of a held whisper; switching the direction moves the picture away from the
    // pointer, so the press is ended through the controller afterwards.
    QTest::mousePress(host.window, Qt::LeftButton, {}, centre);
    QTest::qWait(100);
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("participants-whispering"));
    controller->releaseAvatar();
    settle();
    // Two holds of four calls each: whisperTo, startRecord, stopRecord, endWhisper. Any further
    // call caused by changing the looks would raise the number.
    EXPECT_EQ(repository->calls.size(), 8);

    // Without private chat the rows offer none; with nobody on the channel, the empty picture.
    setFlags(QStringLiteral(R"({"webrtc_ptt": true, "whisper": true})"));
    Q_EMIT service->handleParticipants({});
    settle();
    EXPECT_TRUE(visual(host, QStringLiteral("participants-empty"))->isVisible());
    QTest::qWait(100);
    looks.saveEach(host.window, QStringLiteral("participants-empty"));
    Q_EMIT service->handleParticipants(people);
    settle();
    // The chat button still exists in the row and is only hidden, so its presence is checked
    // before its visibility.
    ASSERT_NE(visual(host, QStringLiteral("participant-chat-s-2")), nullptr);
    EXPECT_FALSE(visual(host, QStringLiteral("participant-chat-s-2"))->isVisible());
}

// Members' pictures come from the server's avatar address through the picture store: a picture,
// a drawing, and the symbol for somebody without one; a changed picture reloads.
TEST_F(ParticipantsScreens, MembersPicturesComeFromTheServerAndReload)
{
    // The server below is not started in plain mode, so its certificate authority has to be
    // trusted before the first picture is requested.
    zt::TestPki::trustTestCa();
    zt::TestHttpsServer server;
    server.setHandler([](const zt::TestHttpRequest &request) {
        zt::TestHttpReply reply;
        // The question mark closes the id, so account 7 does not also match an address for 70.
        if (request.target.startsWith("/api/customer/v1/profile/avatar/7?")) {
            QBuffer buffer(&reply.body);
            buffer.open(QIODevice::WriteOnly);
            face(QColor(0xe0, 0x8a, 0x1e)).save(&buffer, "PNG");
            reply.headers = { { "content-type", "image/png" } };
        } else if (request.target.startsWith("/api/customer/v1/profile/avatar/8?")) {
            reply.body = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
                         "<rect width=\"64\" height=\"64\" fill=\"#7b1fa2\"/><circle cx=\"32\" cy=\"26\" r=\"11\" fill=\"#fff\"/>"
                         "<path d=\"M12 60c4-14 36-14 40 0\" fill=\"#fff\"/></svg>";
            reply.headers = { { "content-type", "image/svg+xml" } };
        } else {
            // Account 9 ends up here, which makes it the person without a picture.
            reply.status = 404;
        }
        return reply;
    });
    ASSERT_TRUE(server.start());
    auto &p = *prefs.service;
    // Replaces the base address from SetUp. The path has to stay the same as the one the handler
    // looks for, and the local host has to be on the list of allowed domains.
    zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, server.origin() + QStringLiteral("/api/customer/v1")));
    zt::runUntilDone(p.setStringList(CustomerTrustedHosts::allowedDomainsKey, { QStringLiteral("127.0.0.1") }));
    // The slash and the plus are there on purpose: in a query they must be encoded, so `tok/+1`
    // has to arrive as `tok%2F%2B1`. A bare plus could be read as a space.
    zt::runUntilDone(p.setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok/+1")));

    // Only the account id is set and no avatar address, so the picture has to be found through the
    // id.
    auto member = [](const QString &socket, const QString &name, qint64 id) {
        Participant p = person(socket, name);
        p.accountId = id;
        return p;
    };
    const QList<Participant> people { member(QStringLiteral("s-7"), QStringLiteral("Amir"), 7),
        member(QStringLiteral("s-8"), QStringLiteral("Bita"), 8), member(QStringLiteral("s-9"), QStringLiteral("Cyrus"), 9) };
    Q_EMIT service->handleParticipants(people);
    settle();
    auto host = zt::hostWindow(QStringLiteral("Participants { anchors.fill: parent }"), 420, 560);
    ASSERT_NE(host.window, nullptr);
    // Looks the item up again on every call, because a change of look remakes the rows and a kept
    // pointer would then be dangling.
    auto picture = [&](const QString &socket) {
        return qobject_cast<PersonPictureItem *>(
            zt::findVisual(visual(host, QStringLiteral("participant-picture-") + socket), "person-picture"));
    };
    ASSERT_NE(picture(QStringLiteral("s-7")), nullptr);
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            // The third person is waited for with `answered`, since a 404 gives an answer but no
            // picture to show.
            return picture(QStringLiteral("s-7"))->showing() && picture(QStringLiteral("s-8"))->showing()
                && picture(QStringLiteral("s-9"))->answered();
        },
        5000));
    EXPECT_FALSE(picture(QStringLiteral("s-9"))->showing()) << "404: the symbol";
    for (const auto &request : server.requests())
        EXPECT_TRUE(request.target.contains("token=tok%2F%2B1")) << request.target.constData();
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("participants-pictures"));

    // Each look remakes the rows, and a person without a picture is asked again by the new row,
    // at any time around the change: only the pictures held are counted.
    const auto asked = [&](const QByteArray &person, qsizetype from) {
        QList<QByteArray> targets;
        const auto requests = server.requests();
        for (qsizetype i = from; i < requests.size(); ++i)
            if (requests.at(i).target.startsWith("/api/customer/v1/profile/avatar/" + person + "?"))
                targets << requests.at(i).target;
        return targets;
    };
    // Taken after the screenshots and right before the change, so that requests from the first
    // load are not counted.
    const qsizetype before = server.requests().size();
    PersonPictureStore::instance().somebodyChangedTheirPicture(7);
    ASSERT_TRUE(zt::waitUntil([&] { return !asked("7", before).isEmpty(); }, 5000));
    // The new stamp is part of the address, so the reload asks for a different address than the
    // first load did.
    EXPECT_TRUE(asked("7", before).first().contains("v=" + QByteArray::number(PersonPictureStore::instance().stampFor(7))));
    // The extra wait gives a second, unwanted request time to appear before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(asked("7", before).size(), 1);
    EXPECT_TRUE(asked("8", before).isEmpty()) << "only the changed person reloads";
    EXPECT_TRUE(picture(QStringLiteral("s-7"))->showing());
}

// Closing the page during a held whisper ends it once.
TEST_F(ParticipantsScreens, ClosingThePageEndsAHeldWhisper)
{
    Q_EMIT service->handleParticipants({ person(QStringLiteral("s-2"), QStringLiteral("Reza")) });
    settle();
    {
        // The window lives only in this block; leaving it destroys the page while the mouse button
        // is still down, and no release event is ever sent.
        auto host = zt::hostWindow(QStringLiteral("Participants { anchors.fill: parent }"), 420, 720);
        ASSERT_NE(host.window, nullptr);
        QQuickItem *press = visual(host, QStringLiteral("participant-press-s-2"));
        ASSERT_NE(press, nullptr);
        QTest::mousePress(host.window, Qt::LeftButton, {}, press->mapToScene(QPointF(10, 10)).toPoint());
        settle();
        // The whisper must really be running here, or the check after closing would say nothing
        // about ending it.
        ASSERT_EQ(repository->calls.size(), 2);
    }
    settle();
    // The exact list shows both that the whisper was ended and that it was not ended twice, once
    // by the page and once by the press.
    EXPECT_EQ(repository->calls,
        (QStringList {
            QStringLiteral("whisperTo:s-2"), QStringLiteral("startRecord"), QStringLiteral("stopRecord"), QStringLiteral("endWhisper") }));
}

// The sheet: the hint, one search after typing, whole-character badges, and an ask that marks
// the row at once.
TEST_F(ParticipantsScreens, AskSomebodySheetSearchesAndAsksInEveryLook)
{
    // The invitation goes to a customer server of our own that answers every ask with a pending one.
    zt::TestPki::trustTestCa();
    zt::TestHttpsServer server;
    // Every request gets the same pending invitation, so the test inspects what was sent rather
    // than relying on the server to judge it.
    server.setHandler([](const zt::TestHttpRequest &) {
        zt::TestHttpReply reply;
        reply.headers = { { "content-type", "application/json" } };
        reply.body
            = R"({"ok": true, "data": {"invitation_id": 5, "channel_id": "ch-ops", "channel_name": "Ops", "status": "pending", "expires_in": 60}})";
        return reply;
    });
    ASSERT_TRUE(server.start());
    auto &p = *prefs.service;
    zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, server.origin() + QStringLiteral("/api/customer/v1")));
    zt::runUntilDone(p.setStringList(CustomerTrustedHosts::allowedDomainsKey, { QStringLiteral("127.0.0.1") }));
    zt::runUntilDone(p.setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok")));

    // The ids return in the item names, such as `ask-somebody-ask-11`. The names cover a Latin
    // one, one that starts with an emoji and one in Persian script; the second person has no team.
    members->people = { DirectoryMember { .id = 11, .name = QStringLiteral("Sara Karimi"), .team = QStringLiteral("Blue team") },
        DirectoryMember { .id = 12, .name = QStringLiteral("\U0001F6A8 Dispatch desk"), .team = std::nullopt },
        DirectoryMember { .id = 13, .name = QStringLiteral("رضا"), .team = QStringLiteral("تیم سبز") } };
    // The blanks around the channel name are intended: the heading below must show it trimmed.
    auto host = zt::hostWindow(QStringLiteral("PutSomebodyOnTheChannel { channelName: ' Ops '; Component.onCompleted: open() }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    QTest::qWait(250);
    QQuickItem *heading = visual(host, QStringLiteral("ask-somebody-heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->property("text").toString(), QStringLiteral("Ask somebody onto Ops"));
    EXPECT_TRUE(visual(host, QStringLiteral("ask-somebody-hint"))->isVisible());
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("ask-somebody-hint"));

    QQuickItem *search = visual(host, QStringLiteral("ask-somebody-search"));
    zt::type(host.window, search, QStringLiteral("sa"));
    // The search starts 280 milliseconds after typing. The virtual clock makes the limit exact: at
    // 279 nothing has been asked, and one more millisecond sends a single query for both letters.
    clock.advance(279);
    EXPECT_TRUE(members->queries.isEmpty());
    clock.advance(1);
    EXPECT_EQ(members->queries, QStringList { QStringLiteral("sa") });
    ASSERT_TRUE(zt::waitUntil([&] { return visual(host, QStringLiteral("ask-somebody-badge-12")) != nullptr; }));
    // This emoji takes two UTF-16 units in a QString, so a badge made from the first unit alone
    // would be half a character.
    EXPECT_EQ(visual(host, QStringLiteral("ask-somebody-badge-12"))->property("text").toString(), QStringLiteral("\U0001F6A8"));
    EXPECT_EQ(visual(host, QStringLiteral("ask-somebody-badge-13"))->property("text").toString(), QStringLiteral("ر"));

    QQuickItem *ask = visual(host, QStringLiteral("ask-somebody-ask-11"));
    ASSERT_NE(ask, nullptr);
    zt::click(host.window, ask);
    // Checked right after the click, before the wait for the request, so the mark cannot depend on
    // the server's answer.
    EXPECT_TRUE(visual(host, QStringLiteral("ask-somebody-asked-11"))->isVisible()) << "the check mark shows at once";
    EXPECT_FALSE(visual(host, QStringLiteral("ask-somebody-ask-11"))->isVisible());
    ASSERT_TRUE(zt::waitUntil([&] { return !server.requests().isEmpty(); }, 5000));
    // The channel comes from the session's room name set in SetUp, not from the name in the
    // heading, and the person is sent as a number.
    const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_TRUE(server.requests().first().target.endsWith("/channel-invites/send"));
    EXPECT_EQ(body.value(QStringLiteral("channel_id")).toString(), QStringLiteral("ch-ops"));
    EXPECT_EQ(body.value(QStringLiteral("user_id")).toInteger(), 11);
    // The condition is never true, so this simply runs the event loop for 100 milliseconds, time
    // for the answer to come back and take the mark away if it were going to.
    zt::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(visual(host, QStringLiteral("ask-somebody-asked-11"))->isVisible()) << "an accepted ask keeps its check mark";
    QTest::qWait(100);
    looks.saveEach(host.window, QStringLiteral("ask-somebody-results"));
}
