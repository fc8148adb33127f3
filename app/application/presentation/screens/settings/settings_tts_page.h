#pragma once

// The speech page: the settings controller's speech values as the read-aloud card's snapshot, and
// each of the card's actions bound to a controller operation or a toast of the page's own.
#include "core/services/tts/cli_009_speech.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class SettingsController;
class SharedPrefsStorageService;
struct Cli009NotificationWorkflowSnapshot;

class SettingsTtsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsController *controller READ controller WRITE setController NOTIFY viewChanged)
    // What the card binds to, rebuilt (with a fresh "now") on every change of the controller.
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)

public:
    explicit SettingsTtsPageState(QObject *parent = nullptr);

    [[nodiscard]] SettingsController *controller() const { return _controller; }
    void setController(SettingsController *controller);
    [[nodiscard]] QVariantMap view() const;
    [[nodiscard]] Cli009NotificationWorkflowSnapshot snapshot() const;

    // The phrase of "Test voice": Persian for a language tag starting with "fa" in any case.
    static QString testPhrase(const QString &languageTag);
    static QString scenarioLabel(Cli009ScenarioSource source);
    static QString reasonLabel(const QString &reason);
    // The toast after a preview.
    static QString previewToast(Cli009ScenarioSource source, const Cli009SpeechDecision &decision);

    Q_INVOKABLE void warmUp();
    Q_INVOKABLE void setReadAloud(bool on);
    Q_INVOKABLE void pickLanguage(const QString &tag);
    Q_INVOKABLE void setChat(const QString &scope, bool on);
    Q_INVOKABLE void setSayWho(bool on);
    Q_INVOKABLE void setFilter(const QString &filter);
    Q_INVOKABLE void setOperatorAlerts(bool on);
    Q_INVOKABLE void setLowerVolume(bool on);
    Q_INVOKABLE void setRepeatCount(int count);
    Q_INVOKABLE void setRepeatInterval(int seconds);
    // 0 clears the mute.
    Q_INVOKABLE void mute(int minutes);
    Q_INVOKABLE void testVoice();
    Q_INVOKABLE void preview(const QString &source);
    Q_INVOKABLE static void openPhoneVoices();
    Q_INVOKABLE static void installVoices();
    Q_INVOKABLE void dismissLanguageHelp();

signals:
    void viewChanged();

private:
    // The controller, or null after reporting that it is missing.
    SettingsController *_live() const;
    QCoro::Task<> _preview(Cli009ScenarioSource source);

    QPointer<SettingsController> _controller;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
};

} // namespace zelmor
