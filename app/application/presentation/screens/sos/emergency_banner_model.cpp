/*
 * Turns the channel's active SOS calls into banner text, a map position and a flag for the user's
 * own call. rows() flattens typed calls into variant maps, and setSosCalls() takes such a list in
 * and keeps it twice: as given for the property, and unpacked for lookups. The other getters work
 * out their answer from the unpacked copy on each read, so the one changed() signal is enough to
 * refresh them together.
 */
#include "application/presentation/screens/sos/emergency_banner_model.h"

#include "application/presentation/screens/sos/sos_session.h"
#include "core/di/service_locator.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

const QString nameKey = QStringLiteral("name");
const QString socketIdKey = QStringLiteral("socketId");
const QString latitudeKey = QStringLiteral("latitude");
const QString longitudeKey = QStringLiteral("longitude");

} // namespace

EmergencyBannerModel::EmergencyBannerModel(QObject *parent)
    : QObject(parent)
{ }

QVariantList EmergencyBannerModel::rows(const QList<SosModel> &calls)
{
    QVariantList out;
    for (const SosModel &call : calls) {
        QVariantMap row { { nameKey, call.name }, { socketIdKey, call.socketId } };
        // Coordinates go in as a pair or not at all. located() tests for the keys, so a
        // placeholder 0 here would count as a real position.
        if (call.latitude && call.longitude) {
            row.insert(latitudeKey, *call.latitude);
            row.insert(longitudeKey, *call.longitude);
        }
        out.append(row);
    }
    return out;
}

void EmergencyBannerModel::setSosCalls(const QVariantList &rows)
{
    _rows = rows;
    _calls.clear();
    for (const QVariant &row : rows)
        _calls.append(row.toMap());
    Q_EMIT changed();
}

QString EmergencyBannerModel::title() const
{
    QStringList names;
    for (const QVariantMap &call : _calls) {
        const QString name = call.value(nameKey).toString();
        // Nameless calls are skipped: one of them beside a call from "Ana" gives "Ana needs help".
        // "Emergency" is left for when no call has a name.
        if (!name.isEmpty())
            names << name;
    }
    return names.isEmpty() ? QStringLiteral("Emergency") : names.join(QStringLiteral(", ")) + QStringLiteral(" needs help");
}

QString EmergencyBannerModel::explanation() const
{
    return _calls.size() == 1
        ? QStringLiteral("This person can talk out of turn, without holding the talk button. Keep the channel clear.")
        : QStringLiteral("These people can talk out of turn, without holding the talk button. Keep the channel clear.");
}

// Points into _calls, so the result must not be kept past the next setSosCalls(). Null means no
// call carries both coordinates.
const QVariantMap *EmergencyBannerModel::located() const
{
    for (const QVariantMap &call : _calls) {
        if (call.contains(latitudeKey) && call.contains(longitudeKey))
            return &call;
    }
    return nullptr;
}

double EmergencyBannerModel::latitude() const
{
    const QVariantMap *call = located();
    return call ? call->value(latitudeKey).toDouble() : 0;
}

double EmergencyBannerModel::longitude() const
{
    const QVariantMap *call = located();
    return call ? call->value(longitudeKey).toDouble() : 0;
}

QString EmergencyBannerModel::locationCaption() const
{
    const QVariantMap *call = located();
    if (!call)
        return {};
    const QString name = call->value(nameKey).toString();
    return name.isEmpty() ? QStringLiteral("Shared location") : name + QStringLiteral("'s location");
}

bool EmergencyBannerModel::ownSos() const
{
    // By socket id only: names are not unique.
    const QString own = sl().get<SharedPrefsStorageService>()->getStringValue(PttSessionKeys::socketId).value_or(QString());
    // Without this, an unknown own id would equal the empty string read from a row that has no
    // socket id.
    if (own.isEmpty())
        return false;
    for (const QVariantMap &call : _calls) {
        if (call.value(socketIdKey).toString() == own)
            return true;
    }
    return false;
}

void EmergencyBannerModel::endOwnSos()
{
    // Checked here as well because endSos() names no call, and QML can invoke this whatever the
    // banner shows.
    if (!ownSos())
        return;
    sl().get<SosSession>()->endSos();
}

} // namespace zelmor
