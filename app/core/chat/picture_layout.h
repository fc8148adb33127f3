#pragma once

// How pictures are sized in a conversation: the box of a picture in a bubble, the width a bubble
// picture may take, justified rows of shared pictures, and the tiny inline previews.
#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zelmor {

// 62 % of the window's width, at most 280.
qreal pictureWidthIn(qreal windowWidth);
// The box of a picture of the given pixel size in a bubble at most `boxWidth` wide: the aspect
// kept within 0.52..2.4 and the height at most 320; 4:3 when the size is not known.
QSizeF pictureBoxFor(qreal width, qreal height, qreal boxWidth);

struct PackedPicture
{
    int index = 0;
    qreal width = 0;
    qreal height = 0;
    bool operator==(const PackedPicture &) const = default;
};

class PackedIntoRows
{
public:
    static constexpr qreal gap = 3;
    // Justified rows for pictures of the given width/height ratios; a ratio that is not a finite
    // positive number counts as a square.
    static QList<QList<PackedPicture>> pack(const QList<qreal> &aspects, qreal width);
};

class BlurredPreview
{
public:
    // The bytes of a "data:" preview; none when it is not one or its base64 part is broken.
    static std::optional<QByteArray> bytesOf(const QString &preview);
    static bool worthDrawing(const QString &preview) { return bytesOf(preview).has_value(); }
    // The cache of decoded previews is emptied when it grows past this many.
    static constexpr int mostRemembered = 200;
};

} // namespace zelmor
