// The call history with 1 000 calls: time from creation to the first frame drawn from the cache,
// frame times while the list scrolls and pages in the older calls, and the heap the cache's 120
// rows hold. Reported, never asserted.
#include "../ui/application/presentation/host_window.h"
#include "application/presentation/screens/calling/call_history_controller.h"
#include "bench_figures.h"
#include "core/calling/call_history_cache.h"
#include "core/chat/blocked_users.h"
#include "core/time/clock.h"
#include "prefs_fixture.h"

#include <QElapsedTimer>

#include <cstdio>
#include <gtest/gtest.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// Declared by hand, under the same condition as its only call in heapInUse, so builds without
// AddressSanitizer never refer to a symbol they do not link.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Bytes currently allocated, meant to be read twice and subtracted. AddressSanitizer replaces
// malloc with its own allocator, which glibc's mallinfo2 does not count, so that build has to ask
// the sanitizer instead.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Builds the calls newest first, each three hours older than the one before. Apart from the
// current time everything follows from the index, so two lists of the same length differ only in
// their dates.
QList<CallLogEntry> callsOf(int count)
{
    static const QStringList names { "Sara Ahmadi", "Reza Karimi", "Nika Moradi", "Omid Rahimi", "Lena Farahani" };
    static const QStringList outcomes { "completed", "declined", "missed", "no_answer", "cancelled" };
    const QDateTime now = QDateTime::currentDateTime();
    QList<CallLogEntry> calls;
    for (int i = 0; i < count; ++i) {
        CallLogEntry e;
        // Numbers run down as the index runs up: with 1 000 calls, index 0 is c-1000-history and
        // index 999 is c-1-history. Served::page relies on this relation, number = 1000 - index,
        // to turn an id back into a position.
        e.callId = QStringLiteral("c-%1-history").arg(count - i);
        e.peerId = i % 50 + 1;
        e.peerName = names.at(i % names.size()) + QStringLiteral(" ") + QString::number(i);
        e.outgoing = i % 2 == 0;
        e.outcome = outcomes.at(i % outcomes.size());
        // Only indexes divisible by five get the "completed" outcome, so one call in five is
        // answered and has a duration; index 5, for instance, lasts 35 seconds.
        e.answered = e.outcome == QLatin1String("completed");
        e.durationSeconds = e.answered ? 30 + i : 0;
        // The cast comes before the multiplication, so the seconds are computed in 64 bits
        // whatever count is asked for.
        e.at = now.addSecs(-qint64(i) * 3 * 3600);
        e.ago = QStringLiteral("%1 h ago").arg(i * 3);
        if (i % 7 == 0) {
            e.kind = QStringLiteral("group");
            for (int p = 0; p < 4; ++p)
                e.peers << CallLogPeer { p + 1, names.at(p), p % 2 == 0 };
            e.peerCount = 4;
        }
        calls << e;
    }
    return calls;
}

// 1 000 calls served 20 a page, at once.
class Served
{
public:
    QList<CallLogEntry> all = callsOf(1000);
    int pages = 0;
    // Keyset paging: beforeId is the number of the oldest call already handed out, and the page
    // starts with the next older one. Without it the page starts at the newest call.
    QCoro::Task<CallHistoryPage> page(std::optional<qint64> beforeId)
    {
        ++pages;
        // The call numbered b sits at index 1000 - b, and the + 1 steps past it so it is not
        // served twice. The first page covers indexes 0 to 19 and returns 981; 1000 - 981 + 1 = 20
        // is where the second begins.
        const qsizetype from = beforeId ? qsizetype(1000 - *beforeId + 1) : 0;
        CallHistoryPage page;
        page.calls = all.mid(from, 20);
        // False for the page starting at 980, because 980 + 20 equals the list's size; that is
        // what ends the paging.
        page.hasMore = from + 20 < all.size();
        if (!page.calls.isEmpty())
            page.nextBeforeId = 1000 - (from + page.calls.size()) + 1;
        co_return page;
    }
};

} // namespace

TEST(CallHistoryFigures, ThousandCalls)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();

    // The heap the cache holds at 120 rows (1 000 written).
    size_t cacheBytes = 0;
    {
        CallHistoryCache cache;
        // Read after the cache is constructed, so the difference covers what writing adds and not
        // the empty cache.
        const size_t before = heapInUse();
        {
            // The inner scope frees the source list before the second reading, which leaves only
            // what the cache itself keeps alive.
            QList<CallLogEntry> written = callsOf(1000);
            cache.write(written);
        }
        cacheBytes = heapInUse() - before;
    }

    // The history opened in a running program: the window stands, the page is made when it is
    // opened. The first opening includes making the screen's types in this engine; the second
    // is what each later opening costs.
    CallHistoryCache::instance().write(callsOf(1000));
    // Declared before the host window because the paging controller keeps a raw pointer to it
    // through bind_front; locals are destroyed in reverse order, so the window goes first.
    Served served;
    auto host = zt::hostWindow(QStringLiteral("Loader { objectName: \"history-loader\"; anchors.fill: parent; active: false; "
                                              "sourceComponent: Component { CallHistoryScreen { } } }"),
        420, 760);
    ASSERT_NE(host.window, nullptr);
    QObject *loader = host.findObject(QStringLiteral("history-loader"));
    ASSERT_NE(loader, nullptr);
    const auto openToFirstFrame = [&] { return zt::activateToFirstFrameMs(host.window, loader); };
    const double firstOpenMs = openToFirstFrame();
    // Deactivating the Loader drops the first screen, and the wait runs the event loop so its
    // deferred deletion is not charged to the second opening.
    loader->setProperty("active", false);
    QTest::qWait(100);
    const double firstFrameMs = openToFirstFrame();
    // Looked up only after the second opening, since the first screen went away with the
    // deactivation.
    QQuickItem *screen = zt::findVisual(host.window->contentItem(), QStringLiteral("callHistoryScreen"));
    ASSERT_NE(screen, nullptr);
    auto *shown = qvariant_cast<CallHistoryController *>(screen->property("controller"));
    ASSERT_NE(shown, nullptr);
    // Taken from the screen's own controller before it is replaced below, so the report shows how
    // many rows the cache supplied.
    const int cachedRows = shown->entryCount();

    // Scrolling through the 1 000 with paging: a controller on the served pages takes the screen.
    CallHistoryCache pagingCache;
    auto paging = new CallHistoryController(
        pagingCache, Clock::instance(), BlockedUsers::instance(), std::bind_front(&Served::page, &served), prefs.service, screen);
    screen->setProperty("controller", QVariant::fromValue(paging));
    paging->open();
    // Twenty entries are one served page. Waiting for them keeps the first load out of the frame
    // gaps.
    zt::waitUntil([&] { return paging->entryCount() == 20; }, 5000);
    QQuickItem *list = zt::findVisual(host.window->contentItem(), QStringLiteral("call-history-list"));
    ASSERT_NE(list, nullptr);
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    // -1 means no frame has been seen yet: the first swap only sets the starting point, so n
    // frames give n - 1 gaps.
    qint64 last = -1;
    // The direct connection runs the handler at the moment of the signal; a queued one would add
    // event loop delay to each timestamp.
    auto swapped = QObject::connect(
        host.window, &QQuickWindow::frameSwapped, host.window,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                gaps.push_back(double(now - last) / 1e6);
            last = now;
        },
        Qt::DirectConnection);
    QElapsedTimer scrolling;
    scrolling.start();
    // Stops at the full history or after a minute, so a stalled list cannot hang the run; the
    // printed row count then shows how far it came.
    while (paging->entryCount() < 1000 && scrolling.elapsed() < 60000) {
        // A negative vertical velocity moves towards the end of the list, where the older calls
        // are. The wait after it lets the flick animate and further pages arrive.
        QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -6000));
        QTest::qWait(250);
    }
    // The handler captures locals by reference, so it is detached before gaps is read for the
    // percentiles.
    QObject::disconnect(swapped);

    std::printf("[ bench    ] call history: first frame from the cache (%d rows) %.1f ms (first opening in this engine %.1f ms); scrolled "
                "to %d rows in %d pages, "
                "%zu frames, interval p50 %.2f ms p99 %.2f ms; cache of 120 rows %.1f KiB (platform %s)\n",
        cachedRows, firstFrameMs, firstOpenMs, paging->entryCount(), served.pages, gaps.size(), zt::percentile(gaps, 0.5),
        zt::percentile(gaps, 0.99), double(cacheBytes) / 1024.0, qPrintable(QGuiApplication::platformName()));
    ::testing::Test::RecordProperty("first_frame_ms", std::to_string(firstFrameMs));
    ::testing::Test::RecordProperty("first_opening_ms", std::to_string(firstOpenMs));
    ::testing::Test::RecordProperty("scroll_p50_ms", std::to_string(zt::percentile(gaps, 0.5)));
    ::testing::Test::RecordProperty("cache_bytes", std::to_string(cacheBytes));
    // The instance is shared by the whole process; clearing it keeps these calls out of tests that
    // run later.
    CallHistoryCache::instance().clear();
}
