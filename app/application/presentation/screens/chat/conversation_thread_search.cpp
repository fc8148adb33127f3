// Searching a conversation: matches among the messages the thread holds with a cursor stepping
// through them, and the server's hits further back than what was loaded.
#include "application/presentation/screens/chat/conversation_thread.h"
#include "core/async/async.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QSet>

#include <algorithm>

namespace zelmor {

// ---- The port: matches and the cursor ----

void ChatThreadPort::setSearchText(const QString &text)
{
    if (text == _searchText)
        return;
    _searchText = text;
    settleMatches();
}

void ChatThreadPort::settleMatches()
{
    // Worked out once per hand-over of messages or change of text, not on every frame: a 10 000
    // message conversation costs one pass here and nothing while the bar is redrawn.
    const QString q = _searchText.trimmed();
    _matches.clear();
    if (!q.isEmpty()) {
        for (qsizetype i = 0; i < _messages.size(); ++i) {
            const ChatMessage &m = _messages[i];
            if (m.body.contains(q, Qt::CaseInsensitive) || m.sender.contains(q, Qt::CaseInsensitive))
                _matches << int(i);
        }
    }
    const int last = std::max(0, int(_matches.size()) - 1);
    if (q == _matchedFor) {
        // A refresh that took matches away keeps the cursor on the last one, without scrolling.
        if (_matchAt > last)
            _matchAt = last;
    } else {
        _matchedFor = q;
        _matchAt = last;
        if (!_matches.isEmpty())
            QMetaObject::invokeMethod(this, &ChatThreadPort::bringMatchIntoView, Qt::QueuedConnection);
    }
    emit searchChanged();
}

qint64 ChatThreadPort::currentMatchId() const
{
    if (_matches.isEmpty())
        return 0;
    const int at = _matches[std::clamp(_matchAt, 0, int(_matches.size()) - 1)];
    return at < _messages.size() ? _messages[at].id : 0;
}

void ChatThreadPort::stepMatch(int delta)
{
    if (_matches.isEmpty())
        return;
    const int target = std::clamp(_matchAt + delta, 0, int(_matches.size()) - 1);
    if (target == _matchAt)
        return;
    _matchAt = target;
    emit searchChanged();
    bringMatchIntoView();
}

void ChatThreadPort::bringMatchIntoView()
{
    // Looked up afresh: a refresh may have changed the list since the step was asked for. No
    // flash follows.
    const int row = rowOf(currentMatchId());
    if (row >= 0)
        emit rowWanted(row);
}

// ---- The port: hits further back ----

void ChatThreadPort::setFurtherBack(QList<ChatMessage> hits, const QString &askedFor)
{
    _furtherBack = std::move(hits);
    _askedServerFor = askedFor;
    emit searchChanged();
}

QVariantList ChatThreadPort::furtherBackRows() const
{
    QVariantList rows;
    for (const ChatMessage &m : _furtherBack) {
        const QString body = m.body.trimmed();
        rows << QVariantMap { { QStringLiteral("id"), m.id }, { QStringLiteral("sender"), m.sender },
            { QStringLiteral("body"), body.isEmpty() ? QStringLiteral("Attachment") : body },
            { QStringLiteral("ago"), m.ago.value_or(QString()) } };
    }
    return rows;
}

QString ChatThreadPort::furtherBackLine() const
{
    if (_furtherBack.isEmpty())
        return {};
    return _furtherBack.size() == 1 ? QStringLiteral("One more match further back")
                                    : QStringLiteral("%1 more matches further back").arg(_furtherBack.size());
}

void ChatThreadPort::openWhatWasFound(const ChatMessage &message)
{
    const bool picture = message.media ? message.media->isImage() : message.hasImage;
    if (picture)
        openPicture(message.id);
    else
        openAttachment(message.id);
}

void ChatThreadPort::openWhatWasFound(qint64 messageId)
{
    if (const ChatMessage *held = messageById(messageId)) {
        openWhatWasFound(*held);
        return;
    }
    // Not held: only its id is known, so it goes the attachment's way, which fetches by id.
    openAttachment(messageId);
}

// ---- The thread: the page's text and the server ----

void ConversationThread::setSearchQuery(const QString &query)
{
    if (query == _config.searchQuery)
        return;
    _config.searchQuery = query;
    setSearchText(query);
    // Hits of another text never stand under this one; the text is asked again below.
    if (query.trimmed() != askedServerFor() && (!furtherBack().isEmpty() || !askedServerFor().isEmpty()))
        setFurtherBack({}, {});
    startDetached(askTheServerToSearch(query), QStringLiteral("chat thread search"));
}

QCoro::Task<> ConversationThread::askTheServerToSearch(QString text)
{
    const QString q = text.trimmed();
    if (q.size() < 2) {
        if (!furtherBack().isEmpty() || !askedServerFor().isEmpty())
            setFurtherBack({}, {});
        co_return;
    }
    // One search at a time: the answer asks again for the text typed meanwhile.
    if (q == askedServerFor() || _askingServer || !AppPermissions::of(*_services.prefs).chatSearch())
        co_return;
    QPointer<ConversationThread> self(this);
    _askingServer = true;
    const std::optional<QString> channelId = _config.scope == ChatScope::channel
        ? std::optional<QString>(_services.prefs->getStringValue(PttSessionKeys::activeChannelId).value_or(QString()))
        : std::nullopt;
    const auto chat = _chat;
    const QList<ChatMessage> hits = co_await chat->searchMessages(channelId, _config.groupId, q, _config.recipientId, _config.scope);
    if (!self)
        co_return;
    _askingServer = false;
    if (_config.searchQuery.trimmed() != q) {
        // The text moved on while the server searched: these hits are for another text.
        co_await askTheServerToSearch(_config.searchQuery);
        co_return;
    }
    QSet<qint64> held;
    for (const ChatMessage &m : std::as_const(_messages))
        held.insert(m.id);
    QList<ChatMessage> further;
    for (const ChatMessage &hit : hits)
        if (!held.contains(hit.id))
            further << hit;
    setFurtherBack(std::move(further), q);
}

} // namespace zelmor
