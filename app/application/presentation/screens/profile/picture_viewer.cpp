/*
 * Keeps the state of a full-screen picture viewer: the non-blank addresses and a clamped index
 * into them, which returns to the start whenever the list or the start changes.
 */
#include "application/presentation/screens/profile/picture_viewer.h"

#include <algorithm>

namespace zelmor {

QStringList PictureViewerPages::kept(const QStringList &addresses)
{
    QStringList pictures;
    for (const QString &address : addresses) {
        if (!address.trimmed().isEmpty())
            pictures << address;
    }
    return pictures;
}

// An empty list is answered first because std::clamp needs low <= high, and 0 to -1 is not. With 5
// pictures, 9 becomes 4 and -2 becomes 0.
int PictureViewerPages::clampedStart(int startAt, int count)
{
    return count <= 0 ? 0 : std::clamp(startAt, 0, count - 1);
}

void PictureViewerPages::setGiven(const QStringList &addresses)
{
    _given = addresses;
    _pictures = kept(addresses);
    // startAt counts in the filtered list, not in the given one.
    _at = startIndex();
    Q_EMIT changed();
}

void PictureViewerPages::setStartAt(int startAt)
{
    _startAt = startAt;
    _at = startIndex();
    Q_EMIT changed();
}

void PictureViewerPages::setAt(int at)
{
    const int clamped = clampedStart(at, int(_pictures.size()));
    if (clamped == _at)
        return;
    _at = clamped;
    Q_EMIT changed();
}

QString PictureViewerPages::counter() const
{
    if (_pictures.size() < 2)
        return {};
    return QString::number(_at + 1) + QStringLiteral(" of ") + QString::number(_pictures.size());
}

} // namespace zelmor
