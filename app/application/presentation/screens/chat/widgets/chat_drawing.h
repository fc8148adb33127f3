#pragma once

// The thread's drawing rules as the chat views in QML read them.
#include <QObject>
#include <QQmlEngine>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

namespace zelmor {

// The kind of icon a file bubble shows for a MIME type: "pdf", "zip", "text", "table", "slides",
// "article" or "file"; the first rule that matches wins.
QString fileIconKind(const QString &mime);

class ChatDrawing : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatDrawing)
    QML_SINGLETON
public:
    static ChatDrawing &instance();
    static ChatDrawing *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static qreal pictureWidthIn(qreal windowWidth);
    Q_INVOKABLE static QSizeF pictureBoxFor(qreal width, qreal height, qreal boxWidth);
    // The rows of an album of n pictures: lists of picture positions.
    Q_INVOKABLE static QVariantList albumRows(int n);
    // {topLeft, topRight, bottomLeft, bottomRight} of a bubble, and 1.5 inside it.
    Q_INVOKABLE static QVariantMap corners(bool mine, bool firstInRun = true, bool lastInRun = true);
    Q_INVOKABLE static QVariantMap innerCorners(bool mine, bool firstInRun = true, bool lastInRun = true);
    Q_INVOKABLE static QString fileIcon(const QString &mime);
    Q_INVOKABLE static double alignmentFromTop(double a);

private:
    explicit ChatDrawing(QObject *parent);
};

} // namespace zelmor
