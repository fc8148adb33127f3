// Figures, never asserted: ten 4000x3000 JPEG pictures picked in a conversation thread against
// the panel on loopback: from the pick to the card with its ten tiles, from the pick to all ten
// arrived, and the peak memory above idle while they go.
#include "bench_figures.h"
#include "picture_sending_panel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <numeric>

namespace zelmor::testing {
namespace {

// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKb(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(strlen(name)) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Forgets the peak so far: VmHWM starts again from the present size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

class PictureBatchBench : public PictureSendingPanel
{
};

TEST_F(PictureBatchBench, TenLargePicturesFromPickToArrived)
{
    runUntilDone(PanelFixture::upsertAccount({ { "login", "operator" }, { "upload_limit_mb", 100 } }));
    QTemporaryDir dir;
    QList<QUrl> files;
    for (int i = 0; i < 10; ++i) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter paint(&image);
        QLinearGradient shade(0, 0, 4000, 3000);
        shade.setColorAt(0, QColor::fromHsv(i * 36, 200, 230));
        shade.setColorAt(1, QColor::fromHsv((i * 36 + 120) % 360, 160, 60));
        paint.fillRect(image.rect(), shade);
        for (int k = 0; k < 400; ++k)
            paint.fillRect((k * 397) % 3900, (k * 211) % 2900, 100, 100, QColor::fromHsv((k * 13) % 360, 255, 255));
        paint.end();
        const QString path = dir.filePath(QStringLiteral("big-%1.jpg").arg(i));
        ASSERT_TRUE(image.save(path, "JPEG", 92));
        files << QUrl::fromLocalFile(path);
    }
    ConversationThread &t = open();
    QObject::connect(&t, &ConversationThread::photoOptionsWanted, &t, [&t] { t.photoOptionsChosen({}); });
    QTest::qWait(200);

    const qint64 idleKb = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer since;
    since.start();
    thread->picked(files, { QStringLiteral("image") });
    const qint64 cardMs = thread->sendingPictures().size() == 10 ? since.elapsed() : -1;
    ASSERT_TRUE(waitUntil([&] { return !thread->composerBusy(); }, 240'000));
    const qint64 arrivedMs = since.elapsed();
    const qint64 peakKb = statusKb("VmHWM:");
    const qsizetype arrived = requestsTo(QStringLiteral("/chat/send")).size();
    // No card of ten tiles on the pick's turn is no figure.
    reportFigure("picture batch of ten: pick -> album card", "ms",
        cardMs >= 0 ? std::vector<double> { double(cardMs) } : std::vector<double> {}, "<= 100 ms");
    reportFigure("picture batch of ten: pick -> all arrived", "ms", { double(arrivedMs) }, "");
    std::printf("[bench] ten 4000x3000 JPEGs (%.1f MB on disk): pick -> card %lld ms (goal <= 100); pick -> all arrived %lld ms "
                "(%lld sent, %s); peak above idle %.1f MB (goal <= 80)\n",
        double(std::accumulate(
            files.begin(), files.end(), qint64(0), [](qint64 sum, const QUrl &u) { return sum + QFileInfo(u.toLocalFile()).size(); }))
            / 1048576.0,
        static_cast<long long>(cardMs), static_cast<long long>(arrivedMs), static_cast<long long>(arrived),
        thread->sendOnItsWay().isEmpty() ? "card taken down" : "card still up", double(peakKb - idleKb) / 1024.0);
}

} // namespace
} // namespace zelmor::testing
