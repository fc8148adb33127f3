#pragma once

#include "application/presentation/manager/blocs/channel_bloc/channel_bloc.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/notifications/app_notifications.h"

#include <QStringList>

#include <iterator>
#include <variant>

namespace zelmor::testing {

// A channel session holder that records every event by name ("JoinChannel:<room>:<name>" for a
// join) and emits what a test publishes.
class RecordingSocketHolder final : public SocketStateHolder
{
public:
    RecordingSocketHolder()
        : SocketStateHolder(SocketState())
    { }
    void publish(SocketState state) { emitState(std::move(state)); }
    QStringList events;

protected:
    QCoro::Task<> onEvent(std::variant<SocketEvent, socket_bloc_internal::InternalEvent> input) override
    {
        static const char *names[]
            = { "ConnectSocket", "CloseSocketForSwitch", "JoinChannel", "RestoreJoinedSession", "AppWentBackground", "AppCameForeground",
                  "Leave", "StartRecord", "StopRecord", "UserSOSStart", "UserSOSEnd", "Whisper", "EndPttWhisper", "SendHandStatus" };
        static_assert(std::size(names) == std::variant_size_v<SocketEvent>);
        const SocketEvent &event = std::get<SocketEvent>(input);
        QString name = QString::fromLatin1(names[event.index()]);
        if (const auto *join = std::get_if<JoinChannel>(&event))
            name += QStringLiteral(":%1:%2").arg(join->room, join->name);
        events << name;
        co_return;
    }
};

// The channel selection page's list, published by hand; counts the loads asked for.
class ScriptedChannelBloc final : public StateHolder<ChannelState, ChannelEvent>
{
public:
    ScriptedChannelBloc()
        : StateHolder(ChannelState {})
    { }
    void publish(ChannelState state) { emitState(std::move(state)); }
    int loads = 0;

protected:
    QCoro::Task<> onEvent(ChannelEvent) override
    {
        ++loads;
        co_return;
    }
};

// Toasts are shown on an overlay that is always there.
class PresentToastOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

inline QStringList toastTexts(const AppNotifications &toasts)
{
    QStringList texts;
    for (auto *toast : toasts.visibleToasts())
        texts << toast->message();
    for (auto *toast : toasts.queuedToasts())
        texts << toast->message();
    return texts;
}

} // namespace zelmor::testing
