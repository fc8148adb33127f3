// The chat's standing state on the UI thread: the time one burst of 50 drafts costs (every change
// and the save 400 ms later), and the heap a full conversation cache of 48 × 80 messages holds.
// Reported, never asserted.
#include "core/chat/chat_cache.h"
#include "core/chat/chat_drafts.h"

#include "chat_bench_messages.h"
#include "prefs_fixture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator hands out now.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace zelmor;

namespace {

// The heap in use; the sanitizer's own allocator keeps its count apart from malloc's.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

class ChatStandingFigures : public zelmor::testing::PrefsFixture
{
};

} // namespace

TEST_F(ChatStandingFigures, SavingFiftyDrafts)
{
    auto shared = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {});
    std::vector<double> ms;
    std::vector<double> typingMs;
    for (int round = 0; round < 40; ++round) {
        ChatDrafts drafts(clock);
        zelmor::testing::runUntilDone(drafts.load(shared));
        QElapsedTimer timer;
        timer.start();
        for (int id = 1; id <= ChatDrafts::maxDrafts; ++id)
            drafts.write(ChatConversation { ChatScope::private_, QString::number(id) },
                QStringLiteral("A draft of a few words for conversation %1, round %2").arg(id).arg(round));
        typingMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        clock.advance(ChatDrafts::saveAfterMs);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(zelmor::testing::waitUntil([&] { return prefs.getStringValue(ChatDrafts::storageKey).has_value(); }));
        zelmor::testing::runUntilDone(drafts.clearAll());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(typingMs.begin(), typingMs.end());
    const double median = ms[ms.size() / 2];
    const double worst = ms.back();
    std::printf("50 drafts written and saved: median %.3f ms, worst %.3f ms (goal <= 5 ms); the 50 changes alone: median %.3f ms\n", median,
        worst, typingMs[typingMs.size() / 2]);
    RecordProperty("drafts_50_median_ms", std::to_string(median));
    RecordProperty("drafts_50_worst_ms", std::to_string(worst));
}

TEST_F(ChatStandingFigures, MemoryOfAFullCache)
{
    const QByteArray answer = bench::historyAnswer(ChatCache::maxMessages);
    ChatCache cache(clock);
    const size_t before = heapInUse();
    for (int c = 0; c < ChatCache::maxConversations; ++c) {
        // Each conversation is read from its own answer, as the thread writes what it fetched.
        const QList<ChatMessage> messages = bench::readAll(bench::decodedMessages(answer));
        cache.write(ChatConversation { ChatScope::group, QString::number(c + 1) }, messages);
    }
    const double mb = double(heapInUse() - before) / (1024.0 * 1024.0);
    EXPECT_EQ(cache.size(), ChatCache::maxConversations);
    std::printf(
        "a full cache of %d x %d messages holds %.2f MB (goal <= 10 MB)\n", ChatCache::maxConversations, ChatCache::maxMessages, mb);
    RecordProperty("full_cache_MB", std::to_string(mb));
}
