// Voice messages against the simulated panel on the test sound server: recording with the real
// microphone while a tone plays into the null sink, uploading, fetching through the customer
// client, playing through Qt Multimedia, and the voice note of a call for help.
#include "application/presentation/screens/chat/a_minute_of_their_voice.h"
#include "application/presentation/screens/chat/while_they_are_heard.h"
#include "application/presentation/screens/chat/widgets/hold_to_speak.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/voice_files.h"
#include "core/chat/voice_playback.h"
#include "core/chat/voice_store.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/services/audio/voice_recorder.h"

#include "../../ui/application/presentation/host_window.h"
#include "application/presentation/screens/chat/widgets/voice_views.h"
#include "core/chat/voice_levels.h"
#include "core/theme/app_theme_controller.h"
#include "log_capture.h"
#include "recorded_level.h"
#include "recording_socket_holder.h"
#include "voice_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace zelmor::testing {
namespace {

// Four holds on one control: 2500 ms is sent, 900 ms and a slide of 91 px are thrown away, and a
// slide of 89 px is sent. The control only emits `spoken`; the connection to the host turns that
// into an upload. Message counts are taken relative to `before`, so voice messages already in the
// thread do not matter.
TEST_F(VoiceOnDevice, HoldToSpeakRecordsSendsOrThrowsAway)
{
    // Plays until the end of the test, as its destructor kills the process; each hold below
    // therefore records the tone and not silence.
    Tone tone;
    ASSERT_TRUE(tone.heard()) << "the tone never reached the microphone";
    HoldToSpeak control;
    QObject::connect(&control, &HoldToSpeak::spoken, &host, &ChatThreadPort::sendSpoken);

    const int before = int(voiceMessages().size());
    hold(control, 2500);
    // `voiceMessages()` loads the thread anew at each poll, so the wait ends once the panel itself
    // lists the message, not when the control was let go.
    ASSERT_TRUE(waitUntil([&] { return voiceMessages().size() == before + 1; }, 20000)) << "one voice upload";
    const ChatMessage sent = voiceMessages().last();
    // The hold is a real wait between an asynchronous start and a stop, so the length can only be
    // near 2500 ms.
    EXPECT_NEAR(double(sent.attachment->durationMs), 2500, 400);
    EXPECT_EQ(sent.attachment->levels.size(), 56);
    EXPECT_TRUE(recordingsLeft(QStringLiteral("said-")).isEmpty()) << "the recording goes once its upload landed";
    // Reads back the panel's copy by the address the thread gives; the local recording has just
    // been shown to be gone.
    const auto file = runUntilDone(VoiceStore::instance().fetch(sent.id, host._voiceTrackOf(sent)->address));
    ASSERT_TRUE(file);
    // `decodedSeconds` gives -1 for a file that does not decode, which is far outside 2.5 ± 0.6
    // and fails here too.
    EXPECT_NEAR(decodedSeconds(*file), 2.5, 0.6) << "the panel's file holds the time recorded";

    hold(control, 900);
    // 91 here and 89 in the last hold stand on either side of the distance that throws a recording
    // away, so a small shift of that limit fails one of them.
    hold(control, 1500, 91);
    // `hold` waits only for the control, and nothing signals that a message was not sent: the
    // second gives a wrong upload time to reach the thread.
    QTest::qWait(1000);
    EXPECT_EQ(voiceMessages().size(), before + 1) << "too short and slid away: nothing sent";
    EXPECT_TRUE(recordingsLeft(QStringLiteral("said-")).isEmpty()) << "and no file left";

    hold(control, 1500, 89);
    EXPECT_TRUE(waitUntil([&] { return voiceMessages().size() == before + 2; }, 20000)) << "89 px away still sends";
}

// Sends four voices, presses the second and lets the player go on by itself. The order comes from
// the player's own signals, the fetch counts from the panel's request log.
TEST_F(VoiceOnDevice, PressingTheSecondOfFourPlaysTheRestInOrderEachFetchedOnce)
{
    // Each send is awaited before the next begins, so the thread's order is the loop's order.
    for (int i = 0; i < 4; ++i)
        runUntilDone(
            host.sendSpokenNow(SpokenMessage { madeVoiceFile(newRecordingFile(QStringLiteral("said-four")), 2), 2000, QString(56, u'5') }));
    const QList<ChatMessage> voices = voiceMessages();
    ASSERT_GE(voices.size(), 4);
    // The thread may hold older voices of the user's, so only the last four are taken: `four[0]`
    // is the one that must be left alone.
    const QList<ChatMessage> four = voices.mid(voices.size() - 4);
    // Empties the request log after the sends, so that `fetchesOf` counts only what the playing
    // asks for.
    clearLog();

    auto &player = VoicePlayback::instance();
    QStringList order;
    // `changed` comes for more than a new message, such as a pause or the end of loading. An id is
    // noted only while sound plays and only when it differs from the last, so one message gives
    // one entry.
    QObject::connect(&player, &VoicePlayback::changed, &host, [&] {
        const QString id = QString::number(player.currentId());
        if (player.playing() && (order.isEmpty() || order.last() != id))
            order << id;
    });
    host.pressVoice(four[1].id);
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }, 10000));
    // The recording pipeline can take a while to start: listen again while the list plays.
    double heard = -200;
    // Takes up to ten readings and keeps the loudest, stopping at the first of -45 dB or more. The
    // start value of -200 lies far below that, so at least one reading is taken while a message is
    // current.
    for (int i = 0; i < 10 && heard < -45 && player.hasCurrent(); ++i)
        heard = std::max(heard, recordedDb(QStringLiteral("zsink.monitor"), 600));
    EXPECT_GT(heard, -45) << "heard on the null sink";
    // Being current is not enough: the last message is also current while it loads and while it
    // plays. Only with both over has the list run out.
    ASSERT_TRUE(waitUntil([&] { return player.currentId() == four[3].id && !player.playing() && !player.loading(); }, 20000));
    EXPECT_EQ(order, (QStringList { QString::number(four[1].id), QString::number(four[2].id), QString::number(four[3].id) }));
    EXPECT_EQ(player.position(), 0) << "the last one stays current, rewound";
    // The list runs forward from the pressed message, so the one before it is not even downloaded.
    EXPECT_EQ(fetchesOf(four[0].id), 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(fetchesOf(four[i].id), 1) << "message " << i + 1 << " fetched once";

    // Pressing the current one plays it again; pressing it while it plays pauses it; again resumes.
    host.pressVoice(four[3].id);
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }, 5000));
    QTest::qWait(300);
    host.pressVoice(four[3].id);
    // Checked without a wait: the press that pauses must have taken effect by the time it returns.
    EXPECT_FALSE(player.playing());
    // The position is read twice, 300 ms apart; a player that only claimed to be paused would have
    // moved on in between.
    const qint64 pausedAt = player.position();
    QTest::qWait(300);
    EXPECT_EQ(player.position(), pausedAt) << "paused";
    host.pressVoice(four[3].id);
    ASSERT_TRUE(waitUntil([&] { return player.position() > pausedAt; }, 5000)) << "resumes from where it stood";

    // Speed, a tap and a drag on the progress, close.
    player.setSpeed(2.0);
    EXPECT_EQ(player.speedText(), QStringLiteral("2X"));
    player.pause();
    // `holdAt` takes a share of the length and `letGo` does the seeking: 0.5 of 2000 ms is 1000
    // ms, and 0.2 below is 400 ms.
    player.holdAt(0.5);
    player.letGo();
    EXPECT_NEAR(double(player.position()), 1000, 60);
    player.holdAt(0.2);
    // While held, `through()` gives the finger's place and `position()` still gives the sound's:
    // 0.2 against about 1000 ms. The two meet again at `letGo`.
    EXPECT_DOUBLE_EQ(player.through(), 0.2);
    EXPECT_NEAR(double(player.position()), 1000, 60) << "a held drag does not move the sound";
    player.letGo();
    EXPECT_NEAR(double(player.position()), 400, 60);
    player.close();
    EXPECT_FALSE(player.hasCurrent());
    // The player is one instance for the whole process, so a speed left at 2 would carry over into
    // the next test.
    player.setSpeed(1.0);
}

// Uses a store of its own, with its own folder and clock, so that filling it up and running out
// its time leave the shared store alone. One uploaded message serves all the ids: the store keeps
// files by the id it is given, while the panel logs each request under `voice.id`.
TEST_F(VoiceOnDevice, TheStoreFetchesThroughTheCustomerClientAndKeepsForty)
{
    // Starts before the first send and fetch, because the last check searches all the lines logged
    // on the way for the session token.
    LogCapture logs("zelmor.net");
    const QString sentFile = madeVoiceFile(files.filePath(QStringLiteral("one.m4a")), 1);
    runUntilDone(host.sendSpokenNow(SpokenMessage { sentFile, 1000, QString() }));
    const ChatMessage voice = voiceMessages().last();
    const QString address = host._voiceTrackOf(voice)->address;
    EXPECT_FALSE(address.contains(QStringLiteral("session_token"))) << "the address carries no session";

    // Declared before the store that runs on it, so it is destroyed after it. Only `advance` moves
    // this clock, and so the real time the downloads take never counts against their limit.
    VirtualClock limits;
    VoiceStore store(limits, files.filePath(QStringLiteral("voice")));
    store.attach(prefs);
    const QFileInfo folder(store.folder());
    // The mask names only the bits of group and others; what the owner may do is not looked at.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther), 0)
        << "a folder only the user may enter";

    // Two fetches at once make one download.
    auto first = begin(store.fetch(1, address));
    // Begun before the first is awaited, so the download for id 1 is still under way. The second
    // must join it: both get the same path and the panel sees one request.
    auto second = begin(store.fetch(1, address));
    const auto path = runUntilDone(first);
    ASSERT_TRUE(path);
    EXPECT_EQ(runUntilDone(second), path);
    EXPECT_EQ(fetchesOf(voice.id), 1);
    // The counterpart of the address check above: the session travels in the request's header, not
    // in the address.
    const QJsonObject request = requestsTo(QStringLiteral("/chat/attachment/%1").arg(voice.id)).first();
    EXPECT_TRUE(
        request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("authorization")).toString().startsWith("Bearer "));

    // The 41st fetch pushes the first one out, file and all.
    for (qint64 id = 2; id <= 41; ++id)
        ASSERT_TRUE(runUntilDone(store.fetch(id, address)));
    // Id 1 and ids 2 to 41 make 41 files, one more than the store keeps. Exactly the oldest goes,
    // which is why id 2 must still be ready.
    EXPECT_FALSE(store.readyFile(1));
    // `readyFile` alone could just mean the store forgot the entry; this looks for the file on
    // disk.
    EXPECT_FALSE(QFile::exists(*path));
    EXPECT_TRUE(store.readyFile(2));

    // A cut-off download leaves nothing a later fetch would take as whole.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"),
        { { "rules", QJsonArray { QJsonObject { { "cut_after_bytes", 300 }, { "keep", true } } } } }));
    // Id 100 has not been fetched before, so the store has no ready file to answer with and must
    // meet the cut download.
    EXPECT_FALSE(runUntilDone(store.fetch(100, address)));
    // The pattern takes any suffix, so a partial file under another ending is found as well as one
    // under the final name.
    EXPECT_TRUE(QDir(store.folder()).entryList({ QStringLiteral("100.*") }, QDir::Files).isEmpty());
    // An empty list takes the cutting rule away, so that the next case meets only the stall.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"), { { "rules", QJsonArray {} } }));

    // A hung download frees its slot when its time runs out; the next fetch gets the file.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"),
        { { "rules", QJsonArray { QJsonObject { { "stall_after_bytes", 300 }, { "times", 1 } } } } }));
    // All ids share one address, so the count is already high from the fetches above; the wait
    // below looks for one more than this.
    const int asked = fetchesOf(voice.id);
    auto hung = begin(store.fetch(101, address));
    // Waits until the panel has the request, so that the time runs out on a download under way and
    // not on one still to be sent.
    ASSERT_TRUE(waitUntil([&] { return fetchesOf(voice.id) > asked; }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(store.isFetching(101));
    // Moves the store's clock by the whole limit at once, so the timeout comes without the real
    // wait.
    limits.advance(VoiceStore::wholeLimitMs);
    EXPECT_FALSE(runUntilDone(hung));
    EXPECT_FALSE(store.isFetching(101));
    // The stall rule was set for one time only, so this request is served whole. Were the slot
    // still taken, the fetch would join the hung download instead of starting its own.
    EXPECT_TRUE(runUntilDone(store.fetch(101, address)));

    const auto token = runUntilDone(CustomerApiClient::instance().token(*prefs));
    ASSERT_TRUE(token);
    // The real token is searched for, not a pattern, so it is found in whatever form of line it
    // was logged.
    EXPECT_FALSE(logs.lines().join(QLatin1Char('\n')).contains(*token)) << "the session is never logged";
}

// The junk is uploaded and fetched like any voice, so the failure comes only when the player tries
// to decode it. The message must stay current but not playing.
TEST_F(VoiceOnDevice, AVoiceFileThatDoesNotDecodeLeavesThePlayButton)
{
    const QString junk = files.filePath(QStringLiteral("junk.m4a"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4000, 'x'));
    // Closing writes out the buffered bytes; the upload reads the file by its path.
    file.close();
    runUntilDone(host.sendSpokenNow(SpokenMessage { junk, 1500, QString(56, u'3') }));
    const ChatMessage bad = voiceMessages().last();
    auto &player = VoicePlayback::instance();
    host.pressVoice(bad.id);
    // `loading()` is also false before the press has taken effect, so the wait asks for the
    // current id as well.
    ASSERT_TRUE(waitUntil([&] { return !player.loading() && player.currentId() == bad.id; }, 10000));
    // A decoding error may be told a little after loading ends, so the state is read once it has
    // settled.
    QTest::qWait(300);
    EXPECT_FALSE(player.playing()) << "the play button again";
    EXPECT_EQ(player.currentId(), bad.id);
}

// Every route may be shown (the router's own rules are tested elsewhere).
class OpenGuard final : public RouteGuard
{
public:
    // The answers are fixed and read no stored state, so the route opens however the test account
    // was set up.
    bool hasTrustedActiveBootstrap() const override { return true; }
    bool hasRoutableSignedInAccount() const override { return true; }
    bool hasRecoverableCustomerSession() const override { return true; }
    bool isStoredGuestVisit() const override { return false; }
    bool mustChangePassword() const override { return false; }
    void clearStaleSignIn(bool) override { }
};

// Adds what the voice note tests share: a message for the note to belong to, a reader for the
// uploaded form, and the chat service the notes send through.
class VoiceNoteOnDevice : public VoiceOnDevice
{
protected:
    // Gives 0 when the text could not be sent or found again, so the tests check for an id above 0
    // before they begin a note.
    qint64 ownMessage() { return sendOwnText(QStringLiteral("Help at gate B")); }
    // Gives the value of the first form part of that name in a logged request, or an empty string.
    // An absent field then reads as length 0 or number 0, and the caller's check fails on it.
    static QString formValue(const QJsonObject &request, const QString &name)
    {
        for (const auto &part : request.value(QStringLiteral("body")).toObject().value(QStringLiteral("form")).toArray())
            if (part.toObject().value(QStringLiteral("name")).toString() == name)
                return part.toObject().value(QStringLiteral("value")).toString();
        return {};
    }
    std::shared_ptr<CustomerChatService> service = std::make_shared<CustomerChatService>(prefs);
};

// Runs in real time with the real microphone: twelve seconds are recorded, then the page's own
// send is used, and the upload is compared with the time that passed.
TEST_F(VoiceNoteOnDevice, SendItNowAfterTwelveSeconds)
{
    Tone tone;
    ASSERT_TRUE(tone.heard());
    const qint64 sos = ownMessage();
    ASSERT_GT(sos, 0);
    AMinuteOfTheirVoice note(service, std::make_unique<VoiceRecorder>(), clock);
    // The refusal must leave the note unused: the next line begins the same object with a real
    // message id.
    EXPECT_FALSE(runUntilDone(note.begin(0))) << "no message, no note";
    ASSERT_TRUE(runUntilDone(note.begin(sos)));
    EXPECT_FALSE(runUntilDone(note.begin(sos))) << "a second begin is refused";
    // Declared after the note it points to, so the page is destroyed first.
    WhileTheyAreHeard page;
    page.setVoice(&note);
    int closes = 0;
    QObject::connect(&page, &WhileTheyAreHeard::closeWanted, &page, [&] { ++closes; });
    QTest::qWait(12000);
    // A note runs for 60 seconds: 60 - 12 leaves 48, with one second of play for the real wait.
    EXPECT_NEAR(note.secondsLeft(), 48, 1);
    runUntilDone(page.sendNowAsync(), 30000);
    // Read straight after `sendNowAsync` completed, with no further wait: the close must come by
    // then, and not twice.
    EXPECT_EQ(closes, 1) << "the page stays until the upload returned, then closes once";
    EXPECT_EQ(note.outcome(), VoiceNoteOutcome::sent);
    const auto uploads = requestsTo(QStringLiteral("/chat/sos/voice"));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_NEAR(formValue(uploads[0], QStringLiteral("duration_ms")).toDouble(), 12000, 400);
    EXPECT_EQ(formValue(uploads[0], QStringLiteral("levels")).size(), 56);
    EXPECT_TRUE(recordingsLeft(QStringLiteral("sos-%1").arg(sos)).isEmpty()) << "sent, the recording goes";
}

// Lets a full minute and both retry waits pass on a virtual clock. Two queued 503 answers use up
// the first two tries, so the third is the one the panel takes.
TEST_F(VoiceNoteOnDevice, AtSixtySecondsThePageClosesAndTheNoteArrivesAfterRetries)
{
    const qint64 sos = ownMessage();
    ASSERT_GT(sos, 0);
    // The first two tries fail; the note is kept and tried again 5 s and then 10 s later.
    for (int i = 0; i < 2; ++i)
        runUntilDone(
            PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/sos/voice" } } }, { "status", 503 } }));
    VirtualClock minute;
    // The recorder and the note get the same clock, so that the recorded length and the countdown
    // reach sixty seconds together.
    AMinuteOfTheirVoice note(service, std::make_unique<VoiceRecorder>(makeGstAudioRecorder, &minute), minute);
    ASSERT_TRUE(runUntilDone(note.begin(sos)));
    WhileTheyAreHeard page;
    page.setVoice(&note);
    int closes = 0;
    QObject::connect(&page, &WhileTheyAreHeard::closeWanted, &page, [&] { ++closes; });
    // The microphone delivers sound in real time only, so the recorder gets half a real second
    // before the clock jumps.
    QTest::qWait(500);
    minute.advance(59'800);
    // 59.8 s have gone and 0.2 s are left, shown as 1: the countdown rounds up and does not say 0
    // while the note still records.
    EXPECT_EQ(note.secondsLeft(), 1);
    minute.advance(200);
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, 10000)) << "the page closes by itself";
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/sos/voice")).size() == 1; }, 10000));
    // The retry timer is set only after the failed answer has come back. Moving the clock before
    // that would not count towards the timer, and the second try would never be due.
    ASSERT_TRUE(waitUntil([&] { return minute.pendingTimers() > 0; }, 5000));
    // The first wait is 5000 ms and the one after the next failure is double that, 10000 ms.
    minute.advance(5000);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/sos/voice")).size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return minute.pendingTimers() > 0; }, 5000));
    minute.advance(10000);
    ASSERT_TRUE(waitUntil([&] { return note.outcome() == VoiceNoteOutcome::sent; }, 10000));
    const auto uploads = requestsTo(QStringLiteral("/chat/sos/voice"));
    ASSERT_EQ(uploads.size(), 3);
    // Exact, unlike in the twelve-second test: 59800 + 200 ms on the virtual clock, with no real
    // time mixed in.
    EXPECT_EQ(formValue(uploads[2], QStringLiteral("duration_ms")), QStringLiteral("60000"));
    EXPECT_EQ(formValue(uploads[2], QStringLiteral("levels")).size(), 56);
}

// Refuses the first try and every retry, and checks that the recording is kept meanwhile, that the
// tries come at doubling intervals, and that a toast tells the user in the end.
TEST_F(VoiceNoteOnDevice, ANoteThatNeverGetsThroughIsToldAtLast)
{
    AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
    const qint64 sos = ownMessage();
    ASSERT_GT(sos, 0);
    // One answer for the first try and one for each retry; with one fewer, the last retry would
    // get through and the note would be sent.
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/sos/voice" } } }, { "status", 503 },
        { "times", 1 + AMinuteOfTheirVoice::retries } }));
    VirtualClock minute;
    AMinuteOfTheirVoice note(service, std::make_unique<VoiceRecorder>(makeGstAudioRecorder, &minute), minute);
    ASSERT_TRUE(runUntilDone(note.begin(sos)));
    QTest::qWait(500);
    // Ends the recording after half a second instead of a minute and leads to the first upload,
    // the one the loop below counts from.
    runUntilDone(note.stopEarly());
    const QString kept = privateVoiceFolder() + QStringLiteral("/sos-%1.m4a").arg(sos);
    EXPECT_TRUE(QFile::exists(kept)) << "kept for the next try";
    for (int i = 0; i < AMinuteOfTheirVoice::retries; ++i) {
        // Also ends when the note has already failed, so a note that gives up too early is caught
        // by the request count below.
        ASSERT_TRUE(waitUntil([&] { return minute.pendingTimers() > 0 || note.outcome() == VoiceNoteOutcome::failed; }, 5000));
        // The shift doubles the wait each round: with a first wait of 5000 ms, round 0 moves 5000,
        // round 1 moves 10000 and round 2 moves 20000.
        minute.advance(AMinuteOfTheirVoice::firstBackOffMs << i);
        // In round `i` the log holds the first try and `i + 1` retries, so `i + 2` requests.
        ASSERT_TRUE(waitUntil([&] { return int(requestsTo(QStringLiteral("/chat/sos/voice")).size()) == i + 2; }, 10000));
    }
    ASSERT_TRUE(waitUntil([&] { return note.outcome() == VoiceNoteOutcome::failed; }, 10000));
    const QStringList toasts = toastTexts(AppNotifications::instance());
    const bool told
        = std::any_of(toasts.cbegin(), toasts.cend(), [](const QString &t) { return t.contains(QStringLiteral("voice note")); });
    EXPECT_TRUE(told) << "the user is told it did not go";
}

// The call for help's entry: a plain call with the scope and the message id; the page opens on
// the router and the call completes once the page has closed.
TEST_F(VoiceNoteOnDevice, TheCallForHelpOpensThePageThroughTheRouter)
{
    const qint64 sos = ownMessage();
    ASSERT_GT(sos, 0);
    AppRouter::instance().setGuard(std::make_shared<OpenGuard>());
    // Puts the router on a known page after the guard is set; the depth read next is what the
    // stack must return to at the end.
    AppRouter::instance().go(QStringLiteral("/splash"));
    const int depth = AppRouter::instance().depth();
    // Only begun here, not awaited: the call completes when the page closes, and the test must
    // first find the page and press its button.
    auto opened = begin(WhileTheyAreHeard::openFor(prefs, ChatScope::branch, sos));
    ASSERT_TRUE(waitUntil([&] { return AppRouter::instance().depth() == depth + 1; }, 10000));
    EXPECT_EQ(AppRouter::instance().location(), QStringLiteral("/voice_note"));
    // The router only keeps the stack of pages. This host draws the top one in a window, which
    // gives the test a real button to click.
    Host page = hostWindow(QStringLiteral("RouteScreenHost { anchors.fill: parent; page: AppRouter.top() }"), 420, 760);
    ASSERT_TRUE(page.window);
    QQuickItem *send = page.find(QStringLiteral("sos-recording-send"));
    ASSERT_TRUE(send);
    QTest::qWait(1500);
    // Clicks in the middle across but 20 px below the item's top edge, in window coordinates.
    QTest::mouseClick(page.window, Qt::LeftButton, Qt::NoModifier, send->mapToScene(QPointF(send->width() / 2, 20)).toPoint());
    EXPECT_TRUE(runUntilDone(opened, 30000));
    EXPECT_EQ(AppRouter::instance().depth(), depth) << "the page closed";
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/sos/voice")).size(), 1);
}

// --- The views ----------------------------------------------------------------------------------

class VoiceViews : public VoiceOnDevice
{
protected:
    // "top/<name>": the item of that name inside the thread's top bar (the player bar has its own).
    QQuickItem *find(const QString &name) const
    {
        // There is no window until `openWindow()`, so a lookup before that gives null, like a name
        // that is not there.
        if (!host.window())
            return nullptr;
        if (name.startsWith(QStringLiteral("top/"))) {
            QQuickItem *top = findVisual(host.window()->contentItem(), QStringLiteral("chat-top-bar"));
            // Drops the four characters of "top/" and searches below the top bar only, as the
            // player bar has items of the same names.
            return top ? shownFirst(top, name.mid(4)) : nullptr;
        }
        return shownFirst(host.window()->contentItem(), name);
    }
    // A visible item of that name before a hidden one (rows of an earlier reading linger hidden).
    static QQuickItem *shownFirst(QQuickItem *root, const QString &name)
    {
        // Walks the tree level by level: items are taken from the front and their children added
        // at the back. The first visible match wins at once; the first hidden one is kept in case
        // no visible one turns up.
        QQuickItem *hidden = nullptr;
        QList<QQuickItem *> todo { root };
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == name) {
                if (item->isVisible())
                    return item;
                hidden = hidden ? hidden : item;
            }
            // Children of hidden items are searched too, so a hidden match can still be given
            // back.
            todo << item->childItems();
        }
        return hidden;
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        // A missing item gives a text with its name, so a comparison fails with a readable message
        // and not on a null pointer.
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    bool shows(const QString &name) const
    {
        QQuickItem *item = find(name);
        // An item folded to no height counts as not shown, even if it is still marked visible.
        return item && item->isVisible() && item->height() > 0;
    }
    // `atX` is in the item's own pixels from its left edge; a negative value means the middle.
    void click(const QString &name, double atX = -1)
    {
        QQuickItem *item = find(name);
        // This leaves only `click`, not the calling test, which goes on with its next line after
        // the failure is noted.
        ASSERT_TRUE(item && item->isVisible()) << name.toStdString();
        const QPointF at = item->mapToScene(QPointF(atX < 0 ? item->width() / 2 : atX, item->height() / 2));
        QTest::mouseClick(host.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }
    void shoot(const QString &name)
    {
        // The callback switches theme and language for each look, then waits 80 ms so that the
        // window has redrawn before it is saved.
        saveEveryLook(host.window(), name, [this](bool dark, const QString &language) {
            runUntilDone(AppThemeController::instance().setThemeMode(
                dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
            LocalizationScope::instance().setLanguage(language);
            QTest::qWait(80);
        });
    }
};

TEST_F(VoiceViews, BubblesTheTopBarWithPinsAndThePlayerBar)
{
    // 20 + 10 + 20 + 6 digits make 56, the number of levels a real recording sends.
    const QString levels = QStringLiteral("01234567899876543210") + QStringLiteral("0246813579") + QStringLiteral("99887766554433221100")
        + QStringLiteral("123456");
    // The file holds one second but the message says 65'000 ms, so the "1:05" expected below can
    // only come from the message.
    runUntilDone(host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("b.m4a")), 1), 65'000, QString() }));
    runUntilDone(
        host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("c.m4a")), 1), 3000, QStringLiteral("no digits") }));
    runUntilDone(host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("a.m4a")), 2), 2000, levels }));
    const QList<ChatMessage> voices = voiceMessages();
    ASSERT_GE(voices.size(), 3);
    const ChatMessage flat = voices[voices.size() - 3];
    const ChatMessage noDigits = voices[voices.size() - 2];
    const ChatMessage withLevels = voices.last();
    // The newer message is pinned first. The top bar must still show it first, so the order goes
    // by message and not by the time of pinning.
    ASSERT_TRUE(runUntilDone(chat.pin(withLevels.id, true)));
    ASSERT_TRUE(runUntilDone(chat.pin(noDigits.id, true)));
    runUntilDone(host.load(ChatScope::branch));
    ASSERT_TRUE(host.openWindow());
    QQuickItem *thread = find(QStringLiteral("chat-thread"));
    QMetaObject::invokeMethod(thread, "positionViewAtEnd");
    QTest::qWait(200);

    // Bubbles: the attachment's length, bars from the digits, none from a text without digits.
    EXPECT_EQ(text(QStringLiteral("voice-clock-%1").arg(flat.id)), QStringLiteral("1:05"));
    auto *bars = qobject_cast<VoiceBars *>(find(QStringLiteral("voice-bars-%1").arg(withLevels.id)));
    ASSERT_TRUE(bars);
    // How many bars there are follows from the width, not from the 56 digits.
    EXPECT_EQ(bars->count(), voiceBarCount(bars->width()));
    auto *flatBars = qobject_cast<VoiceBars *>(find(QStringLiteral("voice-bars-%1").arg(flat.id)));
    ASSERT_TRUE(flatBars);
    EXPECT_EQ(flatBars->heights(), QList<int>(flatBars->count(), 2)) << "without levels: a flat row of low bars";
    // An empty level text gives the flat row above, while a text without a single digit gives no
    // bars at all.
    EXPECT_EQ(qobject_cast<VoiceBars *>(find(QStringLiteral("voice-bars-%1").arg(noDigits.id)))->count(), 0);
    // The width is changed by hand to check the count, 100 px at 5 px a bar making 20, and then
    // put back for the screenshots.
    const qreal width = bars->width();
    bars->setWidth(100);
    EXPECT_EQ(bars->count(), 20) << "20 bars in 100 px";
    bars->setWidth(width);

    // The top bar: pins, newest first; a tap opens the shown pin and moves on.
    EXPECT_TRUE(shows(QStringLiteral("chat-top-bar")));
    EXPECT_EQ(text(QStringLiteral("pinned-title")), QStringLiteral("Pinned message"));
    EXPECT_EQ(text(QStringLiteral("pinned-line")), QStringLiteral("Voice message"));
    EXPECT_FALSE(shows(QStringLiteral("voice-player-bar")));
    shoot(QStringLiteral("chat-voice-idle"));
    click(QStringLiteral("pinned-bar"));
    // The tap acts on the pin shown before it, while the title read next already belongs to the
    // following one.
    EXPECT_EQ(host.calls.last(), QStringLiteral("jumpTo:%1").arg(withLevels.id));
    EXPECT_EQ(text(QStringLiteral("pinned-title")), QStringLiteral("Previous message #1"));

    // Pressing the first bubble: the thread's seat (1) draws the voice line; the home bar gives way.
    auto &player = VoicePlayback::instance();
    // Switching the looks moved the list: back to its foot.
    QMetaObject::invokeMethod(thread, "positionViewAtEnd");
    QTest::qWait(200);
    click(QStringLiteral("voice-play-%1").arg(withLevels.id));
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }, 10000));
    QTest::qWait(100);
    EXPECT_TRUE(shows(QStringLiteral("top/voice-line")));
    EXPECT_FALSE(shows(QStringLiteral("voice-player-bar"))) << "the home bar gives way inside the thread";
    EXPECT_TRUE(text(QStringLiteral("top/voice-bar-who")).contains(QStringLiteral("You")));
    // Paused first, so that only the drag moves the progress and the clock.
    player.pause();
    player.holdAt(0.4);
    QTest::qWait(100);
    // The list made its rows again when it moved: read the bars anew.
    bars = qobject_cast<VoiceBars *>(find(QStringLiteral("voice-bars-%1").arg(withLevels.id)));
    ASSERT_TRUE(bars);
    EXPECT_DOUBLE_EQ(bars->progress(), 0.4) << "the bubble follows the drag";
    // 0.4 of 2000 ms is 800 ms, and the clock shows whole seconds gone by, so it still says 0:00.
    EXPECT_EQ(text(QStringLiteral("voice-clock-%1").arg(withLevels.id)), QStringLiteral("0:00")) << "0.8 s of 2 s";
    shoot(QStringLiteral("chat-voice-playing"));
    // Seeks to about 800 ms, so the tap at the left edge below has somewhere to come back from.
    player.letGo();

    // The progress line: its left edge seeks to the start.
    click(QStringLiteral("top/voice-progress"), 2);
    // Two pixels in must count as the very start: exactly 0, not a small share of 2000 ms.
    EXPECT_EQ(player.position(), 0);
    // The voice line's tap goes to the message.
    click(QStringLiteral("top/voice-bar-who"));
    EXPECT_EQ(host.calls.last(), QStringLiteral("jumpTo:%1").arg(withLevels.id));
    // The tap is the bar's alone: the bubble beneath it opens no message menu.
    QTest::qWait(100);
    const QQuickItem *menu = findVisual(host.window()->contentItem(), QStringLiteral("message-menu"));
    // Passes both when the menu was never made and when it exists but is hidden.
    EXPECT_FALSE(menu && menu->isVisible()) << "the voice line's tap went through to a bubble";

    // Speed through the menu, then close.
    EXPECT_TRUE(shows(QStringLiteral("top/voice-bar-speed"))) << "a line 280 or more wide has the speed chip";
    click(QStringLiteral("top/voice-bar-speed"));
    QTest::qWait(300);
    QQuickItem *fast = find(QStringLiteral("voice-speed-1.5x"));
    ASSERT_TRUE(fast);
    // Aims 20 px inside the entry's corner, since an entry may be wider than its text.
    QTest::mouseClick(host.window(), Qt::LeftButton, Qt::NoModifier, fast->mapToScene(QPointF(20, 20)).toPoint());
    EXPECT_DOUBLE_EQ(player.speed(), 1.5);
    QTest::qWait(400); // the menu's closing takes the next touch until it is gone
    click(QStringLiteral("top/voice-bar-close"));
    EXPECT_FALSE(player.hasCurrent());
    EXPECT_FALSE(shows(QStringLiteral("top/voice-line")));
    player.setSpeed(1.0);
}

// A bar of priority 0 stands alone in its own window and must show; once the thread's window opens
// with its higher seat, the same bar must hide, even though the two are in different windows.
TEST_F(VoiceViews, ThePlayerBarShowsWhereNoThreadHoldsTheSeat)
{
    Host bare = hostWindow(QStringLiteral("VoicePlayerBar { objectName: 'home-bar'; width: parent.width; priority: 0 }"), 420, 200);
    ASSERT_TRUE(bare.window);
    runUntilDone(host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("a.m4a")), 2), 2000, QString(56, u'6') }));
    const ChatMessage voice = voiceMessages().last();
    host.pressVoice(voice.id);
    // Waits for a current message that has loaded, not for sound: the bar must also show for a
    // message that is not playing.
    ASSERT_TRUE(waitUntil([&] { return VoicePlayback::instance().hasCurrent() && !VoicePlayback::instance().loading(); }, 10000));
    QTest::qWait(100);
    QQuickItem *bar = bare.find(QStringLiteral("home-bar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible() && bar->height() > 0);
    saveEveryLook(bare.window, QStringLiteral("voice-player-bar"), [this](bool dark, const QString &language) {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    });
    ASSERT_TRUE(host.openWindow());
    QTest::qWait(100);
    EXPECT_FALSE(bar->isVisible()) << "a thread's top bar holds the higher seat";
}

// One window holds a bubble that can be swiped, one that cannot, and a sheet with blank subtitles.
// The swipes are real mouse events, and the `replies` object counts the signals.
TEST_F(VoiceViews, SwipeToReplyAndTheSheetFrame)
{
    Host swipe = hostWindow(QStringLiteral(R"(
        Column {
            width: parent.width
            spacing: 12
            SwipeToReply {
                objectName: 'swipe-others'
                width: parent.width; height: 50
                onReply: replies.count++
                Rectangle { x: 14; width: 200; height: 44; radius: 16; color: AppTheme.surfaceContainerHighest
                    Text { anchors.centerIn: parent; text: 'Drag me to reply'; color: AppTheme.onSurface } }
            }
            SwipeToReply {
                objectName: 'swipe-mine'
                mine: true
                swipeEnabled: false
                width: parent.width; height: 50
                Rectangle { x: parent.width - 214; width: 200; height: 44; radius: 16; color: AppTheme.primary }
            }
            SheetFrame {
                title: 'Send this to'
                subtitle: '   '
                SheetChoice { glyph: '\u2709'; title: 'Field team'; subtitle: 'Group' }
                SheetChoice { glyph: '\u263A'; title: 'Sam Reyes'; subtitle: ' '; accent: AppTheme.error }
            }
            QtObject { id: replies; objectName: 'replies'; property int count: 0 }
        }
    )"),
        420, 520);
    ASSERT_TRUE(swipe.window);
    // Presses 100 px into the item and moves in ten steps, 7 px each for `dx` = 70, as a finger
    // would and not in one jump. The button stays down, so the caller can look at the item in
    // mid-drag and must release it.
    auto drag = [&](const QString &name, int dx) {
        QQuickItem *item = swipe.find(name);
        const QPoint from = item->mapToScene(QPointF(100, 25)).toPoint();
        QTest::mousePress(swipe.window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(swipe.window, from + QPoint(dx * step / 10, 0));
            QTest::qWait(16);
        }
    };
    auto *replies = swipe.findObject(QStringLiteral("replies"));
    drag(QStringLiteral("swipe-others"), 70);
    QQuickItem *others = swipe.find(QStringLiteral("swipe-others"));
    EXPECT_GT(others->property("offset").toDouble(), 40) << "the bubble follows the finger";
    // Taken before the release, so the pictures show the bubble pulled aside.
    saveEveryLook(swipe.window, QStringLiteral("swipe-to-reply-and-sheet"), [this](bool dark, const QString &language) {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    });
    // 100 + 70 = 170, the point where the drag ended, so the release adds no movement of its own.
    QTest::mouseRelease(swipe.window, Qt::LeftButton, Qt::NoModifier, others->mapToScene(QPointF(170, 25)).toPoint());
    // The bubble moves back over a short time; its offset is 0 only after that.
    QTest::qWait(250);
    EXPECT_EQ(replies->property("count").toInt(), 1) << "far enough: a reply";
    EXPECT_EQ(others->property("offset").toDouble(), 0) << "springs back";
    drag(QStringLiteral("swipe-mine"), -80);
    EXPECT_EQ(swipe.find(QStringLiteral("swipe-mine"))->property("offset").toDouble(), 0) << "disabled: does not move";
    // Ends the press `drag` left open on the disabled bubble.
    QTest::mouseRelease(swipe.window, Qt::LeftButton);
    EXPECT_FALSE(swipe.find(QStringLiteral("sheet-subtitle"))->isVisible()) << "a blank subtitle shows no line";
    EXPECT_TRUE(swipe.find(QStringLiteral("sheet-grab-handle"))->isVisible()) << "under 600 wide the handle shows";
}

// Drives the page itself with a note on a virtual clock: the seconds shown, each look, then a
// click on the send button through to the upload.
TEST_F(VoiceViews, TheVoiceNotePage)
{
    const qint64 sos = sendOwnText(QStringLiteral("Help"));
    ASSERT_GT(sos, 0);
    Host page = hostWindow(QStringLiteral("WhileTheyAreHeardPage { anchors.fill: parent }"), 420, 760);
    ASSERT_TRUE(page.window);
    // The page makes its own controller; the test finds it by object name so that it can hand it
    // the note.
    auto *controller = qobject_cast<WhileTheyAreHeard *>(page.findObject(QStringLiteral("whileTheyAreHeard")));
    ASSERT_TRUE(controller);
    VirtualClock minute;
    AMinuteOfTheirVoice note(
        std::make_shared<CustomerChatService>(prefs), std::make_unique<VoiceRecorder>(makeGstAudioRecorder, &minute), minute);
    ASSERT_TRUE(runUntilDone(note.begin(sos)));
    controller->setVoice(&note);
    // 60 - 13 leaves the 47 expected on the page. The clock then stands still, so the number is
    // the same in every look saved below, however long that takes.
    minute.advance(13'000);
    QTest::qWait(100);
    EXPECT_EQ(page.find(QStringLiteral("sos-recording-seconds"))->property("text").toString(), QStringLiteral("47"));
    saveEveryLook(page.window, QStringLiteral("voice-note-page"), [this](bool dark, const QString &language) {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    });
    int closes = 0;
    QObject::connect(controller, &WhileTheyAreHeard::closeWanted, controller, [&] { ++closes; });
    QQuickItem *send = page.find(QStringLiteral("sos-recording-send"));
    QTest::mouseClick(page.window, Qt::LeftButton, Qt::NoModifier, send->mapToScene(QPointF(send->width() / 2, 20)).toPoint());
    // The page closes after the upload, which takes real time, so this is a real wait and not a
    // move of the clock.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, 20000));
    EXPECT_EQ(note.outcome(), VoiceNoteOutcome::sent);
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/sos/voice")).size(), 1);
}

} // namespace
} // namespace zelmor::testing
