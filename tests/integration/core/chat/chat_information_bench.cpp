// Figures, never asserted: the information page of a conversation with 2 000 shared pictures,
// served by the panel, opened five times in a running window: the time from opening the page to
// its first frame, from the list's arrival to the grid's first frame, and the time of each
// scroll step's frame.
#include "application/presentation/screens/chat/chat_information_page.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/chat/chat_media_store.h"
#include "core/theme/app_theme.h"

#include "bench_figures.h"
#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "ui_test.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

namespace zelmor::testing {
namespace {

class InformationBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        // Frames follow each change at once instead of the platform's 60 Hz timer, so a step's
        // time is the work it takes.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        // The program's controls style, as the program runs with.
        qputenv("QT_QUICK_CONTROLS_STYLE", appControlsStyle);
        ChatPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        ChatMediaStore::instance().clear();
    }
    void TearDown() override
    {
        ChatMediaStore::instance().clear();
        ChatPanel::TearDown();
    }
};

TEST_F(InformationBench, TwoThousandSharedPicturesOpenAndScroll)
{
    constexpr qint64 group = 7300;
    const QJsonObject media = runUntilDone(
        PanelFixture::control("POST", QStringLiteral("/chat/media"), QJsonObject { { "id", 7301 }, { "width", 640 }, { "height", 480 } }))
                                  .toObject()
                                  .value(QStringLiteral("media"))
                                  .toObject();
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages/many"),
        QJsonObject { { "login", "chief" }, { "scope", "group" }, { "group_id", group }, { "count", 2000 },
            { "sizes", QJsonArray { QJsonArray { 640, 480 }, QJsonArray { 480, 800 }, QJsonArray { 1280, 720 }, QJsonArray { 600, 600 } } },
            { "fields", QJsonObject { { "kind", "image" }, { "has_image", true }, { "body", "" }, { "media", media } } } }));

    ChatThreadTestHost host(prefs, chat, clock);
    ChatInformationRequest request { ChatScope::group, group, QStringLiteral("Shared"), {}, QStringLiteral("broadcast"), QColor(), &host };

    // The window runs before the page opens, as the program's does: the figure is the page's own.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: 420; height: 760; visible: true
    color: AppTheme.pageBackground
    property var given: null
    function open(state) { holder.sourceComponent = null; given = state; holder.sourceComponent = page }
    Component { id: page; ChatInformationPage { controller: given } }
    Loader { id: holder; anchors.fill: parent }
})",
        QUrl(QStringLiteral("qrc:/Zelmor/chat_information_bench.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    int frames = 0;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);

    // Each round opens a new page: to its first frame (the spinner while the panel answers), then
    // from the list's arrival to the grid's first frame. The first round also makes the types.
    std::vector<double> firstFrameMs;
    std::vector<double> arrivedToGridMs;
    std::vector<double> requestMs;
    std::unique_ptr<ChatInformationPage> shown;
    for (int round = 0; round < 5; ++round) {
        auto state = std::make_unique<ChatInformationPage>(
            informationInputsFor(request, prefs), PersonPictureStore::instance(), [](ChatInformationPage &) { return true; });
        ChatInformationPage &pageState = *state;
        QElapsedTimer sinceArrival;
        int framesAtArrival = 0;
        const auto arrival = QObject::connect(&pageState, &ChatInformationPage::listChanged, window, [&] {
            if (!pageState.loading() && pageState.count() > 0 && !sinceArrival.isValid()) {
                sinceArrival.start();
                framesAtArrival = frames;
            }
        });
        const int framesBefore = frames;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(window, "open", Q_ARG(QVariant, QVariant::fromValue<QObject *>(&pageState)));
        pageState.start();
        ASSERT_TRUE(waitUntil([&] { return frames > framesBefore; }, 5000));
        firstFrameMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(waitUntil([&] { return pageState.count() == 2000; }, 20000));
        requestMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(waitUntil([&] { return sinceArrival.isValid() && frames > framesAtArrival; }, 5000));
        arrivedToGridMs.push_back(double(sinceArrival.nsecsElapsed()) / 1e6);
        QObject::disconnect(arrival);
        QTest::qWait(200);
        shown = std::move(state);
    }
    auto *grid = window->findChild<QQuickItem *>(QStringLiteral("chat-media-rows"));
    ASSERT_TRUE(grid);
    QTest::qWait(300);

    std::vector<double> stepMs;
    int missed = 0;
    const qreal start = grid->property("contentY").toReal();
    for (int step = 0; step < 600; ++step) {
        const int framesNow = frames;
        QElapsedTimer timer;
        timer.start();
        grid->setProperty("contentY", start + step * 60.0);
        if (waitUntil([&] { return frames > framesNow; }, 1000))
            stepMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            ++missed;
        QTest::qWait(std::max(0, 16 - int(timer.elapsed())));
    }
    std::printf("[ bench    ] information page, 2 000 shared pictures, 5 openings: open to first frame first %.1f ms, then p50 "
                "%.1f ms, worst %.1f ms (target 150 ms); list arrived to the grid's frame p50 %.1f ms, worst %.1f ms; the panel's "
                "answer p50 %.1f ms; platform %s\n",
        firstFrameMs.front(), percentile({ firstFrameMs.begin() + 1, firstFrameMs.end() }, 0.5),
        percentile({ firstFrameMs.begin() + 1, firstFrameMs.end() }, 1.0), percentile(arrivedToGridMs, 0.5),
        percentile(arrivedToGridMs, 1.0), percentile(requestMs, 0.5), qPrintable(QGuiApplication::platformName()));
    std::printf("[ bench    ] grid scrolling: %zu steps (%d without a frame), step to frame p50 %.2f ms, p99 %.2f ms, worst %.2f ms "
                "(target p99 16.7 ms)\n",
        stepMs.size(), missed, percentile(stepMs, 0.5), percentile(stepMs, 0.99), percentile(stepMs, 1.0));
}

} // namespace
} // namespace zelmor::testing
