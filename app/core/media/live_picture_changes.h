#pragma once

#include "core/live_state/live_state_service.h"

#include <functional>

namespace zelmor {

class PersonPictureStore;

// Live picture changes reach the picture store, so every shown avatar of that person reloads.
// A change of the own profile goes to `ownProfile`, which the composition points at the
// own-profile signal (the profile area sits above this one, so it cannot be named here).
class ProductionLiveProfileNeighbours final : public LiveProfileNeighbours
{
public:
    ProductionLiveProfileNeighbours(PersonPictureStore &pictures, std::function<void()> ownProfile);
    void somebodyChangedTheirPicture(qint64 personId) override;
    void ownPictureChanged() override;
    void ownProfileChanged() override;

private:
    PersonPictureStore &_pictures;
    std::function<void()> _ownProfile;
};

} // namespace zelmor
