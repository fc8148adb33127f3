#pragma once

// The reactions under a bubble: the pills' count text and faces, and the strip's memory of the
// pills that were there at first and of those leaving.
#include "core/chat/chat_message.h"
#include "core/time/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace zelmor {

struct ReactionPill
{
    // 999, 1.0K, 12.3K, 123K, 1000K, 2.5M.
    static QString howMany(qint64 count);
    // At most 3, and everyone who chose it is listed.
    static bool showsFaces(const MessageReaction &reaction);
};

// The reactions as they will be once the user's own moved to `emoji` (or went, for the empty
// text): shown at once while the server is asked. Changed pills show their count.
QList<MessageReaction> withMyReaction(QList<MessageReaction> reactions, const QString &emoji);

QVariantMap reactionToMap(const MessageReaction &reaction);
MessageReaction reactionFromMap(const QVariantMap &map);

// One pill of the strip: a current reaction, or one that has just gone and is shrinking away.
struct StripPill
{
    MessageReaction reaction;
    bool going = false;
    bool settled = false; // was there when the strip was first built: drawn at once
};

// What the strip draws: the current reactions in the message's order, then those leaving, each
// leaving pill kept for 260 ms.
class ReactionsStripState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The message's reactions: [{emoji, count, mine, people: [{id, name, hasAvatar, emoji}]}].
    Q_PROPERTY(QVariantList reactions READ reactions WRITE setReactions NOTIFY pillsChanged)
    // The pills: the reaction's fields with {going, settled}.
    Q_PROPERTY(QVariantList pills READ pills NOTIFY pillsChanged)
public:
    static constexpr qint64 goingMs = 260;

    explicit ReactionsStripState(QObject *parent = nullptr);
    ReactionsStripState(Clock &clock, QObject *parent = nullptr);
    ~ReactionsStripState() override;

    [[nodiscard]] QVariantList reactions() const;
    void setReactions(const QVariantList &reactions);
    [[nodiscard]] QVariantList pills() const;
    void update(QList<MessageReaction> reactions);
    [[nodiscard]] QList<StripPill> pillList() const;
    // The strip's memory, for tests: emoji present when first built and still present.
    [[nodiscard]] const QSet<QString> &settled() const { return _settled; }

signals:
    void pillsChanged();

private:
    Clock &_clock;
    bool _built = false;
    QList<MessageReaction> _current;
    QSet<QString> _settled;
    QList<MessageReaction> _going; // in the order they went
    QHash<QString, TimerId> _goingTimers;
};

// The pills' rules as QML reads them.
class MessageMarks : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageMarks)
    QML_SINGLETON
public:
    static MessageMarks *create(QQmlEngine *, QJSEngine *);
    Q_INVOKABLE static QString howMany(qint64 count) { return ReactionPill::howMany(count); }
    Q_INVOKABLE static bool showsFaces(const QVariantMap &reaction) { return ReactionPill::showsFaces(reactionFromMap(reaction)); }
    // The bubble's base colour, for the rings of the pills' faces.
    Q_INVOKABLE static QColor bubbleGround(const QColor &primary, const QColor &surfaceContainerHighest, bool mine);

private:
    explicit MessageMarks(QObject *parent);
};

} // namespace zelmor
