/*
 * Checks two layers of permission handling with fakes beneath them. PlatformPermissions derives
 * the microphone status from whether the installed platform can open a capture device, and gives
 * fixed answers for the other permissions tried here. AppPermissionRequester asks its gateway for
 * the status, prompts where that may help, and counts refusals so that a second one sends the user
 * to the settings. The requester test is one long sequence in which each step builds on the count
 * and status left by the step before.
 */
#include "core/permissions/app_permission_requester.h"
#include "core/permissions/platform_permissions.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// One number selects the outcome: positive opens the device, 0 does not, and a negative one
// throws.
class FakePlatform : public PermissionPlatform
{
public:
    explicit FakePlatform(int opens)
        : _opens(opens)
    { }
    bool captureDeviceOpens() override
    {
        if (_opens < 0)
            throw std::runtime_error("no sound server");
        return _opens > 0;
    }

private:
    int _opens;
};

// `current` is what a status query finds, and `answer` is what the user will reply to a prompt. A
// prompt copies the answer into `current`, so later queries see its result. `prompts` tells a real
// prompt apart from an outcome reached without asking.
class FakeGateway : public PermissionGateway
{
public:
    PermissionStatus current = PermissionStatus::denied;
    PermissionStatus answer = PermissionStatus::denied;
    int prompts = 0;
    QCoro::Task<PermissionStatus> status(Permission) override { co_return PermissionStatus(current); }
    QCoro::Task<PermissionStatus> request(Permission) override
    {
        ++prompts;
        current = answer;
        co_return PermissionStatus(answer);
    }
};

class PlatformPermissionsTest : public ::testing::Test
{
protected:
    // The platform is static state shared by the whole process, so a fake left in place would
    // reach the next test.
    void TearDown() override { PlatformPermissions::setPlatform(nullptr); }
};

using AppPermissionRequesterTest = zelmor::testing::PrefsFixture;

} // namespace

TEST_F(PlatformPermissionsTest, MicrophoneIsWhatTheSoundServerGrantsAndLocationIsUnavailable)
{
    PlatformPermissions::setPlatform(std::make_unique<FakePlatform>(1));
    EXPECT_EQ(runUntilDone(PlatformPermissions::status(Permission::microphone)), PermissionStatus::granted);
    EXPECT_EQ(runUntilDone(PlatformPermissions::request(Permission::microphone)), PermissionStatus::granted);
    PlatformPermissions::setPlatform(std::make_unique<FakePlatform>(0));
    EXPECT_EQ(runUntilDone(PlatformPermissions::status(Permission::microphone)), PermissionStatus::denied);
    // A platform that throws reads as denied, the same as a device that does not open; the
    // exception does not reach the caller.
    PlatformPermissions::setPlatform(std::make_unique<FakePlatform>(-1));
    EXPECT_EQ(runUntilDone(PlatformPermissions::status(Permission::microphone)), PermissionStatus::denied);

    // These answers do not depend on the sound server: the platform that throws is still installed
    // here.
    for (Permission p : { Permission::location, Permission::locationAlways, Permission::locationWhenInUse })
        EXPECT_EQ(runUntilDone(PlatformPermissions::request(p)), PermissionStatus::unavailable);
    EXPECT_EQ(runUntilDone(PlatformPermissions::status(Permission::notification)), PermissionStatus::denied);
    EXPECT_FALSE(runUntilDone(PlatformPermissions::openSettings()));
}

TEST_F(AppPermissionRequesterTest, TwoRefusalsSendTheUserToTheSettings)
{
    FakeGateway gateway;
    AppPermissionRequester requester(prefs, &gateway);
    // The first refusal still allows another prompt; the second brings the count to 2 and the
    // outcome changes to needsSettings.
    EXPECT_EQ(runUntilDone(requester.request()), AppPermissionOutcome::denied);
    EXPECT_EQ(requester.refusalCount(), 1);
    EXPECT_EQ(runUntilDone(requester.request()), AppPermissionOutcome::needsSettings);
    EXPECT_EQ(requester.refusalCount(), 2);
    // With two refusals on record no prompt is shown, so the gateway still counts 2 after three
    // requests.
    EXPECT_EQ(runUntilDone(requester.request()), AppPermissionOutcome::needsSettings);
    EXPECT_EQ(gateway.prompts, 2);

    gateway.current = PermissionStatus::granted; // granted in the settings
    // Finding the permission granted clears the count from 2 to 0. The next refusal is then a
    // first one again and may prompt, which makes prompt number 3.
    EXPECT_EQ(runUntilDone(requester.check()), AppPermissionOutcome::granted);
    EXPECT_EQ(requester.refusalCount(), 0);
    gateway.current = PermissionStatus::denied;
    EXPECT_EQ(runUntilDone(requester.request()), AppPermissionOutcome::denied);
    EXPECT_EQ(requester.refusalCount(), 1);

    // Restricted leads straight to the settings: no prompt, and no refusal added.
    gateway.current = PermissionStatus::restricted;
    EXPECT_EQ(runUntilDone(requester.request()), AppPermissionOutcome::needsSettings);
    EXPECT_EQ(requester.refusalCount(), 1);
    EXPECT_EQ(gateway.prompts, 3);
    // Limited access counts as granted here.
    gateway.current = PermissionStatus::limited;
    EXPECT_EQ(runUntilDone(requester.request()), AppPermissionOutcome::granted);
    EXPECT_EQ(requester.refusalCount(), 1); // a granted status before prompting leaves the count
    gateway.current = PermissionStatus::unavailable;
    EXPECT_EQ(runUntilDone(requester.check()), AppPermissionOutcome::denied);
    runUntilDone(requester.forgetRefusals());
    EXPECT_EQ(requester.refusalCount(), 0);
}
