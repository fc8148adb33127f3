// The production composition: the root view takes the one map state holder in its place among the
// five, and the SOS speak screen's position goes through that same holder.
#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/root/root_services.h"
#include "application/presentation/screens/sos/sos_session.h"
#include "core/di/service_locator.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::waitUntil;

TEST(MapComposition, TheRootViewTakesTheMapHolderThatTheSosScreenSendsThrough)
{
    zelmor::testing::TestPrefs prefs;
    prefs.registerInLocator();
    const auto holders = ProductionRootServices().takeStateHolders();
    ASSERT_EQ(holders.size(), 5u);
    const auto map = sl().get<MapBloc>();
    EXPECT_EQ(holders[2], map) << "socket, message, map, participants, channel list";
    EXPECT_TRUE(std::holds_alternative<MapInitial>(map->state()));

    sl().get<SosSession>()->sendUserLocation(52.1, 5.2);
    EXPECT_TRUE(waitUntil([&] { return std::holds_alternative<SendLoCationDone>(map->state()); }, 5000));
}
