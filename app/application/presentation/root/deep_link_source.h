#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace zelmor {

// Setup links handed to the application by the desktop: the "zelmor:" link the program was
// started with, and later links that another start of the program passes on to this one.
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

    // Starts receiving links from later starts of the program (a per-user local socket).
    bool listen();
    void setServerName(QString name) { _serverName = std::move(name); }
    // Hands a link to a running instance; false when none listens.
    static bool forwardToRunningInstance(const QString &link, const QString &name = defaultServerName());
    static QString defaultServerName();

Q_SIGNALS:
    void linkReceived(const QString &link);

private:
    QStringList _arguments;
    QString _serverName = defaultServerName();
    QPointer<QLocalServer> _server;
};

} // namespace zelmor
