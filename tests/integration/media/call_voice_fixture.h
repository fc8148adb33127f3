/*
 * Adds a call voice session and a call service to the signed-in media fixture, so that a test can
 * place a call and listen to it from both ends. A test usually gets an answered call from
 * placeAnsweredCall, starts the voice session with that call's room, and compares the client's
 * state with what the panel recorded. The panel is asked anew on each lookup: a call id leads to
 * the call's record and bots, a room to its admissions and sockets. The session uses the base
 * fixture's neighbours, feed and clock, so it must be stopped and released before the base is torn
 * down.
 */
#pragma once

// A call's own voice session against the panel and its real SFU, signed in as the operator; the
// call bot "crew.one" answers by itself.
#include "application/data/data_sources/socket/call_media_session.h"
#include "core/calling/customer_call_service.h"
#include "core/network/customer_api_client.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/channel_audio_renderers.h"

#include "media_session_fixture.h"

namespace zelmor::testing {

class CallVoicePanelTest : public MediaSessionPanelTest
{
protected:
    void SetUp() override
    {
        MediaSessionPanelTest::SetUp();
        CustomerApiClient::instance().reset();
        AudioRouteController::instance().attachRenderers(neighbours->renderers);
        voice = std::make_unique<CallVoiceSession>(
            std::make_shared<ProductionCallVoiceNeighbours>(*prefs, remote, liveFeed, neighbours, sessionClock), *prefs, sessionClock);
        calls = std::make_unique<CustomerCallService>(*prefs);
        // Set before a call can be placed, because placeAnsweredCall waits for an answer that
        // nobody in the test gives.
        runUntilDone(PanelFixture::control("POST", "/calls/bots", { { "login", "crew.one" }, { "answer", "auto" } }));
    }
    void TearDown() override
    {
        // The stop is awaited while the panel link and the clock still exist; the session is
        // destroyed next, and the shared audio route lets go of the renderers before the base
        // goes.
        if (voice)
            runUntilDone(voice->stop());
        voice.reset();
        AudioRouteController::instance().attachRenderers(nullptr);
        CustomerApiClient::instance().reset();
        MediaSessionPanelTest::TearDown();
    }

    static qint64 userIdOf(const QString &login)
    {
        for (const QJsonValue &account : runUntilDone(PanelFixture::state()).value("accounts").toArray())
            if (account.toObject().value("login").toString() == login)
                return account.toObject().value("user_id").toInteger();
        return 0;
    }
    // The panel's record of one call: members, status and its bots.
    static QJsonObject callRecord(const QString &callId)
    {
        for (const QJsonValue &call : runUntilDone(PanelFixture::control("GET", "/calls")).toObject().value("calls").toArray())
            if (call.toObject().value("call_id").toString() == callId)
                return call.toObject();
        return {};
    }
    static QString botOf(const QJsonObject &record, const QString &kind)
    {
        for (const QJsonValue &bot : record.value("bots").toArray())
            if (bot.toObject().value("kind").toString() == kind)
                return bot.toObject().value("id").toString();
        return {};
    }
    static QJsonObject botInfo(const QString &id) { return runUntilDone(PanelFixture::control("GET", "/bots/" + id)).toObject(); }
    // Counts the logged requests whose path ends in /rtc/admission and whose requested scope names
    // this room. Two starts that share one admission therefore give 1.
    static int admissionsFor(const QString &room)
    {
        int n = 0;
        for (const QJsonValue &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            n += e.value("path").toString().endsWith("/rtc/admission")
                    && e.value("body").toObject().value("requested_scope").toObject().value("channel_id").toString() == room
                ? 1
                : 0;
        }
        return n;
    }
    // Holds one entry per open socket, duplicates included, so counting a room in the list gives
    // the number of sockets in it.
    static QStringList socketRooms()
    {
        QStringList rooms;
        for (const QJsonValue &s : runUntilDone(PanelFixture::control("GET", "/signaling/sockets")).toObject().value("sockets").toArray())
            rooms << s.toObject().value("channel_id").toString();
        return rooms;
    }
    // Places a call to the call bot and waits for its answer.
    CallState placeAnsweredCall()
    {
        const CallStartResult placed = runUntilDone(calls->start(userIdOf("crew.one")));
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. A failed placement gives an empty CallState, so callers check rtcRoom
        // before going on.
        EXPECT_TRUE(placed.call) << placed.error.value_or("").toStdString();
        if (!placed.call)
            return {};
        std::optional<CallState> state;
        EXPECT_TRUE(waitUntil([&] {
            state = runUntilDone(calls->state(placed.call->callId));
            return state && state->isAnswered();
        }));
        // If the wait runs out, this is the last state read, which may be a call that was not
        // answered.
        return state.value_or(CallState {});
    }
    // Valid only while the session holds a socket, that is after a start or prepare and before the
    // stop. The cast is unchecked and relies on the production neighbours having made the socket.
    SocketService &callSocket() { return static_cast<SocketServiceCallSocket *>(voice->socket())->service(); }
    using Access = SocketServiceTestAccess;

    std::unique_ptr<CallVoiceSession> voice;
    std::unique_ptr<CustomerCallService> calls;
};

} // namespace zelmor::testing
