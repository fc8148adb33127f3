// The own picture's heavy steps on a 12 MP photograph: decoding it (the reader decodePicture runs
// on its worker), the 512 x 512 cut-out with its JPEG for the upload, and one frame of the crop
// sheet.
#include "../support/camera_photo.h"
#include "core/media/picture_crop.h"
#include "core/profile/own_picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

// A 4000 x 3000 JPEG with enough detail that it does not compress to nothing.
const QByteArray &photo()
{
    static const QByteArray bytes = [] {
        const QImage image = zelmor::testing::cameraPhoto();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return out;
    }();
    return bytes;
}

void decodeTwelveMegapixelJpeg(benchmark::State &state)
{
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(photo());
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        benchmark::DoNotOptimize(image.width());
    }
    state.counters["bytes"] = double(photo().size());
}
BENCHMARK(decodeTwelveMegapixelJpeg)->Unit(benchmark::kMillisecond);

void cutOutAndJpeg(benchmark::State &state)
{
    const QImage image = QImage::fromData(photo());
    const PictureCrop crop { QPointF(40, 0), 1.6, 1 };
    for (auto _ : state) {
        const auto png = cutOutSquareNow(crop, image, 260);
        const auto jpeg = ownPictureJpegNow(png.value_or(QByteArray()));
        benchmark::DoNotOptimize(jpeg);
        state.counters["jpeg bytes"] = double(jpeg ? jpeg->size() : 0);
    }
}
BENCHMARK(cutOutAndJpeg)->Unit(benchmark::kMillisecond);

// One frame of the crop sheet's square, 300 points across, as its item paints it while a finger
// drags: the whole photograph scaled into it with high filtering.
void paintCropFrame(benchmark::State &state)
{
    FramedPicturePainter framed;
    framed.picture = QImage::fromData(photo());
    framed.side = 300;
    framed.shade = QColor(0, 0, 0, 140);
    framed.ring = QColor(0x2e, 0x7d, 0x32);
    framed.backdrop = Qt::white;
    QImage target(300, 300, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        framed.crop = PictureCrop { QPointF(double(step++ % 60) - 30, 0), 1.0, 0 };
        QPainter painter(&target);
        framed.paint(painter, QSizeF(300, 300));
    }
}
BENCHMARK(paintCropFrame)->Unit(benchmark::kMillisecond);

} // namespace
