#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace zelmor {

// The preferences ini file as this process sees it: every value in memory, changes saved on a
// thread of its own. Services on one path share one instance, so a value written through one is
// read at once through another, as with one file. The instance saves what is left when the last
// holder lets it go. Lives on the thread that opened it.
class PreferenceFile
{
public:
    // Reads the file; a file that cannot be read is a StateError.
    static std::shared_ptr<PreferenceFile> open(const QString &path);
    ~PreferenceFile();
    PreferenceFile(const PreferenceFile &) = delete;
    PreferenceFile &operator=(const PreferenceFile &) = delete;

    [[nodiscard]] std::optional<QString> value(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const { return _values.contains(key); }
    // `value` empty removes the key.
    void set(const QString &key, std::optional<QString> value);
    // Waits for the running save, then writes what is left on this thread.
    void flush();

    // Saves started, for tests that check coalescing.
    [[nodiscard]] int savesStarted() const { return _savesStarted; }

private:
    using Changes = QHash<QString, std::optional<QString>>;
    struct Save
    {
        quint64 id;
        Changes changes;
        QFuture<bool> written;
    };

    explicit PreferenceFile(QString path);
    void startSave();
    void saveEnded(quint64 id, bool startNext);
    static bool write(const QString &path, const Changes &changes);

    QString _path;
    QHash<QString, QString> _values;
    Changes _unsaved;
    std::optional<Save> _running;
    quint64 _lastSaveId = 0;
    int _savesStarted = 0;
    QObject _receiver; // brings a finished save back to this thread
    QThreadPool _saver;
};

} // namespace zelmor
