// Figures, never asserted: a profile opened until its card is shown, the panel answering at once.
#include "application/presentation/screens/chat/public_profile_page.h"
#include "core/cache/screen_cache.h"
#include "core/members/customer_members_service.h"

#include "bench_figures.h"
#include "chat_panel.h"

#include <QElapsedTimer>

#include <cstdio>

namespace zelmor::testing {
namespace {

class ProfileOpenBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        sl().registerSingleton<MembersNeighbours>(std::make_shared<CustomerMembersService>(prefs));
    }
};

TEST_F(ProfileOpenBench, OpenToCardShown)
{
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        // Nothing cached: every open asks the panel.
        PeerProfileCache::instance().clear();
        QElapsedTimer timer;
        timer.start();
        PublicProfilePageController profile;
        profile.setUserId(fieldAgent);
        profile.start();
        ASSERT_TRUE(waitUntil([&] { return !profile.loading(); }, 5000));
        ASSERT_FALSE(profile.failed());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("BENCH profile open to card shown: p50 %.1f ms, p90 %.1f ms, max %.1f ms (target 150 ms)\n", percentile(times, 0.5),
        percentile(times, 0.9), percentile(times, 1.0));
}

} // namespace
} // namespace zelmor::testing
