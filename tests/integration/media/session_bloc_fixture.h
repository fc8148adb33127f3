/*
 * Builds a SocketBloc on top of the signed-in media fixture and records what it publishes, so that
 * tests can add events and wait for the states that follow. SetUp stores the session tokens first,
 * then creates the repository, the notice controller and the bloc, and last attaches the listener
 * that fills the logs. A test takes seen.size() as a mark, adds an event and waits for a matching
 * state from that mark on. connectAndJoin() brings the session to the point where a press can
 * carry media.
 */
#pragma once

// The session state holder over the media session fixture's channel session, driven as the talk
// screen drives it; connect renewal runs on the fixture's own data source.
#include "media_session_fixture.h"

#include "application/presentation/manager/blocs/socket/socket_bloc.h"
#include "core/account_scope/session_keys.h"
#include "core/di/service_locator.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/bg_service/ptt_session_service_controller.h"

namespace zelmor::testing {

class SessionBlocPanelTest : public MediaSessionPanelTest
{
protected:
    void SetUp() override
    {
        MediaSessionPanelTest::SetUp();
        // The base SetUp may have failed an ASSERT, and the steps below use the objects it leaves
        // behind.
        if (HasFatalFailure())
            return;
        sl().reset();
        // The deleter does nothing because the fixture keeps ownership of prefs; TearDown must
        // drop these pointers before the base fixture is torn down.
        sl().registerSingleton<SharedPrefsStorageService>(std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {}));
        // The session's cues read their switches from the store handed to the sound service.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {}));
        runUntilDone(prefs->setBoolValue(AudioPlayerHelper::soundsKey, false));
        runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
        // A session with its refresh token, as sign-in leaves it.
        const auto device = CustomerDeviceDescriptorModel::forDevice("device-under-test", currentCustomerClientPlatform(), "desktop");
        const auto answer = runUntilDone(remote->login(device, "operator", "operator-pass-1"));
        // Both values are dereferenced below, so a refused login or a missing refresh token ends
        // the setup here.
        ASSERT_TRUE(answer.session && answer.session->refreshToken);
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiRefreshToken, *answer.session->refreshToken));
        repository = std::make_shared<SocketRepositoryImpl>(service, remote, *prefs);
        notice = std::make_unique<PttSessionServiceController>(*prefs);
        bloc = std::make_unique<SocketBloc>(repository, *prefs, *notice,
            SocketBloc::AccountHooks {
                // What the session renewal does, on this test's own data source.
                [this]() -> QCoro::Task<bool> {
                    // Counted before the request, so a renewal that fails counts too.
                    ++renewals;
                    const auto answer = co_await remote->refreshSession();
                    if (!answer.session)
                        co_return false;
                    co_await prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken);
                    // An answer without a new refresh token leaves the stored one in place.
                    if (answer.session->refreshToken)
                        co_await prefs->setSecureStringValue(SessionKeys::apiRefreshToken, *answer.session->refreshToken);
                    co_return true;
                },
                [] {},
            });
        // seen gets every state, floors only the floor states, so a test can count floor
        // publications without the others getting in the way.
        bloc->listen(bloc.get(), [this](const SocketState &state) {
            seen << state;
            if (const auto *floor = state.as<PttFloorControlBlocState>())
                floors << floor->floor;
        });
    }
    void TearDown() override
    {
        // The bloc goes first, since it works on the repository and on the stores released after
        // it.
        bloc.reset();
        repository.reset();
        sl().reset();
        AudioPlayerHelper::attachStore(nullptr);
        MediaSessionPanelTest::TearDown();
    }

    // States seen from `from` on (a mark taken before the action: a control call runs the event
    // loop, so the state may arrive before the call returns).
    bool waitForState(const std::function<bool(const SocketState &)> &accept, qsizetype from, int realMs = 15000)
    {
        return pump(
            [&] {
                // Each poll scans again from the mark, so a state that was quickly followed by
                // another is still found.
                for (qsizetype i = from; i < seen.size(); ++i)
                    if (accept(seen[i]))
                        return true;
                return false;
            },
            realMs);
    }
    bool waitForFloor(const std::function<bool(const PttFloorControlState &)> &accept, qsizetype from, int realMs = 15000)
    {
        return waitForState(
            [&](const SocketState &s) {
                const auto *floor = s.as<PttFloorControlBlocState>();
                // States of other kinds give a null pointer here and are passed over.
                return floor && accept(floor->floor);
            },
            from, realMs);
    }
    void connectAndJoin()
    {
        qsizetype mark = seen.size();
        bloc->add(ConnectSocket {});
        // An error also ends the wait, so a failed connect is reported at once by the next check
        // instead of after the full timeout.
        ASSERT_TRUE(waitForState([](const SocketState &s) { return s.is<SocketConnected>() || s.is<SocketError>(); }, mark));
        ASSERT_TRUE(bloc->state().is<SocketConnected>()) << bloc->state().kindName().toStdString();
        mark = seen.size();
        bloc->add(JoinChannel { kDispatch, QStringLiteral("Operator") });
        ASSERT_TRUE(waitForState([](const SocketState &s) { return s.is<SocketJoinedRoom>(); }, mark));
        // The joined state can come before the media is ready, so the wait goes on until setup has
        // finished and a producer exists; the next line then needs the send transport.
        ASSERT_TRUE(pump([&] { return traced("join.setup_finished") > 0 && SocketServiceTestAccess::producer(*service); }));
        ASSERT_TRUE(pump([&] { return SocketServiceTestAccess::sendTransport(*service)->connectionState() == "connected"; }));
    }
    static void emitToMe(const QString &socketId, const QString &event, const QJsonObject &data)
    {
        // Waits for the panel's answer to the request, not for the session to handle the event; a
        // test has to wait for that itself.
        runUntilDone(PanelFixture::control("POST", "/signaling/emit", { { "socket_id", socketId }, { "event", event }, { "data", data } }));
    }
    static void talk(const QString &botId, bool on)
    {
        runUntilDone(PanelFixture::control("POST", "/bots/" + botId + "/talk", { { "on", on }, { "hold_floor", true } }));
    }

    std::shared_ptr<SocketRepositoryImpl> repository;
    std::unique_ptr<PttSessionServiceController> notice;
    std::unique_ptr<SocketBloc> bloc;
    // Only ever appended to, so an index taken as a mark stays valid for the whole test.
    QList<SocketState> seen;
    QList<PttFloorControlState> floors;
    int renewals = 0;
};

} // namespace zelmor::testing
