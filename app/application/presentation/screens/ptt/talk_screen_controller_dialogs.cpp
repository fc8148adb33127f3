// Dialogs: asking the page and awaiting its answer, the reconnect dialog and the due notices.
#include "application/presentation/screens/ptt/talk_screen_controller.h"

#include "application/presentation/screens/ptt/talk_screen_controller_parts.h"
#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "core/async/async.h"
#include "core/localization/ptt_localizations.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

using namespace talk_screen_parts;

namespace {

// Suspends _ask until answerDialog stores an answer and resumes it. Both pointers lead into the
// DialogWait, and keep holds that object alive after answerDialog has removed it from the map.
struct DialogAwaiter
{
    std::shared_ptr<void> keep;
    std::optional<bool> *answer;
    std::coroutine_handle<> *slot;
    // The page may answer while dialogOpened is still being emitted. The answer is then already
    // there, and suspending would wait for a resume that has already been passed over.
    bool await_ready() const noexcept { return answer->has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { *slot = handle; }
    void await_resume() const noexcept { }
};

} // namespace

// --- Dialogs ---------------------------------------------------------------------------------

QCoro::Task<bool> TalkScreenController::_ask(QString kind, QVariantMap content)
{
    // The counter is shared with the reconnect dialog, so ids do not collide: after 4, this dialog
    // gets 5 and a reconnect dialog opened next gets 6.
    const int id = ++_lastDialogId;
    auto wait = std::make_shared<DialogWait>();
    // Registered before the signal, so an answer given from within it finds its entry.
    _dialogs[id] = wait;
    Q_EMIT dialogOpened(id, kind, content);
    DialogAwaiter awaiter { wait, &wait->answer, &wait->handle };
    co_await awaiter;
    // Just the local wait is read after resuming, so this line does not depend on the controller.
    // A missing answer counts as a refusal.
    co_return wait->answer.value_or(false);
}

void TalkScreenController::answerDialog(int id, bool accepted)
{
    // Zero means no reconnect dialog is open, hence the first test. Nobody awaits this dialog, so
    // the accepted value is not used.
    if (id != 0 && id == _reconnectDialog) {
        // The reconnect dialog closed some other way; it is not on screen any more.
        _reconnectDialog = 0;
        _refresh();
        return;
    }
    const auto it = _dialogs.find(id);
    // An unknown id, or a second answer to the same dialog, ends here.
    if (it == _dialogs.end())
        return;
    auto wait = it->second;
    _dialogs.erase(it);
    Q_EMIT dialogClosed(id);
    wait->answer = accepted;
    // The answer must be stored before this. The exchange empties the slot against a second
    // resume, and the waiting coroutine runs right inside this call, so it comes last.
    if (auto handle = std::exchange(wait->handle, {}))
        handle.resume();
}

void TalkScreenController::_showReconnectDialog()
{
    // The warning counts as switched on when the setting was never stored. A dialog that is
    // already open is not opened twice.
    if (!_shown() || !_deps.prefs->getBoolValue(PttSessionKeys::connectionWarnings, true) || _reconnectDialog != 0)
        return;
    _reconnectDialog = ++_lastDialogId;
    Q_EMIT dialogOpened(_reconnectDialog, QStringLiteral("reconnect"),
        { { QStringLiteral("title"), l10n(QStringLiteral("ptt.reconnecting")) },
            { QStringLiteral("text"), SocketReconnecting::defaultMessage } });
    _refresh();
}

void TalkScreenController::_hideReconnectDialogIfAny()
{
    if (_reconnectDialog == 0)
        return;
    // Exactly the reconnect dialog goes; whatever else is open stays.
    Q_EMIT dialogClosed(std::exchange(_reconnectDialog, 0));
    _refresh();
}

// --- Notices ---------------------------------------------------------------------------------

void TalkScreenController::useNotices(QObject *holder)
{
    if (_notices == holder)
        return;
    auto *notices = dynamic_cast<NoticesHolder *>(holder);
    // Null is allowed and ends the listening. A wrong type throws before anything changes, so the
    // previous holder stays connected.
    if (holder && !notices)
        throw StateError(QStringLiteral("The talk screen was given something else than the notices state holder."));
    if (_notices)
        disconnect(_notices, nullptr, this, nullptr);
    _notices = notices;
    if (notices)
        notices->listen(this, [this](const NoticesState &state) { _onNotices(state); });
}

void TalkScreenController::_onNotices(const NoticesState &state)
{
    if (_disposed || !_notices)
        return;
    // Two steps: loaded notices lead to a request for the due ones, and the due ones open the
    // dialog. Due notices that come while it is open are not queued here.
    if (state.as<NoticesLoaded>()) {
        _notices->add(FetchNoticesDue {});
    } else if (const auto *due = state.as<NoticesDueLoaded>()) {
        if (!due->notices.isEmpty() && !_noticesDialogOpen)
            startDetached(_showDueNotices(due->notices), origin);
    }
}

QCoro::Task<> TalkScreenController::_showDueNotices(QList<NoticeItemEntity> notices)
{
    QPointer<TalkScreenController> self(this);
    _noticesDialogOpen = true;
    AudioPlayerHelper::playNotif();
    startDetached(_speakUnreadNotices(notices), origin);
    QStringList ids;
    for (const NoticeItemEntity &notice : std::as_const(notices))
        ids << notice.uniqueId;
    // The notices are reported as shown when the dialog opens, without waiting for the user to
    // close it.
    _notices->add(NoticesWereShown { ids });
    _noticesDialog->present(notices, _notices);
    // This waits until answerDialog closes the dialog; either answer will do. The content is empty
    // because present has already received the notices.
    co_await _ask(QStringLiteral("notices"), {});
    if (self)
        _noticesDialogOpen = false;
}

QCoro::Task<> TalkScreenController::_speakUnreadNotices(QList<NoticeItemEntity> notices)
{
    const QString text = talkUnreadNoticesSpeech(notices);
    if (text.isEmpty())
        co_return;
    // A copy in the coroutine, so the callable lasts through the speech even if the controller
    // goes.
    auto speak = _deps.speakNotice;
    // Named: GCC 12 destroys brace-made temporaries in a co_await statement twice.
    Cli009SpeechRequest request { Cli009ScenarioSource::channelNotice, text };
    co_await speak(std::move(request));
}

} // namespace zelmor
