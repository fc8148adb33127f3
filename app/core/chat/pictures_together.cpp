/*
 * Folds a thread's messages into entries, lays out albums and lists the pictures for the viewer.
 * foldSendsTogether goes through the messages once and asks joinsTheRun whether each belongs to
 * the latest entry, so a message in between splits a run even when the keys match.
 */
#include "core/chat/pictures_together.h"

#include <QRandomGenerator>

#include <cstdlib>

namespace zelmor {

namespace {

bool isVideo(const ChatMessage &m)
{
    return m.attachment && m.attachment->kind == ChatAttachmentKind::video;
}

bool standsAlone(const ChatMessage &m)
{
    return m.isTimed || m.photoExpired || m.replyTo || m.liveLocation || m.contact;
}

bool hasCaption(const ChatMessage &m)
{
    return !m.body.trimmed().isEmpty();
}

bool joinsTheRun(const QList<ChatMessage> &run, const ChatMessage &next)
{
    const ChatMessage &first = run.first();
    const ChatMessage &last = run.last();
    if (run.size() >= mostPicturesInOneSend)
        return false;
    if (first.deleted || next.deleted || first.senderId != next.senderId)
        return false;
    // As soon as either side has a key, the keys alone decide: equal ones join whatever the time
    // or kind, and a keyed message never joins one without a key.
    if (!first.groupKey.isEmpty() || !next.groupKey.isEmpty())
        return first.groupKey == next.groupKey;
    if (standsAlone(first) || (!first.hasImage && !isVideo(first)))
        return false;
    if (standsAlone(next) || (!next.hasImage && !isVideo(next)))
        return false;
    // Measured from the run's last message, not its first, so messages at 0, 50 and 100 seconds
    // all join. The absolute value allows for times that run backwards.
    if (!last.at || !next.at || std::llabs(last.at->secsTo(*next.at)) > 60)
        return false;
    // Counts the new message together with the run: caption() returns a single body, so a second
    // caption in an album would not be returned by it.
    int captions = hasCaption(next) ? 1 : 0;
    for (const ChatMessage &m : run)
        captions += hasCaption(m) ? 1 : 0;
    return captions <= 1;
}

} // namespace

QString ChatEntry::caption() const
{
    for (const ChatMessage &m : messages) {
        if (hasCaption(m))
            return m.body;
    }
    return {};
}

QString newSendKey(qint64 nowMicroseconds)
{
    // Only tells one send apart from another; nothing secret rides on it.
    const quint32 salt = QRandomGenerator::global()->bounded(1u << 20);
    return QStringLiteral("s") + QString::number(nowMicroseconds, 36) + QLatin1Char('-') + QString::number(salt, 36);
}

QList<ChatEntry> foldSendsTogether(const QList<ChatMessage> &messages)
{
    // Each message is copied once, into the entry it ends up in: a thread folds thousands.
    QList<ChatEntry> entries;
    entries.reserve(messages.size());
    for (const ChatMessage &m : messages) {
        // The test for an empty list has to come first, since last() needs an entry and
        // joinsTheRun needs a run with at least one message.
        if (!entries.isEmpty() && joinsTheRun(entries.last().messages, m))
            entries.last().messages << m;
        else
            entries.emplaceBack().messages = { m };
    }
    return entries;
}

QList<QList<int>> albumRows(int n)
{
    switch (n) {
    case 1:
        return { { 0 } };
    case 2:
        return { { 0, 1 } };
    case 3:
        return { { 0 }, { 1, 2 } };
    case 4:
        return { { 0, 1 }, { 2, 3 } };
    case 5:
        return { { 0, 1 }, { 2, 3, 4 } };
    case 6:
        return { { 0, 1, 2 }, { 3, 4, 5 } };
    case 7:
        return { { 0, 1, 2 }, { 3, 4 }, { 5, 6 } };
    case 8:
        return { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7 } };
    case 9:
        return { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7, 8 } };
    default:
        // Ten and more share one layout that covers indexes 0 to 9 only. Folded runs stop at
        // mostPicturesInOneSend, so raising that limit calls for new rows here.
        if (n <= 0)
            return {};
        return { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7 }, { 8, 9 } };
    }
}

QList<ChatMessage> picturesToWalk(const QList<ChatMessage> &messages, const std::function<bool(const ChatMessage &)> &mayShow)
{
    QList<ChatMessage> out;
    for (const ChatMessage &m : messages) {
        // mayShow is asked last, only about messages that passed the other tests. It must hold a
        // callable, as calling an empty std::function throws.
        if (m.hasImage && !m.deleted && !m.isTimed && !m.photoExpired && mayShow(m))
            out << m;
    }
    return out;
}

int walkStartsAt(const QList<ChatMessage> &pictures, qint64 messageId)
{
    for (int i = 0; i < pictures.size(); ++i) {
        if (pictures[i].id == messageId)
            return i;
    }
    return -1;
}

} // namespace zelmor
