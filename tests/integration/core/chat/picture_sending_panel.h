#pragma once

// A conversation thread of the branch over the panel whose uploads go to a queue of the test's
// own (without desktop notices); the photo options sheet's requests are counted.
#include "conversation_thread_panel.h"
#include "core/chat/kept_videos.h"

#include <QTemporaryDir>

namespace zelmor::testing {

class PictureSendingPanel : public ConversationThreadPanel
{
protected:
    class QuietNotices final : public UploadNotices
    {
    public:
        void show(const PendingAttachment &, const QString &, double, const QString &) override { }
        void takeDown(const QString &) override { }
    };

    void SetUp() override
    {
        ConversationThreadPanel::SetUp();
        videos.attach(prefs);
        sends.setNotices(std::make_shared<QuietNotices>());
    }
    ConversationThread &open(bool canRead = true)
    {
        ChatThreadConfig config;
        config.scope = ChatScope::branch;
        config.canRead = canRead;
        config.canWrite = true;
        ConversationThreadServices s = ConversationThreadServices::processWide(prefs);
        s.clock = &pollClock;
        s.cache = &cache;
        s.waiting = &waiting;
        s.sends = &sends;
        thread = std::make_unique<ConversationThread>(std::move(config), s);
        QObject::connect(thread.get(), &ConversationThread::photoOptionsWanted, thread.get(), [this](int count) { asked << count; });
        runUntilDone(thread->firstPaint());
        return *thread;
    }

    QTemporaryDir videoRoot;
    KeptVideos videos { clock, videoRoot.path() };
    SendsInFlight sends { clock, videos };
    QList<int> asked;
};

} // namespace zelmor::testing
