/*
 * Hands the chat views in QML the picture sizes, album rows, bubble corners and file icons they
 * draw with. Apart from the MIME type rules, the code passes its arguments on to core functions
 * and repacks lists and corners as variants that QML can read. One instance serves both C++ and
 * QML, and it holds no data.
 */
#include "application/presentation/screens/chat/widgets/chat_drawing.h"

#include "core/chat/picture_layout.h"
#include "core/chat/pictures_together.h"
#include "core/chat/thread_drawing.h"

namespace zelmor {

namespace {
QVariantMap asMap(const BubbleCorners &c)
{
    return { { QStringLiteral("topLeft"), c.topLeft }, { QStringLiteral("topRight"), c.topRight },
        { QStringLiteral("bottomLeft"), c.bottomLeft }, { QStringLiteral("bottomRight"), c.bottomRight } };
}
} // namespace

QString fileIconKind(const QString &mime)
{
    if (mime == QLatin1String("application/pdf"))
        return QStringLiteral("pdf");
    if (mime == QLatin1String("application/zip"))
        return QStringLiteral("zip");
    if (mime.startsWith(QLatin1String("text/")))
        return QStringLiteral("text");
    // The Office tests depend on their order:
    // application/vnd.openxmlformats-officedocument.spreadsheetml.sheet also contains "document",
    // so testing for that word first would turn such sheets and slide decks into "article".
    if (mime.contains(QLatin1String("spreadsheet")) || mime.contains(QLatin1String("excel")))
        return QStringLiteral("table");
    if (mime.contains(QLatin1String("presentation")) || mime.contains(QLatin1String("powerpoint")))
        return QStringLiteral("slides");
    if (mime.contains(QLatin1String("word")) || mime.contains(QLatin1String("document")))
        return QStringLiteral("article");
    return QStringLiteral("file");
}

ChatDrawing::ChatDrawing(QObject *parent)
    : QObject(parent)
{ }

ChatDrawing &ChatDrawing::instance()
{
    static auto *drawing = new ChatDrawing(nullptr);
    return *drawing;
}

ChatDrawing *ChatDrawing::create(QQmlEngine *, QJSEngine *)
{
    auto *drawing = &instance();
    // Without CppOwnership the engine would take the shared instance and delete it with itself,
    // leaving instance() with a dangling reference.
    QJSEngine::setObjectOwnership(drawing, QJSEngine::CppOwnership);
    return drawing;
}

qreal ChatDrawing::pictureWidthIn(qreal windowWidth)
{
    return zelmor::pictureWidthIn(windowWidth);
}

QSizeF ChatDrawing::pictureBoxFor(qreal width, qreal height, qreal boxWidth)
{
    return zelmor::pictureBoxFor(width, height, boxWidth);
}

QVariantList ChatDrawing::albumRows(int n)
{
    QVariantList rows;
    for (const auto &row : zelmor::albumRows(n)) {
        QVariantList positions;
        for (int i : row)
            positions << i;
        // Wrapping each row in a QVariant keeps it nested: appending the bare list would join its
        // items, so [[0, 1], [2]] would reach QML as [0, 1, 2].
        rows << QVariant(positions);
    }
    return rows;
}

QVariantMap ChatDrawing::corners(bool mine, bool firstInRun, bool lastInRun)
{
    return asMap(bubbleCorners(mine, firstInRun, lastInRun));
}

QVariantMap ChatDrawing::innerCorners(bool mine, bool firstInRun, bool lastInRun)
{
    return asMap(insideTheRing(bubbleCorners(mine, firstInRun, lastInRun)));
}

QString ChatDrawing::fileIcon(const QString &mime)
{
    return fileIconKind(mime);
}

double ChatDrawing::alignmentFromTop(double a)
{
    return zelmor::alignmentFromTop(a);
}

} // namespace zelmor
