/*
 * Static forwarders that let a test call SocketService's underscore-named members directly,
 * covering admission, notices, floor control, recovery and connectivity. They keep no state of
 * their own: what they change lives in the service passed in. Most pass their arguments straight
 * on, while a few fix an argument or assign a field.
 */
#pragma once

#include "application/data/data_sources/socket/socket_service.h"
#include "core/helper/errors/customer_error_taxonomy.h"

#include <QJsonValue>

namespace zelmor {

struct SocketServiceTestAccess
{
    // The URL the session would connect to, or the refusal's code.
    static QCoro::Task<QString> resolve(SocketService &service)
    {
        try {
            const auto admission = co_await service._requireValidRtcAdmission();
            co_return admission.token + QLatin1Char('@') + admission.signalingUrl;
        } catch (const AccountRepositoryException &error) {
            co_return QStringLiteral("error:") + error.code();
        }
    }
    static void notice(SocketService &service, const QString &code, const QString &message, bool aboutConnection, bool throttle = true)
    {
        service._emitGuardrailNotice(code, message, aboutConnection, throttle);
    }
    static bool gate(SocketService &service, CustomerFeature feature) { return service._allowsCustomerFeature(feature); }
    static QCoro::Task<std::optional<QJsonValue>> answer(SocketService &service)
    {
        return service._socketRequestResponseWithTimeout(QStringLiteral("ptt-sync-state"), {});
    }

    // --- floor control ---
    static void floorEvent(SocketService &service, const QString &event, const QJsonValue &payload)
    {
        service._onFloorSocketEvent(event, payload);
    }
    static void setFloor(SocketService &service, const PttFloorControlState &state) { service._publishFloorState(state); }
    // Assigns the field alone, whereas setFloor goes through the service's own publishing method.
    static void setFloorId(SocketService &service, const QString &id) { service._floorId = id; }
    static void applyHolder(SocketService &service, const QJsonValue &holder) { service._applyFloorHolderFromState(holder); }
    static bool wantsToBeHeard(const SocketService &service) { return service._wantsToBeHeard(); }

    // --- recovery and leaving ---
    static void peerLink(SocketService &service, const QJsonValue &payload) { service._onPeerLinkQuality(payload); }
    static void peerGone(SocketService &service, const QJsonValue &payload) { service._onPeerDisconnected(payload); }
    // Replaces the whole list, so a test passes everyone who should be present, not just the
    // newcomers.
    static void setParticipants(SocketService &service, const QList<Participant> &people) { service._participants = people; }
    static void transportState(SocketService &service, const QString &state)
    {
        // The direction is fixed to "send"; only the state varies.
        service._recordTransportState(QStringLiteral("send"), state);
    }
    static void pttError(SocketService &service, const QJsonValue &payload) { service._onPttError(payload); }
    static void connectivity(SocketService &service, const QList<ConnectivityResult> &results)
    {
        service._handleConnectivityChanged(results);
    }
};

} // namespace zelmor
