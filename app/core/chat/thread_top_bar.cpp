/*
 * Turns messages, touches and drags into the plain values a thread's top strip and reply swipe are
 * drawn from. The pin functions pick and describe the pinned messages, and the progress functions
 * map between positions and fractions. SwipeToReplyState is the only part with memory: moveBy
 * gathers a drag, then release or cancel resets it.
 */
#include "core/chat/thread_top_bar.h"

#include <algorithm>

namespace zelmor {

QString titleFor(int index)
{
    return index == 0 ? QStringLiteral("Pinned message") : QStringLiteral("Previous message #") + QString::number(index);
}

QString oneLineOf(const ChatMessage &message)
{
    QString words = message.body.trimmed();
    words.replace(QLatin1Char('\n'), QLatin1Char(' '));
    words.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (!words.isEmpty())
        return words;
    // The media record names the kind; a message carrying only an attachment reads the same.
    QString kind;
    QString name;
    // Media wins when both are present; the attachment is consulted only without it.
    if (message.media) {
        kind = message.media->kind;
        name = message.media->name;
    } else if (message.attachment) {
        kind = chatAttachmentKindWire(message.attachment->kind);
        name = message.attachment->name;
    }
    if (kind == QLatin1String("image"))
        return QStringLiteral("Photo");
    if (kind == QLatin1String("video"))
        return QStringLiteral("Video");
    if (kind == QLatin1String("voice"))
        return QStringLiteral("Voice message");
    if (kind == QLatin1String("file"))
        return name.isEmpty() ? QStringLiteral("File") : name;
    return QStringLiteral("Message");
}

QList<ChatMessage> pinnedLatestFirst(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> pins;
    // Walking backwards gives the latest first only if messages runs oldest to latest.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->pinned && !it->deleted)
            pins << *it;
    }
    return pins;
}

int pinSegments(int pins)
{
    return std::clamp(pins, 1, 6);
}

int pinSegmentOf(int index, int pins)
{
    // With 9 pins there are 6 segments, so index 7 lands on segment 5, the last.
    return std::clamp(index, 0, pinSegments(pins) - 1);
}

double fractionAlong(double x, double width)
{
    // At width 220 the track is 200, so x = 60 gives 0.25. A width of 20 or less leaves no track
    // and must not reach the division.
    const double track = std::max(0.0, width - 20);
    if (track <= 0)
        return 0;
    return std::clamp((x - 10) / track, 0.0, 1.0);
}

double shownProgress(double progress)
{
    return std::clamp(progress, 0.02, 1.0);
}

bool SwipeToReplyState::moveBy(double dx)
{
    const double towards = _mine ? -dx : dx;
    _offset = std::clamp(_offset + towards, 0.0, furthest);
    // Returns true only on the crossing: a drag to 56 arms once, and falling below it allows
    // another tick.
    if (!_armed && _offset >= threshold) {
        _armed = true;
        return true;
    }
    if (_armed && _offset < threshold)
        _armed = false;
    return false;
}

bool SwipeToReplyState::release()
{
    // The offset must be read before it is reset below.
    const bool reply = _offset >= threshold;
    _armed = false;
    _offset = 0;
    return reply;
}

void SwipeToReplyState::cancel()
{
    _armed = false;
    _offset = 0;
}

double SwipeToReplyState::arrowOpacity() const
{
    return std::clamp(_offset / threshold, 0.0, 1.0);
}

} // namespace zelmor
