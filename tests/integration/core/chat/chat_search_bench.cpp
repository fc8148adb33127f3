// Figures, never asserted: searching a conversation of 10 000 messages drawn by the test thread
// (the match pass when the messages are handed over, a frame with the results bar standing, and
// typing to the results bar's frame), and a search section of 500 hits to its first frame.
#include "application/presentation/screens/chat/widgets/found_sections.h"
#include "core/theme/app_theme.h"

#include "bench_figures.h"
#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "ui_test.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QTest>

#include <cstdio>

namespace zelmor::testing {
namespace {

// Times searching in a long thread and showing a long search section, and prints percentiles. The
// assertions only show that the measured work took place. The first test keeps one window and
// samples in turn the hand-over of messages, the match pass, a plain frame and typing. The second
// builds a new QML engine for each round and times the grouping apart from the drawing. Both count
// frames through frameSwapped and wait for that count to rise, so a sample ends when a frame has
// been swapped.
QList<ChatMessage> aLongConversation(const QDateTime &now)
{
    QList<ChatMessage> messages;
    messages.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        ChatMessage m;
        m.id = i + 1;
        // Senders run from 1 to 4 in turn, and sender 1 is the user, so every fourth message is
        // the user's own.
        m.senderId = 1 + i % 4;
        m.mine = m.senderId == 1;
        m.sender = QStringLiteral("Member %1").arg(m.senderId);
        // Messages are 86 s apart and end just before now: the first is 860 000 s back, almost ten
        // days, and the last 86 s.
        m.at = now.addSecs(qint64(i - 10'000) * 86);
        // Every 37th message, from 0 to 9990, holds both searched texts, which makes 271 matches.
        // The body has "Relief" and the search uses "relief", so finding them depends on ignoring
        // case.
        m.body = i % 37 == 0 ? QStringLiteral("Relief at the north gate, round %1").arg(i)
                             : QStringLiteral("Message number %1 about the night shift and its rounds").arg(i);
        messages << m;
    }
    return messages;
}

// Works from nanoseconds to keep fractions of a millisecond, which elapsed() would drop.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

class SearchBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        // Frames follow each change at once instead of the platform's 60 Hz timer.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        // The base runs after the variable is set, so it is in place before the window asks for
        // its first update.
        ChatPanel::SetUp();
    }
};

TEST_F(SearchBench, TenThousandMessagesRedrawAndTyping)
{
    ChatThreadTestHost host(prefs, chat, clock);
    const QList<ChatMessage> conversation = aLongConversation(clock.now());
    host.show(conversation);
    QQuickWindow *window = host.openWindow(420, 760);
    ASSERT_TRUE(window);
    // Connected directly, so the count rises as the frame is swapped and not later, when a queued
    // call would be handled.
    int frames = 0;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    // Lets the frames of opening the window pass, so they do not fall into the first samples.
    QTest::qWait(300);

    // The hand-over of the messages (the thread's redraw of its list), with and without a text:
    // the difference is the match pass, done once per hand-over and per text, never per frame.
    std::vector<double> plain, searching;
    for (int round = 0; round < 10; ++round) {
        // Clearing the text happens before the timer starts. Setting it below also stays outside,
        // since the timer restarts afterwards, so both samples cover show() alone.
        host.setSearchText({});
        QElapsedTimer timer;
        timer.start();
        host.show(conversation);
        plain.push_back(msSince(timer));
        host.setSearchText(QStringLiteral("relief"));
        timer.restart();
        host.show(conversation);
        searching.push_back(msSince(timer));
    }
    // The match pass alone, as a new text starts it.
    std::vector<double> pass;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        // The two texts alternate, and the loop above ended with "relief", so each round sets a
        // text that differs from the one before.
        host.setSearchText(round % 2 ? QStringLiteral("relief") : QStringLiteral("north gate"));
        pass.push_back(msSince(timer));
    }
    // The last round set "relief". A total of zero would mean the passes were timed without
    // finding anything.
    ASSERT_GT(host.matchTotal(), 0);
    // A frame of the thread while the results bar stands (nothing is matched in it).
    std::vector<double> frame;
    for (int round = 0; round < 30; ++round) {
        const int before = frames;
        QElapsedTimer timer;
        timer.start();
        window->update();
        // The result of the wait is not checked: a frame that does not come within 2 s shows up as
        // a sample of about 2000 ms.
        waitUntil([&] { return frames > before; }, 2000);
        frame.push_back(msSince(timer));
    }
    // Typing: a new text until the results bar's words are on screen.
    QQuickItem *words = findIn(window->contentItem(), QStringLiteral("search-results-words"));
    ASSERT_TRUE(words);
    // Two phrases typed letter by letter, 19 texts in three rounds, so 57 samples. The single
    // letters "r" and "n" occur in every message, which makes them the widest matches.
    const QStringList typed { "r", "re", "rel", "reli", "relie", "relief", "relief ", "relief a", "relief at", "n", "no", "nor", "nort",
        "north", "north ", "north g", "north ga", "north gat", "north gate" };
    std::vector<double> typing;
    for (int round = 0; round < 3; ++round)
        for (const QString &text : typed) {
            const int before = frames;
            QElapsedTimer timer;
            timer.start();
            host.setSearchText(text);
            waitUntil([&] { return frames > before; }, 2000);
            typing.push_back(msSince(timer));
            // Read after the sample is taken, so the check adds nothing to it. Either wording
            // shows that the bar has answered the text.
            EXPECT_TRUE(QQmlProperty::read(words, QStringLiteral("text")).toString().endsWith(QStringLiteral(" found"))
                || QQmlProperty::read(words, QStringLiteral("text")).toString() == QStringLiteral("Nothing found here"));
        }
    std::printf("[ bench    ] 10 000 messages handed over: p50 %.2f ms plain, %.2f ms with a search text\n", percentile(plain, 0.5),
        percentile(searching, 0.5));
    std::printf("[ bench    ] match pass over 10 000 messages: p50 %.2f ms, p95 %.2f ms (goal 4 ms a redraw)\n", percentile(pass, 0.5),
        percentile(pass, 0.95));
    std::printf("[ bench    ] a frame with the results bar: p50 %.2f ms, p95 %.2f ms\n", percentile(frame, 0.5), percentile(frame, 0.95));
    std::printf("[ bench    ] typing to the results bar's frame: p50 %.2f ms, p95 %.2f ms (goal 16 ms p95)\n", percentile(typing, 0.5),
        percentile(typing, 0.95));
}

TEST_F(SearchBench, ASectionOfFiveHundredHitsToItsFirstFrame)
{
    // Both calls come before the first engine, because Qt Quick Controls settles its style when it
    // is first loaded.
    useAppControlsStyle();
    installAppFonts();
    QList<FoundMessage> found;
    for (int i = 0; i < 500; ++i) {
        FoundMessage hit;
        hit.message.id = i + 1;
        hit.message.sender = QStringLiteral("Member %1").arg(i % 9);
        hit.message.body = QStringLiteral("The relief for gate %1 comes at nine; relief crews sign in first").arg(i);
        hit.message.at = clock.now().addSecs(-i * 600);
        // Every third hit belongs to the team with group id 0, and the others to groups 40 to 43.
        // Hit 7, for example, is in group 43 under the title "Conversation 2".
        hit.foundIn.scope = i % 3 ? ChatScope::group : ChatScope::team;
        hit.foundIn.groupId = i % 3 ? 40 + i % 4 : 0;
        hit.foundIn.title = QStringLiteral("Conversation %1").arg(i % 5);
        found << hit;
    }
    std::vector<double> first;
    std::vector<double> rules;
    std::vector<double> drawn;
    for (int round = 0; round < 5; ++round) {
        // A new engine and window for each round, so each sample is a first showing and not an
        // update of a section already drawn.
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: 420; height: 760; visible: true
    color: AppTheme.pageBackground
    property alias section: section
    FoundElsewhereSection { id: section; objectName: "section"; anchors.fill: parent }
}
)"),
            QUrl(QStringLiteral("qrc:/Zelmor/section_bench.qml")));
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        QTest::qWait(100);
        // Counting starts after the window's own first frames, so a count above zero belongs to
        // this round's section.
        int frames = 0;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
        QQuickItem *section = findIn(window->contentItem(), QStringLiteral("section"));
        ASSERT_TRUE(section);
        QElapsedTimer timer;
        timer.start();
        const QVariantList sections = FoundSections::sections(found, QStringLiteral("relief"), clock.now());
        rules.push_back(msSince(timer));
        // The first timer keeps running while this one starts, so "first" is roughly the grouping
        // time plus the drawing time.
        QElapsedTimer drawing;
        drawing.start();
        section->setProperty("sections", sections);
        waitUntil([&] { return frames > 0; }, 5000);
        first.push_back(msSince(timer));
        drawn.push_back(msSince(drawing));
        // The section reports all 500 hits, so none was lost in the grouping.
        EXPECT_EQ(QQmlProperty::read(section, QStringLiteral("total")).toInt(), 500);
    }
    std::printf("[ bench    ] a search section of 500 hits to its first frame: p50 %.2f ms, worst %.2f ms (goal 50 ms); of it the "
                "grouping and marking p50 %.2f ms, handing over and drawing p50 %.2f ms\n",
        percentile(first, 0.5), percentile(first, 1.0), percentile(rules, 0.5), percentile(drawn, 0.5));
}

} // namespace
} // namespace zelmor::testing
