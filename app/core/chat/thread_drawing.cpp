/*
 * Works out how a conversation looks before anything is put on screen: the shape and colour of
 * each bubble, the runs and date lines between messages, and the place of the unread divider. The
 * geometry functions feed BubbleOutline, which builds its path from clamped corner radii plus an
 * optional tail and strokes it with the given painter. Separately, markTheThread walks the entries
 * once, dating them through a small day cache and joining neighbours with sameRun. Apart from that
 * stroke, results depend on the arguments, the outline's own values and the local time zone.
 */
#include "core/chat/thread_drawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {
constexpr qreal outer = 18;
constexpr qreal between = 7;
constexpr qreal joined = 4;
constexpr qreal ring = 1.5;
// Five minutes in microseconds: 5 * 60 * 1,000,000. sameRun brings its millisecond difference to
// the same unit before comparing.
constexpr qint64 runMicroseconds = 300'000'000;
} // namespace

// The values go in the order top left, top right, bottom left, bottom right, so own bubbles vary
// on the right and others' on the left. An own bubble that is first but not last gets 18, 18, 18,
// 7; another's in mid-run gets 7, 18, 7, 18.
BubbleCorners bubbleCorners(bool mine, bool isFirstInGroup, bool isLastInGroup)
{
    const qreal top = isFirstInGroup ? outer : between;
    const qreal bottom = isLastInGroup ? joined : between;
    if (mine)
        return { outer, top, outer, bottom };
    return { top, outer, bottom, outer };
}

BubbleCorners insideTheRing(const BubbleCorners &corners)
{
    // Taking the ring off each radius keeps the inner curve parallel to the outer one: 18 becomes
    // 16.5 and 4 becomes 2.5.
    const auto in = [](qreal r) { return std::max<qreal>(0, r - ring); };
    return { in(corners.topLeft), in(corners.topRight), in(corners.bottomLeft), in(corners.bottomRight) };
}

QPainterPath bubbleTail(const QRectF &rect, bool mine)
{
    const qreal x = mine ? rect.right() : rect.left();
    const qreal b = rect.bottom();
    // The sign of d mirrors the whole tail, so one set of points serves both sides. For an own
    // bubble with its right edge at 200 and bottom at 100, the path starts at (200, 86), reaches
    // the tip at (207, 100) and runs back to (187.4, 100).
    const qreal d = mine ? 7 : -7;
    QPainterPath path;
    path.moveTo(x, b - 14);
    path.cubicTo(x, b - 6.3, x + 0.55 * d, b - 2.8, x + d, b);
    path.lineTo(x - 1.8 * d, b);
    path.closeSubpath();
    return path;
}

QPainterPath roundedRectPath(const QRectF &rect, const BubbleCorners &corners)
{
    // A radius never takes more than half of either side.
    const qreal most = std::min(rect.width(), rect.height()) / 2;
    // The inner max matters for a rectangle of negative size, which paint() can produce by
    // insetting a tiny one: std::clamp needs an upper bound no lower than its lower bound.
    const auto r = [most](qreal value) { return std::clamp<qreal>(value, 0, std::max<qreal>(0, most)); };
    const qreal tl = r(corners.topLeft), tr = r(corners.topRight), bl = r(corners.bottomLeft), br = r(corners.bottomRight);
    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    // Qt measures arc angles counter-clockwise from three o'clock, so each sweep of -90 goes
    // clockwise, and each arc starts where the line before it ended.
    path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QColor bubbleGround(const QColor &primary, const QColor &surfaceContainerHighest, bool mine)
{
    if (mine)
        return primary;
    QColor other = surfaceContainerHighest;
    other.setAlphaF(0.5);
    return other;
}

BubbleOutline::BubbleOutline(BubbleCorners corners, bool mine, bool tail, BubbleSide side)
    : _corners(corners)
    , _mine(mine)
    , _tail(tail)
    , _side(std::move(side))
{ }

QPainterPath BubbleOutline::innerPath(const QRectF &rect) const
{
    return roundedRectPath(rect, _corners);
}

QPainterPath BubbleOutline::outerPath(const QRectF &rect) const
{
    // Uniting the two shapes removes the edges where the tail overlaps the body, so the stroke
    // follows one outline without a seam across the bubble.
    QPainterPath path = roundedRectPath(rect, _corners);
    if (_tail)
        path = path.united(bubbleTail(rect, _mine));
    return path;
}

void BubbleOutline::paint(QPainter &painter, const QRectF &rect) const
{
    if (_side.none || !(_side.width > 0))
        return;
    // A pen is centred on its path. Insetting by half its width keeps the body's stroke inside
    // rect: a width of 2 moves each edge in by 1. The tail still reaches past the side.
    const qreal half = _side.width / 2;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(_side.colour, _side.width));
    painter.drawPath(outerPath(rect.adjusted(half, half, -half, -half)));
    painter.restore();
}

// Scales the radii and the stroke width only; the tail keeps its fixed size, as bubbleTail takes
// no scale.
BubbleOutline BubbleOutline::scale(qreal t) const
{
    BubbleSide side = _side;
    side.width *= t;
    return { _corners.scaled(t), _mine, _tail, side };
}

BubbleOutline BubbleOutline::withSide(BubbleSide side) const
{
    return { _corners, _mine, _tail, std::move(side) };
}

bool sameRun(const ChatMessage &a, const ChatMessage &b)
{
    if (a.mine != b.mine)
        return false;
    if (!a.mine && a.senderId != b.senderId)
        return false;
    if (!a.at || !b.at)
        return true;
    // The absolute value makes the order of the two messages irrelevant. A gap of exactly 300,000
    // ms still joins them; one millisecond more parts them.
    const qint64 apart = std::abs(a.at->toMSecsSinceEpoch() - b.at->toMSecsSinceEpoch()) * 1000;
    return apart <= runMicroseconds;
}

bool sameDayAs(const QDateTime &a, const QDateTime &b)
{
    return a.toLocalTime().date() == b.toLocalTime().date();
}

QString nameOfTheDay(const QDateTime &time, const QDateTime &now)
{
    static const char *const weekdays[] = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" };
    static const char *const months[]
        = { "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December" };
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Calendar days, not 24-hour spans: across a change of clocks a day is 23 or 25 hours long.
    const qint64 days = day.daysTo(today);
    // Stopping at six days keeps a weekday name unambiguous, since seven days back would bear
    // today's name. A future date gives a negative count and falls through to the month form. Qt
    // numbers Monday as 1, hence the - 1.
    if (days >= 1 && days <= 6)
        return QString::fromLatin1(weekdays[day.dayOfWeek() - 1]);
    QString words = QString::fromLatin1(months[day.month() - 1]) + QLatin1Char(' ') + QString::number(day.day());
    if (day.year() != today.year())
        words += QStringLiteral(", ") + QString::number(day.year());
    return words;
}

std::optional<qint64> NewMessageDivider::settle(
    std::optional<qint64> current, qint64 lastReadId, const QList<qint64> &ids, const QSet<qint64> &ownIds)
{
    // Keeping the current divider first means that it does not jump down as lastReadId advances
    // while the user reads. It is looked up afresh only once its message has left the list.
    if (current && ids.contains(*current))
        return current;
    return firstUnread(lastReadId, ids, ownIds);
}

std::optional<qint64> NewMessageDivider::firstUnread(qint64 lastReadId, const QList<qint64> &ids, const QSet<qint64> &ownIds)
{
    if (lastReadId < 1)
        return std::nullopt;
    // The search follows list order, so ids must be oldest first for the result to be the earliest
    // unread. With 10 last read, ids 9, 11, 12 and 11 the user's own, the answer is 12.
    for (qint64 id : ids)
        if (id > lastReadId && !ownIds.contains(id))
            return id;
    return std::nullopt;
}

double alignmentFromTop(double a)
{
    return 1 - std::clamp(a, 0.0, 1.0);
}

namespace {
// The local day last looked up and the span of absolute time it covers (23 or 25 hours across a
// change of clocks).
class LocalDaySpan
{
public:
    QDate dayOf(const QDateTime &time)
    {
        // A local time holds its date already; only a time in another zone needs converting.
        if (time.timeSpec() == Qt::LocalTime)
            return time.date();
        const qint64 ms = time.toMSecsSinceEpoch();
        // The span is half-open: midnight at its end belongs to the next day. The validity check
        // keeps the zero bounds of an empty cache from being used.
        if (_day.isValid() && ms >= _fromMs && ms < _untilMs)
            return _day;
        _day = time.toLocalTime().date();
        _fromMs = _day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
        _untilMs = _day.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
        return _day;
    }

private:
    QDate _day;
    qint64 _fromMs = 0;
    qint64 _untilMs = 0;
};
} // namespace

QList<ThreadMarks> markTheThread(const QList<ChatEntry> &entries, const QDateTime &now, std::optional<qint64> dividerId)
{
    // Turning a time into local time is the costly step here: it is done once a day of the
    // thread, and every time inside that day's span gets its date without it.
    QList<QDate> days;
    days.reserve(entries.size());
    LocalDaySpan span;
    // An entry is dated by its first message, and one without a time takes the day of now. The
    // resulting list runs parallel to entries, so the loop below can index both with i.
    for (const ChatEntry &entry : entries)
        days << span.dayOf(entry.first().at.value_or(now));
    QList<ThreadMarks> marks;
    marks.reserve(entries.size());
    // Each pair of neighbours is compared once: whether the later continues the earlier's run
    // ends one entry's run and begins the next one's.
    bool continuesRun = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ChatMessage &m = entries[i].first();
        const ChatMessage *p = i > 0 ? &entries[i - 1].first() : nullptr;
        const ChatMessage *n = i + 1 < entries.size() ? &entries[i + 1].first() : nullptr;
        ThreadMarks mark;
        // A neighbour without a time counts as on this message's day.
        if (!p || (p->at && days[i - 1] != days[i]))
            mark.dayBreak = m.at.value_or(now);
        // Must read continuesRun before the next line overwrites it: here it still tells whether
        // this entry follows the previous one. A date line also opens a run, so a message at 00:01
        // starts afresh after one at 23:58.
        mark.firstInRun = mark.dayBreak || !continuesRun;
        continuesRun = n && sameRun(m, *n);
        mark.lastInRun = !continuesRun;
        mark.dividerAbove = dividerId && *dividerId == m.id;
        marks << mark;
    }
    return marks;
}

} // namespace zelmor
