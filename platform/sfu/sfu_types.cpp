/*
 * Turns a server's transport JSON into checked TransportOptions and DTLS parameters back into
 * JSON. fromJson reads strings through text and reports the first problem through malformed, which
 * throws, so a caller gets complete options or an SfuError.
 */
#include "sfu/sfu_types.h"

#include <QJsonArray>

namespace zelmor::sfu {

// The base class is initialised first, so name is still intact for the message when it is moved
// into _name afterwards.
SfuError::SfuError(QString name, const QString &message)
    : std::runtime_error((name + QStringLiteral(": ") + message).toStdString())
    , _name(std::move(name))
{ }

QJsonObject DtlsParameters::toJson() const
{
    QJsonArray list;
    for (const auto &f : fingerprints)
        list.append(QJsonObject { { QStringLiteral("algorithm"), f.algorithm }, { QStringLiteral("value"), f.value } });
    return { { QStringLiteral("role"), role }, { QStringLiteral("fingerprints"), list } };
}

namespace {

[[noreturn]] void malformed(const QString &what)
{
    throw SfuError(QStringLiteral("TypeError"), QStringLiteral("transport options: ") + what);
}

// A missing key and a value that is not a string both come back empty, so callers need only one
// isEmpty test.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

// Fills only the server's part; iceServers, the constraints, the settings and appData stay empty
// for the caller to set.
TransportOptions TransportOptions::fromJson(const QJsonObject &json)
{
    TransportOptions t;
    t.id = text(json, "id");
    if (t.id.isEmpty())
        malformed(QStringLiteral("no id"));

    const QJsonObject ice = json.value(QLatin1String("iceParameters")).toObject();
    t.iceParameters.usernameFragment = text(ice, "usernameFragment");
    t.iceParameters.password = text(ice, "password");
    t.iceParameters.iceLite = ice.value(QLatin1String("iceLite")).toBool(false);
    if (t.iceParameters.usernameFragment.isEmpty() || t.iceParameters.password.isEmpty())
        malformed(QStringLiteral("no ICE credentials"));

    for (const auto &value : json.value(QLatin1String("iceCandidates")).toArray()) {
        const QJsonObject c = value.toObject();
        IceCandidate candidate;
        candidate.foundation = text(c, "foundation");
        candidate.priority = static_cast<quint64>(c.value(QLatin1String("priority")).toDouble());
        // The "ip" key counts only when "address" is absent; an address that is present but empty
        // is refused below.
        candidate.address = c.contains(QLatin1String("address")) ? text(c, "address") : text(c, "ip");
        candidate.protocol = text(c, "protocol").toLower();
        candidate.port = c.value(QLatin1String("port")).toInt();
        candidate.type = text(c, "type");
        candidate.tcpType = text(c, "tcpType");
        // One bad candidate rejects the whole answer instead of being skipped.
        if (candidate.address.isEmpty() || candidate.port <= 0 || candidate.port > 65535
            || (candidate.protocol != QLatin1String("udp") && candidate.protocol != QLatin1String("tcp")))
            malformed(QStringLiteral("bad ICE candidate"));
        // The defaults here and below matter later, because token in the SDP writer throws on an
        // empty foundation or type.
        if (candidate.foundation.isEmpty())
            candidate.foundation = QStringLiteral("0");
        if (candidate.type.isEmpty())
            candidate.type = QStringLiteral("host");
        t.iceCandidates.append(candidate);
    }
    if (t.iceCandidates.isEmpty())
        malformed(QStringLiteral("no ICE candidates"));

    const QJsonObject dtls = json.value(QLatin1String("dtlsParameters")).toObject();
    t.dtlsParameters.role = text(dtls, "role");
    for (const auto &value : dtls.value(QLatin1String("fingerprints")).toArray()) {
        const QJsonObject f = value.toObject();
        // Incomplete fingerprints are dropped, and only an empty result is an error. Lowercasing
        // lets "SHA-256" match the preferred "sha-256" when the SDP is written.
        if (!text(f, "algorithm").isEmpty() && !text(f, "value").isEmpty())
            t.dtlsParameters.fingerprints.append({ text(f, "algorithm").toLower(), text(f, "value") });
    }
    if (t.dtlsParameters.fingerprints.isEmpty())
        malformed(QStringLiteral("no DTLS fingerprint"));
    return t;
}

} // namespace zelmor::sfu
