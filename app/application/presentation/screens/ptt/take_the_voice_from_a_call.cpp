/*
 * Decides whether a page may join a channel while a call may hold the voice: a free line passes at
 * once, otherwise the answer to the supplied dialog decides.
 */
#include "application/presentation/screens/ptt/take_the_voice_from_a_call.h"

#include "core/calling/active_call_guard.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"

namespace zelmor {

QVariantMap TakeTheVoiceFromACall::question(const QString &channelName)
{
    const QString channel = channelName.trimmed().isEmpty() ? QStringLiteral("a channel") : channelName.trimmed();
    return { { QStringLiteral("title"), title }, { QStringLiteral("text"), OneVoicePath::joinWhileOnACallQuestion(channel) },
        { QStringLiteral("reject"), stayOnTheCall }, { QStringLiteral("accept"), joinTheChannel } };
}

// The name and the callback are taken by value, so they live on in the coroutine across its waits.
// The three services are references and must outlive it.
QCoro::Task<bool> TakeTheVoiceFromACall::mayJoin(QString channelName, Ask ask, std::reference_wrapper<ActiveCallGuard> guard,
    std::reference_wrapper<OngoingCall> call, std::reference_wrapper<OneVoicePath> path)
{
    if (guard.get().busy() == CallBusyState::free)
        co_return true;
    const QVariantMap content = question(channelName);
    const bool accepted = co_await ask(content);
    if (!accepted)
        co_return false;
    co_await call.get().hangUp();
    // Skipped on a no, so staying on the call leaves the path's channel as it was.
    path.get().forgetTheChannel();
    co_return true;
}

} // namespace zelmor
