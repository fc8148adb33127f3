#pragma once

// What the prepared messages bar and its sheet ask of the prepared-message rules; messages
// travel to QML as [{text, operator}].
#include "core/chat/prepared_messages.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace zelmor {

QVariantList preparedMessagesToList(const QList<PreparedMessage> &messages);
QList<PreparedMessage> preparedMessagesFromList(const QVariantList &list);

class PreparedMessagesRules : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PreparedMessagesRules)
    QML_SINGLETON
public:
    static PreparedMessagesRules *create(QQmlEngine *, QJSEngine *);
    // {first: the six pills, rest: behind "More"}.
    Q_INVOKABLE static QVariantMap split(const QVariantList &messages);
    Q_INVOKABLE static QVariantList search(const QVariantList &messages, const QString &query);

private:
    explicit PreparedMessagesRules(QObject *parent);
};

} // namespace zelmor
