#pragma once

#include "core/calling/call_voice_session.h"
#include "core/helper/errors/errors.h"
#include "core/network/http_client.h"

#include <QJsonDocument>

#include <QPointer>
#include <QStringList>

namespace zelmor::testing {

// A media session that records what the call asked of it; the test fires its events.
class FakeCallSocket final : public CallSocket
{
public:
    // One text per call in the order made, so a test can compare whole sequences. Link readings
    // and snapshots leave no step.
    QStringList steps;
    int recordStarts = 0;
    int recordStops = 0;
    bool failConnect = false;
    LinkReading nextReading { LinkQuality::good, LinkRoad::udp, 0, 0.0, true };
    CallQualityMetricsSnapshot snapshot;
    int readings = 0;

    void useCallAdmission(const QString &token, const QString &url) override { steps << QStringLiteral("admit ") + token + u' ' + url; }
    void clearCallAdmission() override { steps << QStringLiteral("clear"); }
    QCoro::Task<> connect() override
    {
        // Noted before the failure check, so a failed attempt shows among the steps as well.
        steps << QStringLiteral("connect");
        if (failConnect)
            throw StateError(QStringLiteral("connect failed"));
        co_return;
    }
    QCoro::Task<> joinRoom(QString room, QString name) override
    {
        steps << QStringLiteral("join ") + room + u' ' + name;
        co_return;
    }
    void startRecord() override
    {
        ++recordStarts;
        steps << QStringLiteral("mic on");
    }
    void stopRecord() override
    {
        ++recordStops;
        steps << QStringLiteral("mic off");
    }
    void holdPlayback(bool held) override { steps << (held ? QStringLiteral("hold sound") : QStringLiteral("play sound")); }
    QCoro::Task<LinkReading> readLink() override
    {
        ++readings;
        co_return nextReading;
    }
    CallQualityMetricsSnapshot callQualityMetricsSnapshot() override { return snapshot; }
    void disconnect() override { steps << QStringLiteral("disconnect"); }
    void dispose() override { steps << QStringLiteral("dispose"); }

    // Joining a room does not raise this signal by itself; the test chooses when the join is
    // confirmed or the connection drops.
    void fireJoined() { Q_EMIT joinedRoom(); }
    void fireDropped() { Q_EMIT disconnected(); }
};

// Admissions answer when the test opens the gate (at once while it is open).
class FakeCallNeighbours final : public CallVoiceNeighbours
{
public:
    int admissions = 0;
    int audioTaken = 0;
    int audioReleased = 0;
    int routeReapplied = 0;
    bool grant = true;
    bool gateOpen = true;
    bool failConnect = false;
    // Each pointer turns null once the call destroys its socket, so a test can check that it was
    // released.
    QList<QPointer<FakeCallSocket>> sockets;
    // Handles do not own their coroutines, so a waiting admission must still exist when the gate
    // opens.
    std::vector<std::coroutine_handle<>> waiting;

    QCoro::Task<RtcAdmissionResponseModel> admission(QString room) override
    {
        ++admissions;
        if (!gateOpen) {
            GateAwaiter awaiter { this };
            co_await awaiter;
        }
        // Checked after the gate, so a test can turn a waiting admission into a refusal.
        if (!grant)
            throw StateError(QStringLiteral("admission refused for ") + room);
        RtcAdmissionResponseModel model;
        model.decision = RtcAdmissionDecision::granted;
        // The spaces around the token reveal whether the caller trims it: an untrimmed one shows
        // up in the "admit" step.
        model.rtcAdmissionToken = QStringLiteral(" adm-") + room + u' ';
        model.signalingUrl = QStringLiteral("wss://ops.example.com/rtc/signaling");
        co_return model;
    }
    std::unique_ptr<CallSocket> newSocket() override
    {
        auto socket = std::make_unique<FakeCallSocket>();
        // Copied at creation, so a later change of the flag affects new sockets but not this one.
        socket->failConnect = failConnect;
        sockets.append(socket.get());
        return socket;
    }
    QCoro::Task<> takeCallAudio() override
    {
        ++audioTaken;
        co_return;
    }
    QCoro::Task<> reapplyRoute() override
    {
        ++routeReapplied;
        co_return;
    }
    QCoro::Task<> releaseCallAudio() override
    {
        ++audioReleased;
        co_return;
    }

    void openGate()
    {
        // Set before resuming, so an admission requested by a resumed coroutine passes straight
        // through.
        gateOpen = true;
        // The list is moved out first because resumed code may add to it, which would invalidate
        // the loop's iterators.
        auto handles = std::move(waiting);
        waiting.clear();
        for (auto handle : handles)
            handle.resume();
    }
    // Null when no socket was made, and also when the newest one has been destroyed.
    [[nodiscard]] FakeCallSocket *last() const { return sockets.isEmpty() ? nullptr : sockets.last().data(); }

private:
    struct GateAwaiter
    {
        FakeCallNeighbours *owner;
        // Suspends unconditionally; the caller has already looked at the gate.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->waiting.push_back(handle); }
        void await_resume() const noexcept { }
    };
};

// The customer server as the shared client meets it: one answer per request, in order (the last
// one repeats), every request recorded.
class CallsServer : public HttpInterceptor
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool plainText = false;
    };
    QList<Answer> answers { { 200, R"({"data": null})" } };
    QList<HttpRequestOptions> seen;
    // While held, requests wait until release(); inFlight counts them.
    bool hold = false;
    // Counts held requests alone; those that pass straight through leave both counters untouched.
    int inFlight = 0;
    int mostInFlight = 0;
    std::vector<std::coroutine_handle<>> held;

    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        // Recorded before any wait, so a test can inspect a request that is still held.
        seen.append(request);
        if (hold) {
            ++inFlight;
            mostInFlight = std::max(mostInFlight, inFlight);
            HoldAwaiter awaiter { this };
            co_await awaiter;
            --inFlight;
        }
        // Chosen after the hold, so answers go out in the order requests resume. With two answers
        // queued, the first request takes one and all later ones get the other. The list must
        // never be empty.
        const Answer answer = answers.size() > 1 ? answers.takeFirst() : answers.first();
        HttpResponse response;
        response.request = request;
        response.statusCode = answer.status;
        response.body = answer.body;
        response.data = answer.plainText ? QVariant(QString::fromUtf8(answer.body)) : QJsonDocument::fromJson(answer.body).toVariant();
        // The request's own rule decides whether a status is a result or an error; the error still
        // carries the full response.
        if (request.acceptsStatus(answer.status))
            co_return HttpRequestStep::resolve(response);
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
    // Replaces the whole queue, so this single answer repeats until changed.
    void answer(int status, const QByteArray &body, bool plainText = false) { answers = { { status, body, plainText } }; }
    [[nodiscard]] QVariantMap lastBody() const { return seen.isEmpty() ? QVariantMap() : seen.last().data.toMap(); }
    [[nodiscard]] QString lastPath() const { return seen.isEmpty() ? QString() : seen.last().uri().path(); }
    [[nodiscard]] int count(const QString &pathEnd) const
    {
        int n = 0;
        for (const auto &request : seen)
            n += request.uri().path().endsWith(pathEnd) ? 1 : 0;
        return n;
    }
    void release()
    {
        // Same move as in openGate. The hold flag is left as it is, so while it stays true, new
        // requests wait for another release.
        auto handles = std::move(held);
        held.clear();
        for (auto handle : handles)
            handle.resume();
    }

private:
    struct HoldAwaiter
    {
        CallsServer *owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->held.push_back(handle); }
        void await_resume() const noexcept { }
    };
};

} // namespace zelmor::testing
