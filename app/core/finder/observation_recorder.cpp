/*
 * Sends queued location observations to the server in batches and removes from the offline queue
 * those the server has settled. Flush reads the pending items, posts up to batchSize of them,
 * matches the ids in the answer against the payloads and repeats until nothing is left or a pass
 * makes no progress. Items stay queued until an answer names them, so an interrupted flush can be
 * run again; the exception is an observation without an id, which is dropped unsent.
 */
#include "core/finder/observation_recorder.h"

#include "core/helper/variant_kinds.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/network/offline_payload_queue.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QSet>
#include <QVariantList>

namespace zelmor {

namespace {

const QString observationsPath = QStringLiteral("/finder/observations");

// Accepted and rejected observations both count as settled, since the server has decided on
// either. Parts of an unexpected shape are passed over without an error, so an unreadable body
// gives an empty set, which flush takes as no progress.
QSet<QString> settledIds(const QVariant &body)
{
    QSet<QString> settled;
    if (!isMap(body))
        return settled;
    const QVariant dataValue = asMap(body).value(QStringLiteral("data"));
    if (!isMap(dataValue))
        return settled;
    const QVariantMap data = asMap(dataValue);
    const auto addText = [&settled](const QVariant &value) {
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            settled.insert(value.toString());
    };
    const QVariant accepted = data.value(QStringLiteral("accepted_ids"));
    if (isList(accepted))
        for (const QVariant &id : accepted.toList())
            addText(id);
    const QVariant rejected = data.value(QStringLiteral("rejected"));
    if (isList(rejected))
        for (const QVariant &entry : rejected.toList())
            if (isMap(entry))
                addText(asMap(entry).value(QStringLiteral("observation_id")));
    return settled;
}

// The text form of the payload's "observation_id"; empty when it has none.
QString observationId(const QJsonObject &payload)
{
    const QJsonValue id = payload.value(QStringLiteral("observation_id"));
    if (id.isString())
        return id.toString();
    // Seventeen significant digits keep different doubles apart in text form; a whole number such
    // as 12 becomes "12", which matches an answer that lists the id as the text "12".
    if (id.isDouble())
        return QString::number(id.toDouble(), 'g', 17);
    return {};
}

} // namespace

ObservationRecorder::ObservationRecorder(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<const OfflinePayloadGuard> guard,
    Clock &clock, std::shared_ptr<HttpClient> client)
    : _prefs(std::move(prefs))
    , _guard(std::move(guard))
    , _clock(clock)
    , _client(std::move(client))
{
    if (!_prefs || !_guard)
        throw StateError(QStringLiteral("The observation recorder needs the preferences and the payload guard."));
}

// Returns how many items left the queue, which includes those dropped for having no id. Without a
// session token nothing is read or removed.
QCoro::Task<int> ObservationRecorder::flush(QString accountId)
{
    const auto stored = co_await CustomerApiClient::instance().token(*_prefs);
    const QString token = stored.value_or(QString()).trimmed();
    if (token.isEmpty())
        co_return 0;
    OfflinePayloadQueue queue(*_prefs, _guard, {}, queueCapacity);
    const auto client = _client ? _client : CustomerApiClient::instance().clientFor(*_prefs);
    int removed = 0;
    // Another pass starts only after at least one item of the batch was removed, so the loop
    // cannot send an unchanged batch again.
    while (true) {
        QList<OfflinePayloadQueueItem> batch;
        QSet<QString> withoutId;
        for (const OfflinePayloadQueueItem &item : queue.pending(accountId, _clock.nowUtc())) {
            if (item.kind != OfflinePayloadKind::locationObservation)
                continue;
            // Nothing could ever settle an observation without an id: left queued it would hold
            // the head of every batch for good.
            if (observationId(item.payload).isEmpty()) {
                withoutId.insert(item.id);
                continue;
            }
            // The loop goes on when the batch is full, so items without an id are collected from
            // the whole pending list and not just its head.
            if (batch.size() < batchSize)
                batch.append(item);
        }
        // Done before the request, so these items are gone even if the post fails.
        if (!withoutId.isEmpty()) {
            co_await queue.removeAll(withoutId);
            removed += int(withoutId.size());
        }
        if (batch.isEmpty())
            co_return removed;
        QVariantList observations;
        for (const OfflinePayloadQueueItem &item : std::as_const(batch))
            observations.append(item.payload.toVariantMap());
        QVariantMap body;
        body.insert(QStringLiteral("session_token"), token);
        body.insert(QStringLiteral("observations"), observations);
        HttpResponse answer;
        try {
            answer = co_await client->post(observationsPath, body);
        } catch (const HttpRequestError &) {
            // The batch stays queued for a later flush, and the count still covers what earlier
            // passes removed.
            co_return removed;
        }
        const QSet<QString> settled = settledIds(answer.data);
        // With nothing settled, the next pass would read and post the same batch again.
        if (settled.isEmpty())
            co_return removed;
        QSet<QString> done;
        for (const OfflinePayloadQueueItem &item : std::as_const(batch)) {
            // Matching goes by the observation's id but removal by the queue item's own id, so two
            // items carrying the same observation are both removed.
            if (settled.contains(observationId(item.payload)))
                done.insert(item.id);
        }
        // The answer named only ids outside this batch, which is no progress either.
        if (done.isEmpty())
            co_return removed;
        // One write for the whole batch: a write per item made a full queue quadratic.
        co_await queue.removeAll(done);
        removed += int(done.size());
    }
}

} // namespace zelmor
