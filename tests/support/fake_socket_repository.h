/*
 * Plays the socket layer for code under test. Commands leave a line in one shared list, in the
 * order they came, while state queries answer from fields the test sets. Three optional hooks run
 * the test's own code inside connect, the admission request and the closing for a switch; the two
 * that return tasks hold the caller until those tasks end.
 */
#pragma once

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace zelmor::testing {

// A socket repository over a real (unconnected) session object, whose broadcasts a test emits
// by hand; every call is recorded, and the waitable ones wait for what the test scripts.
class FakeSocketRepository final : public SocketRepository
{
public:
    // Shares ownership, so the session object lives at least as long as this repository. It must
    // not be null, since socketService() dereferences it unchecked.
    explicit FakeSocketRepository(std::shared_ptr<SocketService> service)
        : _service(std::move(service))
    { }

    SocketService &socketService() override { return *_service; }

    QCoro::Task<> connect() override
    {
        // Recorded before the wait, so a test can see that connecting has begun while its hook
        // still holds it. Without a hook the task ends at once.
        calls << QStringLiteral("connect");
        if (onConnect)
            co_await onConnect();
    }
    QCoro::Task<> requestRtcAdmission(QString channelId) override
    {
        calls << QStringLiteral("admission:") + channelId;
        // An exception from the hook's task passes through this await to the caller, which lets a
        // test make the admission fail.
        if (onAdmission)
            co_await onAdmission();
    }
    std::optional<QString> getSocketId() const override { return socketId; }
    PttFloorControlState currentFloorState() const override { return floor; }
    QList<Participant> getParticipants() const override { return {}; }

    QCoro::Task<> joinRoom(QString room, QString name) override
    {
        calls << QStringLiteral("join:%1:%2").arg(room, name);
        co_return;
    }
    void closeSocketForSwitch() override
    {
        calls << QStringLiteral("closeForSwitch");
        // A plain function, not a task: it has finished by the time closeSocketForSwitch returns.
        if (onCloseForSwitch)
            onCloseForSwitch();
    }
    void leaveChannel() override { calls << QStringLiteral("leave"); }
    QCoro::Task<> ensureChannelSession() override
    {
        calls << QStringLiteral("ensure");
        co_return;
    }
    void restoreJoinedSessionSnapshot(const QString &name, const QString &room) override
    {
        // The parameters come name first, but the entry puts the room first, as joinRoom does:
        // name "b" and room "a" give "restore:a:b".
        calls << QStringLiteral("restore:%1:%2").arg(room, name);
    }
    QCoro::Task<> push(QString room, QString name) override
    {
        calls << QStringLiteral("push:%1:%2").arg(room, name);
        co_return;
    }
    QCoro::Task<> release(QString room, QString name) override
    {
        calls << QStringLiteral("release:%1:%2").arg(room, name);
        co_return;
    }
    void startRecord() override { calls << QStringLiteral("startRecord"); }
    void stopRecord() override { calls << QStringLiteral("stopRecord"); }
    QCoro::Task<bool> shouldStartPttBackgroundService(QString, QString) override
    {
        calls << QStringLiteral("shouldStartBackground");
        // A fixed no, whatever the room and name; neither goes into the entry.
        co_return false;
    }
    void pttWhispering(const QString &socketId) override { calls << QStringLiteral("whisperTo:") + socketId; }
    void endPttWhispering() override { calls << QStringLiteral("endWhisper"); }
    // The flag is written as a number: "whisper:1" or "whisper:0".
    void whisper(bool enabled) override { calls << QStringLiteral("whisper:%1").arg(enabled); }
    QCoro::Task<> startSOS() override
    {
        calls << QStringLiteral("sosStart");
        co_return;
    }
    QCoro::Task<> endSOS() override
    {
        calls << QStringLiteral("sosEnd");
        co_return;
    }
    void handleStatus(const QString &room, const QString &name, const QString &socketId, bool raised) override
    {
        // The texts go in together and the flag after them as a number: "hand:r:n:s:1" for a
        // raised hand.
        calls << QStringLiteral("hand:%1:%2:%3:%4").arg(room, name, socketId).arg(raised);
    }
    QCoro::Task<bool> message(QString room, QString name, QString socketId, QString text) override
    {
        // Recorded even when messagesGoOut is false, so an entry shows the attempt, not its
        // success.
        calls << QStringLiteral("message:%1:%2:%3:%4").arg(room, name, socketId, text);
        co_return messagesGoOut;
    }
    QCoro::Task<bool> privateMessage(QString text, QString receiver) override
    {
        calls << QStringLiteral("privateMessage:%1:%2").arg(text, receiver);
        co_return messagesGoOut;
    }
    void sendLocation(double latitude, double longitude) override
    {
        // By default arg writes a double with six significant digits, so 48.137154 is recorded as
        // "48.1372". Expected strings in tests must be rounded the same way.
        calls << QStringLiteral("location:%1:%2").arg(latitude).arg(longitude);
    }

    QStringList calls;
    // Whether a text message goes out (false: refused by the policy or no socket).
    bool messagesGoOut = true;
    // Empty until a test sets it; connect() does not fill it in.
    std::optional<QString> socketId;
    PttFloorControlState floor;
    std::function<QCoro::Task<>()> onConnect;
    std::function<QCoro::Task<>()> onAdmission;
    std::function<void()> onCloseForSwitch;

private:
    std::shared_ptr<SocketService> _service;
};

} // namespace zelmor::testing
