#pragma once

#include "core/async/async.h"
#include "core/cache/held_in_order.h"
#include "core/time/clock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Avatar pictures: downloads, a bounded memory of them, and the latest known picture version of
// each person, so that when somebody changes their picture every avatar of theirs reloads.
// Avatar addresses carry the API token in their "token" query (the server reads it there); that
// query is never part of a cache key and an address is never logged.
class PersonPictureStore : public QObject
{
    Q_OBJECT
    // Rises by one whenever a person's version moves; every shown picture listens.
    Q_PROPERTY(int changes READ changes NOTIFY changesChanged)
public:
    static constexpr int capacity = 120;
    // A raster avatar is a few hundred kilobytes; more is refused rather than decoded.
    static constexpr qint64 largestPictureBytes = 4 * 1024 * 1024;
    // A drawing is parsed on the UI thread: large ones are refused.
    static constexpr qint64 largestDrawingBytes = 1024 * 1024;

    explicit PersonPictureStore(Clock &clock = Clock::instance(), QObject *parent = nullptr);
    static PersonPictureStore &instance();

    // By the composition root: the preferences whose customer client fetches the pictures.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    // The picture's bytes, or none (not found, refused, too large, no connection). Throws
    // StateError only when nothing was attached.
    QCoro::Task<std::optional<QByteArray>> read(QString address);
    [[nodiscard]] qint64 stampFor(qint64 personId) const { return _versions.value(personId, 0); }
    // A newer version in milliseconds; older or equal ones change nothing.
    void movedTo(qint64 personId, qint64 version);
    // A version read from the server, in seconds.
    void learnVersion(qint64 personId, qint64 versionSeconds);
    void somebodyChangedTheirPicture(qint64 personId);
    [[nodiscard]] QString freshestAddress(const QString &address) const;

    [[nodiscard]] int changes() const { return _changes; }
    [[nodiscard]] int held() const { return _held.size(); }
    [[nodiscard]] bool holds(const QString &address) const { return _held.contains(keyOf(address)); }
    // Tests: forget every picture and version.
    void clear();

    // The address without its token: what pictures are kept and shared under.
    static QString keyOf(const QString &address);

signals:
    void changesChanged();

private:
    QCoro::Task<std::optional<QByteArray>> fetch(QString address, QString key);

    Clock &_clock;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    HeldInOrder<QString, QByteArray> _held { capacity };
    SingleFlightMap<QString, std::optional<QByteArray>> _inFlight;
    QHash<qint64, qint64> _versions;
    int _changes = 0;
};

// The avatar address of a member of the trusted server, with the person's known version; empty
// without a trusted server. The store adds the token when it fetches it.
QString memberAvatarAddress(const SharedPrefsStorageService &prefs, qint64 personId, const PersonPictureStore &store);
// The person id in an avatar address (the segment after "/avatar/"), 0 when none.
qint64 personIdIn(const QString &address);
// The bytes are an SVG drawing ("<svg" within the first 256 bytes).
bool looksLikeADrawing(const QByteArray &bytes);

} // namespace zelmor
