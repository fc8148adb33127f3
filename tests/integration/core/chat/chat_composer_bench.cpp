// Figures, never asserted: a keystroke's way to the frame in a field of 2 000 characters, the
// emoji panel's opening, and its scrolling through the grid, in the test thread over the panel.
#include "application/presentation/screens/chat/widgets/composer_panel.h"
#include "core/chat/chat_media_store.h"

#include "bench_figures.h"
#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "ui_test.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace zelmor::testing {
namespace {

class ComposerBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        // Frames follow each change at once instead of the platform's 60 Hz timer, so a step's
        // time is the work it takes.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        ChatPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
        runUntilDone(host->load(ChatScope::branch));
        window = host->openWindow(420, 760);
        ASSERT_TRUE(window);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this] { ++frames; }, Qt::DirectConnection);
        waitUntil([&] { return frames > 0; }, 5000);
    }
    // Runs `change` and waits for the frame that shows it: milliseconds, or -1 without a frame.
    double toFrame(const std::function<void()> &change)
    {
        const int before = frames;
        QElapsedTimer timer;
        timer.start();
        change();
        if (!waitUntil([&] { return frames > before; }, 1000))
            return -1;
        return double(timer.nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<ChatThreadTestHost> host;
    QQuickWindow *window = nullptr;
    int frames = 0;
};

TEST_F(ComposerBench, KeystrokeToFrameInALongField)
{
    auto *field = findShown(window->contentItem(), QStringLiteral("chat-composer-field"));
    ASSERT_TRUE(field);
    window->requestActivate();
    field->forceActiveFocus();
    QString words;
    while (words.size() < 2000)
        words += QStringLiteral("radio check at the north gate, ");
    field->setProperty("text", words.left(2000));
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    field->setProperty("cursorPosition", 2000);
    QTest::qWait(300);
    std::vector<double> ms;
    int missed = 0;
    for (int i = 0; i < 200; ++i) {
        const double took = toFrame([&] { QTest::keyClick(window, char('a' + i % 26)); });
        if (took < 0)
            ++missed;
        else
            ms.push_back(took);
        QTest::qWait(16);
    }
    std::printf("[ bench    ] keystroke to frame in a 2 000-character field: p50 %.2f ms, p99 %.2f ms, worst %.2f ms, "
                "%d without a frame (goal 16 ms)\n",
        percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1), missed);
    EXPECT_EQ(host->composerText().size(), 2200);
}

TEST_F(ComposerBench, EmojiPanelOpenAndScroll)
{
    auto *controller = window->findChild<ComposerPanelController *>();
    ASSERT_TRUE(controller);
    // The first opening makes the panel (and reads the emoji list); later ones show it again.
    const double first = toFrame([&] { controller->toggleEmoji(); });
    QTest::qWait(100);
    controller->toggleEmoji();
    QTest::qWait(100);
    std::vector<double> opens;
    for (int i = 0; i < 10; ++i) {
        opens.push_back(toFrame([&] { controller->toggleEmoji(); }));
        QTest::qWait(100);
        controller->toggleEmoji();
        QTest::qWait(100);
    }
    controller->toggleEmoji();
    // Scroll the smileys, the biggest category.
    auto *panel = findShown(window->contentItem(), QStringLiteral("emoji-panel"));
    ASSERT_TRUE(panel);
    panel->property("model").value<QObject *>()->setProperty("category", 1);
    QTest::qWait(300);
    auto *grid = findShown(window->contentItem(), QStringLiteral("emoji-grid"));
    ASSERT_TRUE(grid);
    std::vector<double> steps;
    int missed = 0;
    const qreal end = grid->property("contentHeight").toReal() - grid->height();
    for (int step = 0; step < 300 && step * 30.0 < end; ++step) {
        const double took = toFrame([&] { grid->setProperty("contentY", step * 30.0); });
        if (took < 0)
            ++missed;
        else
            steps.push_back(took);
        QTest::qWait(std::max(0, 16 - int(took)));
    }
    std::printf("[ bench    ] emoji panel open to frame: first %.2f ms; again p50 %.2f ms, worst %.2f ms (goal 150 ms)\n", first,
        percentile(opens, 0.5), percentile(opens, 1));
    std::printf("[ bench    ] emoji grid scrolling: %zu steps (%d without a frame), step to frame p50 %.2f ms, p99 %.2f ms "
                "(16.7 ms keeps 60 fps)\n",
        steps.size(), missed, percentile(steps, 0.5), percentile(steps, 0.99));
    EXPECT_FALSE(steps.empty());
}

} // namespace
} // namespace zelmor::testing
