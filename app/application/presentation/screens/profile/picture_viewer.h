#pragma once

// People's pictures full-screen, one at a time: which addresses are shown, where the viewer
// starts, and the counter of the top bar.
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class PictureViewerPages : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PictureViewerPages)
    // The addresses as given; blank ones are left out of `pictures`.
    Q_PROPERTY(QStringList given READ given WRITE setGiven NOTIFY changed)
    Q_PROPERTY(int startAt READ startAt WRITE setStartAt NOTIFY changed)
    Q_PROPERTY(QStringList pictures READ pictures NOTIFY changed)
    Q_PROPERTY(int startIndex READ startIndex NOTIFY changed)
    // The page on screen; starts at `startIndex`.
    Q_PROPERTY(int at READ at WRITE setAt NOTIFY changed)
    // "2 of 5"; "" for fewer than two pictures (then no dots either).
    Q_PROPERTY(QString counter READ counter NOTIFY changed)

public:
    using QObject::QObject;

    // The addresses whose trimmed text is not empty, in order and untrimmed.
    static QStringList kept(const QStringList &addresses);
    static int clampedStart(int startAt, int count);

    [[nodiscard]] QStringList given() const { return _given; }
    void setGiven(const QStringList &addresses);
    [[nodiscard]] int startAt() const { return _startAt; }
    void setStartAt(int startAt);
    [[nodiscard]] QStringList pictures() const { return _pictures; }
    [[nodiscard]] int startIndex() const { return clampedStart(_startAt, int(_pictures.size())); }
    [[nodiscard]] int at() const { return _at; }
    void setAt(int at);
    [[nodiscard]] QString counter() const;

Q_SIGNALS:
    void changed();

private:
    QStringList _given;
    QStringList _pictures;
    int _startAt = 0;
    int _at = 0;
};

} // namespace zelmor
