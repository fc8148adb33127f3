/*
 * Drives a ParticipantsController on top of a SocketService and a ParticipantsBloc, with a fake
 * repository in between that records the calls made on it. Server news enters as signals emitted
 * on the service, passes through the bloc and is read back from the controller's rows. Presses
 * travel the other way and are read from the recorded call list, in order. The preferences of the
 * base fixture are shared by the service, the controller and the picture lookup, so a test changes
 * a feature, the room or the user's identity by writing them there. Emitted signals and sent calls
 * are checked after settle(), once the bloc is idle.
 */
#include "application/presentation/screens/ptt/participants_controller.h"

#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "core/account/my_account.h"
#include "core/account_scope/my_account_keys.h"
#include "core/async/async.h"
#include "core/navigation/app_router.h"
#include "core/policy/app_permissions.h"
#include "core/profile/own_picture.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"

#include "active_server_fixture.h"
#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "open_route_guard.h"

#include <QFile>

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::waitUntil;

namespace {

// Leaves every status field at its default, which the row tests rely on: a person without a status
// must show no switch as set.
Participant person(const QString &socketId, const QString &name, std::optional<QString> avatar = std::nullopt)
{
    Participant p;
    p.socketId = socketId;
    p.name = name;
    p.avatarUrl = std::move(avatar);
    return p;
}

class ParticipantsControllerTest : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        // The store belongs to the base fixture, so the shared pointer gets a deleter that does
        // nothing. An ordinary one would delete an object it does not own.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        setBool(AudioPlayerHelper::soundsKey, false);
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_shared<ParticipantsBloc>(repository);
        // Both values are stored before the controller is built. Whispering needs a room, and s-me
        // is the id by which the user's own row and picture are found.
        setString(PttSessionKeys::roomName, QStringLiteral("ch-ops"));
        setString(PttSessionKeys::socketId, QStringLiteral("s-me"));
        page = std::make_unique<ParticipantsController>(ParticipantsController::Dependencies {
            bloc, std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}), &AppRouter::instance() });
    }
    void TearDown() override
    {
        // The page goes first, while the bloc and repository still live, because closing it during
        // a whisper still sends stopRecord and endWhisper through them.
        page.reset();
        bloc.reset();
        // The audio helper and the guarded zone are set through static calls and outlive the
        // fixture, so the borrowed store and the handler are taken back before the next test.
        AudioPlayerHelper::attachStore(nullptr);
        GuardedZone::setHandler({});
    }
    void settle()
    {
        waitUntil([this] { return bloc->isIdle(); });
    }
    // Emits the service's own signal with the whole list, so the people take the same way as a
    // list from the server, then waits for the bloc. Rows are valid as soon as this returns.
    void roster(const QList<Participant> &people)
    {
        Q_EMIT service->handleParticipants(people);
        settle();
    }
    QVariantMap row(int index) const { return page->rows().at(index).toMap(); }
    // Writes a real file, since a stored path counts only when the file is there. The three bytes
    // are no valid image, which is enough because the lookup returns an address and is not asked
    // to show it.
    QString ownPicture()
    {
        const QString path = dir.filePath(QStringLiteral("me.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        return path;
    }

    // Declared from the service's helpers outwards. Members are destroyed in reverse order, so
    // each user goes before what it uses.
    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    std::shared_ptr<ParticipantsBloc> bloc;
    std::unique_ptr<ParticipantsController> page;
};

} // namespace

// Pictures named by the server are web addresses only; a local file is only the user's own
// stored picture, and "the user" is the stored socket id, never a matching name.
TEST_F(ParticipantsControllerTest, PictureSourcesTakeOnlyWebAddressesFromTheServer)
{
    using Kind = ParticipantAvatarSource::Kind;
    const QString mine = ownPicture();
    const QString mineUrl = QUrl::fromLocalFile(mine).toString();
    // The spaces around the stored path are deliberate: the expected address has none, so the
    // lookup has to trim the path before using it.
    setString(OwnPictureKeys::mine(prefs, OwnPictureKeys::path), QStringLiteral(" ") + mine + QStringLiteral(" "));
    setString(PttSessionKeys::displayName, QStringLiteral("Dana"));
    const struct
    {
        const char *what;
        Participant participant;
        ParticipantAvatarSource expected;
    } cases[] = {
        { "web address, trimmed", person("s-1", "Ali", QStringLiteral(" https://cdn.example.com/a.png ")),
            { Kind::web, QStringLiteral("https://cdn.example.com/a.png") } },
        { "upper-case scheme", person("s-1", "Ali", QStringLiteral("HTTP://cdn.example.com/a.png")),
            { Kind::web, QStringLiteral("HTTP://cdn.example.com/a.png") } },
        { "a file address from the server", person("s-1", "Ali", QUrl::fromLocalFile(mine).toString()), {} },
        { "a bare path from the server", person("s-1", "Ali", mine), {} },
        { "another scheme", person("s-1", "Ali", QStringLiteral("ftp://files.example.com/a.png")), {} },
        { "a web scheme without a host", person("s-1", "Ali", QStringLiteral("https:///etc/passwd")), {} },
        { "nobody's picture", person("s-1", "Ali"), {} },
        { "the user by socket id", person(" s-me ", "Someone", std::nullopt), { Kind::file, mineUrl } },
        { "the user, the server naming a file", person("s-me", "Dana", mine), { Kind::file, mineUrl } },
        { "somebody using the user's name", person("s-9", "Dana"), {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(participantAvatarSource(c.participant, prefs), c.expected);
    }
    setString(OwnPictureKeys::mine(prefs, OwnPictureKeys::path), dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(participantAvatarSource(person("s-me", "Dana"), prefs), ParticipantAvatarSource {}) << "a missing file shows the symbol";
    // A blank stored id trims to the same empty text as the participant's empty id, so a plain
    // comparison would match them. The valid picture is stored again first, so that a false match
    // would show up as a file source.
    setString(PttSessionKeys::socketId, QStringLiteral(" "));
    setString(OwnPictureKeys::mine(prefs, OwnPictureKeys::path), mine);
    EXPECT_EQ(participantAvatarSource(person("", "Dana"), prefs), ParticipantAvatarSource {}) << "no stored socket id, nobody is the user";
}

// Rows follow the roster and its switches in place; the highlight is the whisper's target, else
// the held picture.
TEST_F(ParticipantsControllerTest, RowsShowTheRosterAndItsSwitches)
{
    int counts = 0;
    QObject::connect(page.get(), &ParticipantsController::countChanged, page.get(), [&] { ++counts; });
    EXPECT_EQ(page->count(), 0);
    const QList<Participant> two { person("s-1", "Ali"), person("s-2", "Bo") };
    roster(two);
    // Going from no people to two is one change of the count, not one signal for each person.
    EXPECT_EQ(counts, 1);
    // The two status flags have opposite senses: true in the microphone status sets speakerOff,
    // while false in the whisper status sets whisperOff. The people sent along carry no switches
    // of their own, so what row 0 shows comes from the status part of each event.
    Q_EMIT service->micStatus(MicStatusEvent { MicStatus { QStringLiteral("ch-ops"), QStringLiteral("s-1"), true }, two });
    Q_EMIT service->whisperStatusChanged(
        WhisperStatusEvent { WhisperStatusModel { QStringLiteral("ch-ops"), QStringLiteral("s-1"), false }, two });
    Q_EMIT service->handStatus(
        HandStatusEvent { HandStatusMessage { QStringLiteral("ch-ops"), QStringLiteral("Ali"), QStringLiteral("s-1"), true }, two });
    settle();
    EXPECT_EQ(counts, 1) << "the same people: the rows change in place";
    ASSERT_EQ(page->count(), 2);
    for (const char *key : { "speakerOff", "whisperOff", "handRaised" }) {
        EXPECT_TRUE(row(0).value(QString::fromLatin1(key)).toBool()) << key;
        EXPECT_FALSE(row(1).value(QString::fromLatin1(key)).toBool()) << key << ": no status counts as the usual";
    }

    setFeatures(QStringLiteral(R"({"webrtc_ptt": true, "whisper": false})"));
    page->pressAvatar(QStringLiteral("s-2"));
    // Read without settle(), because the held picture is the controller's own state and changes
    // within the press itself.
    EXPECT_TRUE(row(1).value(QStringLiteral("highlighted")).toBool()) << "held, even when whispering is not allowed";
    EXPECT_FALSE(row(0).value(QStringLiteral("highlighted")).toBool());
    Q_EMIT service->whisperingTo(QStringLiteral("s-1"));
    settle();
    EXPECT_TRUE(row(0).value(QStringLiteral("highlighted")).toBool()) << "the whisper's target wins over the held picture";
    EXPECT_FALSE(row(1).value(QStringLiteral("highlighted")).toBool());
    // Both sources of the highlight have to be cleared. Ending the whisper alone would hand the
    // highlight back to s-2, whose picture is still held.
    Q_EMIT service->whisperingTo(std::nullopt);
    page->releaseAvatar();
    settle();
    EXPECT_FALSE(row(0).value(QStringLiteral("highlighted")).toBool());
    EXPECT_FALSE(row(1).value(QStringLiteral("highlighted")).toBool());
    // The flags set above do not name private_chat, and a feature that is not named counts as off.
    EXPECT_FALSE(page->privateChatAllowed());
    setFeatures(QStringLiteral(R"({"private_chat": true})"));
    EXPECT_TRUE(page->privateChatAllowed());
}

// Press and release send one start and one end, each with its cue; a press that may not whisper
// sends nothing, nor does its release; a page closed during a whisper ends it once.
TEST_F(ParticipantsControllerTest, HoldingAPictureWhispersToThatPersonAlone)
{
    roster({ person("s-1", "Ali"), person("s-2", "Bo") });
    // Each row breaks one condition and keeps the other two, so a refusal can be traced to its
    // cause. An empty permissions text is no refusal, as the accepted press after the loop shows.
    const struct
    {
        const char *what;
        QString flags;
        QString room;
        QString permissions;
    } refusals[] = {
        { "server feature off", QStringLiteral(R"({"whisper": false})"), QStringLiteral("ch-ops"), QString() },
        { "no channel joined", QStringLiteral(R"({"whisper": true})"), QString(), QString() },
        { "capability off", QStringLiteral(R"({"whisper": true})"), QStringLiteral("ch-ops"), QStringLiteral(R"({"whisper": false})") },
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.what);
        setFeatures(c.flags);
        setString(PttSessionKeys::roomName, c.room);
        setString(AppPermissions::prefsKey, c.permissions);
        page->pressAvatar(QStringLiteral("s-1"));
        EXPECT_FALSE(page->whispering());
        page->releaseAvatar();
        settle();
        EXPECT_TRUE(repository->calls.isEmpty()) << repository->calls.join(QLatin1Char(',')).toStdString();
    }

    // The loop leaves the last refusal's settings behind, so all three conditions are set again
    // before a press that must succeed.
    setFeatures(QStringLiteral(R"({"whisper": true})"));
    setString(PttSessionKeys::roomName, QStringLiteral("ch-ops"));
    setString(AppPermissions::prefsKey, QString());
    page->pressAvatar(QStringLiteral("s-2"));
    settle();
    EXPECT_TRUE(page->whispering());
    // The target is named before recording starts, and on release recording stops before the
    // whisper ends. The recording thus lies wholly inside the whisper, and no sound is taken
    // without its target.
    EXPECT_EQ(repository->calls, (QStringList { QStringLiteral("whisperTo:s-2"), QStringLiteral("startRecord") }));
    page->releaseAvatar();
    // The second release finds no whisper to end, so the list below holds four calls and not six.
    page->releaseAvatar();
    settle();
    EXPECT_EQ(repository->calls,
        (QStringList {
            QStringLiteral("whisperTo:s-2"), QStringLiteral("startRecord"), QStringLiteral("stopRecord"), QStringLiteral("endWhisper") }));

    // The user's own row holds no whisper.
    roster({ person("s-1", "Ali"), person("s-me", "Me") });
    repository->calls.clear();
    page->pressAvatar(QStringLiteral("s-me"));
    settle();
    EXPECT_FALSE(page->whispering());
    page->releaseAvatar();
    settle();
    EXPECT_TRUE(repository->calls.isEmpty()) << repository->calls.join(QLatin1Char(',')).toStdString();
    const QVariantList rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0].toMap().value(QStringLiteral("isMe")).toBool());
    EXPECT_TRUE(rows[1].toMap().value(QStringLiteral("isMe")).toBool());

    repository->calls.clear();
    page->pressAvatar(QStringLiteral("s-1"));
    // Closed without settling after the press, so the start may still be under way. The end has to
    // follow it all the same, and the bloc, which outlives the page, carries it out.
    page.reset();
    settle();
    EXPECT_EQ(repository->calls,
        (QStringList {
            QStringLiteral("whisperTo:s-1"), QStringLiteral("startRecord"), QStringLiteral("stopRecord"), QStringLiteral("endWhisper") }));
}

// The row's chat button opens the chat screen with that person, only where the server allows
// private chat.
TEST_F(ParticipantsControllerTest, PrivateChatOpensTheChatScreenWithThePerson)
{
    // A router of its own keeps this navigation out of the shared instance that SetUp hands to the
    // page.
    AppRouter router(nullptr);
    router.setGuard(std::make_shared<zelmor::testing::OpenRouteGuard>());
    router.go(QStringLiteral("/participants"));
    page = std::make_unique<ParticipantsController>(
        ParticipantsController::Dependencies { bloc, std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}), &router });
    roster({ person(QStringLiteral("s-me"), QStringLiteral("Sara")), person(QStringLiteral("s-1"), QStringLiteral("Reza")) });

    setFeatures(QStringLiteral(R"({"private_chat": false})"));
    page->openPrivateChat(QStringLiteral("s-1"));
    // The page opened by go() is the only one, so a depth still at 1 means the refused request
    // pushed nothing.
    EXPECT_EQ(router.depth(), 1);
    setFeatures(QStringLiteral(R"({"private_chat": true})"));
    page->openPrivateChat(QStringLiteral("s-1"));
    ASSERT_EQ(router.depth(), 2);
    EXPECT_EQ(router.location(), QStringLiteral("/chat"));
    const QVariant extra = router.pages().back()->inputs().value(QStringLiteral("participant"));
    // The type is checked before the value is read, because QVariant returns a default-built
    // Participant when the type does not fit, and the failure would then look like an empty name.
    ASSERT_EQ(extra.metaType(), QMetaType::fromType<Participant>());
    EXPECT_EQ(extra.value<Participant>().name, QStringLiteral("Reza"));
    EXPECT_EQ(extra.value<Participant>().socketId, QStringLiteral("s-1"));
}
