/*
 * Turns the settings controller's speech values into the map the read-aloud card binds to, and
 * passes the card's actions back to the controller. A change in the controller raises viewChanged,
 * after which view() builds a new snapshot and lets the view model shape it. Actions run detached
 * and hand nothing back to the card directly; their effect returns through the controller's change
 * signal. The page keeps no copy of the speech settings, so a controller must be set before
 * anything but an empty view can appear.
 */
#include "application/presentation/screens/settings/settings_tts_page.h"

#include "application/presentation/screens/settings/settings_controller.h"
#include "core/async/async.h"
#include "core/chat/chat_speech.h"
#include "core/di/service_locator.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/tts/spoken_language.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"
#include "features/cli_009/cli_009_notification_workflow.h"

#include <array>

namespace zelmor {
namespace {

// The speech service's own names and sentences for the languages.
class ServiceNaming final : public SpokenLanguageNaming
{
public:
    QString name(const QString &tag) const override { return spokenLanguageName(tag); }
    // Only the state matters for the sentence, so the temporary language carries an empty tag, and
    // the given name is passed to its headline().
    QString headline(const QString &name, const QString &state) const override
    {
        return SpokenLanguage { QString(), spokenLanguageStateFromName(state) }.headline(name);
    }
};

// The words preview() accepts from QML, matched exactly and with case. A scenario missing here
// cannot be previewed from the card, even if scenarioLabel() has a text for it.
constexpr std::array<std::pair<Cli009ScenarioSource, const char *>, 7> scenarios { {
    { Cli009ScenarioSource::privateChat, "privateChat" },
    { Cli009ScenarioSource::publicChat, "publicChat" },
    { Cli009ScenarioSource::teamChat, "teamChat" },
    { Cli009ScenarioSource::branchChat, "branchChat" },
    { Cli009ScenarioSource::channelNotice, "channelNotice" },
    { Cli009ScenarioSource::systemEvent, "systemEvent" },
    { Cli009ScenarioSource::manageVek, "manageVek" },
} };

// Reports the mistake without throwing, so control returns to the caller, which has to stop by
// itself.
void reportMisuse(const QString &what)
{
    GuardedZone::report(std::make_exception_ptr(StateError(what)), QStringLiteral("settings_tts"));
}

} // namespace

SettingsTtsPageState::SettingsTtsPageState(QObject *parent)
    : QObject(parent)
    , _prefs(sl().get<SharedPrefsStorageService>())
{ }

// Cuts the connections from the old controller to this page before taking the new one; otherwise
// changes in the old one would still refresh the card. The final signal is sent for a null
// controller too, so the card falls back to the empty view.
void SettingsTtsPageState::setController(SettingsController *controller)
{
    if (_controller == controller)
        return;
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
    _controller = controller;
    if (_controller)
        connect(_controller, &SettingsController::changed, this, &SettingsTtsPageState::viewChanged);
    emit viewChanged();
}

// Every action that goes through here must test the result, since a missing controller is reported
// and then returned as null.
SettingsController *SettingsTtsPageState::_live() const
{
    if (!_controller)
        reportMisuse(QStringLiteral("The speech page has no settings controller"));
    return _controller;
}

// Needs a controller, which it dereferences without a test; view() checks for one first. Whether
// policy allows speech is read from the preferences, and the other values come from the controller
// or are fixed here.
Cli009NotificationWorkflowSnapshot SettingsTtsPageState::snapshot() const
{
    const SettingsController &c = *_controller;
    Cli009NotificationWorkflowSnapshot s;
    s.policyAllows = CustomerFeaturePolicySnapshot::fromPrefs(*_prefs).allows(CustomerFeature::textToSpeech);
    s.enabled = c.ttsEnabled();
    s.loading = c.ttsLanguagesLoading();
    s.voices = c.ttsLanguages();
    const QVariantMap states = c.ttsLanguageStates();
    for (auto it = states.begin(); it != states.end(); ++it)
        s.languageStates.insert(it.key(), it.value().toString());
    s.selectedLanguage = c.ttsLanguage();
    // The error, the language help and the mute time are filled in only when the controller has
    // one; otherwise the snapshot keeps its own defaults for them.
    if (!c.ttsLanguageError().isEmpty())
        s.errorText = c.ttsLanguageError();
    if (const auto help = c.ttsLanguageHelp())
        s.languageHelp = help->tag;
    s.canInstallVoices = false;
    s.chatsToRead = c.ttsAutoplayScopeWords();
    s.sayWhoSentIt = c.ttsSayWhoSentIt();
    s.messageFilter = c.ttsMessageFilterName();
    s.operatorAlerts = c.manageVekTtsEnabled();
    s.lowerChannelVolume = c.duckChannelAudio();
    s.repeatCount = c.ttsRepeatCount();
    s.repeatIntervalSeconds = c.ttsRepeatIntervalSeconds();
    if (c.ttsMuteUntil().isValid())
        s.mutedUntil = c.ttsMuteUntil();
    return s;
}

// The time is taken in UTC at each call and handed to the view model with the snapshot, so the map
// reflects the moment it was built and does not advance until the next viewChanged.
QVariantMap SettingsTtsPageState::view() const
{
    if (!_controller)
        return {};
    const QDateTime now = Clock::instance().now().toUTC();
    return Cli009NotificationWorkflowViewModel::fromSnapshot(now, snapshot()).toView(ServiceNaming());
}

QString SettingsTtsPageState::testPhrase(const QString &languageTag)
{
    if (languageTag.toLower().startsWith(QLatin1String("fa")))
        return QStringLiteral("سلام. تست صدای برنامه آماده است.");
    return QStringLiteral("Text to speech is ready.");
}

// These words go into toasts and differ from the keys in the table above: publicChat reads
// "channel chat" and manageVek reads "operator alert". There is no default case, so a compiler
// that checks enum switches can point out a source without a label.
QString SettingsTtsPageState::scenarioLabel(Cli009ScenarioSource source)
{
    switch (source) {
    case Cli009ScenarioSource::privateChat:
        return QStringLiteral("private chat");
    case Cli009ScenarioSource::publicChat:
        return QStringLiteral("channel chat");
    case Cli009ScenarioSource::teamChat:
        return QStringLiteral("team chat");
    case Cli009ScenarioSource::branchChat:
        return QStringLiteral("branch chat");
    case Cli009ScenarioSource::channelNotice:
        return QStringLiteral("channel notice");
    case Cli009ScenarioSource::systemEvent:
        return QStringLiteral("system event");
    case Cli009ScenarioSource::manageVek:
        return QStringLiteral("operator alert");
    }
    return {};
}

// Translates a decision's reason code into words that fit after "Skipped the ... preview:". An
// unknown code gets the general policy sentence, so a new code still yields a readable toast.
QString SettingsTtsPageState::reasonLabel(const QString &reason)
{
    static const std::array<std::pair<const char *, const char *>, 8> words { {
        { "tts_disabled", "text-to-speech is disabled" },
        { "temporarily_muted", "temporary mute is active" },
        { "private_chat_text_only", "private chat is not read out loud" },
        { "public_chat_text_only", "channel chat is not read out loud" },
        { "team_chat_text_only", "team chat is not read out loud" },
        { "branch_chat_text_only", "branch chat is not read out loud" },
        { "managevek_muted", "operator alerts are turned off" },
        { "empty_text", "the preview message is empty" },
    } };
    for (const auto &[code, said] : words)
        if (reason == QLatin1String(code))
            return QString::fromUtf8(said);
    return QStringLiteral("audio playback is blocked by the current policy");
}

// An allowed team chat decision with repeatCount 2 gives "Played the team chat preview 2
// time(s)."; a refused one with temporarily_muted gives "Skipped the team chat preview: temporary
// mute is active."
QString SettingsTtsPageState::previewToast(Cli009ScenarioSource source, const Cli009SpeechDecision &decision)
{
    if (decision.allowed)
        return QStringLiteral("Played the %1 preview %2 time(s).").arg(scenarioLabel(source)).arg(decision.repeatCount);
    return QStringLiteral("Skipped the %1 preview: %2.").arg(scenarioLabel(source), reasonLabel(decision.reason));
}

// The controller's task is started and not awaited, as in the setters below, so the call returns
// to QML before the work is necessarily done.
void SettingsTtsPageState::warmUp()
{
    if (SettingsController *c = _live())
        startDetached(c->ensureSpeechReady(), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::setReadAloud(bool on)
{
    if (SettingsController *c = _live())
        startDetached(c->setTtsEnabled(on), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::pickLanguage(const QString &tag)
{
    if (SettingsController *c = _live())
        startDetached(c->pickTtsLanguage(tag), QStringLiteral("settings_tts"));
}
// The scope word is checked before the controller is asked for, so an unknown word is reported and
// changes no setting.
void SettingsTtsPageState::setChat(const QString &scope, bool on)
{
    const auto chat = chatScopeOfWord(scope);
    if (!chat) {
        reportMisuse(QStringLiteral("No chat scope is called ") + scope);
        return;
    }
    if (SettingsController *c = _live())
        startDetached(c->setTtsAutoplay(*chat, on), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::setSayWho(bool on)
{
    if (SettingsController *c = _live())
        startDetached(c->setTtsSayWhoSentIt(on), QStringLiteral("settings_tts"));
}
// The card sends the filter as its storage word, which is converted here to the value the
// controller expects.
void SettingsTtsPageState::setFilter(const QString &filter)
{
    if (SettingsController *c = _live())
        startDetached(c->setTtsMessageFilter(chatSpeechFilterFromStorage(filter)), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::setOperatorAlerts(bool on)
{
    if (SettingsController *c = _live())
        startDetached(c->setManageVekTtsEnabled(on), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::setLowerVolume(bool on)
{
    if (SettingsController *c = _live())
        startDetached(c->setDuckChannelAudio(on), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::setRepeatCount(int count)
{
    if (SettingsController *c = _live())
        startDetached(c->setTtsRepeatCount(count), QStringLiteral("settings_tts"));
}
void SettingsTtsPageState::setRepeatInterval(int seconds)
{
    if (SettingsController *c = _live())
        startDetached(c->setTtsRepeatIntervalSeconds(seconds), QStringLiteral("settings_tts"));
}
// Minutes become milliseconds, so 15 gives 900,000. Widening to 64 bits before multiplying
// matters, as 35,792 minutes would already overflow a 32-bit int. Zero and negative values pass no
// duration.
void SettingsTtsPageState::mute(int minutes)
{
    const std::optional<qint64> duration = minutes > 0 ? std::optional<qint64>(qint64(minutes) * 60'000) : std::nullopt;
    if (SettingsController *c = _live())
        startDetached(c->setTemporaryTtsMute(duration), QStringLiteral("settings_tts"));
}
// The phrase follows the language selected at the moment of the tap, so the sample text suits that
// choice.
void SettingsTtsPageState::testVoice()
{
    if (SettingsController *c = _live())
        startDetached(c->ttsSpeak(testPhrase(c->ttsLanguage())), QStringLiteral("settings_tts"));
}
// Looks the word up in the scenario table and starts the first match; a word that is not there is
// reported and nothing plays.
void SettingsTtsPageState::preview(const QString &source)
{
    for (const auto &[value, word] : scenarios)
        if (source == QLatin1String(word)) {
            startDetached(_preview(value), QStringLiteral("settings_tts"));
            return;
        }
    reportMisuse(QStringLiteral("No preview is called ") + source);
}

QCoro::Task<> SettingsTtsPageState::_preview(Cli009ScenarioSource source)
{
    QPointer<SettingsTtsPageState> self(this);
    // Held as a weak pointer of its own, because the controller may disappear during the preview
    // independently of the page. With no controller at the start, the preview ends without a
    // toast.
    const QPointer<SettingsController> controller = _controller;
    if (!controller)
        co_return;
    const Cli009SpeechDecision decision = co_await controller->previewTtsScenario(source);
    // A preview that ends after the page went says nothing.
    if (!self || !controller)
        co_return;
    AppNotifications::instance().info(previewToast(source, decision));
}

void SettingsTtsPageState::openPhoneVoices()
{
    AppNotifications::instance().info(QStringLiteral("Install or enable a local voice in device settings."));
}
void SettingsTtsPageState::installVoices()
{
    AppNotifications::instance().info(QStringLiteral("Add the language to this device, then open this screen again."));
}
// Runs directly on the controller, with no task to start, unlike the setters above.
void SettingsTtsPageState::dismissLanguageHelp()
{
    if (SettingsController *c = _live())
        c->dismissTtsLanguageHelp();
}

} // namespace zelmor
