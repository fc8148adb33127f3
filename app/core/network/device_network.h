#pragma once

#include "core/network/connectivity_service.h"

#include <optional>

namespace zelmor {

// What the device's network looks like, for the connection check's sentence.
class DeviceNetwork
{
public:
    // How every description of a tunnelled network begins.
    static inline const QString throughTunnel = QStringLiteral("This app is going through the tunnel");

    static DeviceNetwork &instance();
    explicit DeviceNetwork(ConnectivityService *connectivity = nullptr);

    // Asks for the current link kinds; never throws (a failure forgets them).
    QCoro::Task<> refresh();
    [[nodiscard]] const QList<ConnectivityResult> &links() const { return _links; }
    [[nodiscard]] bool known() const { return _known; }
    [[nodiscard]] bool inATunnel() const { return _links.contains(ConnectivityResult::vpn); }
    // "This app is on wifi, not through a tunnel" and the like; none when unknown.
    [[nodiscard]] std::optional<QString> describe() const;

    // Sets the state directly (tests of the sentence).
    void setLinks(QList<ConnectivityResult> links, bool known);

private:
    ConnectivityService &connectivity() const;
    ConnectivityService *_connectivity;
    QList<ConnectivityResult> _links;
    bool _known = false;
};

} // namespace zelmor
