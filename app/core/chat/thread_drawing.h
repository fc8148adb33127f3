#pragma once

// The drawing rules of a conversation thread: bubble outlines with their tails, corner radii by
// place in a run, runs of messages, date lines, the "New messages" divider and the scroll
// alignment of a thread drawn from its foot.
#include "core/chat/pictures_together.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QSet>

#include <optional>

class QPainter;

namespace zelmor {

struct BubbleCorners
{
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomLeft = 0;
    qreal bottomRight = 0;
    bool operator==(const BubbleCorners &) const = default;
    [[nodiscard]] BubbleCorners scaled(qreal t) const { return { topLeft * t, topRight * t, bottomLeft * t, bottomRight * t }; }
};

// The outer side is always 18; on the tail side the top is 18 only for the first bubble of a
// run and the bottom 4 only for the last, where the tail joins; between them both are 7.
BubbleCorners bubbleCorners(bool mine, bool isFirstInGroup = true, bool isLastInGroup = true);
// For content 1.5 inside the outline; never below 0.
BubbleCorners insideTheRing(const BubbleCorners &corners);
// The closed tail of a bubble occupying `rect`: from 14 above the bottom of the side edge out to
// 7 beyond it at the bottom line, and back 12.6 along the bottom.
QPainterPath bubbleTail(const QRectF &rect, bool mine);
QPainterPath roundedRectPath(const QRectF &rect, const BubbleCorners &corners);

// The bubble's base colour: own messages the primary colour, others' the highest surface
// container at half opacity.
QColor bubbleGround(const QColor &primary, const QColor &surfaceContainerHighest, bool mine);

struct BubbleSide
{
    QColor colour;
    qreal width = 0;
    bool none = true;
    bool operator==(const BubbleSide &) const = default;
};

// The outline of a chat bubble, with its tail on the right for own messages.
class BubbleOutline
{
public:
    BubbleOutline(BubbleCorners corners, bool mine, bool tail, BubbleSide side = {});

    [[nodiscard]] const BubbleCorners &corners() const { return _corners; }
    [[nodiscard]] bool mine() const { return _mine; }
    [[nodiscard]] bool tail() const { return _tail; }
    [[nodiscard]] const BubbleSide &side() const { return _side; }

    [[nodiscard]] static QMarginsF dimensions() { return {}; }
    [[nodiscard]] QPainterPath innerPath(const QRectF &rect) const;
    [[nodiscard]] QPainterPath outerPath(const QRectF &rect) const;
    // Strokes the side; nothing without one (the fill comes from the decoration).
    void paint(QPainter &painter, const QRectF &rect) const;
    [[nodiscard]] BubbleOutline scale(qreal t) const;
    [[nodiscard]] BubbleOutline withSide(BubbleSide side) const;
    bool operator==(const BubbleOutline &) const = default;

private:
    BubbleCorners _corners;
    bool _mine;
    bool _tail;
    BubbleSide _side;
};

// Message `b` continues the run of `a`: the same side, the same sender for others' messages, and
// at most five minutes apart (a message without a time joins its neighbours).
bool sameRun(const ChatMessage &a, const ChatMessage &b);
// Both on one local calendar day.
bool sameDayAs(const QDateTime &a, const QDateTime &b);
// The words of a date line for `time`, seen at `now`: "Today", "Yesterday", a weekday within six
// days, else "March 4" (", 2023" for another year). Fixed English.
QString nameOfTheDay(const QDateTime &time, const QDateTime &now);

class NewMessageDivider
{
public:
    // The divider stays on its message while that message is listed.
    static std::optional<qint64> settle(
        std::optional<qint64> current, qint64 lastReadId, const QList<qint64> &ids, const QSet<qint64> &ownIds);
    // The first id after the last read one that is not the user's own; none before any reading.
    static std::optional<qint64> firstUnread(qint64 lastReadId, const QList<qint64> &ids, const QSet<qint64> &ownIds);
};

// The thread is drawn from its foot: an alignment measured from the top in the list's measure.
double alignmentFromTop(double a);

// Where one entry of the thread stands among its neighbours.
struct ThreadMarks
{
    std::optional<QDateTime> dayBreak; // the date line above the entry, when one stands there
    bool firstInRun = true;
    bool lastInRun = true;
    bool dividerAbove = false; // the "New messages" line stands between the date line and the bubble
    bool operator==(const ThreadMarks &) const = default;
};
// The marks of every entry, oldest first; `now` dates the messages without a time.
QList<ThreadMarks> markTheThread(const QList<ChatEntry> &entries, const QDateTime &now, std::optional<qint64> dividerId);

} // namespace zelmor
