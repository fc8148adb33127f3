/*
 * Holds chat actions that could not go out and runs them again, oldest first, when flush is
 * called. Each action reports sent, refused or later: the first two take it off the queue, the
 * last stops the round so that nothing overtakes it. Text sends are also written to the
 * preferences as JSON, one list per account scope, and restore puts them back in the queue after a
 * restart. The queue and the stored lists are joined by the key, which for a text is a prefix plus
 * its client key.
 */
#include "core/chat/waiting_to_send.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/async/async.h"
#include "core/chat/customer_chat_service.h"
#include "core/helper/errors/errors.h"
#include "core/helper/variant_kinds.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace zelmor {

namespace {
const QString sendPrefix = QStringLiteral("send:");
} // namespace

QVariantMap HeldText::toJson() const
{
    return { { QStringLiteral("clientKey"), clientKey }, { QStringLiteral("scope"), chatScopeWord(scope) },
        { QStringLiteral("groupId"), groupId }, { QStringLiteral("recipientId"), recipientId }, { QStringLiteral("body"), body },
        { QStringLiteral("quotedText"), quotedText }, { QStringLiteral("replyTo"), replyTo } };
}

// Scope, client key and a body that is not blank are required. Other fields missing from the map
// become 0 or empty, which holdText's send reads as no reply for replyTo.
std::optional<HeldText> HeldText::fromJson(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = asMap(value);
    const auto scope = chatScopeOfWord(map.value(QStringLiteral("scope")).toString());
    HeldText text;
    text.clientKey = map.value(QStringLiteral("clientKey")).toString();
    text.body = map.value(QStringLiteral("body")).toString();
    if (!scope || text.clientKey.isEmpty() || text.body.trimmed().isEmpty())
        return std::nullopt;
    text.scope = *scope;
    text.groupId = map.value(QStringLiteral("groupId")).toLongLong();
    text.recipientId = map.value(QStringLiteral("recipientId")).toLongLong();
    text.quotedText = map.value(QStringLiteral("quotedText")).toString();
    text.replyTo = map.value(QStringLiteral("replyTo")).toLongLong();
    return text;
}

WaitingToSend::WaitingToSend(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

WaitingToSend &WaitingToSend::instance()
{
    static WaitingToSend waiting(Clock::instance());
    return waiting;
}

// Sorts by whether another try could help: 503 and 408 stay queued, 429 stays with the server's
// pause, while 403 or 404 would fail the same way again and is refused.
HeldTry WaitingToSend::judgeStatus(bool gotAnswer, int status, int waitSeconds)
{
    if (!gotAnswer)
        return { HeldAnswer::later, 0 };
    if (status == 200 || status == 201)
        return { HeldAnswer::sent, 0 };
    if (status == 429)
        return { HeldAnswer::later, waitSeconds };
    if (status == 408 || status >= 500)
        return { HeldAnswer::later, 0 };
    return { HeldAnswer::refused, 0 };
}

HeldTry WaitingToSend::judge(const ChatSendResult &result)
{
    if (result.ok)
        return { HeldAnswer::sent, 0 };
    // Asked before the zero status below: a request that got no answer may carry no status either,
    // and would then be thrown away instead of kept.
    if (result.offline)
        return { HeldAnswer::later, 0 };
    // A failure without a status made no request (no token, blank body): nothing to retry.
    if (result.status == 0)
        return { HeldAnswer::refused, 0 };
    return judgeStatus(true, result.status, result.waitSeconds);
}

void WaitingToSend::hold(const QString &key, HeldAction action)
{
    if (!action)
        throw ArgumentError(QStringLiteral("A held chat action needs something to run."));
    _held.removeIf([&key](const Waiting &w) { return w.key == key; });
    // The same key held again goes to the end under a new serial. If entry 5 is running in flush
    // when its key is held as 6, flush removes by serial 5 and the new entry stays queued.
    _held.append(Waiting { ++_serial, key, std::move(action) });
    emit changed();
}

void WaitingToSend::holdText(std::shared_ptr<SharedPrefsStorageService> prefs, HeldText text)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("Held text sends need the preferences."));
    _prefs = prefs;
    const QString scope = CustomerAccountScope::activeScopeId(*prefs).value_or(QString());
    const QString key = sendPrefix + text.clientKey;
    auto &kept = _keptTexts[scope];
    kept.removeIf([&text](const HeldText &t) { return t.clientKey == text.clientKey; });
    kept.append(text);
    startDetached(keepTexts(prefs, scope), QStringLiteral("chat held texts"));
    hold(key, [prefs, text]() -> QCoro::Task<HeldTry> {
        CustomerChatService chat(prefs);
        const ChatSendResult result = co_await chat.send(text.scope, text.body, text.clientKey,
            text.scope == ChatScope::group ? std::optional<qint64>(text.groupId) : std::nullopt, text.quotedText,
            text.scope == ChatScope::private_ ? std::optional<qint64>(text.recipientId) : std::nullopt,
            text.replyTo > 0 ? std::optional<qint64>(text.replyTo) : std::nullopt);
        co_return judge(result);
    });
}

QCoro::Task<> WaitingToSend::keepTexts(std::shared_ptr<SharedPrefsStorageService> prefs, QString scope)
{
    // QCoro runs a task at once up to its first wait, so the list is read at the moment of the
    // call. The arguments are taken by value because the detached write outlives its caller.
    QJsonArray list;
    for (const HeldText &text : _keptTexts.value(scope))
        list.append(QJsonValue::fromVariant(text.toJson()));
    const QString key = CustomerAccountScope::scopedKey(heldTextsKey, scope);
    if (list.isEmpty())
        co_await prefs->removeKey(key);
    else
        co_await prefs->setStringValue(key, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

void WaitingToSend::forgetKept(const QString &key)
{
    if (!key.startsWith(sendPrefix) || !_prefs)
        return;
    const QString clientKey = key.mid(sendPrefix.size());
    // The key does not tell the account, so the lists of all scopes are searched, and just those
    // that lost a text are written again.
    for (auto it = _keptTexts.begin(); it != _keptTexts.end(); ++it) {
        if (it->removeIf([&clientKey](const HeldText &t) { return t.clientKey == clientKey; }) > 0)
            startDetached(keepTexts(_prefs, it.key()), QStringLiteral("chat held texts"));
    }
}

void WaitingToSend::drop(const QString &key)
{
    // An action flush has already begun runs on, because flush works on its own copy; its later
    // removal by serial then finds nothing.
    _held.removeIf([&key](const Waiting &w) { return w.key == key; });
    forgetKept(key);
    emit changed();
}

void WaitingToSend::clear()
{
    _held.clear();
    // A pause asked of the old account must not hold back the next one.
    _notBeforeMs = 0;
    if (_prefs) {
        // The account signed in now, also when nothing of it was held in this run.
        _keptTexts[CustomerAccountScope::activeScopeId(*_prefs).value_or(QString())];
        for (auto it = _keptTexts.begin(); it != _keptTexts.end(); ++it) {
            // The list is emptied but its entry stays in the map, so the iterator remains valid
            // and keepTexts, finding no texts, removes the stored key.
            it->clear();
            startDetached(keepTexts(_prefs, it.key()), QStringLiteral("chat held texts"));
        }
    }
    emit changed();
}

QCoro::Task<> WaitingToSend::restore(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("Held text sends need the preferences."));
    _prefs = prefs;
    const auto scope = CustomerAccountScope::activeScopeId(*prefs);
    if (!scope)
        co_return;
    const QString stored = prefs->getStringValue(CustomerAccountScope::scopedKey(heldTextsKey, *scope)).value_or(QString());
    // Parsed whole before the loop, since each holdText writes the stored list anew. Text that is
    // not valid JSON gives an empty array, and nothing is restored.
    const QVariantList list = QJsonDocument::fromJson(stored.toUtf8()).array().toVariantList();
    for (const QVariant &entry : list) {
        if (const auto text = HeldText::fromJson(entry))
            holdText(prefs, *text);
    }
    co_return;
}

QCoro::Task<> WaitingToSend::flush()
{
    if (_flushing || _held.isEmpty())
        co_return;
    // A 429 asked for a pause: nothing goes before it is over.
    if (_notBeforeMs > _clock.monotonicMs())
        co_return;
    _flushing = true;
    QPointer<WaitingToSend> self(this);
    while (!_held.isEmpty()) {
        // A copy, because the queue can change during the wait. It also keeps the action's
        // captures alive: a coroutine lambda reads them from the function object, not from its own
        // frame.
        const Waiting first = _held.first();
        HeldTry outcome;
        try {
            outcome = co_await first.action();
        } catch (...) {
            // Without this reset the guard at the top would turn away each later flush. The entry
            // itself stays queued.
            if (self)
                _flushing = false;
            throw;
        }
        if (!self)
            co_return;
        const auto removeThisOne = [this, &first] { _held.removeIf([&first](const Waiting &w) { return w.serial == first.serial; }); };
        if (outcome.answer == HeldAnswer::sent) {
            removeThisOne();
            forgetKept(first.key);
            emit changed();
            continue;
        }
        if (outcome.answer == HeldAnswer::refused) {
            removeThisOne();
            forgetKept(first.key);
            emit changed();
            emit refused(first.key);
            continue;
        }
        // A wait of 30 s at 100000 ms gives 130000. The cast comes before the multiplication so
        // that a large wait does not overflow an int.
        if (outcome.waitSeconds > 0)
            _notBeforeMs = _clock.monotonicMs() + qint64(outcome.waitSeconds) * 1000;
        // Nothing here plans another try: the entry keeps its place until flush is called again.
        break;
    }
    _flushing = false;
}

QStringList WaitingToSend::keys() const
{
    QStringList out;
    for (const auto &w : _held)
        out << w.key;
    return out;
}

} // namespace zelmor
