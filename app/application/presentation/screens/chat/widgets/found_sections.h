#pragma once

// Where a search or a jump found messages: the chats tab's section of hits grouped by
// conversation, the list of matches further back than the thread holds, and the words marked.
#include "core/chat/chat_message.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace zelmor {

// The hits grouped by where they were said; groups in the order of their first hit.
QList<QList<FoundMessage>> foundByConversation(const QList<FoundMessage> &found);

// The shown body cut into pieces, the search text's occurrences marked (case ignored, from the
// start, not overlapping).
struct MarkedPiece
{
    QString text;
    bool marked = false;
    bool operator==(const MarkedPiece &) const = default;
};
QList<MarkedPiece> markedPieces(const QString &body, const QString &query);

// "09:05" for today; else the day's name, ", " and the time.
QString foundRowWhen(const QDateTime &time, const QDateTime &now);

namespace FoundSections {
// [{title, scope, count, rows: [{id, hasWords, subtitle, pieces: [{text, marked}]}]}] for the views.
QVariantList sections(const QList<FoundMessage> &found, const QString &query, const QDateTime &now);
// "1 message", "3 messages".
QString countText(int n);
// "One match further back", "4 matches further back".
QString furtherBackHeading(int n);
// The pieces as rich text with every piece escaped: marked ones extra bold on the primary colour
// at 28 %.
QString markedText(const QVariantList &pieces, const QString &primary);
} // namespace FoundSections

// The sections' words as the views read them.
class FoundWords : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FoundWords)
    QML_SINGLETON
public:
    static FoundWords &instance();
    static FoundWords *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static QString countText(int n) { return FoundSections::countText(n); }
    Q_INVOKABLE static QString furtherBackHeading(int n) { return FoundSections::furtherBackHeading(n); }
    Q_INVOKABLE static QString markedText(const QVariantList &pieces, const QString &primary)
    {
        return FoundSections::markedText(pieces, primary);
    }

private:
    explicit FoundWords(QObject *parent);
};

} // namespace zelmor
