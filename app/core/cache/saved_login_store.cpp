/*
 * Stores one user name and password per server domain as a single JSON object text in the secure
 * store. Each operation reads that whole text into a list of entries, and the changing ones edit
 * the list and write the whole text back, so nothing is kept in memory between calls. The list
 * follows the order of the members in the text, which the reader recovers and the writer
 * preserves. Saving, forgetting and looking up compare domains by trimmed, case-insensitive text,
 * while the password update compares normalised hosts.
 */
#include "core/cache/saved_login_store.h"

#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zelmor {

namespace {

struct Entry
{
    QString domain;
    QString user;
    QString password;
};

// " Example.org" and "example.org" are the same domain here, but a scheme or port makes a
// different one, unlike in hostForm.
bool sameDomain(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A JSON string literal for `text`.
QByteArray quoted(const QString &text)
{
    // QJsonDocument holds an array or an object, not a bare string, so the text goes through a
    // one-element array and loses the brackets again: ["ana"] becomes "ana" with its quotes. Qt
    // does the escaping.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The member names of a valid JSON object text in the order they appear (QJsonObject sorts).
QStringList memberOrder(const QByteArray &text)
{
    QStringList names;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i;
            // Runs to the closing quote so that braces inside a string never touch the depth; the
            // character after a backslash is skipped, so an escaped quote does not end the string.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            // Depth 1 is directly inside the outer object: in {"a.org":{"u":"ana"}} only "a.org"
            // is met there, "u" is at depth 2.
            if (depth != 1)
                continue;
            qsizetype next = i + 1;
            while (next < text.size() && QChar::isSpace(uchar(text[next])))
                ++next;
            // A colon after the string marks a member name; without one it is a value.
            if (next < text.size() && text[next] == ':') {
                // Parsing the literal resolves its escapes, so the name equals the key under which
                // QJsonObject holds the value.
                const QJsonDocument one = QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]");
                names.append(one.array().at(0).toString());
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return names;
}

void dropDomain(QList<Entry> &entries, const QString &domain)
{
    // Removes every match, so entries that differ only in case or outer spaces go together.
    entries.removeIf([&](const Entry &e) { return sameDomain(e.domain, domain); });
}

// Damaged data reads as nothing saved; the next save overwrites it.
QCoro::Task<QList<Entry>> readAll(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    const auto raw = co_await prefs.get().getSecureStringValue(SavedLoginStore::storageKey);
    QList<Entry> entries;
    if (!raw || raw->trimmed().isEmpty())
        co_return entries;
    const QByteArray text = raw->toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        co_return entries;
    const QJsonObject object = doc.object();
    QStringList seen;
    for (const QString &domain : memberOrder(text)) {
        // A name repeated in the text has one value in the object, so it gives one entry, at its
        // first place.
        if (seen.contains(domain))
            continue;
        seen.append(domain);
        const QJsonValue value = object.value(domain);
        if (!value.isObject())
            continue;
        const QJsonObject member = value.toObject();
        // A member without both strings is left out of the list, and so is also gone from the text
        // after the next write.
        if (!member.value(QStringLiteral("u")).isString() || !member.value(QStringLiteral("p")).isString())
            continue;
        entries.append({ domain, member.value(QStringLiteral("u")).toString(), member.value(QStringLiteral("p")).toString() });
    }
    co_return entries;
}

QCoro::Task<> writeAll(std::reference_wrapper<SharedPrefsStorageService> prefs, QList<Entry> entries)
{
    // Written by hand so the object keeps the order of the list.
    QByteArray text = "{";
    // One entry gives {"a.org":{"u":"ana","p":"x"}}; the comma goes before each entry but the
    // first, and an empty list gives {}.
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += ',';
        text += quoted(entries[i].domain) + ":{\"u\":" + quoted(entries[i].user) + ",\"p\":" + quoted(entries[i].password) + "}";
    }
    text += '}';
    co_await prefs.get().setSecureStringValue(SavedLoginStore::storageKey, QString::fromUtf8(text));
}

} // namespace

SavedLoginStore::SavedLoginStore(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

QCoro::Task<> SavedLoginStore::save(QString domain, QString userName, QString password)
{
    const QString trimmed = domain.trimmed();
    auto entries = co_await readAll(_prefs);
    // Dropping before appending keeps one entry per domain and moves a domain saved again to the
    // end of the list.
    dropDomain(entries, trimmed);
    entries.append({ trimmed, userName, password });
    co_await writeAll(_prefs, std::move(entries));
}

QCoro::Task<> SavedLoginStore::forget(QString domain)
{
    auto entries = co_await readAll(_prefs);
    dropDomain(entries, domain);
    // The last login takes the key with it instead of leaving an empty object in the secure store.
    if (entries.isEmpty())
        co_await _prefs.removeSecureKey(storageKey);
    else
        co_await writeAll(_prefs, std::move(entries));
}

QCoro::Task<std::optional<std::pair<QString, QString>>> SavedLoginStore::forDomain(QString domain)
{
    const auto entries = co_await readAll(_prefs);
    for (const Entry &e : entries) {
        if (sameDomain(e.domain, domain))
            co_return std::make_pair(e.user, e.password);
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> SavedLoginStore::domains()
{
    const auto entries = co_await readAll(_prefs);
    QStringList out;
    for (const Entry &e : entries)
        out.append(e.domain);
    co_return out;
}

QString SavedLoginStore::hostForm(const QString &address)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // Without a scheme QUrl would not find the host in plain "example.org". The added scheme does
    // not show in the result.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString host = url.host().toLower();
    // QUrl gives an IPv6 host without its brackets; they are put back so the port stays distinct,
    // as in "[::1]:8443".
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port();
    if (port != -1 && port != 80 && port != 443)
        host += u':' + QString::number(port);
    return host;
}

QCoro::Task<int> SavedLoginStore::updatePasswordForHost(QString host, QString newPassword, QString userName)
{
    const QString wanted = hostForm(host);
    if (wanted.isEmpty())
        co_return 0;
    auto entries = co_await readAll(_prefs);
    QList<int> selected;
    for (int i = 0; i < entries.size(); ++i) {
        if (hostForm(entries[i].domain) == wanted)
            selected.append(i);
    }
    if (selected.isEmpty())
        co_return 0;
    // A given user name narrows the selection, ignoring case and outer spaces. Without one, two or
    // more logins are ambiguous and none is changed.
    const QString user = userName.trimmed().toLower();
    if (!user.isEmpty())
        selected.removeIf([&](int i) { return entries[i].user.trimmed().toLower() != user; });
    else if (selected.size() != 1)
        selected.clear();
    int changed = 0;
    for (int i : selected) {
        // An entry that already has the new password is not counted, so a result of 0 also means
        // nothing was written.
        if (entries[i].password != newPassword) {
            entries[i].password = newPassword;
            ++changed;
        }
    }
    if (changed > 0)
        co_await writeAll(_prefs, std::move(entries));
    co_return changed;
}

} // namespace zelmor
