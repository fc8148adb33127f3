#pragma once

// The words of the chat views: message bodies as rich text with their links and search marks,
// initials, row times and count pills.
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace zelmor {

class ChatWords : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The body with links (http, https, mailto) and the search marks, the current match's
    // stronger.
    Q_INVOKABLE static QString richBody(const QString &text, const QString &search, bool currentMatch, const QColor &primary);
    // A tapped link: opened outside only when it is one a message may carry.
    Q_INVOKABLE static bool openLink(const QString &address);
    Q_INVOKABLE static bool rightToLeft(const QString &text);
    Q_INVOKABLE static QString initials(const QString &name);
    Q_INVOKABLE static QString initial(const QString &name);
    // The row time against the present moment; empty for an invalid time.
    Q_INVOKABLE static QString rowTime(const QDateTime &time);
    Q_INVOKABLE static QString countPill(int count);
    Q_INVOKABLE static QString conversationPreview(const QString &lastMessage, bool hasImage, bool fromMe);
    // {icon, colour}: the row's icon word and colour, the primary colour when the look has none.
    Q_INVOKABLE static QVariantMap groupLook(
        const QString &scope, const QString &iconWord, const QString &colourWord, const QColor &primary);
};

} // namespace zelmor
