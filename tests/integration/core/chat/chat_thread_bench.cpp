// Figures, never asserted: a conversation of 10 000 messages with 1 000 pictures drawn by the
// test thread against the panel: the time to its first frame, frame times while it scrolls, the
// memory that 1 000 drawn messages take, and the time to fold and mark 10 000 messages.

#include "core/chat/chat_media_store.h"
#include "core/chat/thread_drawing.h"
#include "resident_memory.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace zelmor::testing {
namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// 10 000 messages of four people over ten days; every tenth a picture served by the panel (one
// picture behind every address, each under its own media id), every 50th pictures sent together.
QList<ChatMessage> aLongConversation(const QDateTime &now)
{
    QList<ChatMessage> messages;
    messages.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        ChatMessage m;
        m.id = i + 1;
        m.senderId = 1 + i % 4;
        m.mine = m.senderId == 1;
        m.sender = QStringLiteral("Member %1").arg(m.senderId);
        m.at = now.addSecs(qint64(i - 10'000) * 86);
        if (i % 10 == 0) {
            ChatMedia media;
            media.id = 900'000 + i;
            media.url = QStringLiteral("/chat/media/501");
            media.thumbUrl = QStringLiteral("/chat/media/501?size=thumb");
            media.width = 640;
            media.height = 480;
            m.media = media;
            m.hasImage = true;
            m.imageW = 640;
            m.imageH = 480;
            if (i % 50 == 0 || i % 50 == 10)
                m.groupKey = QStringLiteral("g%1").arg(i / 50);
        } else {
            m.body = QStringLiteral("Message %1 of the long conversation, with a few words to wrap.").arg(i);
        }
        messages << m;
    }
    return messages;
}

class ThreadBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        ChatMediaStore::instance().clear();
    }
};

TEST_F(ThreadBench, FoldingAndMarkingTenThousandMessages)
{
    const QList<ChatMessage> messages = aLongConversation(clock.now());
    std::vector<double> ms;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto entries = foldSendsTogether(messages);
        const auto marks = markTheThread(entries, clock.now(), 9'000);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_EQ(marks.size(), entries.size());
    }
    std::printf(
        "[ bench    ] fold and mark 10 000 messages: p50 %.2f ms, worst %.2f ms (target 5 ms)\n", percentile(ms, 0.5), percentile(ms, 1.0));
}

TEST_F(ThreadBench, FirstFrameScrollingAndMemory)
{
    ChatThreadTestHost host(prefs, chat, clock);
    host.show(aLongConversation(clock.now()));
    const qint64 before = residentKb();
    QElapsedTimer toFirst;
    toFirst.start();
    QQuickWindow *window = host.openWindow(420, 760);
    ASSERT_TRUE(window);
    bool drawn = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; }, Qt::DirectConnection);
    waitUntil([&] { return drawn; }, 5000);
    const double firstFrameMs = double(toFirst.nsecsElapsed()) / 1e6;
    auto *thread = window->findChild<QQuickItem *>(QStringLiteral("chat-thread"));
    ASSERT_TRUE(thread);

    // Scroll down through ~1 000 messages at a steady pace, one step per frame.
    std::vector<double> intervals;
    QElapsedTimer clockOfFrames;
    clockOfFrames.start();
    qint64 last = -1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const qint64 now = clockOfFrames.nsecsElapsed();
            if (last >= 0)
                intervals.push_back(double(now - last) / 1e6);
            last = now;
        },
        Qt::DirectConnection);
    const qreal start = thread->property("contentY").toReal();
    for (int step = 0; step < 600; ++step) {
        thread->setProperty("contentY", start + step * 90.0);
        QTest::qWait(16);
    }
    const qint64 after = residentKb();
    int lastRow = 0;
    QMetaObject::invokeMethod(thread, "indexAt", Q_RETURN_ARG(int, lastRow), Q_ARG(qreal, 10.0),
        Q_ARG(qreal, thread->property("contentY").toReal() + thread->height() - 10));
    int drawnMessages = 0;
    for (int row = 0; row <= lastRow && row < host.entries().size(); ++row)
        drawnMessages += int(host.entries()[row].messages.size());
    std::printf("[ bench    ] thread of 10 000 messages (1 000 pictures): first frame %.1f ms (target 100 ms)\n", firstFrameMs);
    std::printf("[ bench    ] scrolling: %zu frames, interval p50 %.2f ms, p99 %.2f ms (target p99 16.7 ms); platform %s\n",
        intervals.size(), percentile(intervals, 0.5), percentile(intervals, 0.99), qPrintable(QGuiApplication::platformName()));
    std::printf("[ bench    ] memory: %lld kB more after drawing about %d messages (%.0f kB per 1 000)\n", after - before, drawnMessages,
        drawnMessages > 0 ? double(after - before) * 1000.0 / drawnMessages : 0.0);
}

} // namespace
} // namespace zelmor::testing
