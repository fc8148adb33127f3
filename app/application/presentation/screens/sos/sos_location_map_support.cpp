#include "application/presentation/screens/sos/sos_location_map_support.h"

#include "core/customer_contract/customer_channel_models.h"
#include "core/di/service_locator.h"
#include "core/ptt/channel_list_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

ApprovedMapTiles::ApprovedMapTiles(QObject *parent)
    : QObject(parent)
{
    // Checked again on reading: the stored value is outside input as much as the answer was.
    const auto stored = sl().get<SharedPrefsStorageService>()->getStringValue(ChannelListKeys::approvedMapTileUrlTemplate);
    _urlTemplate = CustomerChannelListResponseModel::approvedMapTileUrlTemplateOf(stored.value_or(QString())).value_or(QString());
}

} // namespace zelmor
