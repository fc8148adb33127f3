/*
 * Decides what may be read aloud and drives the speech engine to say it. Chat sentences wait in a
 * bounded queue that a single pump() empties, while each caller stays suspended on its Job until
 * the sentence has had its turn or was dropped. Notices and direct speech bypass that queue and
 * stop whatever is sounding before they speak. All these paths go through init() and apply the
 * stored language again first. Settings are read from the preferences at each use, so a change
 * counts from the next check on. Coroutines that touch members after a long wait hold a lifetime
 * guard, which the destructor invalidates.
 */
#include "core/services/tts/tts_service.h"

#include "core/helper/iso_time.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/tts/speech_engine.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <coroutine>
#include <functional>
#include <set>

namespace zelmor {

Cli009ChannelAudioDucker::~Cli009ChannelAudioDucker() = default;

QString cli009ScenarioSourceText(Cli009ScenarioSource source)
{
    // Indexed by the enumerator's value, so the order must follow the enum's declaration: teamChat
    // is 2 and picks the third name.
    static const char *const names[]
        = { "privateChat", "publicChat", "teamChat", "branchChat", "channelNotice", "systemEvent", "manageVek" };
    return QStringLiteral("Cli009ScenarioSource.") + QLatin1String(names[int(source)]);
}

// One chat sentence waiting its turn; its caller awaits whether it was spoken.
struct TtsService::Job
{
    QString text;
    bool done = false;
    bool spoken = false;
    std::vector<std::coroutine_handle<>> waiters;

    // The first result stands and later calls do nothing, so a job the destructor has already
    // finished as not spoken stays that way when pump() finishes it afterwards.
    void finish(bool wasSpoken)
    {
        if (done)
            return;
        done = true;
        spoken = wasSpoken;
        // The flags are set and the list is moved out before anything resumes, because resume()
        // runs the waiting coroutine right here; it must read the final result, and must not alter
        // the list being walked.
        auto handles = std::move(waiters);
        waiters.clear();
        for (auto handle : handles)
            handle.resume();
    }
    // Holds the job by shared pointer, so the result outlives the job's removal from the queue. A
    // job already done does not suspend its caller, who would otherwise wait for a resume that has
    // passed.
    struct Awaiter
    {
        std::shared_ptr<Job> job;
        bool await_ready() const noexcept { return job->done; }
        void await_suspend(std::coroutine_handle<> handle) { job->waiters.push_back(handle); }
        bool await_resume() const noexcept { return job->spoken; }
    };
};

namespace {

std::optional<bool> boolAnswer(const QVariant &value)
{
    // The type is checked instead of converting, because an invalid QVariant converts to false and
    // would turn "cannot tell" into "no".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

// Engines may report "en_US" where settings hold "en-US"; one separator lets the tags compare
// equal.
QString hyphenated(QString tag)
{
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

std::optional<QString> voiceTag(const QVariant &voice)
{
    if (voice.typeId() == QMetaType::QVariantMap) {
        // The "locale" member wins by being present, not by being filled: a map with an empty
        // "locale" gives no tag even when it has a "language".
        const QVariantMap map = voice.toMap();
        const QString text
            = (map.contains(QStringLiteral("locale")) ? map.value(QStringLiteral("locale")) : map.value(QStringLiteral("language")))
                  .toString()
                  .trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return hyphenated(text);
    }
    // A plain text may be a voice's name, so only the shapes "en-US" and "en_US" count as a tag;
    // "Daniel" gives none.
    static const QRegularExpression shape(QStringLiteral("^[a-z]{2}([-_])[A-Z]{2}$"));
    const QString text = voice.toString();
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return hyphenated(text);
}

// Lets Qt do the quoting and escaping: the text is written as a one-element array, ["fa-IR"], and
// the outer brackets are cut off.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Runs detached, so the texts are taken by value to live in the coroutine's frame, and a failure
// ends here because nobody awaits it. The store behind the pointer must outlive the write.
QCoro::Task<> storeQuietly(SharedPrefsStorageService *prefs, QString key, QString value)
{
    try {
        co_await prefs->setStringValue(std::move(key), std::move(value));
    } catch (...) {
        // the list is asked for again next time
    }
}

// Whether any of `tags` is of the language `code` ("en" for "en-GB").
bool offersLanguage(const QStringList &tags, const char *code)
{
    // Expects hyphenated tags: "en_GB" would be compared whole and would not match "en".
    return std::any_of(tags.cbegin(), tags.cend(),
        [code](const QString &tag) { return tag.section(QLatin1Char('-'), 0, 0).toLower() == QLatin1String(code); });
}

} // namespace

// Asks nothing of the engine; set-up waits for init(), so a service can be built where the engine
// cannot start.
TtsService::TtsService(
    SharedPrefsStorageService &prefs, std::unique_ptr<SpeechEngine> engine, std::shared_ptr<Cli009ChannelAudioDucker> ducker, Clock &clock)
    : _prefs(prefs)
    , _engine(std::move(engine))
    , _ducker(std::move(ducker))
    , _clock(clock)
{ }

TtsService::~TtsService()
{
    // Comes first, because finish() resumes callers on the spot and the guards in pump() and
    // sayRepeatedly() must read false before that.
    _lifetime.invalidate();
    // Whoever awaits a sentence hears "not spoken"; the one sounding ends with the engine.
    if (_sounding)
        _sounding->finish(false);
    for (auto &job : _queue)
        job->finish(false);
}

// --- Preferences -----------------------------------------------------------------------------

QString TtsService::autoplayKey(ChatScope scope)
{
    switch (scope) {
    case ChatScope::channel:
        return autoplayChannelKey;
    case ChatScope::private_:
        return autoplayPrivateKey;
    case ChatScope::team:
        return autoplayTeamKey;
    // Branch and group share one key, so switching autoplay for either switches both.
    case ChatScope::branch:
    case ChatScope::group:
        return autoplayBranchKey;
    }
    return autoplayBranchKey;
}

bool TtsService::enabled() const
{
    return _prefs.getBoolValue(enabledKey, true);
}
std::optional<QString> TtsService::language() const
{
    // An empty stored tag counts as no choice, which leaves the engine in its own language.
    auto tag = _prefs.getStringValue(languageKey);
    if (!tag || tag->isEmpty())
        return std::nullopt;
    return tag;
}
bool TtsService::duckChannelAudio() const
{
    return _prefs.getBoolValue(duckKey, false);
}
int TtsService::repeatCount() const
{
    // Clamped on reading as well as on writing, so a value stored by other means stays in range: 0
    // reads as 1 and 9 reads as 5.
    return int(qBound(qint64(1), _prefs.getIntValue(repeatCountKey, 1), qint64(5)));
}
int TtsService::repeatIntervalSeconds() const
{
    return int(qBound(qint64(0), _prefs.getIntValue(repeatIntervalKey, 8), qint64(60)));
}
bool TtsService::manageVekEnabled() const
{
    return _prefs.getBoolValue(manageVekKey, true);
}
std::optional<QDateTime> TtsService::temporaryMuteUntil() const
{
    const qint64 ms = _prefs.getIntValue(muteUntilKey, 0);
    // Zero, the default, and negative values mean that no mute is set.
    if (ms < 1)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
// An expired mute needs no clean-up, since the stored moment simply stops being later than now. At
// the exact moment itself the mute is already over.
bool TtsService::isTemporarilyMuted() const
{
    const auto until = temporaryMuteUntil();
    return until && *until > _clock.nowUtc();
}
bool TtsService::sayWhoSentIt() const
{
    return _prefs.getBoolValue(sayWhoKey, true);
}
ChatSpeechFilter TtsService::messageFilter() const
{
    return chatSpeechFilterFromStorage(_prefs.getStringValue(messageFilterKey));
}
bool TtsService::autoplays(ChatScope scope) const
{
    return _prefs.getBoolValue(autoplayKey(scope), false);
}
// Built anew for each chat message, so a changed switch or filter applies to the next one.
ChatSpeechSettings TtsService::chatSpeechSettings() const
{
    ChatSpeechSettings settings;
    for (const ChatScope scope : allChatScopes)
        if (autoplays(scope))
            settings.scopes.insert(scope);
    settings.sayNames = sayWhoSentIt();
    settings.filter = messageFilter();
    return settings;
}
Cli009DeliveryMode TtsService::publicChatMode() const
{
    return autoplays(ChatScope::channel) ? Cli009DeliveryMode::both : Cli009DeliveryMode::text;
}
Cli009DeliveryMode TtsService::privateChatMode() const
{
    return autoplays(ChatScope::private_) ? Cli009DeliveryMode::both : Cli009DeliveryMode::text;
}

QCoro::Task<> TtsService::setEnabled(bool value)
{
    // Saved before anything else, so the checks made while the engine starts or stops already see
    // the new value. When switching on, the choice stays saved even if init() then throws.
    co_await _prefs.setBoolValue(enabledKey, value);
    if (value) {
        co_await init();
        // Needed besides init(), which does nothing once set up and so would miss a language
        // chosen since.
        co_await applyLanguageIfAny();
        co_return;
    }
    // Off means silent now: what waits in the queue is dropped with the current utterance.
    dropQueue();
    // The queue is emptied first, because ending the utterance lets pump() move on to its next
    // sentence. A failing stop is ignored: the setting is already saved.
    try {
        co_await _engine->stop();
    } catch (...) { }
}
QCoro::Task<> TtsService::setDuckChannelAudio(bool value)
{
    co_await _prefs.setBoolValue(duckKey, value);
}
QCoro::Task<> TtsService::setRepeatCount(int count)
{
    co_await _prefs.setIntValue(repeatCountKey, qBound(1, count, 5));
}
QCoro::Task<> TtsService::setRepeatIntervalSeconds(int seconds)
{
    co_await _prefs.setIntValue(repeatIntervalKey, qBound(0, seconds, 60));
}
QCoro::Task<> TtsService::setManageVekEnabled(bool value)
{
    co_await _prefs.setBoolValue(manageVekKey, value);
}
QCoro::Task<> TtsService::setAutoplay(ChatScope scope, bool value)
{
    co_await _prefs.setBoolValue(autoplayKey(scope), value);
}
QCoro::Task<> TtsService::setPublicChatMode(Cli009DeliveryMode mode)
{
    // Audio and both are stored alike, so a mode set as audio reads back as both.
    co_await _prefs.setBoolValue(autoplayChannelKey, mode != Cli009DeliveryMode::text);
}
QCoro::Task<> TtsService::setPrivateChatMode(Cli009DeliveryMode mode)
{
    co_await _prefs.setBoolValue(autoplayPrivateKey, mode != Cli009DeliveryMode::text);
}
QCoro::Task<> TtsService::setMessageFilter(ChatSpeechFilter filter)
{
    co_await _prefs.setStringValue(messageFilterKey, chatSpeechFilterName(filter));
}
QCoro::Task<> TtsService::setSayWhoSentIt(bool value)
{
    co_await _prefs.setBoolValue(sayWhoKey, value);
}
QCoro::Task<> TtsService::setTemporaryMute(std::optional<qint64> durationMs)
{
    if (!durationMs) {
        co_await _prefs.removeKey(muteUntilKey);
        co_return;
    }
    // Stores the moment the mute ends, not its length: at 1,000,000 ms a mute of 60,000 is kept as
    // 1,060,000. A duration of zero or less mutes nothing afterwards, but still drops the queue
    // and stops the current utterance.
    co_await _prefs.setIntValue(muteUntilKey, _clock.nowUtc().toMSecsSinceEpoch() + *durationMs);
    // A mute silences what is waiting as well as what is being said.
    dropQueue();
    try {
        co_await _engine->stop();
    } catch (...) { }
}

// --- Engine set-up ---------------------------------------------------------------------------

QCoro::Task<> TtsService::init()
{
    if (_initialized)
        co_return;
    // Concurrent callers share one set-up; a failed one is tried again at the next call.
    std::function<QCoro::Task<>()> work = [this] { return doInit(); };
    auto pending = _initFlight.run(work);
    co_await pending;
}

// A failure of volume or pitch reaches the caller, while a refused language is ignored so that
// speech still works in the engine's current one.
QCoro::Task<> TtsService::doInit()
{
    co_await _engine->awaitSpeakCompletion(true);
    co_await _engine->setVolume(1.0);
    co_await _engine->setPitch(1.0);
    if (auto tag = language()) {
        try {
            co_await _engine->setLanguage(*tag);
        } catch (...) { }
    }
    // Set last, so a throw above leaves it false and the next init() starts over.
    _initialized = true;
}

// Run before each utterance or series, since init() applies the language only once. A refused tag
// is thereby tried again next time.
QCoro::Task<> TtsService::applyLanguageIfAny()
{
    if (auto tag = language()) {
        try {
            co_await _engine->setLanguage(*tag);
        } catch (...) { }
    }
}

bool TtsService::featureAllowsSpeech() const
{
    // The policy is evaluated against the current time on each call, so the answer can change
    // without any setting being touched.
    return CustomerFeaturePolicySnapshot::fromPrefs(_prefs, _clock.nowUtc()).allows(CustomerFeature::textToSpeech);
}

// speakChatMessage() asks this before queueing and pump() asks again before speaking.
// buildDecision() tests the same three gates separately, because it has to name the one that
// refused.
bool TtsService::mayReadChatNow() const
{
    return enabled() && !isTemporarilyMuted() && featureAllowsSpeech();
}

// --- Chat queue ------------------------------------------------------------------------------

QCoro::Task<> TtsService::stopBeforeQuit(qint64 limitMs)
{
    // Dropped before stopping; otherwise pump() could begin the next sentence while the engine is
    // settling.
    dropQueue();
    try {
        co_await _engine->stopAndSettle(limitMs);
    } catch (...) {
        // An engine that failed has nothing under way.
    }
}

// The queue is moved out first, because finish() resumes callers at once and one of them may queue
// a new sentence. That sentence then lands in the fresh queue and does not disturb this loop. The
// sentence being spoken is not in the queue and is not affected.
void TtsService::dropQueue()
{
    auto dropped = std::move(_queue);
    _queue.clear();
    for (auto &job : dropped)
        job->finish(false);
}

QCoro::Task<std::optional<QString>> TtsService::speakChatMessage(ChatSpeechMessage message)
{
    if (!mayReadChatNow())
        co_return std::nullopt;
    const auto sentence = ChatSpeech::whatToSay(message, chatSpeechSettings());
    if (!sentence)
        co_return std::nullopt;
    auto job = std::make_shared<Job>();
    job->text = *sentence;
    // A full queue gives up its oldest sentence, so recent messages are the ones heard. The
    // sentence now sounding does not count, as pump() has already taken it out.
    if (int(_queue.size()) >= maxQueued) {
        auto oldest = _queue.front();
        _queue.pop_front();
        oldest->finish(false);
    }
    // Queued before the pump starts, as a pump that finds the queue empty ends immediately.
    _queue.push_back(job);
    if (!_pumping)
        startDetached(pump(), QStringLiteral("tts_queue"));
    // pump() runs up to its first real wait before control returns here, so the job may already be
    // finished.
    Job::Awaiter turn { job };
    // Only locals are used after this wait, because the destructor may be what resumes it.
    const bool spoken = co_await turn;
    if (!spoken)
        co_return std::nullopt;
    co_return sentence;
}

QCoro::Task<> TtsService::pump()
{
    // Set before the first wait, so a message arriving meanwhile joins the queue instead of
    // starting a second pump.
    _pumping = true;
    auto alive = _lifetime.guard();
    // The guard is tested first: after a wait the service may be gone, and its queue with it.
    while (alive && !_queue.empty()) {
        auto job = _queue.front();
        _queue.pop_front();
        // The switches may have changed while the sentence waited.
        if (!mayReadChatNow()) {
            // The loop goes on, so the remaining sentences are checked in turn and their callers
            // released too.
            job->finish(false);
            continue;
        }
        // The job has left the queue, so this is how the destructor finds its caller.
        _sounding = job;
        try {
            co_await speakQueued(job->text);
        } catch (...) {
            // a failed utterance is dropped; the queue goes on
        }
        // Reached after a throw as well, so the caller is released either way. The job is held
        // locally and may be finished even when the service is gone; the members may not be
        // touched then.
        job->finish(true);
        if (alive)
            _sounding.reset();
    }
    if (alive)
        _pumping = false;
}

QCoro::Task<> TtsService::speakQueued(QString text)
{
    co_await init();
    co_await applyLanguageIfAny();
    // Read for each sentence; the channel is lowered around this one alone and comes back up
    // before the next.
    if (duckChannelAudio()) {
        SpeechEngine *engine = _engine.get();
        Cli009ChannelAudioDucker::Action action = std::bind_front(&SpeechEngine::speak, engine, text);
        co_await _ducker->runWhileDucked(action);
    } else {
        co_await _engine->speak(text);
    }
}

// --- Notices and direct speech ---------------------------------------------------------------

Cli009SpeechDecision TtsService::buildDecision(const Cli009SpeechRequest &request) const
{
    // The first gate that fails gives the reason: an empty text during a mute is refused as
    // "empty_text", not as "temporarily_muted".
    if (!enabled())
        return Cli009SpeechDecision::refused(QStringLiteral("tts_disabled"));
    const auto feature = CustomerFeaturePolicySnapshot::fromPrefs(_prefs, _clock.nowUtc()).decision(CustomerFeature::textToSpeech);
    if (!feature.allowed)
        return Cli009SpeechDecision::refused(feature.reason);
    if (request.text.trimmed().isEmpty())
        return Cli009SpeechDecision::refused(QStringLiteral("empty_text"));
    if (isTemporarilyMuted())
        return Cli009SpeechDecision::refused(QStringLiteral("temporarily_muted"));

    Cli009DeliveryMode mode = Cli009DeliveryMode::audio;
    QString refusal;
    auto chatMode = [this](ChatScope scope) { return autoplays(scope) ? Cli009DeliveryMode::both : Cli009DeliveryMode::text; };
    switch (request.source) {
    case Cli009ScenarioSource::privateChat:
        mode = chatMode(ChatScope::private_);
        refusal = QStringLiteral("private_chat_text_only");
        break;
    case Cli009ScenarioSource::publicChat:
        mode = chatMode(ChatScope::channel);
        refusal = QStringLiteral("public_chat_text_only");
        break;
    case Cli009ScenarioSource::teamChat:
        mode = chatMode(ChatScope::team);
        refusal = QStringLiteral("team_chat_text_only");
        break;
    case Cli009ScenarioSource::branchChat:
        mode = chatMode(ChatScope::branch);
        refusal = QStringLiteral("branch_chat_text_only");
        break;
    // Notices and system events have no switch of their own. The refusal stays empty because the
    // mode here cannot be text.
    case Cli009ScenarioSource::channelNotice:
    case Cli009ScenarioSource::systemEvent:
        mode = Cli009DeliveryMode::audio;
        break;
    case Cli009ScenarioSource::manageVek:
        mode = manageVekEnabled() ? Cli009DeliveryMode::audio : Cli009DeliveryMode::text;
        refusal = QStringLiteral("managevek_muted");
        break;
    }
    const bool allowed = mode != Cli009DeliveryMode::text;
    // With the defaults an allowed request gives 1 repetition and 8 * 1000 = 8000 ms. A refusal by
    // a source's switch has count 0 but still carries the interval, unlike the earlier refusals,
    // which carry 0.
    return { allowed, allowed ? repeatCount() : 0, repeatIntervalSeconds() * 1000LL, allowed && duckChannelAudio(),
        allowed ? QStringLiteral("allowed") : refusal };
}

// For a count of 3 and 8000 ms it speaks, waits, speaks, waits and speaks, with no pause after the
// last. The first round skips the switch test because buildDecision() has just made it. A failed
// utterance ends the series and reaches the caller.
QCoro::Task<> TtsService::sayRepeatedly(QString text, int count, qint64 intervalMs)
{
    auto alive = _lifetime.guard();
    for (int i = 0; i < count; ++i) {
        // Speech turned off or muted between two repetitions ends the rest of them.
        if (i > 0 && (!enabled() || isTemporarilyMuted()))
            co_return;
        try {
            // Cuts off whatever is sounding, a queued chat sentence included. Having nothing to
            // stop, or failing to stop, must not prevent the notice.
            co_await _engine->stop();
        } catch (...) { }
        // Tested after each wait, since the engine and the clock are reached through the service.
        if (!alive)
            co_return;
        co_await _engine->speak(text);
        if (!alive)
            co_return;
        if (i + 1 < count && intervalMs > 0) {
            co_await _clock.delay(intervalMs);
            if (!alive)
                co_return;
        }
    }
}

QCoro::Task<Cli009SpeechDecision> TtsService::speakNotification(Cli009SpeechRequest request)
{
    const Cli009SpeechDecision decision = buildDecision(request);
    if (decision.allowed) {
        co_await init();
        co_await applyLanguageIfAny();
        // The whole series runs inside one ducking, so the channel stays low during the pauses as
        // well.
        if (decision.duckChannelAudio) {
            Cli009ChannelAudioDucker::Action action
                = std::bind_front(&TtsService::sayRepeatedly, this, request.text, decision.repeatCount, decision.repeatIntervalMs);
            co_await _ducker->runWhileDucked(action);
        } else {
            co_await sayRepeatedly(request.text, decision.repeatCount, decision.repeatIntervalMs);
        }
    }
    // Returned only after all the repetitions, and also when nothing was said, so the caller can
    // read the reason.
    co_return decision;
}

QCoro::Task<> TtsService::speak(QString text)
{
    // Direct speech depends only on the main switch and a non-blank text; the temporary mute, the
    // feature policy and ducking are not consulted.
    if (!enabled() || text.trimmed().isEmpty())
        co_return;
    co_await init();
    co_await applyLanguageIfAny();
    try {
        co_await _engine->stop();
    } catch (...) { }
    co_await _engine->speak(text);
}

// --- Languages -------------------------------------------------------------------------------

QCoro::Task<SpokenLanguage> TtsService::inspectLanguage(QString tag)
{
    co_await init();
    const QString wanted = hyphenated(tag);
    std::optional<bool> installed;
    std::optional<bool> available;
    // Each question has its own try, so one that fails stays "no answer" without losing the other.
    try {
        installed = boolAnswer(co_await _engine->isLanguageInstalled(wanted));
    } catch (...) { }
    try {
        available = boolAnswer(co_await _engine->isLanguageAvailable(wanted));
    } catch (...) { }
    co_return readSpokenLanguage(installed, available, wanted);
}

QCoro::Task<SpokenLanguage> TtsService::setLanguage(QString tag)
{
    co_await init();
    const SpokenLanguage inspected = co_await inspectLanguage(tag);
    if (inspected.state == SpokenLanguageState::ready) {
        // Only a ready language is saved, in hyphenated form. It is saved before the engine is
        // told, so if the engine throws, applyLanguageIfAny() tries the tag again before the next
        // utterance.
        co_await _prefs.setStringValue(languageKey, inspected.tag);
        co_await _engine->setLanguage(inspected.tag);
    }
    co_return inspected;
}

QCoro::Task<QVariantMap> TtsService::whichAreInstalled(QStringList tags, bool *answered)
{
    // At most 8 tags per engine call, yielding to the event loop between calls: some engines
    // answer slowly and block while they do.
    QVariantMap merged;
    bool any = false;
    // 20 tags go out as 8, 8 and 4; mid() shortens the last batch by itself.
    for (qsizetype start = 0; start < tags.size(); start += 8) {
        try {
            const QVariant answer = co_await _engine->areLanguagesInstalled(tags.mid(start, 8));
            if (answer.typeId() == QMetaType::QVariantMap) {
                const QVariantMap map = answer.toMap();
                for (auto it = map.cbegin(); it != map.cend(); ++it)
                    if (it.value().typeId() == QMetaType::Bool)
                        merged.insert(it.key(), it.value());
                // Any map counts as an answer, even an empty one. listLanguages() then judges the
                // tags it lacks by their voices instead of assuming they are ready.
                any = true;
            }
        } catch (...) {
            // this batch counts as no answer
        }
        co_await _clock.delay(0);
    }
    *answered = any;
    co_return merged;
}

QCoro::Task<QList<SpokenLanguage>> TtsService::listLanguages()
{
    co_await init();
    // A failure here ends the listing, whereas a failing getLanguages() below only leaves out its
    // extra tags.
    const QVariant voices = co_await _engine->getVoices();
    std::set<QString> voiceTags;
    std::set<QString> all;
    if (voices.canConvert<QVariantList>() && voices.typeId() == QMetaType::QVariantList) {
        for (const QVariant &voice : voices.toList()) {
            if (auto tag = voiceTag(voice)) {
                voiceTags.insert(*tag);
                all.insert(*tag);
            }
        }
    }
    try {
        const QVariant languages = co_await _engine->getLanguages();
        if (languages.typeId() == QMetaType::QVariantList || languages.typeId() == QMetaType::QStringList) {
            for (const QVariant &item : languages.toList()) {
                const QString tag = hyphenated(item.toString().trimmed());
                if (!tag.isEmpty())
                    all.insert(tag);
            }
        }
    } catch (...) {
        // the voices alone are listed
    }
    // Returns before anything is remembered, so an engine that lists nothing does not overwrite
    // the last stored answer.
    if (all.empty())
        co_return QList<SpokenLanguage> {};
    QStringList sorted;
    for (const auto &tag : all)
        sorted << tag; // std::set orders by code units
    auto answeredFlag = std::make_shared<bool>(false);
    const QVariantMap installed = co_await whichAreInstalled(sorted, answeredFlag.get());
    const bool answered = *answeredFlag;

    QList<SpokenLanguage> list;
    // An interface language without any tag is put at the front as not offered. With "de-DE" and
    // "en-GB" the list starts with "fa-IR" as not offered; "en-GB" is enough to cover English.
    static const std::pair<const char *, const char *> uiLanguages[] = { { "en", "en-US" }, { "fa", "fa-IR" } };
    for (const auto &[code, preferred] : uiLanguages) {
        if (!offersLanguage(sorted, code))
            list.append({ QString::fromLatin1(preferred), SpokenLanguageState::notOffered });
    }
    for (const QString &tag : sorted) {
        // The engine's own yes or no decides first. Without one, a tag is ready if a voice has it.
        // If there was neither an answer nor any voice, there is no evidence against the tag and
        // it stays ready.
        SpokenLanguageState state = SpokenLanguageState::ready;
        const QVariant known = installed.value(tag);
        if (known.typeId() == QMetaType::Bool)
            state = known.toBool() ? SpokenLanguageState::ready : SpokenLanguageState::needsDownload;
        else if (answered || !voiceTags.empty())
            state = voiceTags.count(tag) ? SpokenLanguageState::ready : SpokenLanguageState::needsDownload;
        list.append({ tag, state });
    }
    rememberWhatItSaid(list);
    co_return list;
}

void TtsService::rememberWhatItSaid(const QList<SpokenLanguage> &list)
{
    // Written by hand: the members keep their order ("at" then "languages"; "tag" then "state").
    QStringList items;
    for (const auto &language : list)
        items << QStringLiteral("{\"tag\":") + jsonString(language.tag) + QStringLiteral(",\"state\":")
                + jsonString(spokenLanguageStateName(language.state)) + QStringLiteral("}");
    const QString json = QStringLiteral("{\"at\":") + jsonString(toIsoUtc(_clock.nowUtc())) + QStringLiteral(",\"languages\":[")
        + items.join(QLatin1Char(',')) + QStringLiteral("]}");
    // Not awaited, so the list reaches its caller without waiting for the store.
    startDetached(storeQuietly(&_prefs, languagesLearnedKey, json), QStringLiteral("tts_languages"));
}

bool TtsService::whatItSaidIsStillFresh() const
{
    const auto stored = _prefs.getStringValue(languagesLearnedKey);
    if (!stored || stored->trimmed().isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    if (!doc.isObject())
        return false;
    const auto at = parseIsoDateTime(doc.object().value(QStringLiteral("at")).toVariant().toString());
    if (!at)
        return false;
    // The distance counts in both directions, so a time far ahead of a clock that was set back
    // does not pass as fresh.
    return qAbs(at->msecsTo(_clock.nowUtc())) < freshForMs;
}

// Does not look at the age; whatItSaidIsStillFresh() answers that separately. Unreadable content
// gives an empty list.
QList<SpokenLanguage> TtsService::whatItSaidLastTime() const
{
    QList<SpokenLanguage> list;
    const auto stored = _prefs.getStringValue(languagesLearnedKey);
    if (!stored || stored->trimmed().isEmpty())
        return list;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    QJsonArray languages;
    if (doc.isObject()) {
        const QJsonValue member = doc.object().value(QStringLiteral("languages"));
        if (!member.isArray())
            return list;
        languages = member.toArray();
    } else if (doc.isArray()) {
        // A bare array is read too, but having no "at" it does not count as fresh.
        languages = doc.array();
    } else {
        return list;
    }
    for (const QJsonValue &element : languages) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const QString tag = object.value(QStringLiteral("tag")).toVariant().toString();
        if (tag.trimmed().isEmpty())
            continue;
        // An unrecognised state word keeps its entry as unknown, while entries without a tag were
        // skipped above.
        list.append({ tag, spokenLanguageStateFromName(object.value(QStringLiteral("state")).toVariant().toString()) });
    }
    return list;
}

} // namespace zelmor
