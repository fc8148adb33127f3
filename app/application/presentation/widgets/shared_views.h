#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QVariantMap>

namespace zelmor {

// The logic behind the shared view elements, where there is any.
class SharedViews : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SharedViews)
    QML_SINGLETON

public:
    static SharedViews &instance();
    static SharedViews *create(QQmlEngine *, QJSEngine *);

    // The online dot of a person picture of `size`: {diameter, ring, offset} where offset is the
    // distance from the right and bottom edges.
    Q_INVOKABLE static QVariantMap presenceDot(double size);
    // "@" and the trimmed handle; empty when the handle is blank.
    Q_INVOKABLE static QString handleText(const QString &handle);
    // Copies the handle's text to the clipboard and confirms with a toast.
    Q_INVOKABLE void copyHandle(const QString &handle);
    // The width fraction of a list skeleton's row.
    Q_INVOKABLE static double skeletonWidth(int row);
    // A picture that ships with the app failed to load: traced once per distinct error text.
    // Returns whether this call traced.
    Q_INVOKABLE bool reportMissingPicture(const QString &errorText);

private:
    explicit SharedViews(QObject *parent);
    QSet<QString> _tracedPictureErrors;
};

} // namespace zelmor
