/*
 * Keeps the reactions strip of a message up to date and converts reactions between structs and the
 * maps QML reads. New lists come in through setReactions or update, which compares them by emoji
 * with the list held so far, moves vanished pills to a leaving list with one timer each, and emits
 * pillsChanged so that QML reads pills again. withMyReaction stands apart from the strip: it works
 * out the expected list after a choice and keeps no state.
 */
#include "message_marks.h"

#include "core/chat/thread_drawing.h"

#include <QJSEngine>

namespace zelmor {

// The unit and the decimals are chosen before rounding: 1,234 gives 1.234 and "1.2K", 123,456
// gives "123K", and 999,999 still counts in thousands, so it reads "1000K".
QString ReactionPill::howMany(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    const bool millions = count >= 1'000'000;
    const double quotient = double(count) / (millions ? 1'000'000.0 : 1000.0);
    return QString::number(quotient, 'f', quotient < 100 ? 1 : 0) + (millions ? QStringLiteral("M") : QStringLiteral("K"));
}

bool ReactionPill::showsFaces(const MessageReaction &reaction)
{
    // The people list may be shorter than the count, as after withMyReaction clears it. A count of
    // 2 with one person listed therefore shows the number, not a single face.
    return reaction.count <= 3 && !reaction.people.isEmpty() && reaction.people.size() >= reaction.count;
}

// Takes the user's mark off wherever it is, then adds the new one, so at most one reaction ends up
// as mine. With 👍 at 3 (mine) and ❤️ at 1, choosing ❤️ gives 2 and 2.
QList<MessageReaction> withMyReaction(QList<MessageReaction> reactions, const QString &emoji)
{
    for (MessageReaction &reaction : reactions) {
        if (!reaction.mine)
            continue;
        reaction.mine = false;
        reaction.count -= 1;
        // The names no longer match the new count; an empty list makes showsFaces fall back to the
        // number.
        reaction.people.clear();
    }
    reactions.removeIf([](const MessageReaction &r) { return r.count <= 0; });
    if (emoji.isEmpty())
        return reactions;
    for (MessageReaction &reaction : reactions) {
        if (reaction.emoji == emoji) {
            reaction.mine = true;
            reaction.count += 1;
            reaction.people.clear();
            return reactions;
        }
    }
    reactions.append({ emoji, 1, true, {} });
    return reactions;
}

QVariantMap reactionToMap(const MessageReaction &reaction)
{
    QVariantList people;
    for (const ReactionPerson &person : reaction.people)
        people << QVariantMap { { QStringLiteral("id"), person.id }, { QStringLiteral("name"), person.name },
            { QStringLiteral("hasAvatar"), person.hasAvatar }, { QStringLiteral("emoji"), person.emoji } };
    return { { QStringLiteral("emoji"), reaction.emoji }, { QStringLiteral("count"), reaction.count },
        { QStringLiteral("mine"), reaction.mine }, { QStringLiteral("people"), people } };
}

// Missing keys do not fail: they read as empty text, 0, false or no people.
MessageReaction reactionFromMap(const QVariantMap &map)
{
    MessageReaction reaction;
    reaction.emoji = map.value(QStringLiteral("emoji")).toString();
    reaction.count = map.value(QStringLiteral("count")).toLongLong();
    reaction.mine = map.value(QStringLiteral("mine")).toBool();
    for (const QVariant &entry : map.value(QStringLiteral("people")).toList()) {
        const QVariantMap person = entry.toMap();
        reaction.people.append({ person.value(QStringLiteral("id")).toLongLong(), person.value(QStringLiteral("name")).toString(),
            person.value(QStringLiteral("hasAvatar")).toBool(), person.value(QStringLiteral("emoji")).toString() });
    }
    return reaction;
}

ReactionsStripState::ReactionsStripState(QObject *parent)
    : ReactionsStripState(Clock::instance(), parent)
{ }

ReactionsStripState::ReactionsStripState(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

ReactionsStripState::~ReactionsStripState()
{
    for (const TimerId id : std::as_const(_goingTimers))
        _clock.cancel(id);
}

QVariantList ReactionsStripState::reactions() const
{
    QVariantList out;
    for (const MessageReaction &reaction : _current)
        out << reactionToMap(reaction);
    return out;
}

void ReactionsStripState::setReactions(const QVariantList &reactions)
{
    QList<MessageReaction> list;
    for (const QVariant &entry : reactions)
        list << reactionFromMap(entry.toMap());
    update(std::move(list));
}

void ReactionsStripState::update(QList<MessageReaction> reactions)
{
    QSet<QString> present;
    for (const MessageReaction &reaction : reactions)
        present.insert(reaction.emoji);
    // Everything in the first list is settled. An empty first list counts as built too, so pills
    // that come later are not settled.
    if (!_built) {
        _built = true;
        _settled = present;
        _current = std::move(reactions);
        emit pillsChanged();
        return;
    }
    for (const MessageReaction &before : std::as_const(_current)) {
        if (present.contains(before.emoji))
            continue;
        // Keeps one leaving entry and one timer per emoji, even if the old list held the emoji
        // twice.
        _going.removeIf([&](const MessageReaction &r) { return r.emoji == before.emoji; });
        _going.append(before);
        if (const auto old = _goingTimers.take(before.emoji))
            _clock.cancel(old);
        // Copied because `before` refers into _current, which is replaced below, long before the
        // timer fires.
        const QString emoji = before.emoji;
        // The timer belongs to this strip: a strip that is gone is never touched.
        _goingTimers.insert(emoji, _clock.schedule(goingMs, this, [this, emoji] {
            _goingTimers.remove(emoji);
            _going.removeIf([&](const MessageReaction &r) { return r.emoji == emoji; });
            emit pillsChanged();
        }));
    }
    // Back again before it finished leaving: a current pill, drawn once.
    _going.removeIf([&](const MessageReaction &r) {
        if (!present.contains(r.emoji))
            return false;
        // Left running, the old timer would cut short a later departure of the same emoji.
        if (const auto id = _goingTimers.take(r.emoji))
            _clock.cancel(id);
        return true;
    });
    // The set only shrinks after the first build, so an emoji that left and came back is no longer
    // settled.
    _settled.intersect(present);
    _current = std::move(reactions);
    emit pillsChanged();
}

QList<StripPill> ReactionsStripState::pillList() const
{
    QList<StripPill> pills;
    for (const MessageReaction &reaction : _current)
        pills.append({ reaction, false, _settled.contains(reaction.emoji) });
    for (const MessageReaction &reaction : _going)
        pills.append({ reaction, true, false });
    return pills;
}

QVariantList ReactionsStripState::pills() const
{
    QVariantList out;
    for (const StripPill &pill : pillList()) {
        QVariantMap map = reactionToMap(pill.reaction);
        map.insert(QStringLiteral("going"), pill.going);
        map.insert(QStringLiteral("settled"), pill.settled);
        out << map;
    }
    return out;
}

MessageMarks::MessageMarks(QObject *parent)
    : QObject(parent)
{ }

QColor MessageMarks::bubbleGround(const QColor &primary, const QColor &surfaceContainerHighest, bool mine)
{
    // The namespace must be spelled out: the bare name would find this method and call it without
    // end.
    return zelmor::bubbleGround(primary, surfaceContainerHighest, mine);
}

MessageMarks *MessageMarks::create(QQmlEngine *, QJSEngine *)
{
    static auto *marks = new MessageMarks(nullptr);
    // The static pointer outlives any one engine, so no engine may delete the object.
    QJSEngine::setObjectOwnership(marks, QJSEngine::CppOwnership);
    return marks;
}

} // namespace zelmor
