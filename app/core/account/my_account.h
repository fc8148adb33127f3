#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace zelmor {

class SharedPrefsStorageService;

// The user's own profile facts (rank, team, handle, role, bio, …), loaded from the preferences at
// start, updated from the channel sync, the directory and account live events, and kept in step
// with the preferences. Remembers which rank the user was last shown, so a change can be news.
class MyAccount : public QObject
{
    Q_OBJECT
public:
    static MyAccount &instance();

    void start(SharedPrefsStorageService &prefs);
    // Takes the facts of a map; values of another type than expected are ignored.
    void heard(SharedPrefsStorageService &prefs, const QVariantMap &facts);
    // One account-updated live event: an "avatar" operation forgets the local picture first.
    void heardAccountUpdate(SharedPrefsStorageService &prefs, const QString &operation, const QVariantMap &data);
    void markSeen(SharedPrefsStorageService &prefs);
    [[nodiscard]] bool hasNews(const SharedPrefsStorageService &prefs) const;
    // Back to nothing known; "display_name" is the caller's to remove.
    QCoro::Task<> clear(std::reference_wrapper<SharedPrefsStorageService> prefs);

    [[nodiscard]] int rank() const { return _rank; }
    [[nodiscard]] int teamRank() const { return _teamRank; }
    [[nodiscard]] bool onATeam() const { return _onATeam; }
    [[nodiscard]] const QString &team() const { return _team; }
    [[nodiscard]] const QString &displayName() const { return _displayName; }
    [[nodiscard]] const QString &handle() const { return _handle; }
    [[nodiscard]] const QString &role() const { return _role; }
    [[nodiscard]] const QString &bio() const { return _bio; }
    [[nodiscard]] bool bioWaiting() const { return _bioWaiting; }
    [[nodiscard]] bool pictureWaiting() const { return _pictureWaiting; }
    [[nodiscard]] bool pictureHidden() const { return _pictureHidden; }
    [[nodiscard]] qint64 userId() const { return _userId; }
    [[nodiscard]] bool started() const { return _started; }

Q_SIGNALS:
    void changed();

private:
    MyAccount() = default;
    void reset();

    int _rank = 0;
    int _teamRank = 0;
    bool _onATeam = false;
    QString _team;
    QString _displayName;
    QString _handle;
    QString _role;
    QString _bio;
    bool _bioWaiting = false;
    bool _pictureWaiting = false;
    bool _pictureHidden = false;
    qint64 _userId = 0;
    bool _started = false;
};

} // namespace zelmor
