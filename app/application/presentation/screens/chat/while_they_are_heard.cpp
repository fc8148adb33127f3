/*
 * Runs the page shown during a voice recording and tells the waiting opener when it has gone.
 * openFor() starts the note and open() pushes the page, then waits on a closed signal object that
 * both sides share. The page closes when recording stops or when sendNow() is called, and both
 * ways end in _close(). Two flags keep this to one pass: one marks that closing has begun, the
 * other that the page has been announced as gone.
 */
#include "application/presentation/screens/chat/while_they_are_heard.h"

#include "core/async/async.h"
#include "core/chat/customer_chat_service.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/services/audio/voice_recorder.h"
#include "core/time/clock.h"

#include <QCoroSignal>

namespace zelmor {

WhileTheyAreHeard::WhileTheyAreHeard(QObject *parent)
    : QObject(parent)
{ }

WhileTheyAreHeard::~WhileTheyAreHeard()
{
    // A page destroyed without passing through _close() still announces itself here, otherwise the
    // coroutine in open() would wait forever.
    disconnect(_watching);
    if (_closed && !_gone)
        Q_EMIT _closed->closed();
}

QCoro::Task<bool> WhileTheyAreHeard::openFor(std::shared_ptr<SharedPrefsStorageService> prefs, ChatScope scope, qint64 sosMessageId)
{
    Q_UNUSED(scope); // the note belongs to the message; the scope names where it was sent
    auto *voice = new AMinuteOfTheirVoice(
        std::make_shared<CustomerChatService>(std::move(prefs)), std::make_unique<VoiceRecorder>(), Clock::instance());
    // The note outlives its page: it goes once it has been sent or has finally failed.
    QObject::connect(voice, &AMinuteOfTheirVoice::outcomeChanged, voice, [voice] {
        if (voice->outcome() == VoiceNoteOutcome::sent || voice->outcome() == VoiceNoteOutcome::failed)
            voice->deleteLater();
    });
    // The note may already have deleted itself after a failed outcome by the time begin() returns,
    // so the pointer is tested before it is used for cleanup.
    QPointer<AMinuteOfTheirVoice> alive(voice);
    const bool began = co_await voice->begin(sosMessageId);
    if (!began) {
        if (alive)
            alive->deleteLater();
        co_return false;
    }
    co_await open(voice);
    co_return true;
}

QCoro::Task<> WhileTheyAreHeard::open(AMinuteOfTheirVoice *voice)
{
    auto inputs = std::make_shared<VoiceNotePageInputs>();
    inputs->voice = voice;
    inputs->closed = std::make_shared<VoiceNotePageClosed>();
    // This share keeps the signal object alive for the wait, even after the page has dropped its
    // own.
    auto closed = inputs->closed;
    AppRouter::instance().push(QStringLiteral("/voice_note"), {}, QVariant::fromValue(inputs));
    co_await qCoro(closed.get(), &VoiceNotePageClosed::closed);
}

QVariant WhileTheyAreHeard::inputs() const
{
    auto inputs = std::make_shared<VoiceNotePageInputs>();
    inputs->voice = _voice;
    inputs->closed = _closed;
    return QVariant::fromValue(inputs);
}

void WhileTheyAreHeard::setInputs(const QVariant &value)
{
    const auto given = value.value<std::shared_ptr<VoiceNotePageInputs>>();
    if (!given || !given->voice) {
        GuardedZone::report(std::make_exception_ptr(ArgumentError(QStringLiteral("The voice note page was opened without its note."))),
            QStringLiteral("voice_note"));
        return;
    }
    // Set before the voice, because setVoice() emits the change and its listeners may read both
    // parts of the inputs.
    _closed = given->closed;
    setVoice(given->voice);
}

void WhileTheyAreHeard::setVoice(AMinuteOfTheirVoice *voice)
{
    if (voice == _voice)
        return;
    // The previous note is let go first, so that its end cannot close a page that now shows
    // another one.
    disconnect(_watching);
    _voice = voice;
    _watch();
    Q_EMIT changed();
}

void WhileTheyAreHeard::_watch()
{
    if (!_voice)
        return;
    // When the minute runs out the page closes at once; the upload finishes behind it.
    _watching = connect(_voice, &AMinuteOfTheirVoice::recordingChanged, this, [this] {
        // Skipped when closing has already begun, since stopping early also ends the recording and
        // sendNowAsync() then does the closing itself.
        if (_voice && !_voice->isRecording() && !_closing) {
            _closing = true;
            Q_EMIT changed();
            _close();
        }
    });
}

void WhileTheyAreHeard::sendNow()
{
    startDetached(sendNowAsync(), QStringLiteral("voice_note"));
}

QCoro::Task<> WhileTheyAreHeard::sendNowAsync()
{
    if (_closing)
        co_return;
    _closing = true;
    Q_EMIT changed();
    // The page can be destroyed while the note is being stopped, so it is checked again before
    // _close() is called.
    QPointer<WhileTheyAreHeard> self(this);
    if (QPointer<AMinuteOfTheirVoice> voice = _voice)
        co_await voice->stopEarly();
    if (self)
        _close();
}

void WhileTheyAreHeard::_close()
{
    if (_gone)
        return;
    // Set before the signals and the pop, so that a repeated call or the destructor does not
    // announce the closing a second time.
    _gone = true;
    disconnect(_watching);
    Q_EMIT closeWanted();
    // Only a page that was given a closed signal is popped from the router here; otherwise
    // closeWanted is the sole notice.
    if (_closed) {
        AppRouter::instance().pop();
        Q_EMIT _closed->closed();
    }
}

} // namespace zelmor
