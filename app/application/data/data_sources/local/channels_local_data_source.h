#pragma once

#include "application/data/model/models/channel_model.h"
#include "core/async/async.h"
#include "core/customer_contract/customer_channel_models.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace zelmor {

class LocalStore;
class SharedPrefsStorageService;

// The stored channel list of the active account's scope in the "channels" table.
class ChannelsLocalDataSource
{
public:
    ChannelsLocalDataSource(std::shared_ptr<LocalStore> store, SharedPrefsStorageService &prefs, Clock &clock = Clock::instance());

    // Rows of the active scope that are not deleted, by id. Throws what the database throws.
    QCoro::Task<QList<ChannelModel>> getAllChannels();
    // Writes the server's list over the server-born rows of the scope active at the call.
    // Overlapping calls coalesce: completes when the newest answer given so far is written.
    QCoro::Task<> replaceServerApprovedChannels(CustomerChannelListResponseModel response);

private:
    // A list and the account scope it was given for: a write that waits behind another must not
    // land in the scope of an account switched to meanwhile.
    struct ScopedList
    {
        CustomerChannelListResponseModel response;
        QString scopeId;
        QString serverId;
        QString accountId;
    };

    QCoro::Task<> _writeLoop();
    QCoro::Task<> _replaceNow(ScopedList list);

    std::shared_ptr<LocalStore> _store;
    SharedPrefsStorageService &_prefs;
    Clock &_clock;
    std::optional<ScopedList> _newest;
    std::optional<Shared<void>> _writing;
    Lifetime _lifetime;
};

} // namespace zelmor
