#pragma once

// What encoded picture bytes say without decoding them, and the shrinking of pictures before
// they are sent.
#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace zelmor {

enum class ImageFormat { png, gif, webp, jpeg, unknown };

struct ImageFacts
{
    ImageFormat format = ImageFormat::unknown;
    bool animated = false;
    bool transparent = false;

    // From the first bytes; never fails.
    static ImageFacts read(const QByteArray &bytes);
    bool operator==(const ImageFacts &) const = default;
};

struct PictureSize
{
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize &) const = default;
};

// Width and height from the header of a PNG, GIF, BMP, WEBP or JPEG.
std::optional<PictureSize> pictureSizeFromBytes(const QByteArray &bytes);

// One re-encoding as JPEG: the longer side at most `side` pixels (never enlarged), at `quality`.
class JpegEncoder
{
public:
    virtual ~JpegEncoder();
    // Empty on failure.
    virtual QByteArray encode(const QByteArray &picture, int side, int quality) = 0;
    // False on failure.
    virtual bool encodeFile(const QString &from, const QString &to, int side, int quality) = 0;
};

// Qt's image reader and writer.
class QtJpegEncoder final : public JpegEncoder
{
public:
    QByteArray encode(const QByteArray &picture, int side, int quality) override;
    bool encodeFile(const QString &from, const QString &to, int side, int quality) override;
};

class ImageCompressor
{
public:
    struct Step
    {
        int side;
        int quality;
    };
    static constexpr Step ladder[] = { { 1600, 84 }, { 1280, 80 }, { 1080, 72 }, { 860, 64 }, { 640, 55 } };
    static constexpr qint64 budget = 921'600;

    explicit ImageCompressor(JpegEncoder &encoder);

    // Smaller bytes when a step gives them; the input otherwise. Animated and transparent
    // pictures come back as they are.
    QCoro::Task<QByteArray> compressBytes(QByteArray bytes);
    // The path of a smaller JPEG written into `folder`, or nothing when the file is to be sent as
    // picked. The first result within the budget wins, else the smallest that is smaller than the
    // file; every other file of the ladder is removed.
    QCoro::Task<std::optional<QString>> compressAtPath(QString path, QString folder);

    // The private folder (mode 0700) for pictures prepared for sending, made when missing.
    static QString preparedFolder();

private:
    JpegEncoder &_encoder;
};

} // namespace zelmor
