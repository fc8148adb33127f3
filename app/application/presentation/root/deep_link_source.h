#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

namespace zelmor {

// Setup links handed to the application by the desktop: the "zelmor:" link the program was
// started with, and later links that another start of the program passes on to this one.
// It also keeps the program to one instance per user: the start that listens runs; a later
// start hands its arguments over (the running one raises its window) and ends.
class DeepLinkSource : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *scheme = "zelmor";

    explicit DeepLinkSource(QObject *parent = nullptr);
    ~DeepLinkSource() override;

    // The first "zelmor:" argument, or empty.
    static QString linkIn(const QStringList &arguments);
    [[nodiscard]] QString initialLink() const { return linkIn(_arguments); }
    void setArguments(QStringList arguments) { _arguments = std::move(arguments); }

    // Becomes the running instance and starts receiving what later starts hand over (a per-user
    // local socket guarded by a lock file). False when another instance runs: its socket is
    // left alone.
    bool listen();
    void setServerName(QString name) { _serverName = std::move(name); }
    // Hands a later start's arguments to the running instance, waiting up to `waitMs` for it to
    // listen; false when none answers.
    static bool handOver(const QStringList &arguments, const QString &name = defaultServerName(), int waitMs = 3000);
    // Hands a link to a running instance; false when none listens.
    static bool forwardToRunningInstance(const QString &link, const QString &name = defaultServerName());
    static QString defaultServerName();
    // The lock file that marks the running instance of `name`, and the socket it listens on:
    // both in the user's runtime folder.
    static QString lockPathFor(const QString &name);
    static QString socketPathFor(const QString &name);

Q_SIGNALS:
    void linkReceived(const QString &link);
    // A later start was handed over: show the window.
    void activationRequested();

private:
    QStringList _arguments;
    QString _serverName = defaultServerName();
    QPointer<QLocalServer> _server;
    std::unique_ptr<QLockFile> _lock;
    void received(const QByteArray &line);
};

} // namespace zelmor
