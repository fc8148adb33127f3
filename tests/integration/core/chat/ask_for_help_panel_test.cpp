// A call for help to the branch against the simulated panel: the question, the position found,
// the "sos" message the panel holds, and the voice note that follows it.
#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "core/helper/errors/errors.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"
#include "observability/reporting/coming_and_going.h"

#include "bench_figures.h"
#include "chat_panel.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

namespace zelmor::testing {
namespace {

// Answers the question put by askForHelp() without a user: the first of the question's "lines" is
// kept in `asked`, then `answer` goes back at once. Being a QObject itself, it can name itself as
// the asker.
class AnsweringScreen final : public QObject, public HelpAsker
{
public:
    bool answer = true;
    QStringList asked;
    QCoro::Task<bool> askAboutHelp(QVariantMap content) override
    {
        asked << content.value(QStringLiteral("lines")).toStringList().value(0);
        co_return answer;
    }
    QObject *askerObject() override { return this; }
};

// `here` starts empty, and lastKnown() never has a position, so a remembered place in these tests
// has to come from the preferences.
class Fix final : public DevicePositionSource
{
public:
    std::optional<DevicePosition> here;
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
    // A copy goes out, empty state included, so `here` stays filled for the next ask; the bench
    // asks ten times on one fix.
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return decltype(here)(here); }
};

class Permission final : public PermissionPlatform
{
public:
    PermissionStatus status = PermissionStatus::granted;
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return status; }
};

// The position source, the permissions and the voice note handler are set for the whole process,
// so SetUp() installs its own and TearDown() takes them out again.
class AskForHelp : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        auto source = std::make_unique<Fix>();
        // Taken before the move, which leaves `source` null. The pointer may be used only while
        // this source stays installed.
        fix = source.get();
        DevicePositionSource::setInstance(std::move(source));
        auto platform = std::make_unique<Permission>();
        permission = platform.get();
        PlatformPermissions::setPlatform(std::move(platform));
        setHelpVoiceNote([this](HelpVoiceNoteRequest request) -> QCoro::Task<bool> {
            notes << request.messageId;
            screens << bool(request.screen);
            co_return noteStarts;
        });
    }
    void TearDown() override
    {
        // The handler captured this fixture, so it has to go before the fixture does.
        setHelpVoiceNote({});
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        ChatPanel::TearDown();
    }
    void ask() { runUntilDone(askForHelp(screen, prefs, HelpTarget { ChatScope::branch, QStringLiteral("your branch") }, clock)); }
    // Body of the latest send request, whatever its kind. Without a request it is an empty object,
    // so a test fails on its expectation and not on last() of an empty list.
    static QJsonObject lastSos()
    {
        const auto sends = requestsTo(QStringLiteral("/chat/send"));
        return sends.isEmpty() ? QJsonObject() : sends.last().value(QStringLiteral("body")).toObject();
    }
    // Reads the panel's history, and takes the largest id so that the order of the list does not
    // matter; 0 when no "sos" of one's own is there.
    qint64 newestSosId()
    {
        qint64 id = 0;
        for (const ChatMessage &m : runUntilDone(chat.history(ChatScope::branch, {}, true)))
            if (m.mine && m.sos)
                id = std::max(id, m.id);
        return id;
    }

    AnsweringScreen screen;
    Fix *fix = nullptr;
    Permission *permission = nullptr;
    QList<qint64> notes;
    QList<bool> screens;
    bool noteStarts = true;
};

TEST_F(AskForHelp, AFreshFixGoesLiveAndTheVoiceNoteFollowsForTheNewMessage)
{
    fix->here = DevicePosition { 52.5, 13.4, 9, QDateTime::currentDateTimeUtc() };
    ask();
    ASSERT_EQ(screen.asked.size(), 1);
    EXPECT_TRUE(screen.asked.first().startsWith(QStringLiteral("Everybody in your branch ")));
    const QJsonObject sent = lastSos();
    EXPECT_EQ(sent.value(QStringLiteral("kind")).toString(), QStringLiteral("sos"));
    EXPECT_EQ(sent.value(QStringLiteral("position_source")).toString(), QStringLiteral("live"));
    EXPECT_DOUBLE_EQ(sent.value(QStringLiteral("latitude")).toDouble(), 52.5);
    EXPECT_TRUE(sent.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("ZELMOR-SOS\n")));
    // Comparing whole lists also proves that the handler ran exactly once.
    EXPECT_EQ(notes, QList<qint64> { newestSosId() }) << "the voice note is for the message just sent";
    EXPECT_EQ(screens, QList<bool> { true });
}

TEST_F(AskForHelp, WithLocationOffARememberedPlaceGoesAsLastKnown)
{
    permission->status = PermissionStatus::permanentlyDenied;
    // `here` is still empty, so these three preferences are the one place the test supplies. The
    // time comes back with milliseconds: 11:00:00Z is sent as 11:00:00.000Z.
    runUntilDone(prefs->setDoubleValue(ComingAndGoing::lastLatKey, 48.85));
    runUntilDone(prefs->setDoubleValue(ComingAndGoing::lastLngKey, 2.35));
    runUntilDone(prefs->setStringValue(ComingAndGoing::lastPlaceAtKey, QStringLiteral("2026-01-15T11:00:00Z")));
    noteStarts = false;
    ask();
    const QJsonObject sent = lastSos();
    EXPECT_EQ(sent.value(QStringLiteral("position_source")).toString(), QStringLiteral("last_known"));
    EXPECT_DOUBLE_EQ(sent.value(QStringLiteral("longitude")).toDouble(), 2.35);
    EXPECT_EQ(sent.value(QStringLiteral("position_at")).toString(), QStringLiteral("2026-01-15T11:00:00.000Z"));
    // The panel's message reads back as a place from before.
    const auto history = runUntilDone(chat.history(ChatScope::branch, {}, true));
    // Searched from the back, so the match nearest the end of the history is taken.
    const auto sos = std::find_if(history.rbegin(), history.rend(), [](const ChatMessage &m) { return m.mine && m.sos; });
    ASSERT_NE(sos, history.rend());
    EXPECT_TRUE(sos->sos->placeIsFromBefore());
    EXPECT_EQ(notes.size(), 1);
}

TEST_F(AskForHelp, CancelSendsNothingAndAFailedSendOpensNoVoiceNote)
{
    screen.answer = false;
    ask();
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());

    screen.answer = true;
    // The queued 500 meets the second ask. Its request is still logged, so a count of one means
    // that the cancelled ask sent nothing and the failed one was not repeated.
    runUntilDone(PanelFixture::queueAnswer(
        QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/chat/send" } } }, { "status", 500 } }));
    ask();
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 1);
    EXPECT_TRUE(notes.isEmpty());
}

TEST_F(AskForHelp, WithoutTheVoiceNoteWiredTheFlowFailsLoudlyAfterSending)
{
    setHelpVoiceNote({});
    // runUntilDone() lets the coroutine's exception out, so it can be caught here; the request
    // checked next was made before the throw.
    EXPECT_THROW(ask(), StateError);
    EXPECT_EQ(lastSos().value(QStringLiteral("kind")).toString(), QStringLiteral("sos")) << "the call itself went out";
}

// "Ask for help" answered -> the "sos" message taken by the panel, with a position at hand and
// with the recorded track read through the platform's receiver (reported, never asserted).
class AskForHelpBench : public AskForHelp
{
};

TEST_F(AskForHelpBench, AnsweredToTheMessageOnThePanel)
{
    QTemporaryDir tracks;
    QFile track(tracks.filePath(QStringLiteral("walk.nmea")));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    // Degrees and minutes run together: 5205.442 is 52 + 5.442/60, about 52.0907 north. An edited
    // sentence needs a new checksum after the star: here 0 to 1 flips 1 and 2 to 7 flips 5,
    // together 4, so 50 becomes 54.
    track.write("$GPRMC,120000.00,A,5205.442,N,00507.284,E,0.0,0.0,150126,,,A*50\r\n"
                "$GPRMC,120001.00,A,5205.447,N,00507.284,E,0.0,0.0,150126,,,A*54\r\n");
    track.close();
    QElapsedTimer sinceYes;
    std::vector<double> taken;
    // Replaces the handler from SetUp(). It is reached once the message has been sent, so the time
    // read here covers the answer, the position and the send.
    setHelpVoiceNote([&](HelpVoiceNoteRequest) -> QCoro::Task<bool> {
        taken.push_back(double(sinceYes.nsecsElapsed()) / 1e6);
        co_return false;
    });
    const auto measure = [&](const char *what) {
        taken.clear();
        for (int i = 0; i < 10; ++i) {
            screen.answer = true;
            sinceYes.start();
            ask();
        }
        // A failed send never reaches the handler, so fewer than ten times means a lost call. The
        // assertion leaves only this lambda, not the test.
        ASSERT_EQ(taken.size(), 10u) << what;
        std::printf("[ bench ] ask for help -> message on the panel, %s: median %.1f ms, worst %.1f ms (10 asks; about 10 s allowed)\n",
            what, percentile(taken, 0.5), percentile(taken, 1.0));
    };
    fix->here = DevicePosition { 52.5, 13.4, 9, QDateTime::currentDateTimeUtc() };
    measure("a position at hand");
    // With the test's source gone the platform's own receiver is used, and it reads the track
    // named in the environment. `fix` must not be touched from here on.
    DevicePositionSource::setInstance(nullptr);
    qputenv("ZELMOR_NMEA_LOG", track.fileName().toUtf8());
    // The variable belongs to the process; the guard clears it on an early return too.
    const auto unsetTrack = qScopeGuard([] { qunsetenv("ZELMOR_NMEA_LOG"); });
    measure("the recorded track");
    EXPECT_EQ(lastSos().value(QStringLiteral("position_source")).toString(), QStringLiteral("live"));
}

} // namespace
} // namespace zelmor::testing
