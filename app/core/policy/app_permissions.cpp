/*
 * Holds the table of capability keys and the rules that turn the stored JSON into a yes or no for
 * each. of() reads the preference and hands the text to fromJsonText(), which keeps the values
 * without checking their keys against the table; allows() then applies the tab, the stored value
 * and the default, in that order. snapshot() runs allows() over the whole table, and its result is
 * what the controller compares to detect a change.
 */
#include "core/policy/app_permissions.h"

#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor {

namespace {

struct KeyEntry
{
    const char *key;
    const char *parent; // "" for none
};

// Key order matters: it is the order of snapshot() and of the change announcements.
constexpr KeyEntry kCatalogue[] = {
    { "users_tab", "" },
    { "chat_tab", "" },
    { "ptt_tab", "" },
    { "map_tab", "" },
    { "own_photo", "" },
    { "own_bio", "" },
    { "own_name", "" },
    { "users_team", "users_tab" },
    { "users_branch", "users_tab" },
    { "users_channel", "users_tab" },
    { "see_user_info", "users_tab" },
    { "see_profile_photos", "users_tab" },
    { "call_start", "" },
    { "call_answer", "" },
    { "group_call", "" },
    { "chat_private", "chat_tab" },
    { "chat_team", "chat_tab" },
    { "chat_branch", "chat_tab" },
    { "chat_channel", "chat_tab" },
    { "chat_send_text", "chat_tab" },
    { "chat_reply", "chat_tab" },
    { "chat_quote", "chat_tab" },
    { "chat_forward", "chat_tab" },
    { "chat_copy", "chat_tab" },
    { "chat_edit", "chat_tab" },
    { "chat_delete_own", "chat_tab" },
    { "chat_delete_for_me", "chat_tab" },
    { "chat_select_many", "chat_tab" },
    { "chat_react", "chat_tab" },
    { "chat_pin", "chat_tab" },
    { "chat_search", "chat_tab" },
    { "chat_export", "chat_tab" },
    { "chat_clear_own", "chat_tab" },
    { "chat_clear_both", "chat_tab" },
    { "chat_shared_media", "chat_tab" },
    { "send_image", "chat_tab" },
    { "send_video", "chat_tab" },
    { "send_file", "chat_tab" },
    { "send_camera", "chat_tab" },
    { "send_voice", "chat_tab" },
    { "see_sos_details", "chat_tab" },
    { "send_location", "chat_tab" },
    { "send_live_location", "chat_tab" },
    { "send_contact", "chat_tab" },
    { "send_timed_image", "chat_tab" },
    { "send_view_once", "chat_tab" },
    { "send_no_save", "chat_tab" },
    { "channel_join", "ptt_tab" },
    { "ptt", "ptt_tab" },
    { "whisper", "ptt_tab" },
    { "location_share", "map_tab" },
    { "location_see_team", "map_tab" },
    { "location_see_branch", "map_tab" },
    { "location_see_channel", "map_tab" },
    { "location_find_teammate", "map_tab" },
    { "location_track_active", "map_tab" },
};

// Holds only the keys that have a tab, so looking up a tab, a key without one or an unknown key
// gives the empty text.
const QHash<QString, QString> &parents()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const KeyEntry &entry : kCatalogue)
            if (*entry.parent)
                t.insert(QLatin1String(entry.key), QLatin1String(entry.parent));
        return t;
    }();
    return table;
}

} // namespace

// Built from the same table as the tabs, so a new row there reaches snapshot() and the change
// announcements without a second list to update.
const QStringList AppPermissions::keys = [] {
    QStringList out;
    for (const KeyEntry &entry : kCatalogue)
        out << QLatin1String(entry.key);
    return out;
}();

QString AppPermissions::parentOf(const QString &key)
{
    return parents().value(key);
}

AppPermissions::AppPermissions(QHash<QString, bool> values)
    : _values(std::move(values))
{ }

AppPermissions AppPermissions::of(const SharedPrefsStorageService &prefs)
{
    try {
        return fromJsonText(prefs.getStringValue(prefsKey).value_or(QString()));
    } catch (...) {
        // A store that cannot be read counts as nothing stored.
        return {};
    }
}

AppPermissions AppPermissions::fromJsonText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QHash<QString, bool> values;
    const QJsonObject object = document.object();
    // Anything but a JSON boolean is kept as false, so "ptt": 1 blocks the key, while leaving the
    // key out hands it to the default in allows().
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), it.value().isBool() && it.value().toBool());
    return AppPermissions(std::move(values));
}

// With chat_tab false and chat_reply true stored, chat_reply is refused. With only chat_tab true
// stored, chat_reply is allowed and chat_clear_both is not.
bool AppPermissions::allows(const QString &key) const
{
    const QString parent = parentOf(key);
    // A tab that is not stored does not block its keys; only a stored false does.
    if (!parent.isEmpty() && _values.contains(parent) && !_values.value(parent))
        return false;
    if (_values.contains(key))
        return _values.value(key);
    return key != QLatin1String("chat_clear_both");
}

// Gives one pair per table row in a fixed order, so two snapshots can be compared directly. The
// pairs hold effective values, so a stored change under a tab that is off, such as chat_reply
// flipping while chat_tab is false, gives an equal snapshot.
QList<QPair<QString, bool>> AppPermissions::snapshot() const
{
    QList<QPair<QString, bool>> out;
    out.reserve(keys.size());
    for (const QString &key : keys)
        out.append({ key, allows(key) });
    return out;
}

} // namespace zelmor
