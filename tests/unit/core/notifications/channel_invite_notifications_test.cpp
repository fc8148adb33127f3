#include "core/helper/errors/errors.h"
#include "core/notifications/channel_invites.h"

#include "prefs_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zelmor {
namespace {

using ChannelInviteNotificationsTest = testing::PrefsFixture;

// A press on an invitation notice is written down for the invitation watch; with no preferences
// to write it to, the press fails loudly instead of vanishing. Other notices are not ours.
TEST_F(ChannelInviteNotificationsTest, APressOfOursIsWrittenDownAndNeedsThePreferences)
{
    ChannelInviteNotifications notifications;
    QSignalSpy pressed(&notifications, &ChannelInviteNotifications::pressed);
    notifications.takePress(QStringLiteral("call|8"), std::nullopt);
    EXPECT_THROW(notifications.takePress(QStringLiteral("invite|8"), std::nullopt), StateError);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(notifications.lastPress().has_value());
    EXPECT_THROW(notifications.attach(nullptr), ArgumentError);

    notifications.attach(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {}));
    notifications.takePress(QStringLiteral("invite|8"), QStringLiteral(" invite-accept "));
    testing::waitUntil([this] { return string(ChannelInviteNotifications::pendingActionKey).has_value(); }, 2000);
    EXPECT_EQ(string(ChannelInviteNotifications::pendingActionKey), QStringLiteral("invite-accept|8"));
    EXPECT_EQ(notifications.lastPress(), QStringLiteral("invite-accept|8"));
    EXPECT_EQ(pressed.count(), 1);
}

} // namespace
} // namespace zelmor
