#pragma once

// The SFU device: knows what the router can do and makes transports that speak it.
#include "sfu/sfu_types.h"

#include <QJsonObject>
#include <QObject>

namespace zelmor::sfu {

class Transport;

class Device : public QObject
{
    Q_OBJECT
public:
    explicit Device(QObject *parent = nullptr);

    // Takes the router's RTP capabilities. Throws SfuError("InvalidStateError") when already
    // loaded and SfuError("TypeError") when the router offers no codec this engine can use.
    void load(const QJsonObject &routerRtpCapabilities);
    [[nodiscard]] bool loaded() const { return _loaded; }

    // What this device can receive, in the router's terms (sent when asking for a consumer).
    // Throws SfuError("InvalidStateError") before load.
    [[nodiscard]] QJsonObject rtpCapabilities() const;
    [[nodiscard]] bool canProduce(const QString &kind) const;

    // New transports owned by `parent`. Throw SfuError("InvalidStateError") before load.
    Transport *createSendTransport(const TransportOptions &options, QObject *parent = nullptr);
    Transport *createRecvTransport(const TransportOptions &options, QObject *parent = nullptr);

    // The router's Opus codec as chosen at load.
    [[nodiscard]] const QJsonObject &audioCodec() const { return _audioCodec; }

private:
    void requireLoaded() const;

    bool _loaded = false;
    QJsonObject _audioCodec;
};

} // namespace zelmor::sfu
