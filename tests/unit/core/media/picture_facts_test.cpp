/*
 * Checks what is read from the bytes of a picture (format, animation, transparency, size) and how
 * large pictures are shrunk before use. The fixture builds its samples partly with Qt's writers
 * and partly byte by byte, for kinds and header values that need exact control. One table runs the
 * samples through ImageFacts::read and pictureSizeFromBytes. The compressor is then driven by an
 * encoder that returns results of scripted lengths, which makes the order of attempts and the
 * choice between them visible. A last test repeats the path with the real encoder and folder.
 */
#include "core/media/picture_facts.h"

#include "coro_test.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Computes the checksum bit by bit, in the form PNG chunks use. The mask 0u - (crc & 1u) is all
// ones when the low bit is set and zero otherwise, so the constant is mixed in without a branch.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // char may be signed; without the cast a byte such as 0xFF would widen to 0xFFFFFFFF and
        // disturb the upper bits.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its lengths and checksums with the high byte first, while the RIFF and BMP fields
// built with le32 start with the low byte.
QByteArray be32(quint32 v)
{
    QByteArray out(4, 0);
    qToBigEndian(v, out.data());
    return out;
}

QByteArray le32(quint32 v)
{
    QByteArray out(4, 0);
    qToLittleEndian(v, out.data());
    return out;
}

QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return out;
}

// Real pictures of each kind, written and read back through a file.
class PictureFiles : public ::testing::Test
{
protected:
    QByteArray throughFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes what is still buffered; otherwise the second open could read a shorter
        // file.
        file.close();
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Random pixels hardly compress, which keeps the encoded files large enough for the size
    // tests.
    static QImage noise(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        auto *random = QRandomGenerator::global();
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = random->generate();
        }
        return image;
    }
    static QByteArray pngWithTrns()
    {
        QImage image(4, 3, QImage::Format_Indexed8);
        image.setColorTable({ qRgba(0, 0, 0, 0), qRgb(200, 10, 10) });
        // The pixels all use the opaque colour 1. Transparency is present just in the colour
        // table, so it has to be found in the file's structure and not in the picture.
        image.fill(1);
        return encoded(image, "png");
    }
    static QByteArray apng()
    {
        QImage frame(4, 3, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        QByteArray png = encoded(frame, "png");
        // acTL (2 frames, played forever) right after the 25-byte IHDR chunk.
        const QByteArray body = QByteArray("acTL") + be32(2) + be32(0);
        // Position 33 is the 8-byte signature plus the 25 bytes of IHDR. The length, 8, counts the
        // two numbers alone, whereas the checksum also covers the chunk's name.
        png.insert(33, be32(8) + body + be32(crc32(body)));
        return png;
    }
    // 0x2C, the comma, is the byte that opens an image block in a GIF. The palette option plants
    // two of them outside any frame.
    static QByteArray gif(int frames, bool commaInPalette)
    {
        QByteArray g("GIF89a");
        // The explicit lengths here and below are needed because the literals contain zero bytes,
        // at which a plain C string would end.
        g += QByteArray("\x01\x00\x01\x00\x80\x00\x00", 7); // 1x1, a global table of 2 colours
        g += commaInPalette ? QByteArray("\x2C\x2C\x00\xFF\xFF\xFF", 6) : QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
        for (int i = 0; i < frames; ++i) {
            g += QByteArray("\x21\xF9\x04\x01\x0A\x00\x00\x00", 8); // graphic control, transparency flag set
            g += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
            g += QByteArray("\x02\x02\x44\x01\x00", 5);
        }
        g += ';';
        return g;
    }
    static QByteArray webpVp8x(quint8 flags, int w, int h)
    {
        QByteArray chunk("VP8X");
        chunk += le32(10);
        chunk += char(flags);
        chunk += QByteArray(3, 0);
        // The header holds width and height less one in three bytes, so 800 is stored as 799 and
        // the top byte is dropped.
        chunk += le32(quint32(w - 1)).left(3);
        chunk += le32(quint32(h - 1)).left(3);
        // The RIFF length counts from the word WEBP onward: 4 + 18 = 22. No image data follows, so
        // the size has to come from the header.
        return QByteArray("RIFF") + le32(quint32(4 + chunk.size())) + QByteArray("WEBP") + chunk;
    }
    static QByteArray topDownBmp(int w, int h)
    {
        // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes, stored as 12.
        const int row = (w * 3 + 3) / 4 * 4;
        QByteArray b("BM");
        b += le32(quint32(54 + row * h)) + le32(0) + le32(54);
        // A negative height marks rows stored from the top down; the size reader has to report 480
        // for it, not -480.
        b += le32(40) + le32(quint32(w)) + le32(quint32(-h));
        b += QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(quint32(row * h)) + le32(2835) + le32(2835) + le32(0) + le32(0);
        b += QByteArray(row * h, char(0x7F));
        return b;
    }

    QTemporaryDir dir;
};

TEST_F(PictureFiles, FactsAndSizesOfRealFiles)
{
    QImage alpha(5, 4, QImage::Format_ARGB32);
    alpha.fill(qRgba(1, 2, 3, 100));
    QImage opaque(7, 6, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    const QByteArray progressive = throughFile("p.jpg", encoded(noise(640, 480), "jpeg", true));
    ASSERT_TRUE(progressive.contains(QByteArray("\xFF\xC2", 2))); // a progressive frame marker
    const QByteArray bmp = throughFile("t.bmp", topDownBmp(3, 480));
    // The hand-made files are first shown to Qt, so that a mistake in a builder is not taken for a
    // wrong fact.
    ASSERT_FALSE(QImage::fromData(bmp).isNull());
    const QByteArray animated = throughFile("a.gif", gif(2, false));
    QBuffer gifBuffer;
    gifBuffer.setData(animated);
    ASSERT_EQ(QImageReader(&gifBuffer).imageCount(), 2);

    const struct
    {
        const char *name;
        QByteArray bytes;
        ImageFacts facts;
        std::optional<PictureSize> size;
    } rows[] = {
        { "PNG of colour type 3 with tRNS", throughFile("trns.png", pngWithTrns()), { ImageFormat::png, false, true },
            PictureSize { 4, 3 } },
        { "PNG of colour type 6", throughFile("alpha.png", encoded(alpha, "png")), { ImageFormat::png, false, true },
            PictureSize { 5, 4 } },
        { "opaque PNG", throughFile("o.png", encoded(opaque, "png")), { ImageFormat::png, false, false }, PictureSize { 7, 6 } },
        { "APNG", throughFile("a.png", apng()), { ImageFormat::png, true, false }, PictureSize { 4, 3 } },
        { "animated GIF", animated, { ImageFormat::gif, true, true }, PictureSize { 1, 1 } },
        { "one-frame GIF whose palette holds two commas", throughFile("c.gif", gif(1, true)), { ImageFormat::gif, true, true },
            PictureSize { 1, 1 } },
        { "WEBP VP8X with flags 18", throughFile("w.webp", webpVp8x(18, 800, 600)), { ImageFormat::webp, true, true },
            PictureSize { 800, 600 } },
        { "progressive JPEG", progressive, { ImageFormat::jpeg, false, false }, PictureSize { 640, 480 } },
        { "top-down BMP", bmp, { ImageFormat::unknown, false, false }, PictureSize { 3, 480 } },
        { "15 bytes", QByteArray(15, '\x89'), { ImageFormat::unknown, false, false }, std::nullopt },
        { "text", QByteArray("hello, this is not a picture"), { ImageFormat::unknown, false, false }, std::nullopt },
    };
    // The two readers are independent: the BMP has an unknown format for ImageFacts and still
    // yields a size.
    for (const auto &row : rows) {
        EXPECT_EQ(ImageFacts::read(row.bytes), row.facts) << row.name;
        EXPECT_EQ(pictureSizeFromBytes(row.bytes), row.size) << row.name;
    }
}

// Stands in for a real encoder: a call uses up one entry of sizes and returns that many filler
// bytes, and an empty list means encoding fails.
class ScriptedEncoder final : public JpegEncoder
{
public:
    QByteArray encode(const QByteArray &, int side, int quality) override
    {
        // Noted before the outcome is known, so failed attempts are counted as well.
        asked << std::pair { side, quality };
        return sizes.isEmpty() ? QByteArray() : QByteArray(int(sizes.takeFirst()), 'j');
    }
    bool encodeFile(const QString &, const QString &to, int side, int quality) override
    {
        asked << std::pair { side, quality };
        if (sizes.isEmpty())
            return false;
        QFile file(to);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(int(sizes.takeFirst()), 'j'));
        return true;
    }
    QList<qint64> sizes;
    QList<std::pair<int, int>> asked;
};

TEST_F(PictureFiles, TheLadderStopsAtTheFirstResultWithinTheBudget)
{
    // The first two bytes are those of a JPEG, and the filler brings the input to 5,000,002 bytes,
    // far over the budget.
    const QByteArray photo = QByteArray("\xFF\xD8", 2) + QByteArray(5'000'000, 'x');
    ScriptedEncoder encoder;
    ImageCompressor compressor(encoder);
    // 1,200,000 is too much and 800,000 fits, so the third entry is not used and two attempts are
    // recorded.
    encoder.sizes = { 1'200'000, 800'000, 10 };
    EXPECT_EQ(runUntilDone(compressor.compressBytes(photo)).size(), 800'000);
    EXPECT_EQ(encoder.asked, (QList<std::pair<int, int>> { { 1600, 84 }, { 1280, 80 } }));

    // 990,000 wins over the 1,000,000 of the second attempt, so a later, smaller result is
    // preferred.
    encoder.sizes = { 1'500'000, 1'000'000, 1'200'000, 990'000, 2'000'000 };
    EXPECT_EQ(runUntilDone(compressor.compressBytes(photo)).size(), 990'000);
    // Results larger than the input are useless, so the input itself comes back. The five attempts
    // also empty the list, which is what makes the next call fail throughout.
    encoder.sizes = { 6'000'000, 6'000'000, 6'000'000, 6'000'000, 6'000'000 };
    EXPECT_EQ(runUntilDone(compressor.compressBytes(photo)), photo);
    // Without a working encoder: the input after five failed attempts, and no file.
    encoder.asked.clear();
    EXPECT_EQ(runUntilDone(compressor.compressBytes(photo)), photo);
    EXPECT_EQ(encoder.asked.size(), 5);
    const QString picked = dir.filePath("picked.jpg");
    {
        QFile file(picked);
        file.open(QIODevice::WriteOnly);
        file.write(photo);
    }
    const QString folder = dir.filePath("prepared");
    QDir().mkpath(folder);
    EXPECT_EQ(runUntilDone(compressor.compressAtPath(picked, folder)), std::nullopt);

    // Over the budget every time: the smallest file that is smaller than the picked one; the
    // others are removed.
    encoder.sizes = { 3'000'000, 1'000'000, 2'000'000, 1'100'000, 6'000'000 };
    // The second attempt, 1,000,000 bytes at side 1280, is the smallest, hence the ending
    // _1280.jpg and a single file left in the folder.
    const auto chosen = runUntilDone(compressor.compressAtPath(picked, folder));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->endsWith(QStringLiteral("_1280.jpg")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QFileInfo(*chosen).fileName() });
    // Transparent pictures are never re-encoded.
    const QString transparent = dir.filePath("t.png");
    {
        QFile file(transparent);
        file.open(QIODevice::WriteOnly);
        file.write(pngWithTrns());
    }
    // Emptied first, so that an empty list afterwards proves the encoder was not called for the
    // transparent picture.
    encoder.asked.clear();
    EXPECT_EQ(runUntilDone(compressor.compressAtPath(transparent, folder)), std::nullopt);
    EXPECT_TRUE(encoder.asked.isEmpty());
    EXPECT_EQ(runUntilDone(compressor.compressAtPath(dir.filePath("missing.jpg"), folder)), std::nullopt);
}

TEST_F(PictureFiles, ARealPhotoShrinksIntoThePrivateFolder)
{
    const QString picked = dir.filePath("photo.jpg");
    ASSERT_TRUE(noise(2400, 1800).save(picked, "jpeg", 97));
    // If the photo already fitted the budget, the checks below would say nothing about shrinking.
    ASSERT_GT(QFileInfo(picked).size(), ImageCompressor::budget);
    const QString folder = ImageCompressor::preparedFolder();
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    QtJpegEncoder encoder;
    ImageCompressor compressor(encoder);
    // This folder is not part of the fixture's temporary directory and may hold files from before,
    // so the test compares counts and removes its own file at the end.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const auto sent = runUntilDone(compressor.compressAtPath(picked, folder), 30000);
    ASSERT_TRUE(sent.has_value());
    EXPECT_LE(QFileInfo(*sent).size(), ImageCompressor::budget);
    const QImage shrunk(*sent);
    EXPECT_LE(std::max(shrunk.width(), shrunk.height()), 1600);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), before.size() + 1);
    QFile::remove(*sent);
}

} // namespace
