// The live event notifier's chat announcements against the simulated panel, through the real
// chat reads: a private message (which the panel also announces as "live:message") is toasted
// once and read aloud once.

#include "core/chat/chat_neighbours.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"
#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include "../live_state/signed_in_panel.h"
#include "recording_socket_holder.h"
#include "said_aloud.h"

#include <QTest>
#include <QThread>

namespace zelmor::testing {
namespace {

// Answers the notifier's questions in a fixed way: the app counts as on screen, and label hands
// back the fallback, so the expected texts do not depend on saved names. Cues are collected in
// order instead of being played.
class OnScreen final : public NotifierNeighbours
{
public:
    void play(NotifierCue cue) override { cues << cue; }
    [[nodiscard]] bool appOnScreen() const override { return true; }
    [[nodiscard]] QString label(qint64, const QString &fallback) const override { return fallback; }
    QList<NotifierCue> cues;
};

class ChatAnnouncements : public SignedInPanel
{
protected:
    void SetUp() override
    {
        SignedInPanel::SetUp();
        // Stored before the speech service and the notifier are put together, so both meet the
        // setting from their first use.
        runUntilDone(prefs->setBoolValue(TtsService::autoplayPrivateKey, true));
        auto owned = std::make_unique<SaidAloud>();
        // The raw pointer has to be taken before the move, which leaves owned empty. From then on
        // TtsService owns the engine, so this pointer is good only while the service lives.
        engine = owned.get();
        speech = std::make_shared<TtsService>(*prefs, std::move(owned), std::make_shared<NoDucking>(), clock);
        notifier.attach(prefs, std::make_shared<CustomerChatNeighbours>(prefs), live, speech);
    }

    AppNotifications toasts { std::make_unique<PresentToastOverlay>(), clock, nullptr };
    std::shared_ptr<OnScreen> screen = std::make_shared<OnScreen>();
    // The notifier is built from toasts and screen, so both must stay declared above it: members
    // are initialised in declaration order and destroyed in reverse.
    LiveEventNotifier notifier { toasts, screen, clock };
    SaidAloud *engine = nullptr;
    std::shared_ptr<TtsService> speech;
};

TEST_F(ChatAnnouncements, APrivateMessageIsToastedAndReadAloudOnce)
{
    link.start([this]() -> QCoro::Task<bool> { co_return (co_await prefs->getSecureStringValue(SessionKeys::apiToken)).has_value(); });
    ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }, 5000));
    runUntilDone(notifier.pollRound()); // the first sight of every chat announces nothing
    EXPECT_TRUE(toastTexts(toasts).isEmpty());

    QThread::msleep(5); // the new message's time must be after the seeded ones
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
        { { "login", "field.agent" }, { "scope", "private" }, { "to", "operator" }, { "body", "Gate 4 is open [e:1f44d]" } }));
    // The second poll must run after the panel's live event has arrived, because the test is about
    // one message that comes by two ways, the event and the chat read.
    ASSERT_TRUE(waitUntil([&] { return actions().contains(LiveStateAction::messageArrived); }, 5000)) << "the panel said live:message";

    runUntilDone(notifier.pollRound());
    ASSERT_TRUE(waitUntil([&] { return !engine->spoken.isEmpty(); }, 3000));
    // The marker [e:1f44d] in the body stands for code point U+1F44D, whose UTF-8 bytes are F0 9F
    // 91 8D. Toast and speech word the sender differently but both must carry the decoded
    // character.
    EXPECT_EQ(toastTexts(toasts), QStringList { QString::fromUtf8("Felix Field sent you a message. Gate 4 is open \xF0\x9F\x91\x8D") });
    EXPECT_EQ(engine->spoken, QStringList { QString::fromUtf8("Felix Field: Gate 4 is open \xF0\x9F\x91\x8D") });
    EXPECT_EQ(screen->cues, QList<NotifierCue> { NotifierCue::privateMessage });

    runUntilDone(notifier.pollRound());
    // Speech comes after the poll has returned, as the wait for the first one shows, so a repeated
    // reading needs some time to turn up before the count is taken.
    QTest::qWait(100);
    EXPECT_EQ(toastTexts(toasts).size(), 1) << "said once";
    EXPECT_EQ(engine->spoken.size(), 1);
}

} // namespace
} // namespace zelmor::testing
