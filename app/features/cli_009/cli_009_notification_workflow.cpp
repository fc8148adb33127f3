/*
 * Builds the read-aloud settings card's data in two steps. fromSnapshot keeps a copy of the
 * settings, folds their flags into one state and derives the label key and help flag from them.
 * toView then flattens that model into a map of plain values, asking the naming object for
 * language names and the help heading. The state words also end the label keys, so changing a word
 * changes which translation is looked up.
 */
#include "features/cli_009/cli_009_notification_workflow.h"

#include <QVariantList>

namespace zelmor {

QString cli009StateName(Cli009NotificationWorkflowState state)
{
    switch (state) {
    case Cli009NotificationWorkflowState::loading:
        return QStringLiteral("loading");
    case Cli009NotificationWorkflowState::success:
        return QStringLiteral("success");
    case Cli009NotificationWorkflowState::empty:
        return QStringLiteral("empty");
    case Cli009NotificationWorkflowState::denied:
        return QStringLiteral("denied");
    case Cli009NotificationWorkflowState::disabled:
        return QStringLiteral("disabled");
    case Cli009NotificationWorkflowState::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enum; with no default case, a compiler can warn when a
    // new state lacks a word.
    return {};
}

Cli009NotificationWorkflowViewModel Cli009NotificationWorkflowViewModel::fromSnapshot(
    const QDateTime &now, const Cli009NotificationWorkflowSnapshot &s)
{
    using State = Cli009NotificationWorkflowState;
    Cli009NotificationWorkflowViewModel vm;
    vm.snapshot = s;
    // The first match wins, so the order is the priority: a refused policy hides loading, and a
    // switched-off feature hides an error. errorText counts by being set, even if it is empty.
    vm.state = !s.policyAllows ? State::denied
        : s.loading            ? State::loading
        : !s.enabled           ? State::disabled
        : s.errorText          ? State::error
        : s.voices.isEmpty()   ? State::empty
                               : State::success;
    // The mute ends at the very moment of mutedUntil. It is judged once against `now`, so a new
    // model is needed for the label to change when the mute runs out.
    const bool muted = s.mutedUntil && *s.mutedUntil > now;
    if (vm.state == State::success)
        vm.labelKey = muted ? QStringLiteral("tts.label.muted") : QStringLiteral("tts.label.ready");
    else
        vm.labelKey = QStringLiteral("tts.label.") + cli009StateName(vm.state);
    // Independent of the state: a disabled card with no voices has this flag set too.
    vm.showHelp = s.errorText.has_value() || s.voices.isEmpty();
    return vm;
}

QVariantMap Cli009NotificationWorkflowViewModel::toView(const SpokenLanguageNaming &naming) const
{
    const auto &s = snapshot;
    QVariantList languages;
    for (const QString &tag : s.voices) {
        // This local hides the member `state` inside the loop. A tag with no entry gives an empty
        // word and so no suffix, whereas the help below treats a missing entry as "unknown".
        const QString state = s.languageStates.value(tag);
        QString suffixKey;
        if (state == QLatin1String("needsDownload"))
            suffixKey = QStringLiteral("tts.needsDownloading");
        else if (state == QLatin1String("notOffered") || state == QLatin1String("unknown"))
            suffixKey = QStringLiteral("tts.notOnThisPhone");
        languages.append(QVariantMap {
            { QStringLiteral("tag"), tag }, { QStringLiteral("name"), naming.name(tag) }, { QStringLiteral("suffixKey"), suffixKey } });
    }
    QVariantMap help;
    if (s.languageHelp) {
        const QString state = s.languageStates.value(*s.languageHelp, QStringLiteral("unknown"));
        QStringList steps;
        QString button;
        // A ready language keeps its headline but gets no steps and no button.
        if (state != QLatin1String("ready")) {
            // Where voices can't be installed, the browser steps apply whatever the language's
            // state, again without a button.
            if (!s.canInstallVoices) {
                steps = { QStringLiteral("tts.help.browser1"), QStringLiteral("tts.help.browser2"), QStringLiteral("tts.help.browser3") };
            } else if (state == QLatin1String("needsDownload")) {
                steps
                    = { QStringLiteral("tts.help.download1"), QStringLiteral("tts.help.download2"), QStringLiteral("tts.help.download3") };
                button = QStringLiteral("tts.help.installVoices");
            } else {
                // Covers "notOffered", "unknown" and any other word except "ready" and
                // "needsDownload".
                steps = { QStringLiteral("tts.help.engine1"), QStringLiteral("tts.help.engine2"), QStringLiteral("tts.help.engine3"),
                    QStringLiteral("tts.help.engine4") };
                button = QStringLiteral("tts.help.speechSettings");
            }
        }
        help = { { QStringLiteral("headline"), naming.headline(naming.name(*s.languageHelp), state) },
            { QStringLiteral("stepKeys"), steps }, { QStringLiteral("buttonKey"), button } };
    }
    // `state` is the member again here. Input stays enabled in the disabled, error and empty
    // states, so the settings can still be changed there.
    return {
        { QStringLiteral("state"), cli009StateName(state) },
        { QStringLiteral("labelKey"), labelKey },
        { QStringLiteral("showHelp"), showHelp },
        { QStringLiteral("inputEnabled"),
            state != Cli009NotificationWorkflowState::denied && state != Cli009NotificationWorkflowState::loading },
        { QStringLiteral("enabled"), s.enabled },
        { QStringLiteral("operatorAlerts"), s.operatorAlerts },
        { QStringLiteral("chatsToRead"), s.chatsToRead },
        { QStringLiteral("sayWhoSentIt"), s.sayWhoSentIt },
        { QStringLiteral("messageFilter"), s.messageFilter },
        { QStringLiteral("languages"), languages },
        { QStringLiteral("selectedLanguage"), s.selectedLanguage },
        { QStringLiteral("help"), help },
        { QStringLiteral("errorText"), s.errorText.value_or(QString()) },
        { QStringLiteral("lowerChannelVolume"), s.lowerChannelVolume },
        { QStringLiteral("repeatCount"), s.repeatCount },
        { QStringLiteral("repeatIntervalSeconds"), s.repeatIntervalSeconds },
    };
}

} // namespace zelmor
