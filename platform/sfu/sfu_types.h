#pragma once

// Plain values of the SFU model: what the server hands out for a transport, what the client
// reports back, and statistics entries. Server values keep their JSON names.
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zelmor::sfu {

// Failures of the SFU client: bad parameters from the server, an engine that refuses, a
// microphone that cannot be opened. `name` follows the WebRTC error names where one fits
// ("NotAllowedError", "NotReadableError", "InvalidStateError", "TypeError", "OperationError").
class SfuError : public std::runtime_error
{
public:
    SfuError(QString name, const QString &message);
    [[nodiscard]] const QString &name() const { return _name; }

private:
    QString _name;
};

struct IceParameters
{
    QString usernameFragment;
    QString password;
    bool iceLite = false;
};

struct IceCandidate
{
    QString foundation;
    quint64 priority = 0;
    QString address; // "address", or the older "ip"
    QString protocol; // "udp" or "tcp"
    int port = 0;
    QString type; // "host", "srflx", "prflx", "relay"
    QString tcpType; // "passive", "active", "so" (tcp only)
};

struct DtlsFingerprint
{
    QString algorithm;
    QString value;
};

struct DtlsParameters
{
    QString role; // "auto", "client", "server"
    QList<DtlsFingerprint> fingerprints;

    [[nodiscard]] QJsonObject toJson() const;
};

struct IceServer
{
    QStringList urls;
    QString username;
    QString credential;
};

// Everything a transport is created from: the server's parameters plus the client's settings.
struct TransportOptions
{
    QString id;
    IceParameters iceParameters;
    QList<IceCandidate> iceCandidates;
    DtlsParameters dtlsParameters;
    QList<IceServer> iceServers;
    QJsonObject proprietaryConstraints;
    QJsonObject additionalSettings;
    QJsonObject appData;

    // Reads "id", "iceParameters", "iceCandidates" and "dtlsParameters" of a server answer.
    // Throws SfuError("TypeError") when one of them is missing or malformed.
    static TransportOptions fromJson(const QJsonObject &json);
};

// One statistics entry: its id, its type ("outbound-rtp", "inbound-rtp", "remote-inbound-rtp",
// "remote-outbound-rtp", "media-source", "track", "transport", "candidate-pair",
// "local-candidate", "remote-candidate") and its values under their camelCase names.
struct StatsEntry
{
    QString id;
    QString type;
    QJsonObject values;
};
using StatsReport = QList<StatsEntry>;

} // namespace zelmor::sfu

Q_DECLARE_METATYPE(zelmor::sfu::StatsReport)
