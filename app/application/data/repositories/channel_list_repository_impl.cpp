/*
 * Fetches the account's channel list from the customer server, keeps copies of it and decides
 * which copy the caller gets. getAllChannels() first syncs, which writes the list to the local
 * store and to the preferences, and then reads the local store. Errors are turned into Failure
 * values, and their kind decides whether stored channels may still be shown. The preferences copy
 * is the fallback for a store that is empty while the server cannot be reached.
 */
#include "application/data/repositories/channel_list_repository_impl.h"

#include "application/data/data_sources/local/channels_local_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/domain/failure_messages/plain_failure_message.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/database/sqlite_connection.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/network/http_types.h"
#include "core/ptt/channel_list_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor {

ChannelListRepository::~ChannelListRepository() = default;

namespace {

const QString kUnreadable = QStringLiteral("Customer Panel returned an unreadable channel list.");
// Also the answer when the active account changed during the request.
const QString kNotFetched = QStringLiteral("Your channels could not be fetched from Customer Panel.");
const QString kDbUnreadable = QStringLiteral("The channels could not be read on this device.");

// Groups the four connection and timeout kinds under one hint to check the connection. Other kinds
// get the general text, so the technical error text does not reach the user.
QString safeNetworkMessage(const HttpRequestError &error)
{
    switch (error.kind()) {
    case HttpErrorKind::connectionError:
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("Could not reach Customer Panel. Check the connection and try again.");
    default:
        return kNotFetched;
    }
}

// Sorts the error by its code, trimmed and in lower case, so " Session_Expired " matches too. The
// choice has effects beyond the text: getAllChannels() returns unauthorized, forbidden and server
// failures at once, while a network failure still lets stored channels be shown. A code added to
// one of these lists therefore hides the stored list.
Failure mapCustomerChannelError(const AccountRepositoryException &error)
{
    const QString code = error.code().trimmed().toLower();
    static const QStringList unauthorized
        = { QStringLiteral("401"), QStringLiteral("invalid_credentials"), QStringLiteral("session_expired") };
    static const QStringList forbidden = { QStringLiteral("403"), QStringLiteral("device_disabled"), QStringLiteral("device_pending"),
        QStringLiteral("device_rejected"), QStringLiteral("user_disabled"), QStringLiteral("customer_admin_review_required"),
        QStringLiteral("customer_admin_rejected"), QStringLiteral("policy_denied"), QStringLiteral("channel_access_denied") };
    if (unauthorized.contains(code))
        return UnAuthorizedFailure(QStringLiteral("Sign in again to refresh your channel list."));
    if (forbidden.contains(code))
        return ForbiddenFailure(QStringLiteral("Customer Panel denied access to channels for this account or device."));
    if (code == QLatin1String("malformed_channels_response"))
        return ServerFailure(kUnreadable);
    // A code in none of the lists keeps the message of the error itself, with a general text when
    // that is blank.
    const QString message = error.message().trimmed();
    return NetworkFailure(message.isEmpty() ? QStringLiteral("Could not sync channels from Customer Panel.") : message);
}

// Database errors get a fixed text; for anything else plainFailureMessage() is asked, with the
// same text as its fallback.
Failure mapDbError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseException &) {
        return DatabaseFailure(kDbUnreadable);
    } catch (...) {
        return DatabaseFailure(plainFailureMessage(error, kDbUnreadable));
    }
}

QList<ChannelEntity> channelsFromServer(const CustomerChannelListResponseModel &answer)
{
    QList<ChannelEntity> channels;
    qint64 position = 0;
    // Positions are raised before use, so three channels get 1, 2 and 3 in the order the server
    // sent them. Each one carries the policy revision of the whole answer.
    for (const CustomerChannelModel &channel : answer.channels)
        channels << ChannelModel::fromCustomerChannel(channel, answer.policyRevision, ++position).toEntity();
    return channels;
}

// Writes the form that _cachedAnswer() reads back through fromJson(), so the two must change
// together.
QString cacheText(const CustomerChannelListResponseModel &answer)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(answer.toJson())).toJson(QJsonDocument::Compact));
}

} // namespace

ChannelListRepositoryImpl::ChannelListRepositoryImpl(
    std::shared_ptr<ChannelsLocalDataSource> local, std::shared_ptr<CustomerAuthRemoteDataSource> remote, SharedPrefsStorageService &prefs)
    : _local(std::move(local))
    , _remote(std::move(remote))
    , _prefs(prefs)
{
    // The members are tested, because the parameters have already been moved from.
    if (!_local || !_remote)
        throw StateError(QStringLiteral("ChannelListRepositoryImpl needs the channel store and the customer API data source."));
}

// Asks the server for the list and stores it. The left side is a failure that is ready to show,
// the right side the answer itself, which counts as a success even if storing it fails.
QCoro::Task<ChannelListRepositoryImpl::ChannelSync> ChannelListRepositoryImpl::_syncCustomerChannels()
{
    // The list belongs to the account that asked: one switched to meanwhile must not take over its
    // permissions for talk, whisper and SOS.
    const std::optional<QString> askedFor = CustomerAccountScope::activeScopeId(_prefs);
    std::optional<CustomerChannelListResponseModel> answer;
    std::optional<Failure> failure;
    try {
        answer = co_await _remote->listChannels();
    } catch (const AccountRepositoryException &error) {
        failure = mapCustomerChannelError(error);
    } catch (const HttpRequestError &error) {
        failure = NetworkFailure(safeNetworkMessage(error));
    } catch (const FormatError &) {
        failure = ServerFailure(kUnreadable);
    } catch (...) {
        failure = NetworkFailure(kNotFetched);
    }
    if (failure)
        co_return ChannelSync::left(*failure);
    if (CustomerAccountScope::activeScopeId(_prefs) != askedFor) {
        // Kept for its own account, which reads it back when it is switched to again; the active
        // account's rows and copy stay its own.
        try {
            // Without a scope at the time of asking there is no account to keep the answer for,
            // and it is dropped.
            if (askedFor)
                co_await _prefs.setStringValue(
                    CustomerAccountScope::scopedKey(ChannelListKeys::customerChannelCache, *askedFor), cacheText(*answer));
        } catch (...) { }
        // Reported as a network failure, so that getAllChannels() goes on to the stored channels
        // of the account that is active now.
        co_return ChannelSync::left(NetworkFailure(kNotFetched));
    }

    // Each copy is written on its own: one failing leaves the other, and the next sync writes again.
    try {
        co_await _local->replaceServerApprovedChannels(*answer);
    } catch (...) { }
    try {
        co_await _prefs.setStringValue(ChannelListKeys::customerChannelCache, cacheText(*answer));
        const QString tiles = answer->approvedMapTileUrlTemplate.value_or(QString()).trimmed();
        // A missing or blank template removes the stored one, so an earlier template does not
        // outlast the answer that no longer names it.
        if (tiles.isEmpty())
            co_await _prefs.removeKey(ChannelListKeys::approvedMapTileUrlTemplate);
        else
            co_await _prefs.setStringValue(ChannelListKeys::approvedMapTileUrlTemplate, *answer->approvedMapTileUrlTemplate);
    } catch (...) { }
    co_return ChannelSync::right(*answer);
}

// Reads the last stored answer. A missing entry gives an empty text, which is no JSON object, and
// so ends as none, as does a text that fromJson() rejects with an exception.
std::optional<CustomerChannelListResponseModel> ChannelListRepositoryImpl::_cachedAnswer() const
{
    const QString text = _prefs.getStringValue(ChannelListKeys::customerChannelCache).value_or(QString());
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    try {
        return CustomerChannelListResponseModel::fromJson(doc.object().toVariantMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Combines the sync result with the rows in the local store. After a good sync the rows are
// preferred and the answer stands in for them when they cannot be read or are missing. After a
// failed sync the rows are used only for failures of other kinds than refusal or server error.
QCoro::Task<Result<QList<ChannelEntity>>> ChannelListRepositoryImpl::getAllChannels()
{
    const ChannelSync sync = co_await _syncCustomerChannels();
    std::exception_ptr readError;
    QList<ChannelModel> rows;
    try {
        rows = co_await _local->getAllChannels();
    } catch (...) {
        readError = std::current_exception();
    }
    if (readError) {
        // With neither an answer nor readable rows, the read error is what the caller sees, not
        // the sync failure.
        if (sync.isLeft())
            co_return Result<QList<ChannelEntity>>::left(mapDbError(readError));
        co_return Result<QList<ChannelEntity>>::right(channelsFromServer(sync.rightValue()));
    }
    if (sync.isLeft()) {
        const Failure &failure = sync.leftValue();
        // A refusal or an unreadable answer is shown as such, even if rows are stored: the account
        // may have lost its right to those channels.
        if (failure.is(Failure::Kind::forbidden) || failure.is(Failure::Kind::unauthorized) || failure.is(Failure::Kind::server))
            co_return Result<QList<ChannelEntity>>::left(failure);
        if (rows.isEmpty()) {
            // The database lives in memory: after a restart without a connection the list of the
            // last sync comes from its preferences copy.
            if (auto cached = _cachedAnswer(); cached && !cached->channels.isEmpty())
                co_return Result<QList<ChannelEntity>>::right(channelsFromServer(*cached));
            co_return Result<QList<ChannelEntity>>::left(failure);
        }
    } else if (rows.isEmpty() && !sync.rightValue().channels.isEmpty()) {
        // The server sent channels but the store holds none, for example because writing them
        // failed, so the answer is used directly.
        co_return Result<QList<ChannelEntity>>::right(channelsFromServer(sync.rightValue()));
    }
    // Reached with stored rows after a good sync or a network failure, and with an empty list when
    // the server itself sent no channels; both are successes.
    QList<ChannelEntity> channels;
    channels.reserve(rows.size());
    for (const ChannelModel &row : rows)
        channels << row.toEntity();
    co_return Result<QList<ChannelEntity>>::right(channels);
}

} // namespace zelmor
