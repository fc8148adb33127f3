#pragma once

#include "core/moderation/active_restriction.h"

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantMap>

namespace zelmor {

// The words and colours of the restriction card.
class RestrictionCardText
{
public:
    // "This does not end.", "", "This has ended." or "Until <date> at <time> · 3 hours left".
    static QString timeLine(const ActiveRestriction &restriction, const QDateTime &now, const QLocale &locale);
    // "While this lasts you cannot: …." or empty when nothing is named.
    static QString restrictedLine(const ActiveRestriction &restriction);
    static QColor accent(const QString &level, bool dark, const QColor &errorColor);
    // "warning", "report" or "block".
    static QString iconName(const QString &level);
    // What the card shows: level, label, reason, timeLine, restrictedLine, accessibleLabel.
    static QVariantMap describe(const ActiveRestriction &restriction, const QDateTime &now, const QLocale &locale);
};

// The card's accent colour for QML.
class RestrictionTextBinding : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(RestrictionText)
    QML_SINGLETON
public:
    explicit RestrictionTextBinding(QObject *parent = nullptr)
        : QObject(parent)
    { }
    Q_INVOKABLE QColor accent(const QString &level, bool dark, const QColor &errorColor) const
    {
        return RestrictionCardText::accent(level, dark, errorColor);
    }
};

// What the restriction notice shows: the store's restriction while it lasts, else nothing.
class RestrictionNoticeModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // True while there is a restriction that has not ended.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The card's texts (see RestrictionCardText::describe); empty when not shown.
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)

public:
    explicit RestrictionNoticeModel(QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return !_card.isEmpty(); }
    [[nodiscard]] QVariantMap card() const { return _card; }
    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QVariantMap _card;
};

} // namespace zelmor
