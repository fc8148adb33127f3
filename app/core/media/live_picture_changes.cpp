#include "core/media/live_picture_changes.h"

#include "core/account/my_account.h"
#include "core/media/person_picture_store.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcLiveProfile, "zelmor.live")
}

ProductionLiveProfileNeighbours::ProductionLiveProfileNeighbours(PersonPictureStore &pictures)
    : _pictures(pictures)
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
    qCWarning(lcLiveProfile) << "own profile changed, but this build has no own-profile signal to tell";
}

} // namespace zelmor
