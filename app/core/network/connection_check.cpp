/*
 * Runs three probes in a row against one server and turns their results into a verdict. The typed
 * address is first mapped to a bootstrap URL; without a usable one the report ends early, with no
 * steps. Otherwise two HTTP probes and one plain TCP probe each give a step with its result, words
 * and duration, and the verdict is read from those steps by label. Each probe opens its own
 * connection and drops it before it returns.
 */
#include "core/network/connection_check.h"

#include "core/async/async.h"
#include "core/config/app_endpoint_registry.h"
#include "core/network/customer_http_policy.h"
#include "core/network/device_network.h"
#include "core/network/device_proxy.h"
#include "core/network/http_client.h"

#include <QCoroSignal>
#include <QTcpSocket>

#include <memory>

namespace zelmor {

const QString ConnectionCheck::serverDetailsLabel = QStringLiteral("The server details");
const QString ConnectionCheck::signInServiceLabel = QStringLiteral("The sign-in service");
const QString ConnectionCheck::voiceRelayLabel = QStringLiteral("The voice relay");
const QString ConnectionCheck::typeTheAddressVerdict = QStringLiteral("Type the address your admin gave you, then check again.");

namespace {

const QString answered = QStringLiteral("answered");
const QString tookTooLong = QStringLiteral("took too long");
const QString certificateRefused = QStringLiteral("the certificate was refused");
const QString nothingAnswered = QStringLiteral("nothing answered");
const QString didNotAnswer = QStringLiteral("did not answer");

QCoro::Task<std::optional<QString>> describeDeviceNetwork()
{
    // Both refreshes finish before the description is read, so the sentence does not rest on what
    // an earlier refresh left behind.
    co_await DeviceProxy::instance().refresh();
    co_await DeviceNetwork::instance().refresh();
    co_return DeviceNetwork::instance().describe();
}

// Resolves true once connected, false when the attempt ends in an error.
QCoro::Task<bool> openTcp(std::shared_ptr<QTcpSocket> socket, QString host, quint16 port)
{
    socket->connectToHost(host, port);
    // The state is tested before each wait, so a change that came earlier is not waited for. Host
    // lookup and connecting also wake the loop and send it round again; falling back to
    // unconnected means the attempt failed. The socket is held by value, which keeps it alive
    // while this coroutine is suspended.
    while (socket->state() != QAbstractSocket::ConnectedState) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            co_return false;
        co_await qCoro(socket.get(), &QAbstractSocket::stateChanged);
    }
    co_return true;
}

} // namespace

bool ConnectionReport::everythingReached() const
{
    for (const auto &step : steps) {
        // Only a clear "no" counts, so a step that was not tried passes. An unusable address
        // leaves no steps and gives true here; the verdict tells that case apart.
        if (step.reached == Reached::no)
            return false;
    }
    return true;
}

ConnectionCheck::ConnectionCheck(quint16 relayPort, Clock &clock, NetworkDescriber describeNetwork)
    : _relayPort(relayPort)
    , _clock(clock)
    , _describeNetwork(describeNetwork ? std::move(describeNetwork) : NetworkDescriber(describeDeviceNetwork))
{ }

QCoro::Task<ConnectionReport> ConnectionCheck::run(QString address)
{
    const auto [code, host] = ServerAddress::split(address);
    Q_UNUSED(code);
    ConnectionReport report;
    report.networkDescription = co_await _describeNetwork();

    QUrl bootstrapUri;
    try {
        // A rejected address leaves the URL empty, so the test below handles it together with a
        // URL that came back without a host.
        bootstrapUri = AppEndpointRegistry::publicBootstrapManifestUriFor(host);
    } catch (const ArgumentError &) { }
    if (!bootstrapUri.isValid() || bootstrapUri.host().isEmpty()) {
        report.verdict = typeTheAddressVerdict;
        co_return report;
    }
    // Copying the URL keeps scheme, host and port, so both HTTP probes go to the same origin and
    // differ in the path.
    QUrl configUri = bootstrapUri;
    configUri.setPath(QStringLiteral("/api/customer/v1/config"));

    report.steps.append(co_await probeHttp(serverDetailsLabel, bootstrapUri));
    report.steps.append(co_await probeHttp(signInServiceLabel, configUri));
    // The relay is tried on the bootstrap host itself, at the port given to the constructor.
    report.steps.append(co_await probeRelay(bootstrapUri.host()));
    report.verdict = whatItMeans(report.steps);
    co_return report;
}

QString ConnectionCheck::whatItMeans(const QList<CheckStep> &steps)
{
    bool anyReached = false;
    Reached relay = Reached::notTried;
    for (const auto &step : steps) {
        // The relay is kept out of `anyReached`, because its failure gets a verdict of its own,
        // and only once an HTTP probe was answered.
        if (step.label == voiceRelayLabel)
            relay = step.reached;
        else if (step.reached == Reached::yes)
            anyReached = true;
    }
    if (!anyReached) {
        return QStringLiteral("Nothing left this phone. If you use a VPN, open it and make sure Zelmor is one of the apps it "
                              "carries, then turn it off and on again. If you do not use one, check the address.");
    }
    if (relay == Reached::no) {
        return QStringLiteral("You can sign in from here, but talking will not work: the voice relay cannot be reached. A VPN "
                              "that carries only some apps does this. Add Zelmor to the apps it carries and try again.");
    }
    return QStringLiteral("Everything this app needs is reachable from here.");
}

QCoro::Task<CheckStep> ConnectionCheck::probeHttp(QString label, QUrl uri)
{
    QUrl origin = uri;
    origin.setPath(QString());
    HttpClientOptions options = CustomerHttpPolicy::baseOptions(origin.toString());
    options.connectTimeoutMs = probeLimitMs;
    options.receiveTimeoutMs = probeLimitMs;
    // Any status is an answer; the body is not looked at.
    options.validateStatus = [](int) { return true; };
    options.responseType = HttpResponseType::bytes;
    auto client = HttpClient::create(options);

    HttpOptions call;
    // Asks for a single attempt, so that the words and the time describe one try and not a series
    // of them.
    call.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
    const qint64 started = _clock.monotonicMs();
    // Starts as not reached, so the error branches below only have to choose the words.
    CheckStep step { label, Reached::no, {}, 0 };
    try {
        auto request = client->get(uri.toString(QUrl::FullyEncoded), {}, call);
        co_await std::move(request);
        // A 404 or 500 also ends up here: the question is whether the server can be reached, not
        // whether it is well.
        step.reached = Reached::yes;
        step.words = answered;
    } catch (const HttpRequestError &error) {
        switch (error.kind()) {
        case HttpErrorKind::connectionTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
            step.words = tookTooLong;
            break;
        case HttpErrorKind::badCertificate:
            step.words = certificateRefused;
            break;
        case HttpErrorKind::connectionError:
            step.words = nothingAnswered;
            break;
        case HttpErrorKind::badResponse:
        case HttpErrorKind::cancel:
        case HttpErrorKind::unknown:
            step.words = didNotAnswer;
            break;
        }
    }
    client->close(true);
    step.tookMs = _clock.monotonicMs() - started;
    co_return step;
}

QCoro::Task<CheckStep> ConnectionCheck::probeRelay(QString host)
{
    // The last reference may be released while the socket is still emitting stateChanged, the
    // signal that resumes openTcp. deleteLater puts the deletion off until the event loop runs
    // again.
    auto socket = std::shared_ptr<QTcpSocket>(new QTcpSocket, [](QTcpSocket *s) { s->deleteLater(); });
    const qint64 started = _clock.monotonicMs();
    CheckStep step { voiceRelayLabel, Reached::no, {}, 0 };
    try {
        // The limit covers host lookup and connecting together, as connectToHost does both.
        auto attempt = withTimeout(openTcp(socket, host, _relayPort), probeLimitMs, _clock, QStringLiteral("voice relay"));
        const bool connected = co_await std::move(attempt);
        step.reached = connected ? Reached::yes : Reached::no;
        step.words = connected ? answered : nothingAnswered;
    } catch (const TimeoutException &) {
        step.words = tookTooLong;
    }
    // Drops the connection at once, whatever the outcome. After a timeout it also moves a socket
    // still connecting to unconnected, which lets an openTcp that is still waiting finish.
    socket->abort();
    step.tookMs = _clock.monotonicMs() - started;
    co_return step;
}

} // namespace zelmor
