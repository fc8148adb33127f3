#include "core/live_state/account_live_link.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/live_state_feed.h"
#include "socketio/socket.h"

#include <QJsonArray>

#include <algorithm>

namespace zelmor {

LiveLinkAdmissions::~LiveLinkAdmissions() = default;

AccountLiveLink::AccountLiveLink(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _timers(clock)
{ }

AccountLiveLink::~AccountLiveLink()
{
    cancelRetry();
    close();
}

AccountLiveLink &AccountLiveLink::instance()
{
    static AccountLiveLink link;
    return link;
}

bool AccountLiveLink::hasSocket() const
{
    return !_socket.isNull();
}

bool AccountLiveLink::isConnected() const
{
    return _socket && _socket->connected();
}

void AccountLiveLink::attach(std::shared_ptr<LiveLinkAdmissions> admissions, std::shared_ptr<LiveStateFeed> live)
{
    if (!admissions || !live)
        throw ArgumentError(QStringLiteral("The account live link needs its admissions and its live state feed."));
    _admissions = std::move(admissions);
    _live = std::move(live);
}

void AccountLiveLink::start(std::optional<SignedInTest> signedIn)
{
    // Checked here, where the caller hears it: the attempts run detached.
    if (!_admissions || !_live)
        throw StateError(QStringLiteral("The account live link was started with nothing attached"));
    if (signedIn)
        _signedIn = std::move(signedIn);
    _started = true;
    beginOpening();
}

void AccountLiveLink::beginOpening()
{
    _attempt = Shared<void>::start(open());
}

QCoro::Task<> AccountLiveLink::stop()
{
    _started = false;
    cancelRetry();
    _attempts = 0;
    close();
    // A running attempt ends without a socket; once stopped, nothing of this link runs on.
    if (_attempt && !_attempt->isDone()) {
        const Shared<void> attempt = *_attempt;
        try {
            co_await attempt;
        } catch (...) { }
    }
}

void AccountLiveLink::yieldToChannelSocket()
{
    _yielded = true;
    cancelRetry();
    close();
}

void AccountLiveLink::takeOverFromChannelSocket()
{
    if (!_yielded)
        return;
    _yielded = false;
    if (_started)
        beginOpening();
}

QUrl AccountLiveLink::originOf(const QUrl &signalingUrl)
{
    const QString scheme = signalingUrl.scheme().toLower();
    const bool secure = scheme == QLatin1String("wss") || scheme == QLatin1String("https");
    const int port = signalingUrl.port() != -1 ? signalingUrl.port() : (secure ? 443 : 80);
    return QUrl(scheme + QStringLiteral("://") + signalingUrl.host() + QLatin1Char(':') + QString::number(port));
}

QString AccountLiveLink::pathOf(const QUrl &signalingUrl)
{
    return signalingUrl.path().isEmpty() ? defaultSignalingPath : signalingUrl.path();
}

void AccountLiveLink::bindHandlers(socketio::Socket *socket)
{
    const std::shared_ptr<LiveStateFeed> live = _live;
    for (const QString &event : LiveStateFeed::eventNames) {
        socket->on(event, [live, event](const QJsonArray &args) {
            GuardedZone::run(
                [&] { live->handle(event, args.isEmpty() ? QJsonValue() : args.at(0)); }, QStringLiteral("AccountLiveLink.live"));
        });
    }
    socket->onConnect([this, live] {
        _attempts = 0;
        live->refillNeeded(QStringLiteral("account-line-opened"));
        Q_EMIT connected();
    });
    socket->onDisconnect([this](socketio::DisconnectReason, const QString &) { scheduleRetry(); });
    socket->onConnectError([this](const socketio::ConnectError &) { scheduleRetry(); });
}

QCoro::Task<> AccountLiveLink::open()
{
    if (!_started || _yielded || _opening)
        co_return;
    if (isConnected())
        co_return;
    _opening = true;
    QPointer<AccountLiveLink> self(this);

    if (_signedIn) {
        std::optional<bool> signedIn;
        try {
            const SignedInTest test = *_signedIn;
            signedIn = co_await test();
        } catch (...) { }
        if (!self)
            co_return;
        if (!signedIn) {
            _opening = false;
            scheduleRetry();
            co_return;
        }
        if (!*signedIn) {
            // Nobody is signed in: look again after the longest pause.
            _opening = false;
            _attempts = 5;
            scheduleRetry();
            co_return;
        }
        if (!_started || _yielded) {
            _opening = false;
            co_return;
        }
    }

    try {
        const std::shared_ptr<LiveLinkAdmissions> admissions = _admissions;
        const LiveLinkAdmission admission = co_await admissions->admit();
        if (!self)
            co_return;
        if (!_started || _yielded) {
            _opening = false;
            co_return;
        }
        const QString url = admission.signalingUrl;
        const QString token = admission.token;
        if (url.isEmpty() || token.isEmpty()) {
            scheduleRetry();
            _opening = false;
            co_return;
        }
        const QUrl target(url);
        socketio::SocketOptions options;
        options.transports = { QStringLiteral("websocket") };
        options.path = pathOf(target);
        options.forceNew = true;
        options.autoConnect = false;
        options.reconnection = false;
        options.auth = QJsonObject { { QStringLiteral("rtc_admission_token"), token } };
        options.timers = &_timers;

        close();
        auto *socket = new socketio::Socket(originOf(target), options, this);
        _socket = socket;
        bindHandlers(socket);
        socket->open();
        _opening = false;
    } catch (...) {
        if (!self)
            co_return;
        scheduleRetry();
        _opening = false;
    }
}

void AccountLiveLink::scheduleRetry()
{
    if (!_started || _yielded)
        return;
    cancelRetry();
    const qint64 delay = backoffMs[std::clamp(_attempts, 0, 5)];
    _retryTimer = _clock.schedule(delay, this, [this] {
        _retryTimer = 0;
        ++_attempts;
        beginOpening();
    });
}

void AccountLiveLink::cancelRetry()
{
    if (_retryTimer != 0)
        _clock.cancel(_retryTimer);
    _retryTimer = 0;
}

void AccountLiveLink::close()
{
    socketio::Socket *socket = _socket.data();
    _socket = nullptr;
    if (!socket)
        return;
    // Listeners go first, so the closing schedules no retry.
    try {
        socket->removeAllListeners();
        socket->close();
        socket->destroy();
    } catch (...) { }
    socket->deleteLater();
}

} // namespace zelmor
