/*
 * Turns prepared messages from QML's list of {text, operator} maps into PreparedMessage values and
 * back. Splitting and searching follow one path: convert the list, let the core rule decide,
 * convert its answer, with no message kept between calls.
 */
#include "prepared_messages_bar.h"

#include <QJSEngine>

namespace zelmor {

QVariantList preparedMessagesToList(const QList<PreparedMessage> &messages)
{
    QVariantList list;
    for (const PreparedMessage &message : messages)
        list << QVariantMap { { QStringLiteral("text"), message.text }, { QStringLiteral("operator"), message.operator_ } };
    return list;
}

QList<PreparedMessage> preparedMessagesFromList(const QVariantList &list)
{
    QList<PreparedMessage> messages;
    for (const QVariant &entry : list) {
        // An entry that is no map, or lacks a key, becomes an empty text or false instead of being
        // dropped, so the count stays the same.
        const QVariantMap map = entry.toMap();
        messages.append({ map.value(QStringLiteral("text")).toString(), map.value(QStringLiteral("operator")).toBool() });
    }
    return messages;
}

PreparedMessagesRules::PreparedMessagesRules(QObject *parent)
    : QObject(parent)
{ }

PreparedMessagesRules *PreparedMessagesRules::create(QQmlEngine *, QJSEngine *)
{
    static auto *rules = new PreparedMessagesRules(nullptr);
    // The static pointer outlives any engine, so no engine may delete the object it points to.
    QJSEngine::setObjectOwnership(rules, QJSEngine::CppOwnership);
    return rules;
}

QVariantMap PreparedMessagesRules::split(const QVariantList &messages)
{
    const auto [first, rest] = splitPreparedMessages(preparedMessagesFromList(messages));
    return { { QStringLiteral("first"), preparedMessagesToList(first) }, { QStringLiteral("rest"), preparedMessagesToList(rest) } };
}

QVariantList PreparedMessagesRules::search(const QVariantList &messages, const QString &query)
{
    return preparedMessagesToList(searchPreparedMessages(preparedMessagesFromList(messages), query));
}

} // namespace zelmor
