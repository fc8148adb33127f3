// Figures, never asserted: the history requests a minute of ten conversation threads against the
// panel, all on screen and then with nine left (hidden) and one on screen.
#include "application/presentation/screens/chat/conversation_thread.h"
#include "core/chat/waiting_to_send.h"

#include "chat_panel.h"

#include <QTest>

#include <cstdio>

namespace zelmor::testing {
namespace {

class ThreadPollBench : public ChatPanel
{
protected:
    void TearDown() override
    {
        threads.clear();
        ChatPanel::TearDown();
    }
    // History requests during one minute of the threads' time, moved in poll steps; each step
    // lets the answers of the step before arrive.
    qsizetype historiesInAMinute()
    {
        clearLog();
        for (qint64 passed = 0; passed < 60'000; passed += ConversationThread::pollMs) {
            pollClock.advance(ConversationThread::pollMs);
            QTest::qWait(120);
        }
        QTest::qWait(300);
        return requestsTo(QStringLiteral("/chat/history")).size();
    }

    ChatCache cache { clock };
    WaitingToSend waiting { clock };
    VirtualClock pollClock;
    std::vector<std::unique_ptr<ConversationThread>> threads;
};

TEST_F(ThreadPollBench, HistoryRequestsAMinuteWithTenThreads)
{
    ConversationThreadServices services = ConversationThreadServices::processWide(prefs);
    services.clock = &pollClock;
    services.cache = &cache;
    services.waiting = &waiting;
    for (int i = 0; i < 10; ++i) {
        ChatThreadConfig config;
        config.scope = i % 2 ? ChatScope::branch : ChatScope::private_;
        config.recipientId = fieldAgent;
        config.canRead = true;
        config.canWrite = true;
        threads.push_back(std::make_unique<ConversationThread>(std::move(config), services));
        runUntilDone(threads.back()->firstPaint());
    }
    const qsizetype allShown = historiesInAMinute();
    for (qsizetype i = 1; i < qsizetype(threads.size()); ++i)
        threads[size_t(i)]->setShown(false);
    QTest::qWait(200);
    const qsizetype oneShown = historiesInAMinute();
    std::printf("[ bench    ] history requests a minute: %lld with ten threads on screen, %lld with nine left and one "
                "on screen (goal: only the one on screen polls, 12 a minute)\n",
        qint64(allShown), qint64(oneShown));
    SUCCEED();
}

} // namespace
} // namespace zelmor::testing
