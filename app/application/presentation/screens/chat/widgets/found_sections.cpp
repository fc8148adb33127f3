/*
 * Turns a flat list of found messages into nested maps and lists that QML can draw. The hits are
 * grouped by conversation, then each body is cut into marked and unmarked pieces and given a
 * subtitle of sender and time. The views hand the pieces back to markedText to get rich text.
 * FoundWords is one shared object that exposes the wording functions to QML.
 */
#include "application/presentation/screens/chat/widgets/found_sections.h"

#include "core/chat/thread_drawing.h"

#include <QColor>
#include <QJSEngine>

#include <algorithm>

namespace zelmor {

QList<QList<FoundMessage>> foundByConversation(const QList<FoundMessage> &found)
{
    QList<QList<FoundMessage>> groups;
    for (const FoundMessage &hit : found) {
        const FoundIn &in = hit.foundIn;
        // A group is created with its first hit, so first() has an element to compare. The title
        // is part of the key: equal ids under two titles make two groups.
        auto same = std::find_if(groups.begin(), groups.end(), [&](const QList<FoundMessage> &g) {
            const FoundIn &other = g.first().foundIn;
            return other.scope == in.scope && other.groupId == in.groupId && other.recipientId == in.recipientId && other.title == in.title;
        });
        if (same == groups.end())
            groups.append(QList<FoundMessage> { hit });
        else
            same->append(hit);
    }
    return groups;
}

QList<MarkedPiece> markedPieces(const QString &body, const QString &query)
{
    const QString q = query.trimmed();
    // An empty search text would match at every position without moving forward, and the loop
    // below would not end.
    if (q.isEmpty())
        return { { body, false } };
    QList<MarkedPiece> pieces;
    qsizetype from = 0;
    while (from <= body.size()) {
        const qsizetype at = body.indexOf(q, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        if (at > from)
            pieces.append({ body.mid(from, at - from), false });
        // The piece is cut from the body, not from the query, so it keeps its own letter case.
        // "Banana" searched for "AN" gives "B", marked "an", marked "an", then "a".
        pieces.append({ body.mid(at, q.size()), true });
        from = at + q.size();
    }
    if (from < body.size())
        pieces.append({ body.mid(from), false });
    return pieces;
}

QString foundRowWhen(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QString clock = local.toString(QStringLiteral("HH:mm"));
    // Both times are compared in local time, so the day changes at local midnight rather than at
    // UTC's.
    if (sameDayAs(local, now.toLocalTime()))
        return clock;
    return nameOfTheDay(local, now.toLocalTime()) + QStringLiteral(", ") + clock;
}

namespace FoundSections {
QVariantList sections(const QList<FoundMessage> &found, const QString &query, const QDateTime &now)
{
    QVariantList out;
    for (const QList<FoundMessage> &group : foundByConversation(found)) {
        QVariantList rows;
        for (const FoundMessage &hit : group) {
            const ChatMessage &m = hit.message;
            const QString body = m.body.trimmed();
            QVariantList pieces;
            // The placeholder for an empty body goes in with an empty query, so a search for
            // "message" does not mark words nobody wrote.
            for (const MarkedPiece &p :
                markedPieces(body.isEmpty() ? QStringLiteral("A message") : body, body.isEmpty() ? QString {} : query))
                pieces << QVariantMap { { QStringLiteral("text"), p.text }, { QStringLiteral("marked"), p.marked } };
            // Only the parts that exist are joined, so a missing sender or time leaves no stray
            // separator.
            QStringList subtitle;
            if (!m.sender.trimmed().isEmpty())
                subtitle << m.sender.trimmed();
            if (m.at && m.at->isValid())
                subtitle << foundRowWhen(*m.at, now);
            rows << QVariantMap { { QStringLiteral("id"), m.id }, { QStringLiteral("hasWords"), !body.isEmpty() },
                { QStringLiteral("pieces"), pieces }, { QStringLiteral("subtitle"), subtitle.join(QStringLiteral(" \u00B7 ")) } };
        }
        const FoundIn &in = group.first().foundIn;
        const QString title = in.title.trimmed();
        out << QVariantMap { { QStringLiteral("title"), title.isEmpty() ? QStringLiteral("A conversation") : title },
            { QStringLiteral("scope"), chatScopeWord(in.scope) }, { QStringLiteral("count"), group.size() },
            { QStringLiteral("rows"), rows } };
    }
    return out;
}

QString countText(int n)
{
    return n == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(n);
}

QString furtherBackHeading(int n)
{
    return n == 1 ? QStringLiteral("One match further back") : QStringLiteral("%1 matches further back").arg(n);
}

QString markedText(const QVariantList &pieces, const QString &primary)
{
    QColor ground(primary);
    // HexArgb puts the alpha first, so 28 % appears as 47 in front of the colour's six digits.
    ground.setAlphaF(0.28f);
    QString html;
    for (const QVariant &piece : pieces) {
        const QVariantMap p = piece.toMap();
        // Bodies are plain text: unescaped, a "<" in a message would be read as markup.
        const QString words = p.value(QStringLiteral("text")).toString().toHtmlEscaped();
        html += p.value(QStringLiteral("marked")).toBool()
            ? QStringLiteral("<span style=\"font-weight:800; background-color:%1\">%2</span>").arg(ground.name(QColor::HexArgb), words)
            : words;
    }
    return html;
}
} // namespace FoundSections

FoundWords::FoundWords(QObject *parent)
    : QObject(parent)
{ }

FoundWords &FoundWords::instance()
{
    static auto *words = new FoundWords(nullptr);
    return *words;
}

FoundWords *FoundWords::create(QQmlEngine *, QJSEngine *)
{
    auto *words = &instance();
    // The object is shared and outlives any engine; without C++ ownership the QML engine could
    // delete it.
    QJSEngine::setObjectOwnership(words, QJSEngine::CppOwnership);
    return words;
}

} // namespace zelmor
