/*
 * Gives the network access managers created through the overrides a factory that asks DeviceProxy
 * for a rule and parses its text. A manager gets the factory at creation, so install has to run
 * before the clients are built.
 */
#include "core/network/device_proxy.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

namespace zelmor {

namespace {

// Turns DeviceProxy's rule into Qt proxies ("DIRECT" or "PROXY host:port").
class DeviceProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString rule = DeviceProxy::instance().findProxy(query.url()).trimmed();
        if (rule.startsWith(QLatin1String("PROXY "))) {
            const QString hostPort = rule.mid(6).trimmed();
            // "PROXY host:8080" splits at the last colon into host and 8080. Without a colon, or
            // with nothing before it, the answer falls through to no proxy.
            const int colon = int(hostPort.lastIndexOf(QLatin1Char(':')));
            if (colon > 0)
                return { QNetworkProxy(QNetworkProxy::HttpProxy, hostPort.left(colon), quint16(hostPort.mid(colon + 1).toUInt())) };
        }
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    }
};

} // namespace

DeviceProxy &DeviceProxy::instance()
{
    static DeviceProxy proxy;
    return proxy;
}

QString DeviceProxy::findProxy(const QUrl &) const
{
    return QStringLiteral("DIRECT");
}

QCoro::Task<> DeviceProxy::refresh()
{
    co_return;
}

QNetworkAccessManager *DeviceProxyHttpOverrides::createHttpClient()
{
    auto *manager = HttpOverrides::createHttpClient();
    // The manager takes ownership of the factory.
    manager->setProxyFactory(new DeviceProxyFactory);
    return manager;
}

void DeviceProxyHttpOverrides::install()
{
    // setCurrent keeps a bare pointer, so the object has to stay alive after this call returns.
    static DeviceProxyHttpOverrides overrides;
    HttpOverrides::setCurrent(&overrides);
}

} // namespace zelmor
