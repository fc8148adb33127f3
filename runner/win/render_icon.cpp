// Renders the program's SVG icon as square 32-bit PNG images, one per size, for the Windows icon.
//   zelmor_render_icon ICON.svg OUT_PREFIX SIZE...   → OUT_PREFIX<SIZE>.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Stops at the first failure, leaving images already written in place. The result is 2 for bad
// arguments and 1 for a file that cannot be read or written.
int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUT_PREFIX SIZE...\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        // toInt gives 0 for text that is not a number, so "abc" is refused here too.
        if (size <= 0 || size > 256) {
            std::fprintf(stderr, "bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels; the parts the drawing leaves uncovered must be
        // cleared.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting has to end before the image is saved.
        painter.end();
        const QString path = QString::fromLocal8Bit(argv[2]) + QString::number(size) + QStringLiteral(".png");
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
