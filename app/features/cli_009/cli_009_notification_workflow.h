#pragma once

#include "core/services/tts/cli_009_speech.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace zelmor {

// Names of speech languages as the speech service knows them. The speech service owns the
// language tables and hands its naming to the settings page that builds this card.
class SpokenLanguageNaming
{
public:
    virtual ~SpokenLanguageNaming() = default;
    // "Persian (Iran)" for "fa-IR"; the tag itself for an unknown language.
    virtual QString name(const QString &tag) const = 0;
    // The install help's heading for a language in `state` ("ready", "needsDownload", …).
    virtual QString headline(const QString &name, const QString &state) const = 0;
};

enum class Cli009NotificationWorkflowState { loading, success, empty, denied, disabled, error };
QString cli009StateName(Cli009NotificationWorkflowState state);

// The settings page's snapshot of the read-aloud settings. Language states are the state words
// "ready", "needsDownload", "notOffered" and "unknown"; chats are chat scope words.
struct Cli009NotificationWorkflowSnapshot
{
    bool policyAllows = false;
    bool enabled = false;
    bool loading = false;
    QStringList voices;
    QMap<QString, QString> languageStates;
    QString selectedLanguage;
    std::optional<QString> errorText;
    std::optional<QString> languageHelp; // the tag whose install help is shown
    bool canInstallVoices = false;
    QStringList chatsToRead;
    bool sayWhoSentIt = false;
    QString messageFilter = QStringLiteral("everyMessage"); // or "botsOnly"
    bool operatorAlerts = false;
    bool lowerChannelVolume = false;
    int repeatCount = 1;
    int repeatIntervalSeconds = 0;
    std::optional<QDateTime> mutedUntil;
};

struct Cli009NotificationWorkflowViewModel
{
    Cli009NotificationWorkflowSnapshot snapshot;
    Cli009NotificationWorkflowState state = Cli009NotificationWorkflowState::loading;
    // An L10n key: "tts.label.loading", "tts.label.muted", …
    QString labelKey;
    bool showHelp = false;

    static Cli009NotificationWorkflowViewModel fromSnapshot(const QDateTime &now, const Cli009NotificationWorkflowSnapshot &snapshot);
    // What the card binds to.
    [[nodiscard]] QVariantMap toView(const SpokenLanguageNaming &naming) const;
};

} // namespace zelmor
