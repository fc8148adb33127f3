#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace zelmor::trust {

// True when this build reads extra trust from the environment (development builds).
bool developmentTrustEnabled();

// The CA certificates to trust besides the system's: those in the PEM file named by
// ZELMOR_EXTRA_CA_FILE (development builds only). Read once per process.
QList<QSslCertificate> extraCaCertificates();

// Reads ZELMOR_EXTRA_CA_FILE again (tests that make their own CA after start-up).
void reloadExtraCaCertificates();

// The TLS configuration every client of ours starts from: peer verification on, the system
// CAs plus the extra ones. Verification is never turned off.
QSslConfiguration clientTlsConfiguration();

// Extra bootstrap root keys from ZELMOR_EXTRA_ROOT_KEYS (development builds only), in the same
// form as the build-time list ("key-id:base64url,…"; "key-id=base64;…" is read too). Empty in
// release builds.
QString extraRootKeysSpec();

} // namespace zelmor::trust
