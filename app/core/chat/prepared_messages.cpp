/*
 * Keeps two lists of ready-made texts and a set of switches in memory, mirrors them to the
 * preferences, and builds the lists that are offered to the user. A server answer reaches take,
 * which replaces the group texts in memory and stores just the general ones with their revision.
 * Since load reads back what was stored, group texts are absent until an answer comes. Edits to
 * the user's own list pass through save and the switches through publish, which both update memory
 * before they write. The free functions at the end hold no state: one merges both lists, the
 * others filter and divide the result.
 */
#include "core/chat/prepared_messages.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/json_text.h"
#include "core/helper/variant_kinds.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace zelmor {

namespace {

// The JSON array stored under `key`; an empty list for anything else.
QVariantList storedList(const SharedPrefsStorageService &store, const QString &key)
{
    const QString stored = store.getStringValue(key).value_or(QString());
    // A missing key and the empty text written by forget both end here as an empty list, without
    // being treated as broken JSON.
    if (stored.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    return document.array().toVariantList();
}

QString jsonArrayText(const QStringList &texts)
{
    // The counterpart of storedList: two texts are stored as ["Yes","No"], plain strings without
    // any object around them.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

// The texts of a list of {"text"} objects, trimmed, the empty ones dropped.
QStringList textsOf(const QVariant &list)
{
    QStringList texts;
    if (!isList(list))
        return texts;
    for (const QVariant &item : list.toList()) {
        // A malformed entry is passed over and the rest still count: [{"text":" Hi "}, 5,
        // {"text":""}] gives just "Hi".
        if (!isMap(item))
            continue;
        const QString text = variantText(asMap(item).value(QStringLiteral("text"))).value_or(QString()).trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

} // namespace

QString PreparedMessage::toString() const
{
    return QStringLiteral("PreparedMessage(") + text + QStringLiteral(", operator: ")
        + (operator_ ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

PreparedMessagesChoices PreparedMessagesChoices::copyWith(
    std::optional<bool> newOn, std::optional<bool> newInPrivate, std::optional<bool> newInGroups, std::optional<bool> newMineToo) const
{
    // The order must follow the fields of the struct, because four bools in the wrong order would
    // still compile. An explicit false counts as a new value; nullopt keeps the present one.
    return { newOn.value_or(on), newInPrivate.value_or(inPrivate), newInGroups.value_or(inGroups), newMineToo.value_or(mineToo) };
}

// --- The operator's texts --------------------------------------------------------------------

OperatorPreparedMessages::OperatorPreparedMessages(Clock &clock, QObject *parent)
    : AccountChatList(clock, freshForMs, QStringLiteral("/chat/prepared-messages"), parent)
{ }

OperatorPreparedMessages &OperatorPreparedMessages::instance()
{
    // Created on first use and never deleted, so its destructor does not run at exit.
    static auto *messages = new OperatorPreparedMessages(Clock::instance());
    return *messages;
}

void OperatorPreparedMessages::load()
{
    const auto store = sharedPrefs();
    _revision = store->getIntValue(CustomerAccountScope::activeScopedKey(*store, PreparedMessagesKeys::revision), 0);
    QStringList general;
    for (const QVariant &item : storedList(*store, CustomerAccountScope::activeScopedKey(*store, PreparedMessagesKeys::operatorTexts))) {
        // The stored array holds plain strings, not the server's {"text"} objects, so textsOf
        // could not read it.
        if (item.typeId() != QMetaType::QString)
            continue;
        const QString text = item.toString().trimmed();
        if (!text.isEmpty())
            general << text;
    }
    setGeneral(std::move(general));
}

// Clears memory only. The stored copy stays, so a later load under the same account can bring the
// general texts back; forget is the one that empties the storage too.
void OperatorPreparedMessages::drop()
{
    _revision = 0;
    setGeneral({});
    setByGroup({});
}

QCoro::Task<> OperatorPreparedMessages::take(QVariantMap data, std::shared_ptr<SharedPrefsStorageService> store)
{
    const QStringList texts = textsOf(data.value(QStringLiteral("messages")));
    QHash<qint64, QStringList> byGroup;
    const QVariant groups = data.value(QStringLiteral("by_group"));
    if (isMap(groups)) {
        const QVariantMap map = asMap(groups);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool ok = false;
            // The group's id is the key of a JSON object and so arrives as text: "12" becomes 12,
            // while "abc", "0" and "-3" are skipped.
            const qint64 id = it.key().toLongLong(&ok);
            if (!ok || id <= 0 || !isList(it.value()))
                continue;
            byGroup.insert(id, textsOf(it.value()));
        }
    }
    // Replaced on every good answer, and listeners told.
    _byGroup = std::move(byGroup);
    Q_EMIT byGroupChanged();
    const QVariant revisionValue = data.value(QStringLiteral("revision"));
    // A missing or non-integer revision counts as 0. The texts are compared as well below, so
    // changed texts are still taken when the revision stands still.
    const qint64 revision = isIntegerType(revisionValue) ? revisionValue.toLongLong() : 0;
    // The group texts are set before this early return because they are never stored. After load
    // restored revision 7, an answer with revision 7 and the same general texts writes nothing,
    // yet it still fills the groups.
    if (revision == _revision && texts == _general)
        co_return;
    // Set before setGeneral, so a listener of generalChanged already reads the revision that
    // belongs to the new texts.
    _revision = revision;
    setGeneral(texts);
    co_await store->setStringValue(
        CustomerAccountScope::activeScopedKey(*store, PreparedMessagesKeys::operatorTexts), jsonArrayText(texts));
    co_await store->setIntValue(CustomerAccountScope::activeScopedKey(*store, PreparedMessagesKeys::revision), revision);
}

QCoro::Task<> OperatorPreparedMessages::forget()
{
    // Memory is emptied before the first write can suspend, so nobody reads the old texts
    // meanwhile. The empty text and revision 0 stored below keep a later load from restoring them.
    drop();
    forgetFreshness();
    auto store = sharedPrefs();
    co_await store->setStringValue(CustomerAccountScope::activeScopedKey(*store, PreparedMessagesKeys::operatorTexts), QString());
    co_await store->setIntValue(CustomerAccountScope::activeScopedKey(*store, PreparedMessagesKeys::revision), 0);
}

void OperatorPreparedMessages::setGeneral(QStringList general)
{
    // load, drop and take all come through here, and the comparison keeps generalChanged silent
    // when the texts are the same.
    if (general == _general)
        return;
    _general = std::move(general);
    Q_EMIT generalChanged();
}

void OperatorPreparedMessages::setByGroup(QHash<qint64, QStringList> byGroup)
{
    if (byGroup == _byGroup)
        return;
    _byGroup = std::move(byGroup);
    Q_EMIT byGroupChanged();
}

QStringList OperatorPreparedMessages::forConversation(std::optional<qint64> groupId) const
{
    if (!groupId)
        return _general;
    // A group without an entry yields an empty list from value, which leaves just the general
    // texts. Repeats between the two parts stay in; mergePreparedMessages removes them.
    return _byGroup.value(*groupId) + _general;
}

// --- The user's own texts --------------------------------------------------------------------

GlobalPreparedMessages &GlobalPreparedMessages::instance()
{
    static auto *messages = new GlobalPreparedMessages();
    return *messages;
}

QString GlobalPreparedMessages::sanitize(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString clean = QString(text).replace(whitespace, QStringLiteral(" ")).trimmed();
    // The size counts UTF-16 units, so a lone letter is refused while a single emoji stored as a
    // surrogate pair has size 2 and passes.
    if (clean.size() < 2)
        return QString();
    // With 161 units and a surrogate pair at indexes 159 and 160, the last unit to keep would be
    // half a character, so 159 units stay. The second trim removes a space that the cut may leave
    // at the end.
    if (clean.size() > maxLength) {
        // A surrogate pair that would be cut in two is left out whole.
        const qsizetype keep = clean.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength;
        clean = clean.left(keep).trimmed();
    }
    return clean;
}

void GlobalPreparedMessages::load()
{
    QStringList texts;
    for (const QVariant &item : storedList(prefs(), PreparedMessagesKeys::global))
        if (item.typeId() == QMetaType::QString)
            texts << item.toString();
    // A list stored by hand or by an older build is shown as a save would keep it.
    texts = kept(texts);
    // The tidied list is not written back here; storage receives it with the next save.
    if (texts != _texts) {
        _texts = texts;
        Q_EMIT changed();
    }
}

QStringList GlobalPreparedMessages::kept(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        if (kept.size() == maxTexts)
            break;
        const QString clean = sanitize(text);
        // The first spelling wins: "Hello", "hello " and "HELLO" leave "Hello". The comparison
        // needs the sanitised text, as extra spaces would otherwise hide a repeat.
        if (clean.isEmpty() || kept.contains(clean, Qt::CaseInsensitive))
            continue;
        kept << clean;
    }
    return kept;
}

QCoro::Task<> GlobalPreparedMessages::add(QString text)
{
    const QString clean = sanitize(text);
    if (clean.isEmpty())
        co_return;
    QStringList texts = _texts;
    // A new text goes last, so when five are already kept, or the same text is there in another
    // case, kept leaves the newcomer out and the list does not change.
    texts << clean;
    co_await save(std::move(texts));
}

QCoro::Task<> GlobalPreparedMessages::removeAt(int index)
{
    if (index < 0 || index >= _texts.size())
        co_return;
    // The edit is made on a copy, because save compares the result with _texts to decide whether
    // to signal.
    QStringList texts = _texts;
    texts.removeAt(index);
    co_await save(std::move(texts));
}

QCoro::Task<> GlobalPreparedMessages::reorder(int from, int to)
{
    if (from < 0 || from >= _texts.size())
        co_return;
    QStringList texts = _texts;
    const QString moved = texts.takeAt(from);
    // The target counts positions after the removal: moving 0 to 2 in A, B, C, D takes out A and
    // gives B, C, A, D. A target of 9 is clamped to 3, the end of the shortened list.
    texts.insert(std::clamp<int>(to, 0, int(texts.size())), moved);
    co_await save(std::move(texts));
}

QCoro::Task<> GlobalPreparedMessages::save(QStringList texts)
{
    // What is listed is what is stored: the rules apply before either.
    const QStringList keep = kept(texts);
    if (keep != _texts) {
        _texts = keep;
        Q_EMIT changed();
    }
    SharedPrefsStorageService &store = prefs();
    // Written even when the list in memory did not change, which also replaces an untidy stored
    // list that load had cleaned in memory only.
    co_await store.setStringValue(PreparedMessagesKeys::global, jsonArrayText(keep));
}

// --- Switches --------------------------------------------------------------------------------

PreparedMessagesSettings &PreparedMessagesSettings::instance()
{
    static auto *settings = new PreparedMessagesSettings();
    return *settings;
}

void PreparedMessagesSettings::load()
{
    const SharedPrefsStorageService &store = prefs();
    // The values must stand in the order of the struct's fields. Each falls back to true, the same
    // default the struct has.
    const PreparedMessagesChoices choices { store.getBoolValue(PreparedMessagesKeys::on, true),
        store.getBoolValue(PreparedMessagesKeys::inPrivate, true), store.getBoolValue(PreparedMessagesKeys::inGroups, true),
        store.getBoolValue(PreparedMessagesKeys::mineToo, true) };
    if (choices != _choices) {
        _choices = choices;
        Q_EMIT changed();
    }
}

QCoro::Task<> PreparedMessagesSettings::setOn(bool value)
{
    co_await publish(_choices.copyWith(value, std::nullopt, std::nullopt, std::nullopt));
}

QCoro::Task<> PreparedMessagesSettings::setInPrivate(bool value)
{
    co_await publish(_choices.copyWith(std::nullopt, value, std::nullopt, std::nullopt));
}

QCoro::Task<> PreparedMessagesSettings::setInGroups(bool value)
{
    co_await publish(_choices.copyWith(std::nullopt, std::nullopt, value, std::nullopt));
}

QCoro::Task<> PreparedMessagesSettings::setMineToo(bool value)
{
    co_await publish(_choices.copyWith(std::nullopt, std::nullopt, std::nullopt, value));
}

QCoro::Task<> PreparedMessagesSettings::publish(PreparedMessagesChoices choices)
{
    // There is no comparison as in load, so setting a switch to its present value signals and
    // writes again. Memory changes before the first write, so another setter called during the
    // writes builds on these choices and does not undo them.
    _choices = choices;
    Q_EMIT changed();
    SharedPrefsStorageService &store = prefs();
    co_await store.setBoolValue(PreparedMessagesKeys::on, choices.on);
    co_await store.setBoolValue(PreparedMessagesKeys::inPrivate, choices.inPrivate);
    co_await store.setBoolValue(PreparedMessagesKeys::inGroups, choices.inGroups);
    co_await store.setBoolValue(PreparedMessagesKeys::mineToo, choices.mineToo);
}

// --- Lists for the bar -----------------------------------------------------------------------

QList<PreparedMessage> mergePreparedMessages(const QStringList &operatorTexts, bool mineToo, const QStringList &mineTexts)
{
    QList<PreparedMessage> merged;
    QSet<QString> seen;
    // The operator's texts are taken first, so a text in both lists appears once and is marked as
    // the operator's: "On my way" hides the user's "on my way ". The lower-case form serves for
    // comparing; the trimmed text keeps its own spelling.
    const auto take = [&](const QStringList &texts, bool fromOperator) {
        for (const QString &text : texts) {
            const QString trimmed = text.trimmed();
            const QString same = trimmed.toLower();
            if (trimmed.isEmpty() || seen.contains(same))
                continue;
            seen.insert(same);
            merged << PreparedMessage { trimmed, fromOperator };
        }
    };
    take(operatorTexts, true);
    if (mineToo)
        take(mineTexts, false);
    return merged;
}

QList<PreparedMessage> searchPreparedMessages(const QList<PreparedMessage> &messages, const QString &query)
{
    // Matches any part of a text regardless of case and keeps the order. A query of nothing but
    // spaces filters nothing, so the whole list comes back.
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty())
        return messages;
    QList<PreparedMessage> found;
    for (const PreparedMessage &message : messages) {
        if (message.text.toLower().contains(wanted))
            found << message;
    }
    return found;
}

std::pair<QList<PreparedMessage>, QList<PreparedMessage>> splitPreparedMessages(const QList<PreparedMessage> &messages)
{
    // Eight messages are divided into the first six and the remaining two; with six or fewer the
    // second list is empty.
    constexpr int shown = 6;
    if (messages.size() <= shown)
        return { messages, {} };
    return { messages.mid(0, shown), messages.mid(shown) };
}

} // namespace zelmor
