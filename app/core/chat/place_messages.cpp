/*
 * Writes and reads the text form of a shared position, and words the state of a live share. wire
 * puts the marker and both coordinates on the first line, which is all that parse reads; the lines
 * after it, with the map link, are for people. A position read back is therefore rounded to the
 * five decimals that were sent.
 */
#include "core/chat/place_messages.h"

#include "build_settings.h"
#include "core/chat/message_bodies.h"

#include <QRegularExpression>

namespace zelmor {

namespace {

// Five decimals: about a metre, and what other clients write.
QString fixed(double value)
{
    // QString::number ignores the user's locale, so the decimal sign is a point, as decimalOf and
    // the map address need. 52.3702157 becomes "52.37022".
    return QString::number(value, 'f', 5);
}

// The standard decimal reader: optional sign, digits, fraction, exponent; nothing else.
std::optional<double> decimalOf(const QString &piece)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!number.match(piece).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = piece.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

QString ChatLocationMessage::webMapBase()
{
    return QString::fromUtf8(build::webMapBase);
}

QString ChatLocationMessage::wire() const
{
    return QString::fromUtf16(placeBodyMarker) + QLatin1Char(' ') + fixed(_latitude) + QLatin1Char(' ') + fixed(_longitude)
        + QStringLiteral("\nMy location: ") + fixed(_latitude) + QStringLiteral(", ") + fixed(_longitude) + QLatin1Char('\n') + mapUrl();
}

QString ChatLocationMessage::mapUrl() const
{
    const QString lat = fixed(_latitude);
    const QString lng = fixed(_longitude);
    return webMapBase() + QStringLiteral("/?mlat=") + lat + QStringLiteral("&mlon=") + lng + QStringLiteral("#map=17/") + lat
        + QLatin1Char('/') + lng;
}

QString ChatLocationMessage::summary() const
{
    return QStringLiteral("Location · ") + fixed(_latitude) + QStringLiteral(", ") + fixed(_longitude);
}

std::optional<ChatLocationMessage> ChatLocationMessage::parse(const QString &body)
{
    qsizetype start = 0;
    while (start < body.size() && body.at(start).isSpace())
        ++start;
    const QString marker = QString::fromUtf16(placeBodyMarker);
    if (!QStringView(body).mid(start).startsWith(marker, Qt::CaseSensitive))
        return std::nullopt;
    // Searched from `start`, because the skipped blanks may hold line breaks themselves. Without a
    // line break the result is -1, and mid then takes the rest of the body.
    const qsizetype lineEnd = body.indexOf(QLatin1Char('\n'), start);
    const QString firstLine = body.mid(start, lineEnd < 0 ? -1 : lineEnd - start).trimmed();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pieces = firstLine.split(blanks);
    // Piece 0 is the marker, 1 the latitude and 2 the longitude; anything further on the line is
    // ignored.
    if (pieces.size() < 3)
        return std::nullopt;
    const auto latitude = decimalOf(pieces.at(1));
    const auto longitude = decimalOf(pieces.at(2));
    if (!latitude || !longitude)
        return std::nullopt;
    if (*latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180)
        return std::nullopt;
    return ChatLocationMessage(*latitude, *longitude);
}

QString livePlaceTimeLeft(qint64 secondsLeft)
{
    if (secondsLeft >= 3600) {
        // Whole minutes, rounded down and padded to two digits: 3725 seconds give "1 h 02 m left".
        // Below an hour the same rounding makes 125 seconds "2 minutes left".
        const qint64 minutes = (secondsLeft % 3600) / 60;
        return QString::number(secondsLeft / 3600) + QStringLiteral(" h ") + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'))
            + QStringLiteral(" m left");
    }
    if (secondsLeft >= 60) {
        const qint64 minutes = secondsLeft / 60;
        return QString::number(minutes) + (minutes == 1 ? QStringLiteral(" minute left") : QStringLiteral(" minutes left"));
    }
    return QString::number(secondsLeft) + (secondsLeft == 1 ? QStringLiteral(" second left") : QStringLiteral(" seconds left"));
}

QString livePlaceLastKnown(const LivePlace &live, const QDateTime &now)
{
    if (!live.movedAt || !live.latitude || !live.longitude)
        return QStringLiteral("No position was shared");
    const qint64 ageSeconds = live.movedAt->secsTo(now);
    // A movedAt later than `now`, as when two clocks differ, gives a negative age and ends up here
    // too.
    if (ageSeconds < 60)
        return QStringLiteral("Last known a moment ago");
    const qint64 minutes = ageSeconds / 60;
    if (minutes < 60)
        return QStringLiteral("Last known %1 min ago").arg(minutes);
    // Each unit is rounded down from the one before: 90 minutes read as "1 h ago", and 50 hours as
    // "2 days ago".
    const qint64 hours = minutes / 60;
    if (hours > 23)
        return QStringLiteral("Last known %1 days ago").arg(hours / 24);
    return QStringLiteral("Last known %1 h ago").arg(hours);
}

} // namespace zelmor
