#pragma once

// The voice files of chat messages, downloaded once through the customer client and kept in a
// folder of the signed-in server and account that only the user may enter. The last 40 fetched
// stay; a download is written to a partial file and takes its name only when it is whole.
#include "core/async/async.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class SharedPrefsStorageService;

// What the player needs of the voice files.
class VoiceFiles
{
public:
    virtual ~VoiceFiles();
    // The local file of a message, downloading it when needed; none when it cannot be had.
    virtual QCoro::Task<std::optional<QString>> fetch(qint64 messageId, QString address) = 0;
    // The file fetched in this run, without touching the disk.
    [[nodiscard]] virtual std::optional<QString> readyFile(qint64 messageId) const = 0;
};

class VoiceStore : public QObject, public VoiceFiles
{
    Q_OBJECT
public:
    static constexpr int keptFiles = 40;
    // A download that has not finished by then is given up, so one hung answer cannot hold its
    // message for the rest of the run (voice messages are small: a minute is about 240 KB).
    static constexpr qint64 wholeLimitMs = 60'000;

    // `root` holds one folder per server and account; empty: "voice" in the user's cache folder.
    explicit VoiceStore(Clock &clock, QString root = {}, QObject *parent = nullptr);
    ~VoiceStore() override;
    static VoiceStore &instance();

    // The preferences that tell whose folder is in use; the program attaches them at start-up.
    // Unattached, every fetch fails loudly.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    QCoro::Task<std::optional<QString>> fetch(qint64 messageId, QString address) override;
    [[nodiscard]] std::optional<QString> readyFile(qint64 messageId) const override;
    [[nodiscard]] bool isFetching(qint64 messageId) const { return _inFlight.isRunning(messageId); }

    // The chat clear at sign-out and account switch: the next account's files are another's.
    void forgetAll();
    // The folder of the account in use (made when missing, mode 0700); throws when it cannot be.
    QString folder();

private:
    QCoro::Task<std::optional<QString>> _fetch(qint64 messageId, QString address);
    QCoro::Task<> _download(QString address, QString partial);
    void _keep(qint64 messageId, const QString &path);

    Clock &_clock;
    QString _root;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    QString _folder;
    QString _folderScope;
    QHash<qint64, QString> _ready;
    QList<qint64> _kept;
    SingleFlightMap<qint64, std::optional<QString>> _inFlight;
    int _generation = 0;
};

} // namespace zelmor
