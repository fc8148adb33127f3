#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The app features page: read once when it opens, then everything is marked seen, so the page
// shows what changed this time and the next opening shows none.
class AppFeaturesController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int onCount READ onCount CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(int rank READ rank CONSTANT)
    Q_PROPERTY(int teamRank READ teamRank CONSTANT)
    Q_PROPERTY(QString teamName READ teamName CONSTANT)
    Q_PROPERTY(bool standingChanged READ standingChanged CONSTANT)
    // [{key, title, description, icon, on, tag}] with tag "", "new" or "removed".
    Q_PROPERTY(QVariantList changed READ changed CONSTANT)
    // [{area, rows: [...]}] in the order people, chat, talk, map, calls, profile.
    Q_PROPERTY(QVariantList groups READ groups CONSTANT)

public:
    explicit AppFeaturesController(QObject *parent = nullptr);

    [[nodiscard]] int onCount() const { return _onCount; }
    [[nodiscard]] int total() const { return _total; }
    [[nodiscard]] int rank() const { return _rank; }
    [[nodiscard]] int teamRank() const { return _teamRank; }
    [[nodiscard]] QString teamName() const { return _teamName; }
    [[nodiscard]] bool standingChanged() const { return _standingChanged; }
    [[nodiscard]] QVariantList changed() const { return _changed; }
    [[nodiscard]] QVariantList groups() const { return _groups; }

private:
    int _onCount = 0;
    int _total = 0;
    int _rank = 0;
    int _teamRank = 0;
    QString _teamName;
    bool _standingChanged = false;
    QVariantList _changed;
    QVariantList _groups;
};

} // namespace zelmor
