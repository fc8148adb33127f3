/*
 * Works out picture sizes and decodes inline previews. The sizing functions are plain arithmetic
 * on widths and width/height ratios; pack first deals pictures into rows at a target height, then
 * scales each row to the full width. bytesOf keeps a static cache, without a lock, that all
 * callers share.
 */
#include "core/chat/picture_layout.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {
constexpr qreal tallest = 320;
} // namespace

qreal pictureWidthIn(qreal windowWidth)
{
    return std::min<qreal>(windowWidth * 0.62, 280);
}

QSizeF pictureBoxFor(qreal width, qreal height, qreal boxWidth)
{
    if (width > 0 && height > 0 && boxWidth > 0) {
        // A 400 by 1600 picture in a 280 box has its ratio 0.25 raised to 0.52; the height of 538
        // is over the limit, so the box becomes 166.4 by 320, narrower than boxWidth.
        const qreal aspect = std::clamp(width / height, 0.52, 2.4);
        const qreal boxHeight = boxWidth / aspect;
        if (boxHeight > tallest)
            return { aspect * tallest, tallest };
        return { boxWidth, boxHeight };
    }
    return { boxWidth, boxWidth * 3 / 4 };
}

QList<QList<PackedPicture>> PackedIntoRows::pack(const QList<qreal> &aspects, qreal width)
{
    QList<QList<PackedPicture>> rows;
    if (aspects.isEmpty() || !(width > 0))
        return rows;
    const qreal target = std::clamp(width / 3, 90.0, 210.0);
    QList<qreal> usable;
    usable.reserve(aspects.size());
    for (qreal a : aspects)
        usable << (std::isfinite(a) && a > 0 ? std::clamp(a, 0.45, 2.4) : 1.0);

    QList<QList<int>> members;
    QList<int> row;
    qreal natural = 0;
    for (int i = 0; i < usable.size(); ++i) {
        natural += usable[i] * target + (row.isEmpty() ? 0 : gap);
        row << i;
        // A row closes once it reaches the width at target height, or at four pictures. At width
        // 360 the target is 120, so squares add up to 120, 243, 366 and the third closes the row.
        if (natural >= width || row.size() == 4) {
            members << row;
            row.clear();
            natural = 0;
        }
    }
    if (!row.isEmpty())
        members << row;

    for (int r = 0; r < members.size(); ++r) {
        const QList<int> &indexes = members[r];
        const qreal gaps = gap * qreal(indexes.size() - 1);
        const qreal room = std::max<qreal>(1, width - gaps);
        qreal total = 0;
        for (int i : indexes)
            total += usable[i];
        qreal h = room / total;
        // A last row that fills less than 70 % of the width keeps the target height. Otherwise one
        // left-over square at width 360 would be blown up to 360 high instead of 120.
        const bool last = r == members.size() - 1;
        if (last && total * target + gaps < 0.7 * width)
            h = target;
        QList<PackedPicture> placed;
        for (int i : indexes)
            placed << PackedPicture { i, usable[i] * h, h };
        rows << placed;
    }
    return rows;
}

std::optional<QByteArray> BlurredPreview::bytesOf(const QString &preview)
{
    // Previews repeat as the thread rebuilds: each is decoded once.
    static QHash<QString, QByteArray> remembered;
    const QString text = preview.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto hit = remembered.constFind(text); hit != remembered.constEnd())
        return *hit;
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (!text.startsWith(QLatin1String("data:")) || comma < 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    // Only successful decodes are stored. With 201 held, the next new preview empties the cache
    // and becomes its single entry.
    if (remembered.size() > mostRemembered)
        remembered.clear();
    remembered.insert(text, decoded.decoded);
    return decoded.decoded;
}

} // namespace zelmor
