/*
 * Keeps the list of prepared messages for one conversation thread in step with its sources. A
 * change in the settings, the operator's texts or the user's own texts leads to rebuild(), as does
 * setting another thread. rebuild() filters and merges through preparedMessagesOffered() and
 * notifies the view only if the result differs.
 */
#include "thread_prepared_messages.h"

#include "application/presentation/screens/chat/conversation_thread.h"
#include "core/async/async.h"

namespace zelmor {

QList<PreparedMessage> preparedMessagesOffered(
    ChatScope scope, const PreparedMessagesChoices &choices, const QStringList &operatorTexts, const QStringList &ownTexts)
{
    // The main switch must be on, and so must the one for this kind of conversation. Every scope
    // other than private follows the group switch.
    if (!choices.on || !(scope == ChatScope::private_ ? choices.inPrivate : choices.inGroups))
        return {};
    return mergePreparedMessages(operatorTexts, choices.mineToo, ownTexts);
}

ThreadPreparedMessages::ThreadPreparedMessages(QObject *parent)
    : QObject(parent)
    , _settings(PreparedMessagesSettings::instance())
    , _operator(OperatorPreparedMessages::instance())
    , _own(GlobalPreparedMessages::instance())
{
    connect(&_settings, &PreparedMessagesSettings::changed, this, &ThreadPreparedMessages::rebuild);
    connect(&_operator, &OperatorPreparedMessages::generalChanged, this, &ThreadPreparedMessages::rebuild);
    connect(&_operator, &OperatorPreparedMessages::byGroupChanged, this, &ThreadPreparedMessages::rebuild);
    connect(&_own, &GlobalPreparedMessages::changed, this, &ThreadPreparedMessages::rebuild);
}

QObject *ThreadPreparedMessages::thread() const
{
    return _thread.data();
}

void ThreadPreparedMessages::setThread(QObject *thread)
{
    // The cast gives null for an object of another type, so such an object clears the thread and
    // the list becomes empty.
    auto *conversation = qobject_cast<ConversationThread *>(thread);
    if (conversation == _thread)
        return;
    _thread = conversation;
    if (_thread) {
        // The settings may have changed on another screen; the operator's texts are read again
        // when they are older than five minutes.
        _settings.load();
        // Not awaited: the list is built at once from the texts already held, and the signals
        // connected in the constructor rebuild it when newer ones arrive.
        startDetached(_operator.ensureFresh(), QStringLiteral("prepared messages of the thread"));
    }
    emit threadChanged();
    rebuild();
}

void ThreadPreparedMessages::rebuild()
{
    QVariantList messages;
    if (_thread) {
        const ChatThreadConfig &config = _thread->config();
        // The group id is passed on only for a group conversation; in other scopes the operator's
        // texts are looked up without one.
        const auto groupId = config.scope == ChatScope::group ? config.groupId : std::nullopt;
        for (const PreparedMessage &m :
            preparedMessagesOffered(config.scope, _settings.choices(), _operator.forConversation(groupId), _own.texts()))
            messages << QVariantMap { { QStringLiteral("text"), m.text }, { QStringLiteral("operator"), m.operator_ } };
    }
    // Comparing first spares the view a reset when a source changed but the offered messages did
    // not.
    if (messages != _messages) {
        _messages = messages;
        emit messagesChanged();
    }
}

} // namespace zelmor
