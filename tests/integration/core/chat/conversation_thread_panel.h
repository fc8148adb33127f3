#pragma once

// A conversation thread over the panel through the real chat service, with a cache, a held list
// and a poll clock of the test's own; toasts are kept for reading.
#include "application/presentation/screens/chat/conversation_thread.h"
#include "core/chat/waiting_to_send.h"
#include "core/notifications/app_notifications.h"

#include "chat_panel.h"
#include "recording_socket_holder.h"

namespace zelmor::testing {

class ConversationThreadPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        thread.reset();
        ChatPanel::TearDown();
    }
    ConversationThread &make(ChatThreadConfig config, Clock &pollClockToUse)
    {
        ConversationThreadServices s = ConversationThreadServices::processWide(prefs);
        s.clock = &pollClockToUse;
        s.cache = &cache;
        s.waiting = &waiting;
        thread = std::make_unique<ConversationThread>(std::move(config), s);
        return *thread;
    }

    ChatCache cache { clock };
    WaitingToSend waiting { clock };
    // The polls' time; it outlives the thread.
    VirtualClock pollClock;
    std::unique_ptr<ConversationThread> thread;
};

} // namespace zelmor::testing
