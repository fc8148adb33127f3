#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace zelmor {

// Kinds of link the device is on.
enum class ConnectivityResult { bluetooth, wifi, ethernet, mobile, vpn, other, none };
QString connectivityResultName(ConnectivityResult result);

// The platform connectivity service: the current link kinds, and a signal when they change.
class ConnectivityService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws when the platform cannot tell.
    virtual QCoro::Task<QList<ConnectivityResult>> checkConnectivity() = 0;
    // Starts change reports through connectivityChanged; false when the platform has none.
    virtual bool subscribe() = 0;
    // The process-wide service (Qt's network information); tests may replace it.
    static ConnectivityService &instance();
    static void setInstance(ConnectivityService *service);

Q_SIGNALS:
    void connectivityChanged(const QList<ConnectivityResult> &results);
};

// Link kinds from Qt's network information (reachability and transport medium), plus "vpn" when
// a tunnel interface is up. Where Qt has no backend, the kinds come from the up interfaces.
class QtConnectivityService : public ConnectivityService
{
    Q_OBJECT
public:
    using ConnectivityService::ConnectivityService;
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override;
    bool subscribe() override;
    [[nodiscard]] QList<ConnectivityResult> current() const;

private:
    bool _subscribed = false;
};

} // namespace zelmor
