#pragma once

// The rules of the strip at the top of a thread: the pinned message bar's words and marks, the
// swipe that starts a reply, and the progress line that seeks in the current voice message.
#include "core/chat/chat_message.h"

#include <QList>
#include <QString>

namespace zelmor {

// "Pinned message" for the newest pin, "Previous message #n" for the others.
QString titleFor(int index);
// A message on one line: its words, else what its media is ("Photo", "Video", "Voice message",
// the file's name or "File"), else "Message".
QString oneLineOf(const ChatMessage &message);
// The pinned messages among `messages`, the latest first.
QList<ChatMessage> pinnedLatestFirst(const QList<ChatMessage> &messages);

// The pin marks: as many segments as pins, at least 1 and at most 6; the pins from the sixth on
// share the last segment.
int pinSegments(int pins);
int pinSegmentOf(int index, int pins);

// Where a touch on a progress line falls, 0..1: the track runs 10 in from both ends.
double fractionAlong(double x, double width);
// How much of the progress line is drawn: the progress clamped to 0.02..1, so a voice message
// that has just started still shows a sliver.
double shownProgress(double progress);

// The sideways drag on a bubble that starts a reply: others' bubbles move right, own ones left.
class SwipeToReplyState
{
public:
    static constexpr double threshold = 56;
    static constexpr double furthest = 78;

    explicit SwipeToReplyState(bool mine = false)
        : _mine(mine)
    { }
    // One drag update by `dx` screen pixels; true when it armed the swipe (a haptic tick).
    bool moveBy(double dx);
    // The drag ended; true when a reply is to start.
    bool release();
    void cancel();
    [[nodiscard]] double offset() const { return _offset; }
    [[nodiscard]] bool armed() const { return _armed; }
    // The reply arrow at the current offset: opacity (0..1) and size (18..22).
    [[nodiscard]] double arrowOpacity() const;
    [[nodiscard]] double arrowSize() const { return 18 + 4 * arrowOpacity(); }

private:
    bool _mine;
    double _offset = 0;
    bool _armed = false;
};

} // namespace zelmor
