#include "core/chat/chat_row_texts.h"

#include "core/chat/message_bodies.h"
#include "core/chat/place_messages.h"
#include "core/helper/initial_of.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace zelmor {

namespace {
QString two(int n)
{
    return n > 9 ? QString::number(n) : QStringLiteral("0") + QString::number(n);
}
} // namespace

QString initialsOf(const QString &name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() == 1) {
        // Two graphemes, so a letter with its marks or an emoji is never cut.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, words.first());
        finder.toNextBoundary();
        const qsizetype end = finder.toNextBoundary();
        return words.first().left(end > 0 ? end : words.first().size()).toUpper();
    }
    return initialOf(words.first()) + initialOf(words.last());
}

QString relativeChatTime(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time || !time->isValid())
        return {};
    const QDateTime at = time->toLocalTime();
    const QDateTime here = now.toLocalTime();
    if (at.date() == here.date())
        return two(at.time().hour()) + QLatin1Char(':') + two(at.time().minute());
    // Whole days between the two moments, fractions dropped.
    const qint64 days = at.secsTo(here) / 86'400;
    if (days > 6)
        return QString::number(at.date().year()) + QLatin1Char('/') + two(at.date().month()) + QLatin1Char('/') + two(at.date().day());
    static const char *const names[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    return QString::fromLatin1(names[at.date().dayOfWeek() - 1]);
}

QString countPill(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString conversationPreview(const QString &lastMessage, bool hasImage, bool fromMe)
{
    QString preview;
    if (const auto place = ChatLocationMessage::parse(lastMessage))
        preview = place->summary();
    else if (hasImage && lastMessage.trimmed().isEmpty())
        preview = QStringLiteral("Photo");
    else
        preview = chatMessagePreview(lastMessage);
    return fromMe ? QStringLiteral("You: ") + preview : preview;
}

GroupRowLook groupRowLook(const QString &scope, const QString &iconWord, const QString &colourWord)
{
    if (scope == QLatin1String("channel"))
        return { QStringLiteral("broadcast"), std::nullopt };
    if (scope == QLatin1String("private"))
        return { QStringLiteral("person"), std::nullopt };
    const auto symbol = chatSymbolFor(iconWord);
    if (scope == QLatin1String("branch"))
        return { symbol.value_or(QStringLiteral("building")), chatColourFor(colourWord).value_or(QColor::fromRgba(0xFFE0A33A)) };
    if (scope == QLatin1String("team"))
        return { symbol.value_or(QStringLiteral("group")), chatColourFor(colourWord).value_or(QColor::fromRgba(0xFF4C8DFF)) };
    // A named group keeps its own colour whatever its words say.
    return { symbol.value_or(QStringLiteral("group")), QColor::fromRgba(0xFF6E7BFF) };
}

} // namespace zelmor
