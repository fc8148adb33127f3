// Figures, never asserted: a 60 MiB attachment upload to the panel on loopback (throughput, and
// how much the client's memory grows meanwhile: the file is streamed, not loaded), and the time
// to shrink a 12-megapixel photo for sending.

#include "core/chat/customer_chat_service.h"
#include "core/media/person_picture_store.h"
#include "core/media/picture_facts.h"
#include "resident_memory.h"

#include "../live_state/signed_in_panel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <iostream>

namespace zelmor::testing {
namespace {

// Measures two costs of sending media and reports them on the console and as test properties:
// uploading a large file to the panel, and shrinking a large photo. Both make their input in the
// test's own folder before the timer starts, so making it is not measured. The assertions only
// make sure that the work succeeded; the goals are printed beside the figures and decide nothing.
class ChatUploadBench : public SignedInPanel
{
protected:
    PersonPictureStore pictures { clock };
};

TEST_F(ChatUploadBench, SixtyMebibytesOnLoopback)
{
    // The account's limit is set above the 60 MiB file, or the panel could refuse it for its size.
    runUntilDone(PanelFixture::upsertAccount({ { "login", "operator" }, { "upload_limit_mb", 100 } }));
    constexpr qint64 size = 60 * 1024 * 1024;
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sixty blocks of 1 MiB add up to the size used for the throughput, so the two must change
        // together.
        const QByteArray block(1024 * 1024, 'b');
        for (int i = 0; i < 60; ++i)
            file.write(block);
    }
    CustomerChatService chat(prefs, pictures);
    AttachmentUpload upload;
    upload.scope = ChatScope::branch;
    upload.kind = ChatAttachmentKind::video;
    upload.fileName = QStringLiteral("bench.mp4");
    upload.path = path;
    const qint64 before = residentKb();
    qint64 peak = before;
    // Memory is sampled only when progress is reported, so a rise between two reports goes unseen.
    // The peak starts at the first reading, so growth is never negative.
    upload.onProgress = [&](qint64, qint64) { peak = std::max(peak, residentKb()); };
    QElapsedTimer timer;
    timer.start();
    const auto outcome = runUntilDone(chat.sendAttachment(upload), 120000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ASSERT_TRUE(outcome.ok);
    // Throughput is in millions of bytes: 62.9 MB in 1.25 s is about 50 MB/s. Growth is KiB
    // divided by 1024, so 4096 KiB prints as 4.
    const double mbPerSecond = size / 1e6 / seconds;
    const double growthMb = (peak - before) / 1024.0;
    std::cout << "upload of 60 MiB: " << seconds << " s, " << mbPerSecond << " MB/s (goal >= 50); memory growth " << growthMb
              << " MB (goal <= 4)\n";
    RecordProperty("upload_mb_per_s", QString::number(mbPerSecond, 'f', 1).toStdString());
    RecordProperty("upload_memory_growth_mb", QString::number(growthMb, 'f', 2).toStdString());
}

TEST_F(ChatUploadBench, ShrinkingATwelveMegapixelPhoto)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // Noise of 0 to 23 on a slow gradient keeps the JPEG from shrinking as easily as
            // smooth areas would. The mask wraps the sum: 249 + 23 is 272 and becomes 16.
            const int grain = int(random->bounded(24));
            line[x] = qRgb((x / 16 + grain) & 255, (y / 12 + grain) & 255, ((x + y) / 28 + grain) & 255);
        }
    }
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(path, "jpeg", 92));
    QtJpegEncoder encoder;
    ImageCompressor compressor(encoder);
    const QString folder = dir.filePath(QStringLiteral("prepared"));
    // The folder is made before the timer starts, so the compressor has somewhere to write.
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    const auto sent = runUntilDone(compressor.compressAtPath(path, folder), 60000);
    const qint64 ms = timer.elapsed();
    ASSERT_TRUE(sent.has_value());
    std::cout << "12 MP photo of " << QFileInfo(path).size() / 1024 << " KiB shrunk to " << QFileInfo(*sent).size() / 1024 << " KiB in "
              << ms << " ms (goal <= 400)\n";
    RecordProperty("compress_12mp_ms", QString::number(ms).toStdString());
}

} // namespace
} // namespace zelmor::testing
