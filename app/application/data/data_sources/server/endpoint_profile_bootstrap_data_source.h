#pragma once

#include "core/security/customer_bootstrap_trust.h"
#include "core/security/server_bootstrap_entity.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace zelmor {

// The data-layer form of the verified server summary.
class ServerBootstrapModel : public ServerBootstrapEntity
{
public:
    using ServerBootstrapEntity::ServerBootstrapEntity;
};

class ServerBootstrapRemoteDataSource
{
public:
    virtual ~ServerBootstrapRemoteDataSource();
    // Fetches and verifies the bootstrap document of the server a selector names. Throws
    // CustomerBootstrapTrustException, or the registry's ArgumentError for a selector that
    // names no origin.
    virtual QCoro::Task<ServerBootstrapModel> validateServer(QString selector) = 0;
};

class EndpointProfileBootstrapDataSource : public ServerBootstrapRemoteDataSource
{
public:
    using RootKeySource = std::function<QList<AdminRootKey>()>;

    // `rootKeys` answers the keys a document may be signed with (the pinned ones by default).
    explicit EndpointProfileBootstrapDataSource(
        std::shared_ptr<const CustomerBootstrapTrustVerifier> verifier = std::make_shared<const CustomerBootstrapTrustVerifier>(),
        RootKeySource rootKeys = &CustomerBootstrapTrustVerifier::parsePinnedRootKeys);
    QCoro::Task<ServerBootstrapModel> validateServer(QString selector) override;

private:
    std::shared_ptr<const CustomerBootstrapTrustVerifier> _verifier;
    RootKeySource _rootKeys;
};

} // namespace zelmor
