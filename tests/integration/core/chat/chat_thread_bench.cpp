// Figures, never asserted: a conversation of 10 000 messages with 1 000 pictures drawn by the
// test thread against the panel: the time to its first frame (with the model's share and the row
// items made on the way), the time of each scroll step's frame, the memory that 1 000 drawn
// messages take, and the time to fold and mark 10 000 messages.

#include "core/chat/chat_media_store.h"
#include "core/chat/thread_drawing.h"
#include "resident_memory.h"

#include "bench_figures.h"
#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace zelmor::testing {
namespace {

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
        // Frames follow each change at once instead of the platform's 60 Hz timer, so a step's
        // time is the work it takes.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        ChatPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        ChatMediaStore::instance().clear();
    }
};

TEST_F(ThreadBench, FoldingAndMarkingTenThousandMessages)
{
    const QList<ChatMessage> messages = aLongConversation(clock.now());
    std::vector<double> total, folding;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto entries = foldSendsTogether(messages);
        const qint64 folded = timer.nsecsElapsed();
        const auto marks = markTheThread(entries, clock.now(), 9'000);
        total.push_back(double(timer.nsecsElapsed()) / 1e6);
        folding.push_back(double(folded) / 1e6);
        ASSERT_EQ(marks.size(), entries.size());
    }
    std::printf("[ bench    ] fold and mark 10 000 messages: p50 %.2f ms (fold %.2f ms), worst %.2f ms (target 5 ms)\n",
        percentile(total, 0.5), percentile(folding, 0.5), percentile(total, 1.0));

    // Times read from the server are UTC: each must find its local day.
    QList<ChatMessage> utc = messages;
    for (ChatMessage &m : utc)
        m.at = m.at->toUTC();
    const auto entries = foldSendsTogether(utc);
    std::vector<double> marking;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto marks = markTheThread(entries, clock.now(), 9'000);
        marking.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_EQ(marks.size(), entries.size());
    }
    std::printf("[ bench    ] marking 10 000 messages timed in UTC: p50 %.2f ms, worst %.2f ms\n", percentile(marking, 0.5),
        percentile(marking, 1.0));
}

// Every row item the list makes, by its row: each one as it joins the list's content, so rows made
// and dropped again before a frame count too.
struct RowsMade
{
    explicit RowsMade(QQuickItem *list)
        : content(list->property("contentItem").value<QQuickItem *>())
    {
        watch = QObject::connect(content, &QQuickItem::childrenChanged, content, [this] {
            for (QQuickItem *child : content->childItems())
                if (child->property("messageIds").isValid() && !seen.contains(child)) {
                    seen.insert(child);
                    rows << child->property("index").toInt();
                }
        });
    }
    ~RowsMade() { QObject::disconnect(watch); }
    RowsMade(const RowsMade &) = delete;
    RowsMade &operator=(const RowsMade &) = delete;
    // "n (rows first-last)", or "none".
    QString said() const
    {
        if (rows.isEmpty())
            return QStringLiteral("none");
        return QStringLiteral("%1 (rows %2-%3)")
            .arg(rows.size())
            .arg(*std::min_element(rows.begin(), rows.end()))
            .arg(*std::max_element(rows.begin(), rows.end()));
    }
    // How many of them lie above `row`.
    qsizetype above(int row) const
    {
        return std::count_if(rows.begin(), rows.end(), [row](int r) { return r < row; });
    }

    QQuickItem *content;
    QMetaObject::Connection watch;
    QSet<QQuickItem *> seen;
    QList<int> rows;
};

TEST_F(ThreadBench, FirstFrameScrollingAndMemory)
{
    const QList<ChatMessage> conversation = aLongConversation(clock.now());
    // The hand-over with no view bound to the rows: the model's own share of it.
    std::vector<double> modelMs;
    for (int round = 0; round < 5; ++round) {
        ChatThreadTestHost alone(prefs, chat, clock);
        QElapsedTimer timer;
        timer.start();
        alone.show(conversation);
        modelMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    ChatThreadTestHost host(prefs, chat, clock);
    host.show({});
    QElapsedTimer toWindow;
    toWindow.start();
    QQuickWindow *window = host.openWindow(420, 760);
    ASSERT_TRUE(window);
    const double windowMs = double(toWindow.nsecsElapsed()) / 1e6;
    int frames = 0;
    // When the first frame after a change was swapped: the wait below returns up to one event
    // slice later while something on screen keeps asking for frames, which is not the thread's cost.
    QElapsedTimer sinceChange;
    double firstSwapMs = -1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            ++frames;
            if (firstSwapMs < 0 && sinceChange.isValid())
                firstSwapMs = double(sinceChange.nsecsElapsed()) / 1e6;
        },
        Qt::DirectConnection);
    auto *thread = window->findChild<QQuickItem *>(QStringLiteral("chat-thread"));
    ASSERT_TRUE(thread);
    // One frame of the empty thread first: what follows is the conversation's own cost.
    waitUntil([&] { return frames > 0; }, 5000);
    QTest::qWait(200);
    const qint64 emptyKb = residentKb();

    // The conversation handed to an open thread, until its first frame is on screen.
    RowsMade made(thread);
    firstSwapMs = -1;
    sinceChange.start();
    host.show(conversation);
    // The rows made and laid out, before the event loop turns: the rest is the scene graph's frame.
    const double handedOverMs = double(sinceChange.nsecsElapsed()) / 1e6;
    const QString madeAtHandOver = made.said();
    waitUntil([&] { return firstSwapMs >= 0; }, 5000);
    const double firstFrameMs = firstSwapMs;
    const QString madeToFirstFrame = made.said();
    const qsizetype farFromTheFoot = made.above(int(host.entries().size()) - 40);
    // Scrolling is timed without the watch.
    QObject::disconnect(made.watch);
    QTest::qWait(500);
    const qint64 openKb = residentKb();

    // Scroll down through ~1 000 messages at 60 steps a second. A step's cost runs from moving
    // the list to its frame on screen (the platform's frame pacing switched off, see SetUp):
    // within 16.7 ms it keeps up with 60 fps.
    std::vector<double> stepMs;
    int missed = 0;
    // The thread opens at its newest end: read from its oldest end down.
    QMetaObject::invokeMethod(thread, "positionViewAtBeginning");
    QTest::qWait(200);
    const qreal start = thread->property("contentY").toReal();
    for (int step = 0; step < 600; ++step) {
        firstSwapMs = -1;
        sinceChange.start();
        thread->setProperty("contentY", start + step * 90.0);
        if (waitUntil([&] { return firstSwapMs >= 0; }, 1000))
            stepMs.push_back(firstSwapMs);
        else
            ++missed;
        QTest::qWait(std::max(0, 16 - int(sinceChange.elapsed())));
    }
    QTest::qWait(500);
    const qint64 after = residentKb();
    int lastRow = 0;
    QMetaObject::invokeMethod(thread, "indexAt", Q_RETURN_ARG(int, lastRow), Q_ARG(qreal, 10.0),
        Q_ARG(qreal, thread->property("contentY").toReal() + thread->height() - 10));
    int drawnMessages = 0;
    for (int row = 0; row <= lastRow && row < host.entries().size(); ++row)
        drawnMessages += int(host.entries()[row].messages.size());
    std::printf("[ bench    ] thread of 10 000 messages (1 000 pictures): first frame %.1f ms (target 100 ms), of which %.1f ms "
                "handing the conversation over; the empty window before it %.1f ms; platform %s\n",
        firstFrameMs, handedOverMs, windowMs, qPrintable(QGuiApplication::platformName()));
    std::printf("[ bench    ] the hand-over: the model alone p50 %.1f ms; row items made by its end %s, by the first frame %s "
                "of %lld rows, %lld of them 40 rows or more above the foot\n",
        percentile(modelMs, 0.5), qPrintable(madeAtHandOver), qPrintable(madeToFirstFrame), qlonglong(host.entries().size()),
        qlonglong(farFromTheFoot));
    std::printf("[ bench    ] scrolling: %zu steps (%d without a frame), step to frame p50 %.2f ms, p99 %.2f ms, worst %.2f ms "
                "(target p99 16.7 ms)\n",
        stepMs.size(), missed, percentile(stepMs, 0.5), percentile(stepMs, 0.99), percentile(stepMs, 1.0));
    reportFigure("10 000-message conversation: first frame", "ms", { firstFrameMs }, "<= 100 ms");
    reportFigure("10 000-message conversation: scroll step -> frame", "ms", stepMs, "p95 <= 16.7 ms");
    std::printf("[ bench    ] memory: %lld kB for the open thread over the empty window; %lld kB more after drawing about %d "
                "messages (%.0f kB per 1 000)\n",
        openKb - emptyKb, after - openKb, drawnMessages, drawnMessages > 0 ? double(after - openKb) * 1000.0 / drawnMessages : 0.0);
}

} // namespace
} // namespace zelmor::testing
