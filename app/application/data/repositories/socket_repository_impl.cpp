/*
 * Puts one interface in front of the channel session and looks after the RTC admission used for
 * connecting. An admission is requested from the customer API, its signaling address is checked,
 * and token, channel, address and expiry are stored together as secure values. The constructor
 * hands the session the same routine, so callers and reconnects refresh admissions in the same
 * way. The remaining methods forward to the session; where the session returns a task but the
 * interface returns nothing, the task is started detached.
 */
#include "application/data/repositories/socket_repository_impl.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "core/async/async.h"
#include "core/config/app_endpoint_registry.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/iso_time.h"
#include "core/ptt/rtc_admission_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <vector>

namespace zelmor {

SocketRepository::~SocketRepository() = default;

namespace {

// Puts a denial code through the RTC admission classification, so refusals decided here have the
// same exception type as those caught from the remote source.
AccountRepositoryException admissionRefused(const QString &code)
{
    return AccountRepositoryException::fromCustomerError(CustomerErrorClassification::fromRtcAdmissionDenial(code));
}

// Waits for every write already started; the first failure is passed on once all have ended.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> writes)
{
    std::exception_ptr failure;
    for (QCoro::Task<> &write : writes) {
        try {
            // A failure must not end the loop, or the writes after it would be left unawaited. If
            // the second and third of four fail, the fourth is still awaited and the second's
            // exception is the one rethrown.
            co_await std::move(write);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

SocketRepositoryImpl::SocketRepositoryImpl(std::shared_ptr<SocketService> socketService,
    std::shared_ptr<CustomerAuthRemoteDataSource> remoteDataSource, SharedPrefsStorageService &prefs)
    : _socketService(std::move(socketService))
    , _remoteDataSource(std::move(remoteDataSource))
    , _prefs(prefs)
{
    // Tests the members because the parameters have been moved from and are empty by now.
    if (!_socketService || !_remoteDataSource)
        throw StateError(QStringLiteral("SocketRepositoryImpl needs the channel session and the customer API data source."));
    // The callback shares ownership of the remote source but holds prefs by reference, so prefs
    // must outlive the session's use of it. The loopback setting is read once, at registration.
    _socketService->setAdmissionRefresher(
        [remote = _remoteDataSource, &prefs, plainLoopback = _socketService->plainLoopbackSignaling()](
            QString channel) { return _storeFreshAdmission(remote, prefs, plainLoopback, std::move(channel)); });
}

QCoro::Task<> SocketRepositoryImpl::connect()
{
    return _socketService->connect();
}

QCoro::Task<> SocketRepositoryImpl::requestRtcAdmission(QString channelId)
{
    return _storeFreshAdmission(_remoteDataSource, _prefs, _socketService->plainLoopbackSignaling(), std::move(channelId));
}

// Static, so the session's reconnects may use it without holding this repository.
QCoro::Task<> SocketRepositoryImpl::_storeFreshAdmission(std::shared_ptr<CustomerAuthRemoteDataSource> remote,
    std::reference_wrapper<SharedPrefsStorageService> prefs, bool plainLoopback, QString channelId)
{
    const QString channel = channelId.trimmed();
    // A blank id is refused before any request is made, and the stored admission stays.
    if (channel.isEmpty())
        throw admissionRefused(QStringLiteral("channel_denied"));
    // The admission held so far stays until a new one is stored: a reconnect on a flaky network
    // still has it. Only the server's terminal refusal takes it away.
    std::optional<RtcAdmissionResponseModel> admission;
    std::exception_ptr failure;
    bool refused = false;
    try {
        // Only AccountRepositoryException is caught. Any other exception leaves the coroutine at
        // once, with the stored values unchanged.
        admission = co_await remote->requestRtcAdmission(channel);
    } catch (const AccountRepositoryException &error) {
        refused = error.terminal();
        // The exception is kept for later because C++ does not allow co_await inside a catch
        // handler, and the removals below have to be awaited.
        failure = std::current_exception();
    }
    // The four values change as one: every write is queued before the first is awaited, so a
    // connect that reads them meanwhile waits for each and never pairs a new token with an old
    // channel or address.
    std::vector<QCoro::Task<>> writes;
    if (failure) {
        if (refused) {
            writes.push_back(prefs.get().removeSecureKey(RtcAdmissionKeys::token));
            writes.push_back(prefs.get().removeSecureKey(RtcAdmissionKeys::expiresAt));
            writes.push_back(prefs.get().removeSecureKey(RtcAdmissionKeys::signalingUrl));
            writes.push_back(prefs.get().removeSecureKey(RtcAdmissionKeys::channelId));
            // Should a removal fail, its exception is thrown here in place of the server's
            // refusal.
            co_await awaitAll(std::move(writes));
        }
        std::rethrow_exception(failure);
    }
    // Checked before the first write is queued, so an unacceptable address throws while the
    // earlier admission is still whole.
    const QString url = _discoverRtcSignalingUrl(prefs, plainLoopback, admission->signalingUrl);
    writes.push_back(prefs.get().setSecureStringValue(RtcAdmissionKeys::token, admission->rtcAdmissionToken.value_or(QString()).trimmed()));
    writes.push_back(prefs.get().setSecureStringValue(RtcAdmissionKeys::channelId, channel));
    writes.push_back(prefs.get().setSecureStringValue(RtcAdmissionKeys::signalingUrl, url));
    // An admission without an expiry must clear the old one, or the new token would be paired with
    // its predecessor's time.
    if (admission->expiresAt)
        writes.push_back(prefs.get().setSecureStringValue(RtcAdmissionKeys::expiresAt, toIsoUtc(*admission->expiresAt)));
    else
        writes.push_back(prefs.get().removeSecureKey(RtcAdmissionKeys::expiresAt));
    co_await awaitAll(std::move(writes));
}

// Prefers the admission's own address and falls back on the active endpoint's when that is absent
// or blank. Either one must pass the session's acceptance test; with no address, or one that it
// rejects, the admission is refused by an exception. One trailing slash is dropped from the
// result.
QString SocketRepositoryImpl::_discoverRtcSignalingUrl(
    const SharedPrefsStorageService &prefs, bool plainLoopback, const std::optional<QString> &url)
{
    QString found = url.value_or(QString()).trimmed();
    if (found.isEmpty())
        found = ActiveCustomerEndpoint::trustedRtcSignalingUrl(prefs).value_or(QString());
    if (found.isEmpty() || !SocketService::acceptsSignalingUrl(prefs, found, plainLoopback))
        throw admissionRefused(QStringLiteral("invalid_rtc_admission"));
    if (found.endsWith(QLatin1Char('/')))
        found.chop(1);
    return found;
}

std::optional<QString> SocketRepositoryImpl::getSocketId() const
{
    return _socketService->socketId();
}

PttFloorControlState SocketRepositoryImpl::currentFloorState() const
{
    return _socketService->currentFloorState();
}

QList<Participant> SocketRepositoryImpl::getParticipants() const
{
    return _socketService->participants();
}

QCoro::Task<> SocketRepositoryImpl::joinRoom(QString room, QString name)
{
    return _socketService->joinRoom(std::move(room), std::move(name));
}

void SocketRepositoryImpl::closeSocketForSwitch()
{
    _socketService->closeSocketForSwitch();
}

void SocketRepositoryImpl::leaveChannel()
{
    _socketService->leaveChannel();
}

QCoro::Task<> SocketRepositoryImpl::ensureChannelSession()
{
    return _socketService->ensureChannelSession();
}

// Takes the name before the room, as shouldStartPttBackgroundService does and joinRoom does not;
// both are strings, so swapped arguments would still compile.
void SocketRepositoryImpl::restoreJoinedSessionSnapshot(const QString &name, const QString &room)
{
    _socketService->restoreJoinedSessionSnapshot(name, room);
}

QCoro::Task<> SocketRepositoryImpl::push(QString room, QString name)
{
    return _socketService->push(std::move(room), std::move(name));
}

QCoro::Task<> SocketRepositoryImpl::release(QString room, QString name)
{
    return _socketService->release(std::move(room), std::move(name));
}

void SocketRepositoryImpl::startRecord()
{
    _socketService->startRecord();
}

void SocketRepositoryImpl::stopRecord()
{
    _socketService->stopRecord();
}

QCoro::Task<bool> SocketRepositoryImpl::shouldStartPttBackgroundService(QString name, QString room)
{
    return _socketService->shouldStartPttBackgroundService(std::move(name), std::move(room));
}

void SocketRepositoryImpl::pttWhispering(const QString &socketId)
{
    _socketService->pttWhispering(socketId);
}

// The interface returns nothing here, so the task runs detached under a label and the caller
// cannot await its end; whisper and handleStatus do the same.
void SocketRepositoryImpl::endPttWhispering()
{
    startDetached(_socketService->endPttWhispering(), QStringLiteral("SocketRepository.endPttWhispering"));
}

void SocketRepositoryImpl::whisper(bool enabled)
{
    startDetached(_socketService->whisper(enabled), QStringLiteral("SocketRepository.whisper"));
}

QCoro::Task<> SocketRepositoryImpl::startSOS()
{
    return _socketService->sosStart();
}

QCoro::Task<> SocketRepositoryImpl::endSOS()
{
    return _socketService->sosEnd();
}

void SocketRepositoryImpl::handleStatus(const QString &room, const QString &name, const QString &socketId, bool raised)
{
    startDetached(_socketService->handleStatus(room, name, socketId, raised), QStringLiteral("SocketRepository.handleStatus"));
}

QCoro::Task<bool> SocketRepositoryImpl::message(QString room, QString name, QString socketId, QString message)
{
    return _socketService->message(std::move(room), std::move(name), std::move(socketId), std::move(message));
}

// The session answers this one without a task; co_return only wraps its result in the one that the
// interface asks for.
QCoro::Task<bool> SocketRepositoryImpl::privateMessage(QString message, QString receiver)
{
    co_return _socketService->privateMessage(message, receiver);
}

void SocketRepositoryImpl::sendLocation(double latitude, double longitude)
{
    // The braces fill DevicePosition by position, latitude first.
    _socketService->sendLocation(DevicePosition { latitude, longitude });
}

} // namespace zelmor
