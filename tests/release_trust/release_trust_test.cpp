// Development builds take extra root keys, an extra CA and the administration origin from the
// environment (the demo and the tests point them at the simulated panel); a release-trust build
// must ignore all three, whatever the environment holds.
#include "build_settings.h"
#include "core/config/admin_origin.h"
#include "trust/trust.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// A throw-away self-signed CA made for this test (certificate only; its key was discarded).
const char *kForeignCa = R"(-----BEGIN CERTIFICATE-----
MIIBoDCCAUWgAwIBAgIURPnu8kt6b/BKf2+6Rf+G2D2FohEwCgYIKoZIzj0EAwIw
JDEiMCAGA1UEAwwZemVsbW9yLXJlbGVhc2UtdHJ1c3QtdGVzdDAgFw0yNjEyMTQy
MTAyMzRaGA8yMTI2MTEyMDIxMDIzNFowJDEiMCAGA1UEAwwZemVsbW9yLXJlbGVh
c2UtdHJ1c3QtdGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABLmNXnnRUiBV
aEwjTUIc1/vu1PXU5sQ30UkD8nEss5/0lR9hpc0cwVoaH+QFjxBPN+Fji0YXE4cK
s4O2xl9l/gmjUzBRMB0GA1UdDgQWBBQr14bhla2Z13qfcY47js803fYDszAfBgNV
HSMEGDAWgBQr14bhla2Z13qfcY47js803fYDszAPBgNVHRMBAf8EBTADAQH/MAoG
CCqGSM49BAMCA0kAMEYCIQCBdtiO3ZTsOaizlaMWKaL3WRkbmzZ0k9G1xl/UohEQ
9QIhAK1emF/FmlBxWYQ4Q9NzS/JH1+gSoyEnMGViGhZdFocP
-----END CERTIFICATE-----
)";

#ifdef ZELMOR_EXPECT_RELEASE_TRUST
constexpr bool releaseTrust = true;
#else
constexpr bool releaseTrust = false;
#endif

} // namespace

TEST(ReleaseTrust, TheEnvironmentAddsNoKeyCaOrOriginToAReleaseBuild)
{
    QTemporaryDir dir;
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    QFile file(caFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kForeignCa);
    file.close();
    qputenv("ZELMOR_EXTRA_CA_FILE", caFile.toUtf8());
    qputenv("ZELMOR_EXTRA_ROOT_KEYS", "env-key:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    qputenv("ZELMOR_ADMIN_ORIGIN", "https://127.0.0.9:9");
    trust::reloadExtraCaCertificates();

    const QSslCertificate foreign = QSslCertificate::fromData(kForeignCa, QSsl::Pem).value(0);
    ASSERT_FALSE(foreign.isNull());
    const bool trustsForeignCa = trust::clientTlsConfiguration().caCertificates().contains(foreign);

    EXPECT_EQ(trust::developmentTrustEnabled(), !releaseTrust);
    if (releaseTrust) {
        EXPECT_FALSE(trustsForeignCa);
        EXPECT_TRUE(trust::extraCaCertificates().isEmpty());
        EXPECT_EQ(trust::extraRootKeysSpec(), QString());
        EXPECT_EQ(makerAdminOrigin(), QString::fromUtf8(build::adminOrigin));
    } else {
        // The same environment does reach a development build, so the release answers above
        // are the build's doing, not an unread variable.
        EXPECT_TRUE(trustsForeignCa);
        EXPECT_EQ(trust::extraRootKeysSpec(), QStringLiteral("env-key:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        EXPECT_EQ(makerAdminOrigin(), QStringLiteral("https://127.0.0.9:9"));
    }
}
