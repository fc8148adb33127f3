#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The finder's compass dial: the face, the rose turned to north, and the arrow the way to walk,
// fainter the older the position it points at.
class TeammateFinderDial : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor faceColor MEMBER _face NOTIFY lookChanged)
    Q_PROPERTY(QColor ringColor MEMBER _ring NOTIFY lookChanged)
    Q_PROPERTY(QColor markColor MEMBER _mark NOTIFY lookChanged)
    Q_PROPERTY(QColor primaryColor MEMBER _primary NOTIFY lookChanged)
    Q_PROPERTY(double roseRotation MEMBER _rose NOTIFY lookChanged)
    Q_PROPERTY(bool hasArrow MEMBER _hasArrow NOTIFY lookChanged)
    Q_PROPERTY(double arrowAngle MEMBER _arrow NOTIFY lookChanged)
    Q_PROPERTY(QString trust MEMBER _trust NOTIFY lookChanged)

public:
    explicit TeammateFinderDial(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    // The arrow's opacity by trust; 0 draws no arrow.
    static double arrowOpacity(const QString &trust);

Q_SIGNALS:
    void lookChanged();

private:
    QColor _face;
    QColor _ring;
    QColor _mark;
    QColor _primary;
    double _rose = 0.0;
    bool _hasArrow = false;
    double _arrow = 0.0;
    QString _trust = QStringLiteral("nothing");
};

} // namespace zelmor
