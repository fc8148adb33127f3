// Figures, never asserted: the message menu from the click to its first frame on screen, and a
// strip of 20 reaction pills leaving while 20 others pop in, frame by frame.

#include "application/presentation/screens/chat/widgets/message_menu.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace zelmor::testing {
namespace {

QList<MessageReaction> twenty(int from)
{
    QList<MessageReaction> out;
    for (int i = 0; i < 20; ++i)
        out.append({ quickReactions()[from + i], qint64(1 + i * 137), i % 5 == 0, {} });
    return out;
}

class MessageMenuBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        // Frames as fast as they can be made: the time to a frame is then the work's own.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        ChatPanel::SetUp();
    }
    QList<ChatMessage> conversation(const QList<MessageReaction> &reactions) const
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 30; ++i) {
            ChatMessage m;
            m.id = i + 1;
            m.senderId = 1 + i % 3;
            m.mine = m.senderId == 1;
            m.at = clock.now().addSecs(qint64(i - 30) * 60);
            m.body = QStringLiteral("Message %1, a few words about the round.").arg(i + 1);
            m.rights.edit = m.mine;
            m.rights.info = true;
            if (i == 29)
                m.reactions = reactions;
            messages << m;
        }
        return messages;
    }
};

TEST_F(MessageMenuBench, MenuOpenAndAStripOfTwentyPills)
{
    ChatThreadTestHost host(prefs, chat, clock);
    host.show(conversation(twenty(0)));
    QQuickWindow *window = host.openWindow(420, 760);
    ASSERT_TRUE(window);
    int frames = 0;
    std::vector<qint64> swapsNs;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            ++frames;
            swapsNs.push_back(sinceStart.nsecsElapsed());
        },
        Qt::DirectConnection);
    auto *thread = findIn(window->contentItem(), QStringLiteral("chat-thread"));
    ASSERT_TRUE(thread);
    QMetaObject::invokeMethod(thread, "positionViewAtEnd");
    QTest::qWait(400);

    // The menu: from the secondary click on a bubble to the first frame that shows it.
    std::vector<double> openMs;
    for (int round = 0; round < 30; ++round) {
        QQuickItem *bubble = findIn(window->contentItem(), QStringLiteral("bubble-%1").arg(28 - round % 3));
        ASSERT_TRUE(bubble);
        const QPointF centre = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2));
        const int before = frames;
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centre.toPoint());
        if (!waitUntil([&] { return MessageMenu::shown() && frames > before; }, 3000))
            continue;
        // The frame that drew the layer, not one already under way before it.
        const int drawnAfter = frames;
        waitUntil([&] { return frames > drawnAfter; }, 500);
        openMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        QTest::keyClick(window, Qt::Key_Escape);
        waitUntil([&] { return MessageMenu::shown() == nullptr; }, 3000);
        QTest::qWait(50);
    }

    // The strip: all 20 pills go and 20 others arrive at once; frames over the 260 ms motion.
    QTest::qWait(300);
    swapsNs.clear();
    const qint64 from = sinceStart.nsecsElapsed();
    host.showReactions(30, twenty(20));
    QTest::qWait(400);
    std::vector<double> gapsMs;
    qint64 last = from;
    int inMotion = 0;
    for (const qint64 at : swapsNs) {
        if (at - from > 300'000'000)
            break;
        gapsMs.push_back(double(at - last) / 1e6);
        last = at;
        ++inMotion;
    }
    const double spanMs = double(last - from) / 1e6;
    std::printf("[ bench    ] message menu open, click to first frame: p50 %.1f ms, p90 %.1f ms, worst %.1f ms over %zu opens "
                "(target 50 ms); platform %s\n",
        percentile(openMs, 0.5), percentile(openMs, 0.9), percentile(openMs, 1.0), openMs.size(),
        qPrintable(QGuiApplication::platformName()));
    std::printf("[ bench    ] strip of 20 pills leaving and 20 arriving: %d frames in the first %.0f ms (%.0f fps), frame gap p50 "
                "%.1f ms, worst %.1f ms (target 60 fps, 16.7 ms)\n",
        inMotion, spanMs, spanMs > 0 ? inMotion * 1000.0 / spanMs : 0.0, percentile(gapsMs, 0.5), percentile(gapsMs, 1.0));
    EXPECT_FALSE(openMs.empty());
}

} // namespace
} // namespace zelmor::testing
