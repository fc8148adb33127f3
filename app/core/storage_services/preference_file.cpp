#include "core/storage_services/preference_file.h"

#include "core/helper/errors/errors.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QSettings>

namespace zelmor {

Q_DECLARE_LOGGING_CATEGORY(lcPrefs)

namespace {

// Open files by absolute path. Only the UI thread opens and closes them.
QHash<QString, std::weak_ptr<PreferenceFile>> &openFiles()
{
    static QHash<QString, std::weak_ptr<PreferenceFile>> files;
    return files;
}

} // namespace

PreferenceFile::PreferenceFile(QString path)
    : _path(std::move(path))
{
    // One save at a time keeps them in order; the thread goes when idle.
    _saver.setMaxThreadCount(1);
}

std::shared_ptr<PreferenceFile> PreferenceFile::open(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (auto open = openFiles().value(absolute).lock())
        return open;
    QSettings settings(absolute, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw StateError(QStringLiteral("The preferences file cannot be read: ") + absolute);
    std::shared_ptr<PreferenceFile> file(new PreferenceFile(absolute));
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        file->_values.insert(key, settings.value(key).toString());
    openFiles().insert(absolute, file);
    return file;
}

PreferenceFile::~PreferenceFile()
{
    flush();
    if (auto it = openFiles().find(_path); it != openFiles().end() && it->expired())
        openFiles().erase(it);
}

std::optional<QString> PreferenceFile::value(const QString &key) const
{
    const auto it = _values.constFind(key);
    if (it == _values.constEnd())
        return std::nullopt;
    return *it;
}

void PreferenceFile::set(const QString &key, std::optional<QString> value)
{
    if (value)
        _values.insert(key, *value);
    else
        _values.remove(key);
    _unsaved.insert(key, std::move(value));
    if (!_running)
        startSave();
}

void PreferenceFile::startSave()
{
    if (_unsaved.isEmpty())
        return;
    const quint64 id = ++_lastSaveId;
    ++_savesStarted;
    auto promise = std::make_shared<QPromise<bool>>();
    _running = Save { id, std::exchange(_unsaved, {}), promise->future() };
    promise->start();
    _saver.start([promise, id, path = _path, changes = _running->changes, receiver = &_receiver, this] {
        promise->addResult(write(path, changes));
        // Posted before the promise finishes: whoever waits for it (the destructor) cannot free the
        // receiver while this still reaches for it.
        QMetaObject::invokeMethod(
            receiver, [this, id] { saveEnded(id, true); }, Qt::QueuedConnection);
        promise->finish();
    });
}

void PreferenceFile::saveEnded(quint64 id, bool startNext)
{
    if (!_running || _running->id != id)
        return; // flush() took care of it
    const bool ok = _running->written.result();
    if (!ok) {
        qCWarning(lcPrefs).noquote() << "The preferences file could not be written:" << _path;
        // Newer changes of the same keys win.
        for (auto it = _running->changes.cbegin(); it != _running->changes.cend(); ++it)
            if (!_unsaved.contains(it.key()))
                _unsaved.insert(it.key(), it.value());
    }
    _running.reset();
    // After a refusal the next write tries again; retrying at once would spin on a full disk.
    if (ok && startNext)
        startSave();
}

void PreferenceFile::flush()
{
    if (_running) {
        _running->written.waitForFinished();
        saveEnded(_running->id, false);
    }
    if (_unsaved.isEmpty())
        return;
    if (write(_path, _unsaved))
        _unsaved.clear();
    else
        qCWarning(lcPrefs).noquote() << "The preferences file could not be written:" << _path;
}

// Runs on the saver's thread; QSettings objects on one file may live in several threads.
bool PreferenceFile::write(const QString &path, const Changes &changes)
{
    QSettings settings(path, QSettings::IniFormat);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value())
            settings.setValue(it.key(), *it.value());
        else
            settings.remove(it.key());
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace zelmor
