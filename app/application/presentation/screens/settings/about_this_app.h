#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// What the about page reads of the installed program.
class AboutThisAppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "1.0.0 (4)"; empty until read or when the build carries no version.
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
public:
    using QObject::QObject;
    [[nodiscard]] QString version() const { return _version; }
    Q_INVOKABLE void readVersion();
    // "1.0.0+4" gives "1.0.0 (4)"; a version without a build number stands alone.
    static QString shown(const QString &buildVersion);

Q_SIGNALS:
    void versionChanged();

private:
    QString _version;
};

} // namespace zelmor
