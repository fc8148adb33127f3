/*
 * Holds the user's own facts in one process-wide object and writes changes through to the
 * preferences. The fields are first filled from the preferences, then updated from maps of facts,
 * where a missing or wrongly typed value leaves its field alone. One map emits the change signal
 * at most once. Those writes run detached, so the fields can be ahead of the store. The last seen
 * ranks live only in the preferences and are compared with the current ones to tell whether there
 * is news.
 */
#include "core/account/my_account.h"

#include "core/account_scope/my_account_keys.h"
#include "core/helper/variant_kinds.h"
#include "core/profile/own_picture.h"

#include "core/async/async.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <cmath>

namespace zelmor {

namespace {

// Cuts towards zero, so 3.9 gives 3 and -0.5 gives 0.
qint64 wholePart(const QVariant &v)
{
    return qint64(std::trunc(v.toDouble()));
}

// Keeps a heard rank within 1 to 10: 0 gives 1, 3.9 gives 3 and 15 gives 10. A field value of 0 is
// thus left to mean that no rank is known.
int clampRank(const QVariant &v)
{
    return int(std::clamp<qint64>(wholePart(v), 1, 10));
}

// Checks the stored type and not whether it converts, so the number 1 or the text "true" is not
// taken as a bool. A missing key gives an invalid variant and fails too.
bool isBool(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool;
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// Lets the plain, non-coroutine methods start a preference write without waiting for it.
void write(const char *origin, QCoro::Task<> task)
{
    startDetached(std::move(task), QString::fromLatin1(origin));
}

} // namespace

// Allocated once and never deleted, so no destructor runs at program exit while other code may
// still use it.
MyAccount &MyAccount::instance()
{
    static MyAccount *account = new MyAccount();
    return *account;
}

void MyAccount::start(SharedPrefsStorageService &prefs)
{
    // Values are taken as stored, with no clamping and no signal. The waiting and hidden flags are
    // not stored, so they stay false until a map brings them.
    _rank = int(prefs.getIntValue(MyAccountKeys::rank));
    _teamRank = int(prefs.getIntValue(MyAccountKeys::teamRank));
    _onATeam = prefs.getBoolValue(MyAccountKeys::onATeam);
    _team = prefs.getStringValue(MyAccountKeys::team).value_or(QString());
    _displayName = prefs.getStringValue(PttSessionKeys::displayName).value_or(QString());
    _handle = prefs.getStringValue(MyAccountKeys::handle).value_or(QString());
    _role = prefs.getStringValue(MyAccountKeys::role).value_or(QString());
    _bio = prefs.getStringValue(MyAccountKeys::bio).value_or(QString());
    _userId = prefs.getIntValue(MyAccountKeys::userId);
    // The live events reach heardAccountUpdate through the live state service, which subscribes
    // once when it is built.
    _started = true;
}

void MyAccount::heardAccountUpdate(SharedPrefsStorageService &prefs, const QString &operation, const QVariantMap &data)
{
    if (operation == QLatin1String("avatar")) {
        // The server's picture replaces the one this device kept for the account.
        write("my_account", forgetOwnPictureFile(prefs));
    }
    heard(prefs, data);
}

void MyAccount::heard(SharedPrefsStorageService &prefs, const QVariantMap &map)
{
    bool changed = false;
    const QVariant userId = map.value(QStringLiteral("user_id"));
    // Only a positive id is taken. It does not set `changed`, so a new id alone emits no signal.
    if (isNumber(userId) && wholePart(userId) > 0 && wholePart(userId) != _userId) {
        _userId = wholePart(userId);
        write("my_account", prefs.setIntValue(MyAccountKeys::userId, _userId));
    }
    const QVariant rank = map.value(QStringLiteral("rank"));
    // Compared after clamping, so hearing 12 while 10 is held is no change.
    if (isNumber(rank) && clampRank(rank) != _rank) {
        _rank = clampRank(rank);
        write("my_account", prefs.setIntValue(MyAccountKeys::rank, _rank));
        changed = true;
    }
    const QVariant hasTeam = map.value(QStringLiteral("has_team"));
    const QVariant teamRank = map.value(QStringLiteral("team_rank"));
    // An explicit bool decides. Only if the key is missing altogether does a positive team rank
    // imply a team, and that can turn the flag on but never off.
    if (isBool(hasTeam)) {
        if (hasTeam.toBool() != _onATeam) {
            _onATeam = hasTeam.toBool();
            write("my_account", prefs.setBoolValue(MyAccountKeys::onATeam, _onATeam));
            changed = true;
        }
    } else if (!map.contains(QStringLiteral("has_team")) && isNumber(teamRank) && teamRank.toDouble() > 0 && !_onATeam) {
        _onATeam = true;
        write("my_account", prefs.setBoolValue(MyAccountKeys::onATeam, true));
        changed = true;
    }
    if (isNumber(teamRank)) {
        if (clampRank(teamRank) != _teamRank) {
            _teamRank = clampRank(teamRank);
            write("my_account", prefs.setIntValue(MyAccountKeys::teamRank, _teamRank));
            changed = true;
        }
    } else if (!map.contains(QStringLiteral("team_rank")) && isBool(hasTeam) && !hasTeam.toBool() && _teamRank != 0) {
        // Reached when the map says there is no team and has no team rank: the old rank must not
        // outlive the team.
        _teamRank = 0;
        write("my_account", prefs.setIntValue(MyAccountKeys::teamRank, 0));
        changed = true;
    }
    const QVariant team = map.value(QStringLiteral("team"));
    // An empty team is accepted and clears the old one, as is an empty bio further down; display
    // name, handle and role ignore empty text.
    if (isText(team) && team.toString() != _team) {
        _team = team.toString();
        write("my_account", prefs.setStringValue(MyAccountKeys::team, _team));
        changed = true;
    }
    const QVariant displayName = map.value(QStringLiteral("display_name"));
    if (isText(displayName) && !displayName.toString().trimmed().isEmpty() && displayName.toString() != _displayName) {
        _displayName = displayName.toString();
        write("my_account", prefs.setStringValue(PttSessionKeys::displayName, _displayName));
        changed = true;
    }
    const QVariant handle = map.value(QStringLiteral("handle"));
    if (isText(handle) && !handle.toString().trimmed().isEmpty() && handle.toString() != _handle) {
        _handle = handle.toString().trimmed();
        write("my_account", prefs.setStringValue(MyAccountKeys::handle, _handle));
        changed = true;
    }
    const QVariant role = map.value(QStringLiteral("role"));
    if (isText(role) && !role.toString().isEmpty() && role.toString() != _role) {
        _role = role.toString();
        write("my_account", prefs.setStringValue(MyAccountKeys::role, _role));
        changed = true;
    }
    const QVariant bio = map.value(QStringLiteral("bio"));
    if (isText(bio) && bio.toString() != _bio) {
        _bio = bio.toString();
        write("my_account", prefs.setStringValue(MyAccountKeys::bio, _bio));
        changed = true;
    }
    for (auto [key, field] : { std::pair { "bio_waiting", &_bioWaiting }, std::pair { "picture_waiting", &_pictureWaiting },
             std::pair { "picture_hidden", &_pictureHidden } }) {
        // These three flags live in memory only, so no write goes with the change.
        const QVariant value = map.value(QLatin1String(key));
        if (isBool(value) && value.toBool() != *field) {
            *field = value.toBool();
            changed = true;
        }
    }
    if (!changed)
        return;
    // The first known rank becomes the seen mark, so it is not reported as news. With nothing
    // seen, hearing rank 4 stores 4; hearing 5 later makes hasNews true until markSeen. A map
    // without a team rank stores 0, which hasNews treats as nothing seen yet.
    if (prefs.getIntValue(MyAccountKeys::seenRank) == 0 && _rank > 0) {
        write("my_account", prefs.setIntValue(MyAccountKeys::seenRank, _rank));
        write("my_account", prefs.setIntValue(MyAccountKeys::seenTeamRank, isNumber(teamRank) ? clampRank(teamRank) : 0));
    }
    // `this->` is needed because the local bool `changed` hides the signal of the same name.
    Q_EMIT this->changed();
}

void MyAccount::markSeen(SharedPrefsStorageService &prefs)
{
    if (_rank > 0)
        write("my_account", prefs.setIntValue(MyAccountKeys::seenRank, _rank));
    // Storing 0 while on no team keeps a team joined later from being compared with an old team's
    // rank.
    write("my_account", prefs.setIntValue(MyAccountKeys::seenTeamRank, _onATeam ? _teamRank : 0));
}

bool MyAccount::hasNews(const SharedPrefsStorageService &prefs) const
{
    const qint64 seenRank = prefs.getIntValue(MyAccountKeys::seenRank);
    const qint64 seenTeamRank = prefs.getIntValue(MyAccountKeys::seenTeamRank);
    // A zero on either side means unknown and is no news. Any other difference counts, a fall as
    // well as a rise.
    if (_rank > 0 && seenRank > 0 && seenRank != _rank)
        return true;
    return _onATeam && _teamRank > 0 && seenTeamRank > 0 && seenTeamRank != _teamRank;
}

// Touches the fields only: no preference is removed, no signal is sent, and `_started` stays as it
// was.
void MyAccount::reset()
{
    _rank = 0;
    _teamRank = 0;
    _onATeam = false;
    _team.clear();
    _displayName.clear();
    _handle.clear();
    _role.clear();
    _bio.clear();
    _bioWaiting = false;
    _pictureWaiting = false;
    _pictureHidden = false;
    _userId = 0;
}

QCoro::Task<> MyAccount::clear(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    // Done before the first await, so the getters already answer empty while the keys are being
    // removed.
    reset();
    for (const QString &key :
        { MyAccountKeys::bio, MyAccountKeys::userId, MyAccountKeys::rank, MyAccountKeys::teamRank, MyAccountKeys::seenRank,
            MyAccountKeys::seenTeamRank, MyAccountKeys::onATeam, MyAccountKeys::team, MyAccountKeys::role, MyAccountKeys::handle })
        co_await prefs.get().removeKey(key);
    // Sent after the last removal, so listeners find the fields and these keys both emptied.
    Q_EMIT changed();
}

} // namespace zelmor
