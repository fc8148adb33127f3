#pragma once

#include "application/domain/entities/server_profile_entity.h"
#include "core/security/server_bootstrap_entity.h"

#include <QCoroTask>

#include <optional>

namespace zelmor {

// Joins the verification of a customer server's bootstrap document and its storage as the
// active server.
class ServerProfileRepository
{
public:
    virtual ~ServerProfileRepository();
    // Throws the bootstrap trust errors.
    virtual QCoro::Task<ServerBootstrapEntity> validateServer(QString selector) = 0;
    // Only a server verified by the last validation, while its trust lasts.
    virtual QCoro::Task<ServerProfileEntity> saveServer(QString baseUrl, QString name, QString socketUrl) = 0;
    virtual QCoro::Task<std::optional<ServerProfileEntity>> getActiveServer() = 0;
};

} // namespace zelmor
