/*
 * Holds drafts in a hash keyed by conversation and mirrors them as one JSON object in the
 * preferences. load() supplies those preferences and merges in the stored drafts; after it,
 * write() starts a delayed save() of the whole set, and dropStale() bounds age and count when
 * drafts are loaded, added or saved. clearAll() lets go of the preferences, so a new load() is
 * needed before anything is saved again. ChatOpenedUpTo works apart from this and keeps one rising
 * message id per conversation directly in the preferences.
 */
#include "core/chat/chat_drafts.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/async/async.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <vector>

namespace zelmor {

ChatDrafts::ChatDrafts(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

ChatDrafts &ChatDrafts::instance()
{
    static auto *drafts = new ChatDrafts(Clock::instance());
    return *drafts;
}

QCoro::Task<> ChatDrafts::load(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (_loaded)
        co_return;
    _prefs = std::move(prefs);
    // Set before the stored text is looked at, so an empty or broken value counts as loaded and is
    // not read again.
    _loaded = true;
    const QString stored = _prefs->getStringValue(storageKey).value_or(QString());
    if (stored.trimmed().isEmpty())
        co_return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return;
    const QJsonObject all = document.object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        // An entry that is no object, has blank text or an unreadable time is skipped alone; the
        // rest still load.
        if (!it.value().isObject())
            continue;
        const QJsonObject draft = it.value().toObject();
        const QJsonValue text = draft.value(QStringLiteral("text"));
        if (!text.isString() || text.toString().trimmed().isEmpty())
            continue;
        const auto at = parseIsoDateTime(jsonScalarText(draft.value(QStringLiteral("at"))));
        if (!at)
            continue;
        // Drafts that were already here (typed before the load finished) are newer.
        if (!_drafts.contains(it.key()))
            _drafts.insert(it.key(), Draft { text.toString(), at->toLocalTime() });
    }
    dropStale();
}

QString ChatDrafts::read(const ChatConversation &conversation) const
{
    return _drafts.value(conversation.key()).text;
}

void ChatDrafts::write(const ChatConversation &conversation, const QString &text)
{
    const QString key = conversation.key();
    if (text.trimmed().isEmpty()) {
        // Blanking a conversation that has no draft changes nothing, so it starts no save.
        if (_drafts.remove(key) == 0)
            return;
    } else {
        _drafts.insert(key, Draft { text, _clock.now() });
        dropStale();
    }
    scheduleSave();
}

QCoro::Task<> ChatDrafts::clearAll()
{
    if (_saveTimer) {
        _clock.cancel(_saveTimer);
        _saveTimer = 0;
    }
    _drafts.clear();
    _loaded = false;
    // Taken out before the wait, so text typed while the key is being removed schedules no save.
    auto prefs = std::exchange(_prefs, nullptr);
    if (prefs)
        co_await prefs->removeKey(storageKey);
}

void ChatDrafts::dropStale()
{
    const QDateTime oldest = _clock.now().addSecs(-keptForSeconds);
    for (auto it = _drafts.begin(); it != _drafts.end();)
        it = it->at < oldest ? _drafts.erase(it) : std::next(it);
    // This return also guards the loop below: byAge.size() is unsigned, and taking 50 from a
    // smaller count would wrap to a huge number. With 53 drafts the loop drops the 3 oldest.
    if (_drafts.size() <= maxDrafts)
        return;
    std::vector<std::pair<QDateTime, QString>> byAge;
    for (auto it = _drafts.cbegin(); it != _drafts.cend(); ++it)
        byAge.emplace_back(it->at, it.key());
    std::sort(byAge.begin(), byAge.end());
    for (std::size_t i = 0; i < byAge.size() - maxDrafts; ++i)
        _drafts.remove(byAge[i].second);
}

void ChatDrafts::scheduleSave()
{
    if (!_prefs)
        return;
    // Each change restarts the wait: changes at 0, 300 and 600 ms lead to one save at about 1,000
    // ms.
    if (_saveTimer)
        _clock.cancel(_saveTimer);
    _saveTimer = _clock.schedule(saveAfterMs, this, [this] {
        _saveTimer = 0;
        startDetached(save(), QStringLiteral("chat drafts"));
    });
}

QCoro::Task<> ChatDrafts::save()
{
    dropStale();
    auto prefs = _prefs;
    if (!prefs)
        co_return;
    // With no drafts left the key is removed rather than stored as an empty object.
    if (_drafts.isEmpty()) {
        co_await prefs->removeKey(storageKey);
        co_return;
    }
    QJsonObject all;
    for (auto it = _drafts.cbegin(); it != _drafts.cend(); ++it)
        all.insert(it.key(),
            QJsonObject {
                { QStringLiteral("text"), it->text }, { QStringLiteral("at"), it->at.toLocalTime().toString(Qt::ISODateWithMs) } });
    co_await prefs->setStringValue(storageKey, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

QString ChatOpenedUpTo::keyOf(const SharedPrefsStorageService &prefs, const ChatConversation &conversation)
{
    const QString key = QStringLiteral("chat_opened_up_to_") + chatScopeWord(conversation.scope) + QLatin1Char('_') + conversation.id;
    return CustomerAccountScope::activeScopedKey(prefs, key);
}

qint64 ChatOpenedUpTo::read(const SharedPrefsStorageService &prefs, const ChatConversation &conversation)
{
    return prefs.getIntValue(keyOf(prefs, conversation), 0);
}

QCoro::Task<> ChatOpenedUpTo::write(std::shared_ptr<SharedPrefsStorageService> prefs, ChatConversation conversation, qint64 messageId)
{
    // With 40 stored, 41 is written while 40 and 12 are ignored, so showing older messages does
    // not move the mark back.
    if (messageId <= 0 || messageId <= read(*prefs, conversation))
        co_return;
    co_await prefs->setIntValue(keyOf(*prefs, conversation), messageId);
}

} // namespace zelmor
