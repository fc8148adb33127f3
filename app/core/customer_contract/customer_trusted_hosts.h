#pragma once

#include <QString>
#include <QStringList>

namespace zelmor {

class SharedPrefsStorageService;

// The hosts a customer server's answers may point the client at: the allowed domains of the
// verified bootstrap document of the active server, plus the hosts of the trusted API base and
// signalling URL it named. A signalling address from an answer must lie on one of them, so that
// an answer cannot send an admission token, or the client's voice session, to another host.
class CustomerTrustedHosts
{
public:
    // Preference holding the active server's verified allowed domains (string list); written
    // with the rest of the active server record.
    static inline const QString allowedDomainsKey = QStringLiteral("active_bootstrap_allowed_domains");

    CustomerTrustedHosts() = default;
    explicit CustomerTrustedHosts(const QStringList &hosts);

    // Empty when no trusted server is active.
    static CustomerTrustedHosts fromPrefs(const SharedPrefsStorageService &prefs);

    [[nodiscard]] bool admitsHost(const QString &host) const;
    // True when `url` is a signalling address of the right shape (wss, or ws on the local
    // mock's loopback names; path "/rtc/signaling") on one of these hosts.
    [[nodiscard]] bool admitsSignalingUrl(const QString &url) const;
    [[nodiscard]] const QStringList &hosts() const { return _hosts; }

private:
    QStringList _hosts; // lower-cased, without port
};

} // namespace zelmor
