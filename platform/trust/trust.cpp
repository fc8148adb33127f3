/*
 * Builds the client TLS configuration by adding certificates from a PEM file, named in the
 * environment, to the default CA list. A compile-time switch gates both environment settings. The
 * certificates are cached behind a mutex, and a reload affects only configurations built
 * afterwards.
 */
#include "trust/trust.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

#include <optional>

namespace zelmor::trust {

Q_LOGGING_CATEGORY(lcTrust, "zelmor.trust")

bool developmentTrustEnabled()
{
#ifdef ZELMOR_RELEASE_TRUST
    return false;
#else
    return true;
#endif
}

namespace {

QList<QSslCertificate> readExtraCaCertificates()
{
    QList<QSslCertificate> found;
    if (!developmentTrustEnabled())
        return found;
    const QString path = qEnvironmentVariable("ZELMOR_EXTRA_CA_FILE");
    if (path.isEmpty())
        return found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcTrust) << "ZELMOR_EXTRA_CA_FILE cannot be read:" << path;
        return found;
    }
    found = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (found.isEmpty())
        qCWarning(lcTrust) << "ZELMOR_EXTRA_CA_FILE holds no PEM certificate:" << path;
    return found;
}

QMutex extraMutex;
std::optional<QList<QSslCertificate>> extraCache;

} // namespace

QList<QSslCertificate> extraCaCertificates()
{
    QMutexLocker lock(&extraMutex);
    // An empty optional means "not read yet", while an empty list is a finished read. An unset
    // variable or unreadable file is therefore not tried again until a reload.
    if (!extraCache)
        extraCache = readExtraCaCertificates();
    return *extraCache;
}

void reloadExtraCaCertificates()
{
    QMutexLocker lock(&extraMutex);
    extraCache = readExtraCaCertificates();
}

QSslConfiguration clientTlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const auto extra = extraCaCertificates();
    if (!extra.isEmpty()) {
        // setCaCertificates replaces the whole list, so the extras are appended to the current CAs
        // rather than set alone.
        auto cas = config.caCertificates();
        cas += extra;
        config.setCaCertificates(cas);
    }
    return config;
}

QString extraRootKeysSpec()
{
    if (!developmentTrustEnabled())
        return {};
    return qEnvironmentVariable("ZELMOR_EXTRA_ROOT_KEYS");
}

} // namespace zelmor::trust
