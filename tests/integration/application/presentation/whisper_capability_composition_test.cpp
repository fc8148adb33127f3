// The real program against the simulated panel: an account that loses the whisper capability
// while it whispers to a member of its channel stops being heard, the server is told, and the
// user is told why.
#include "signed_in_app_fixture.h"

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/screens/ptt/talk_screen_controller.h"
#include "core/di/service_locator.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/pending_channel_join.h"

#include "panel_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;

namespace {

class WhisperCapabilityComposition : public zt::SignedInAppTest
{
protected:
    // The packets a listening bot received from that socket's streams.
    static int packetsFrom(const QString &bot, const QString &socketId)
    {
        const QJsonObject state = zt::runUntilDone(PanelFixture::control("GET", QStringLiteral("/bots/") + bot)).toObject();
        int packets = 0;
        for (const QJsonValue &stream : state.value(QStringLiteral("streams")).toArray())
            if (stream.toObject().value(QStringLiteral("socket_id")).toString() == socketId)
                packets += stream.toObject().value(QStringLiteral("packets")).toInt();
        return packets;
    }
    // The socket events of that direction and name the panel logged for one socket.
    static int logged(const QString &direction, const QString &event, const QString &socketId)
    {
        int count = 0;
        for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(0))) {
            const QJsonObject e = entry.toObject();
            if (e.value(QStringLiteral("transport")).toString() == QLatin1String("socket")
                && e.value(QStringLiteral("direction")).toString() == direction && e.value(QStringLiteral("event")).toString() == event
                && e.value(QStringLiteral("socket_id")).toString() == socketId)
                ++count;
        }
        return count;
    }
};

} // namespace

// The account's capabilities change on the server while the user whispers to a listening bot: the
// live event of the change refreshes them at once (long before the 30 s poll), and the whisper ends.
TEST_F(WhisperCapabilityComposition, LosingTheWhisperCapabilityEndsAWhisperInProgress)
{
    const QString ear = joinDispatchBesideAListeningBot(QStringLiteral("Ear"));
    ASSERT_FALSE(ear.isEmpty());

    // The whisper the People tab's control starts.
    SocketService &session = sl().get<SocketRepository>()->socketService();
    const QString me = session.socketId().value_or(QString());
    ASSERT_FALSE(me.isEmpty());
    session.pttWhispering(ear);
    ASSERT_TRUE(zt::waitUntil([&] { return session.whisperingToTarget() == ear; }, 15000)) << "the server took the whisper";
    ASSERT_TRUE(zt::waitUntil([&] { return packetsFrom(ear, me) > 20; }, 10000)) << "the bot hears the whisper";

    zt::runUntilDone(PanelFixture::control(
        "POST", QStringLiteral("/accounts"), { { "login", "operator" }, { "app_permissions", QJsonObject { { "whisper", false } } } }));
    EXPECT_TRUE(toastShown(QStringLiteral("Whispering was turned off for your account."), 10000)) << "the user is told why";
    ASSERT_TRUE(zt::waitUntil([&] { return logged(QStringLiteral("in"), QStringLiteral("ptt-end-whispering"), me) == 1; }, 10000))
        << "the server hears the whisper end";
    EXPECT_FALSE(session.isWhispering());
    EXPECT_FALSE(session.whisperingToTarget());
    EXPECT_EQ(logged(QStringLiteral("out"), QStringLiteral("ptt-end-whispering"), ear), 1) << "the bot is told it ended";
    // Packets already on their way may still land; then the bot hears nothing more.
    QTest::qWait(500);
    const int after = packetsFrom(ear, me);
    QTest::qWait(1500);
    EXPECT_LE(packetsFrom(ear, me), after + 2) << "the bot no longer hears the user";
    EXPECT_FALSE(AppPermissions::of(prefs()).allows(QStringLiteral("whisper")));

    zt::runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/bots/") + ear));
}
