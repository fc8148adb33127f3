#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zelmor {

class SharedPrefsStorageService;

// The account's capability switches as the server last sent them. Built fresh by each caller
// with of(); nothing is cached.
class AppPermissions
{
public:
    // Preference holding the capabilities as a JSON object of key to boolean.
    static inline const QString prefsKey = QStringLiteral("app_permissions");

    // The 56 capability keys in key order.
    static const QStringList keys;
    // The tab a key belongs to, or the empty text for the tabs and the keys without one.
    static QString parentOf(const QString &key);

    AppPermissions() = default;
    explicit AppPermissions(QHash<QString, bool> values);
    // Never fails: a missing, blank or unreadable preference gives the empty value.
    static AppPermissions of(const SharedPrefsStorageService &prefs);
    // Parses the stored JSON text the same way.
    static AppPermissions fromJsonText(const QString &text);

    // False when the key's tab is stored as false; else the stored value; a key not stored is
    // allowed, except "chat_clear_both".
    [[nodiscard]] bool allows(const QString &key) const;
    // All 56 keys in key order with allows().
    [[nodiscard]] QList<QPair<QString, bool>> snapshot() const;

    [[nodiscard]] bool usersTab() const { return allows(QStringLiteral("users_tab")); }
    [[nodiscard]] bool chatTab() const { return allows(QStringLiteral("chat_tab")); }
    [[nodiscard]] bool pttTab() const { return allows(QStringLiteral("ptt_tab")); }
    [[nodiscard]] bool mapTab() const { return allows(QStringLiteral("map_tab")); }
    [[nodiscard]] bool callStart() const { return allows(QStringLiteral("call_start")); }
    [[nodiscard]] bool callAnswer() const { return allows(QStringLiteral("call_answer")); }
    [[nodiscard]] bool groupCall() const { return allows(QStringLiteral("group_call")); }
    [[nodiscard]] bool chatPrivate() const { return allows(QStringLiteral("chat_private")); }
    [[nodiscard]] bool chatTeam() const { return allows(QStringLiteral("chat_team")); }
    [[nodiscard]] bool chatBranch() const { return allows(QStringLiteral("chat_branch")); }
    [[nodiscard]] bool chatChannel() const { return allows(QStringLiteral("chat_channel")); }
    [[nodiscard]] bool chatSendText() const { return allows(QStringLiteral("chat_send_text")); }
    [[nodiscard]] bool chatEdit() const { return allows(QStringLiteral("chat_edit")); }
    [[nodiscard]] bool chatSearch() const { return allows(QStringLiteral("chat_search")); }
    [[nodiscard]] bool chatClearOwn() const { return allows(QStringLiteral("chat_clear_own")); }
    [[nodiscard]] bool chatClearBoth() const { return allows(QStringLiteral("chat_clear_both")); }
    [[nodiscard]] bool chatSharedMedia() const { return allows(QStringLiteral("chat_shared_media")); }
    [[nodiscard]] bool sendImage() const { return allows(QStringLiteral("send_image")); }
    [[nodiscard]] bool sendVideo() const { return allows(QStringLiteral("send_video")); }
    [[nodiscard]] bool sendFile() const { return allows(QStringLiteral("send_file")); }
    [[nodiscard]] bool sendCamera() const { return allows(QStringLiteral("send_camera")); }
    [[nodiscard]] bool sendVoice() const { return allows(QStringLiteral("send_voice")); }
    [[nodiscard]] bool sendLocation() const { return allows(QStringLiteral("send_location")); }
    [[nodiscard]] bool sendLiveLocation() const { return allows(QStringLiteral("send_live_location")); }
    [[nodiscard]] bool sendContact() const { return allows(QStringLiteral("send_contact")); }
    [[nodiscard]] bool sendTimedImage() const { return allows(QStringLiteral("send_timed_image")); }
    [[nodiscard]] bool sendNoSave() const { return allows(QStringLiteral("send_no_save")); }
    [[nodiscard]] bool pushToTalk() const { return allows(QStringLiteral("ptt")); }
    [[nodiscard]] bool whisper() const { return allows(QStringLiteral("whisper")); }
    [[nodiscard]] bool shareLocation() const { return allows(QStringLiteral("location_share")); }
    [[nodiscard]] bool locationSeeTeam() const { return allows(QStringLiteral("location_see_team")); }
    [[nodiscard]] bool locationSeeBranch() const { return allows(QStringLiteral("location_see_branch")); }
    [[nodiscard]] bool locationSeeChannel() const { return allows(QStringLiteral("location_see_channel")); }

    [[nodiscard]] bool privateSend() const { return chatPrivate() && chatSendText(); }
    [[nodiscard]] bool chatBranchSend() const { return chatBranch() && chatSendText(); }
    [[nodiscard]] bool chatTeamSend() const { return chatTeam() && chatSendText(); }
    [[nodiscard]] bool chatChannelSend() const { return chatChannel() && chatSendText(); }
    [[nodiscard]] bool seeOthersLocation() const { return locationSeeTeam() || locationSeeBranch() || locationSeeChannel(); }
    [[nodiscard]] bool findTeammate() const { return allows(QStringLiteral("location_find_teammate")) && seeOthersLocation(); }

    [[nodiscard]] bool isEmpty() const { return _values.isEmpty(); }
    bool operator==(const AppPermissions &) const = default;

private:
    QHash<QString, bool> _values;
};

} // namespace zelmor
