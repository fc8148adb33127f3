#pragma once

#include "core/live_state/live_state_service.h"

namespace zelmor {

class PersonPictureStore;

// Live picture changes reach the picture store, so every shown avatar of that person reloads.
// The own-profile signal is not in this build yet: such a change is logged under "zelmor.live".
class ProductionLiveProfileNeighbours final : public LiveProfileNeighbours
{
public:
    explicit ProductionLiveProfileNeighbours(PersonPictureStore &pictures);
    void somebodyChangedTheirPicture(qint64 personId) override;
    void ownPictureChanged() override;
    void ownProfileChanged() override;

private:
    PersonPictureStore &_pictures;
};

} // namespace zelmor
