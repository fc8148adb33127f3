#include "core/media/live_picture_changes.h"

#include "core/account/my_account.h"
#include "core/media/person_picture_store.h"

#include <QLoggingCategory>

#include <utility>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcLiveProfile, "zelmor.live")
}

ProductionLiveProfileNeighbours::ProductionLiveProfileNeighbours(PersonPictureStore &pictures, std::function<void()> ownProfile)
    : _pictures(pictures)
    , _ownProfile(std::move(ownProfile))
{ }

void ProductionLiveProfileNeighbours::somebodyChangedTheirPicture(qint64 personId)
{
    _pictures.somebodyChangedTheirPicture(personId);
}

void ProductionLiveProfileNeighbours::ownPictureChanged()
{
    _pictures.somebodyChangedTheirPicture(MyAccount::instance().userId());
}

void ProductionLiveProfileNeighbours::ownProfileChanged()
{
    if (!_ownProfile) {
        qCCritical(lcLiveProfile) << "own profile changed, but nobody was given to tell";
        return;
    }
    _ownProfile();
}

} // namespace zelmor
