#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zelmor {

// Opens download links from update answers in the user's browser. Only https links with a host
// are handed on: the answers come from a server, and a "file:" or custom-scheme link would make
// the desktop run whatever it names.
class SafeLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SafeLinks *create(QQmlEngine *, QJSEngine *);

    static bool isOpenable(const QString &url);
    // False when the link is refused or the desktop opened nothing.
    Q_INVOKABLE bool open(const QString &url) const;

private:
    explicit SafeLinks(QObject *parent);
};

} // namespace zelmor
