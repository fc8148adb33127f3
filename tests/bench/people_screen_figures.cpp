// The People screen with a cached branch of 2 000 people: time from choosing it to the first
// frame of the filled list (the first visit and a later one), the local filter per keystroke, and
// frame times while the list scrolls.
// Reported, never asserted (the figures go to the bench log).
#include "../ui/application/presentation/host_window.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/screens/members/members_directory_controller.h"
#include "application/presentation/screens/members/members_directory_source.h"
#include "bench_figures.h"
#include "channel_session_fakes.h"
#include "core/di/service_locator.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"
#include "ui_test.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

class CachedBranch final : public MembersDirectorySource
{
public:
    std::optional<MembersDirectory> cached() const override { return cache; }
    QCoro::Task<DirectoryFetch> fetch() override { co_return DirectoryFetch { DirectoryFetch::Kind::directory, cache }; }
    QCoro::Task<bool> loadMore() override { co_return false; }
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString) override { co_return std::nullopt; }
    QCoro::Task<> readPictureAccess() override { co_return; }
    QString pictureAddress(const DirectoryMember &) const override { return {}; }
    std::optional<MembersDirectory> cache;
};

MembersDirectory branchOf(int people)
{
    static const QStringList first { "Sara", "Reza", "Nika", "Omid", "Lena", "Arash", "Mina", "Dara", "Kian", "Yasmin" };
    static const QStringList roles { "member", "Dispatcher", "Medic", "Driver", "Supervisor" };
    MembersDirectory d;
    d.branchScope = true;
    for (int i = 1; i <= people; ++i) {
        DirectoryMember m;
        m.id = i;
        m.name = first.at(i % first.size()) + QStringLiteral(" ") + QString::number(i);
        m.handle = QStringLiteral("user%1").arg(i);
        m.role = roles.at(i % roles.size());
        m.team = QStringLiteral("Team %1").arg(i % 40);
        m.online = i % 3 == 0;
        m.rank = i % 10 + 1;
        m.lastSeen = m.online ? std::nullopt : std::optional<QString>(QStringLiteral("%1 min ago").arg(i % 59));
        d.branch << m;
    }
    return d;
}

} // namespace

TEST(PeopleScreenFigures, CachedBranchOf2000)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();
    VirtualClock time { QDateTime::currentDateTimeUtc() };
    auto service = std::make_shared<SocketService>(
        *prefs.service, std::make_shared<zt::RecordingLiveFeed>(), std::make_shared<zt::RecordingSocketNeighbours>(), time, nullptr, true);
    sl().forget<ParticipantsBloc>();
    sl().registerSingleton<ParticipantsBloc>(std::make_shared<ParticipantsBloc>(std::make_shared<zt::FakeSocketRepository>(service)));
    auto source = std::make_shared<CachedBranch>();
    source->cache = branchOf(2000);
    sl().forget<MembersDirectorySource>();
    sl().registerFactory<MembersDirectorySource>([source] { return source; });

    // The People tab in a running program: the window stands, the screen is created when the
    // tab is chosen. The first time includes making the screen's types in this engine; the second
    // is what each later visit costs.
    auto host = zt::hostWindow(QStringLiteral("Loader { objectName: \"people-loader\"; anchors.fill: parent; active: false; "
                                              "sourceComponent: Component { MembersDirectoryScreen { } } }"),
        420, 760);
    ASSERT_NE(host.window, nullptr);
    QObject *loader = host.findObject(QStringLiteral("people-loader"));
    ASSERT_NE(loader, nullptr);
    const auto openToFirstFrame = [&] { return zt::activateToFirstFrameMs(host.window, loader); };
    const double openMs = openToFirstFrame();
    loader->setProperty("active", false);
    QTest::qWait(100);
    const double againMs = openToFirstFrame();
    QQuickItem *screen = zt::findVisual(host.window->contentItem(), QStringLiteral("members-directory-screen"));
    auto *c = qvariant_cast<MembersDirectoryController *>(screen->property("controller"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->rows(0).size(), 2000);

    // Typing "reza 1" key by key: the filter and the rows the list is given, per keystroke.
    std::vector<double> perKey;
    const QString typed = QStringLiteral("reza 1");
    for (int i = 1; i <= typed.size(); ++i) {
        QElapsedTimer t;
        t.start();
        c->search(typed.left(i));
        const QVariantList rows = c->rows(0);
        perKey.push_back(double(t.nsecsElapsed()) / 1e6);
        ASSERT_FALSE(rows.isEmpty());
    }
    c->search(QString());
    QTest::qWait(200);

    // Scroll frames: flick the list and record the gaps between presented frames.
    QQuickItem *list = zt::findVisual(host.window->contentItem(), QStringLiteral("people-list-branch"));
    ASSERT_NE(list, nullptr);
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    auto swapped = QObject::connect(
        host.window, &QQuickWindow::frameSwapped, host.window,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                gaps.push_back(double(now - last) / 1e6);
            last = now;
        },
        Qt::DirectConnection);
    for (int i = 0; i < 6; ++i) {
        QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -4000));
        QTest::qWait(600);
    }
    QObject::disconnect(swapped);
    // The same list moved at 60 steps a second: from each step to its frame, the frame's own cost
    // (the intervals above follow the offscreen platform's render timer as much as the work).
    list->setProperty("contentY", 0.0);
    QTest::qWait(200);
    std::vector<double> stepMs;
    for (int step = 1; step <= 300; ++step) {
        QElapsedTimer pace;
        pace.start();
        const double took = zt::changeToFrameMs(
            host.window, [&] { list->setProperty("contentY", step * 40.0); }, 1000);
        if (took >= 0)
            stepMs.push_back(took);
        QTest::qWait(std::max(0, 16 - int(pace.elapsed())));
    }

    std::printf("[ bench    ] people: open with 2000 cached %.1f ms first, %.1f ms again (to the first frame); filter per key p50 %.2f ms "
                "max %.2f ms; scroll %zu frames, "
                "interval p50 %.2f ms p99 %.2f ms; %zu scroll steps, step to frame p50 %.2f ms p99 %.2f ms (platform %s)\n",
        openMs, againMs, zt::percentile(perKey, 0.5), zt::percentile(perKey, 1.0), gaps.size(), zt::percentile(gaps, 0.5),
        zt::percentile(gaps, 0.99), stepMs.size(), zt::percentile(stepMs, 0.5), zt::percentile(stepMs, 0.99),
        qPrintable(QGuiApplication::platformName()));
    ::testing::Test::RecordProperty("open_ms", std::to_string(openMs));
    ::testing::Test::RecordProperty("open_again_ms", std::to_string(againMs));
    ::testing::Test::RecordProperty("filter_key_p50_ms", std::to_string(zt::percentile(perKey, 0.5)));
    ::testing::Test::RecordProperty("scroll_p99_ms", std::to_string(zt::percentile(gaps, 0.99)));
    ::testing::Test::RecordProperty("scroll_step_p99_ms", std::to_string(zt::percentile(stepMs, 0.99)));
    sl().forget<MembersDirectorySource>();
}
