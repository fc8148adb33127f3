// The chats tab with 500 private conversations: the first frame from the cache, a reload's
// answer applied to the screen, and scrolling the list (reported, never asserted). The first
// frame is measured twice: with the window made for the tab in a new process (its window, the
// controls style and the fonts loading with it), and as the program shows it, in a window
// already running.
#include "bench_figures.h"
#include "chats_tab_panel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>

#include <atomic>
#include <functional>

namespace zelmor::testing {
namespace {

// A running window of the program's kind (its controls style in use) that makes the tab when told.
const char *const runningHostQml = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: 420
    height: 760
    visible: true
    color: AppTheme.pageBackground
    property alias tabShown: holder.active
    Button { visible: false; text: "Chats" }
    Loader {
        id: holder
        anchors.fill: parent
        active: false
        sourceComponent: ChatScopesScreen { objectName: "tab" }
    }
}
)";

class ChatsTabBench : public ChatsTabPanel
{
protected:
    static QList<PrivateConversation> many(int n, const QDateTime &now, int shift)
    {
        QList<PrivateConversation> out;
        for (int i = 0; i < n; ++i) {
            PrivateConversation c;
            c.userId = 10'000 + i;
            c.displayName = QStringLiteral("Person %1").arg((i + shift) % n);
            c.handle = QStringLiteral("person%1").arg(i);
            c.lastMessage = QStringLiteral("Message number %1 about the gate and the night shift").arg(i + shift);
            c.lastMessageAt = now.addSecs(-60 * ((i + shift) % n));
            c.unread = i % 7;
            c.lastMessageFromMe = i % 3 == 0;
            c.online = i % 5 == 0;
            out << c;
        }
        return out;
    }
    void holdTheAnswer(const QJsonValue &body = {})
    {
        QJsonObject next { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } } };
        if (body.isUndefined())
            next.insert("delay_ms", 5000);
        else
            next.insert("body", body);
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"), next));
    }
};

TEST_F(ChatsTabBench, FiveHundredConversations)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ChatConversationsCache::instance().write(ChatConversationsCache::key, conversationsToCache(many(500, now, 0)));
    holdTheAnswer();
    ASSERT_TRUE(open(420, 760));
    // The list is primed from the cache while the view is made, so the window's first frame is
    // the one that shows it.
    ASSERT_EQ(list->conversations().size(), 500);
    ASSERT_TRUE(waitUntil([&] { return firstSwapMs > 0; }, 5000));
    const double firstFrameMs = firstSwapMs;
    int frames = 0;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    int tilesMade = 0;
    std::function<void(QQuickItem *)> countTiles = [&](QQuickItem *item) {
        tilesMade += item->objectName().startsWith(QStringLiteral("conversation-row-"));
        for (auto *child : item->childItems())
            countTiles(child);
    };
    countTiles(window->contentItem());
    QTest::qWait(300);

    // The C++ shares of the first frame on their own (p50 of 5): the cache's rows read back, and
    // those rows applied to an empty list model.
    const auto cached = ChatConversationsCache::instance().read(ChatConversationsCache::key);
    ASSERT_TRUE(cached);
    std::vector<double> fromCacheMs;
    std::vector<double> applyMs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto rows = conversationsFromCache(*cached);
        fromCacheMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        ConversationRows model({});
        timer.restart();
        model.apply(rows);
        applyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // A reload's answer: from the list's change to the frame that shows it. Each round answers
    // another order, since an answer equal to what is listed changes nothing.
    std::vector<double> toFrameMs;
    int unchanged = 0;
    for (int round = 0; round < 5; ++round) {
        QJsonArray rows;
        for (const auto &c : many(500, now, 7 + round))
            rows.append(QJsonObject::fromVariantMap(conversationToCache(c)));
        holdTheAnswer(QJsonObject { { "ok", true }, { "data", QJsonObject { { "conversations", rows } } } });
        QElapsedTimer sinceChange;
        int framesAtChange = 0;
        auto changed = QObject::connect(list, &PrivateConversationList::conversationsChanged, list, [&] {
            sinceChange.start();
            framesAtChange = frames;
        });
        runUntilDone(list->loadNow());
        QObject::disconnect(changed);
        if (!sinceChange.isValid())
            ++unchanged;
        else if (waitUntil([&] { return frames > framesAtChange; }, 1000))
            toFrameMs.push_back(double(sinceChange.nsecsElapsed()) / 1e6);
        QTest::qWait(100);
    }

    // Scrolling the list at 60 steps a second.
    auto *view = window->findChild<QQuickItem *>(QStringLiteral("chats-list"));
    ASSERT_TRUE(view);
    std::vector<double> stepMs;
    int missed = 0;
    for (int step = 0; step < 400; ++step) {
        const int framesNow = frames;
        QElapsedTimer timer;
        timer.start();
        view->setProperty("contentY", step * 80.0);
        if (waitUntil([&] { return frames > framesNow; }, 1000))
            stepMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            ++missed;
        QTest::qWait(std::max(0, 16 - int(timer.elapsed())));
    }
    reportFigure("chats tab, 500 conversations: first frame, cached", "ms", { firstFrameMs }, "<= 50 ms");
    reportFigure("chats tab: scroll step -> frame", "ms", stepMs, "p95 <= 16.7 ms");
    std::printf("[ bench    ] chats tab, 500 conversations: first frame from the cache %.1f ms from loading the view (target 50 ms); "
                "platform %s\n",
        firstFrameMs, qPrintable(QGuiApplication::platformName()));
    std::printf("[ bench    ]   of which: view made (components, list primed from the cache) %.1f ms, to the window exposed %.1f ms, "
                "to the first frame %+.1f ms; %d tiles made by then; alone: rows read from the cache p50 %.2f ms, applied to the "
                "list model p50 %.2f ms\n",
        loadedMs, exposedMs - loadedMs, firstFrameMs - exposedMs, tilesMade, percentile(fromCacheMs, 0.5), percentile(applyMs, 0.5));
    std::printf("[ bench    ] reload of 500 applied: %zu rounds (%d changed nothing), change to frame p50 %.2f ms, worst %.2f ms "
                "(target 16 ms)\n",
        toFrameMs.size(), unchanged, percentile(toFrameMs, 0.5), percentile(toFrameMs, 1.0));
    std::printf("[ bench    ] scrolling: %zu steps (%d without a frame), step to frame p50 %.2f ms, p99 %.2f ms (target p50 16.7 ms)\n",
        stepMs.size(), missed, percentile(stepMs, 0.5), percentile(stepMs, 0.99));

    // The program's case: the window runs, then the tab is made in it (a new window and engine
    // each round, so every round is a first visit).
    std::vector<double> runningMs;
    std::vector<double> runningMadeMs;
    int runningTiles = 0;
    for (int round = 0; round < 5; ++round) {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(QByteArray(runningHostQml), QUrl(QStringLiteral("qrc:/Zelmor/chats_tab_running_host.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        auto *running = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(running));
        QTest::qWait(300);
        // The reloads above left the panel's own short list in the cache.
        ChatConversationsCache::instance().write(ChatConversationsCache::key, conversationsToCache(many(500, now, 0)));
        holdTheAnswer();
        QElapsedTimer sinceAsked;
        std::atomic<double> swappedMs = 0;
        QObject::connect(
            running, &QQuickWindow::frameSwapped, running,
            [&] {
                if (swappedMs == 0)
                    swappedMs = double(sinceAsked.nsecsElapsed()) / 1e6;
            },
            Qt::DirectConnection);
        sinceAsked.start();
        running->setProperty("tabShown", true);
        runningMadeMs.push_back(double(sinceAsked.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(waitUntil([&] { return swappedMs > 0; }, 5000));
        runningMs.push_back(swappedMs);
        auto *shown = running->findChild<QQuickItem *>(QStringLiteral("tab"));
        ASSERT_TRUE(shown);
        auto *shownList = qobject_cast<PrivateConversationList *>(shown->property("list").value<QObject *>());
        ASSERT_TRUE(shownList);
        EXPECT_EQ(shownList->conversations().size(), 500) << "primed from the cache";
        runningTiles = 0;
        std::function<void(QQuickItem *)> count = [&](QQuickItem *item) {
            runningTiles += item->objectName().startsWith(QStringLiteral("conversation-row-"));
            for (auto *child : item->childItems())
                count(child);
        };
        count(running->contentItem());
        engine.reset();
        QTest::qWait(100);
    }
    reportFigure("chats tab, 500 conversations: first frame, cached, in a running window", "ms", runningMs, "<= 50 ms");
    std::printf("[ bench    ] in a running window: tab shown to its first frame p50 %.1f ms, worst %.1f ms (target 50 ms); of which "
                "the tab made (components, list primed) p50 %.1f ms; %d tiles made\n",
        percentile(runningMs, 0.5), percentile(runningMs, 1.0), percentile(runningMadeMs, 0.5), runningTiles);
}

} // namespace
} // namespace zelmor::testing
