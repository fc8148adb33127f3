/*
 * Gives the sounds page its tone lists, previews and choices. Lists, normalised ids and previews
 * come straight from AudioPlayerHelper through static methods, while a choice goes to the settings
 * controller, which has to be set first. Asynchronous calls are detached, so the page does not
 * wait for them.
 */
#include "application/presentation/screens/settings/sounds_section.h"

#include "application/presentation/screens/settings/settings_controller.h"
#include "core/async/async.h"
#include "core/services/audio/audio_player_helper.h"

#include <QVariantMap>

namespace zelmor {
namespace {
QVariantList rowsOf(const QList<CallRingtoneChoice> &choices)
{
    QVariantList rows;
    for (const CallRingtoneChoice &c : choices)
        rows << QVariantMap { { QStringLiteral("id"), c.id }, { QStringLiteral("title"), c.title },
            { QStringLiteral("description"), c.description } };
    return rows;
}
void reportNoController()
{
    // Builds the exception without throwing it, so the failure is reported and the caller simply
    // returns.
    GuardedZone::report(std::make_exception_ptr(StateError(QStringLiteral("The sounds page has no settings controller"))),
        QStringLiteral("settings_sounds"));
}
} // namespace

SoundsSectionState::SoundsSectionState(QObject *parent)
    : QObject(parent)
{ }

SoundsSectionState::~SoundsSectionState()
{
    // The stop is a static call and uses no member, so it may finish after this object is gone.
    startDetached(AudioPlayerHelper::stopCallRingtone(), QStringLiteral("settings_sounds"));
}

QVariantList SoundsSectionState::ringtones()
{
    return rowsOf(AudioPlayerHelper::ringtones());
}

QVariantList SoundsSectionState::ringbacks()
{
    return rowsOf(AudioPlayerHelper::ringbacks());
}

void SoundsSectionState::setController(SettingsController *controller)
{
    if (_controller == controller)
        return;
    // Held in a QPointer, which turns null when the controller is destroyed; the choose methods
    // therefore check it on each call.
    _controller = controller;
    emit controllerChanged();
}

QString SoundsSectionState::shownRingtone(const QString &id)
{
    return AudioPlayerHelper::normalizedCallRingtone(id);
}

QString SoundsSectionState::shownRingback(const QString &id)
{
    return AudioPlayerHelper::normalizedCallRingback(id);
}

void SoundsSectionState::chooseRingtone(const QString &id)
{
    if (!_controller) {
        reportNoController();
        return;
    }
    startDetached(_controller->setCallRingtone(id), QStringLiteral("settings_sounds"));
}

void SoundsSectionState::chooseRingback(const QString &id)
{
    if (!_controller) {
        reportNoController();
        return;
    }
    startDetached(_controller->setCallRingback(id), QStringLiteral("settings_sounds"));
}

void SoundsSectionState::previewRingtone(const QString &id)
{
    // A preview needs no controller and does not pass the id to one, so listening to a tone leaves
    // the choice alone.
    startDetached(AudioPlayerHelper::previewCallRingtone(id), QStringLiteral("settings_sounds"));
}

void SoundsSectionState::previewRingback(const QString &id)
{
    startDetached(AudioPlayerHelper::previewCallRingback(id), QStringLiteral("settings_sounds"));
}

} // namespace zelmor
