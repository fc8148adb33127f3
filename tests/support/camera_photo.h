#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

namespace zelmor::testing {

// A 4000 x 3000 picture with enough detail that its JPEG is of a camera's size, not a flat
// colour's.
inline QImage cameraPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < 3000; y += 50)
        for (int x = 0; x < 4000; x += 50)
            painter.fillRect(x, y, 50, 50, QColor::fromHsv((x / 50 * 7 + y / 50 * 13) % 360, 160, 200));
    painter.end();
    return image;
}

} // namespace zelmor::testing
