/*
 * Holds the list of audio outputs for a sheet and passes the user's choice on to the route
 * controller. Loading starts in the constructor and runs as a detached coroutine, as does each
 * choice, so both may finish after this object is gone and check for that before touching it. The
 * current route is never stored here.
 */
#include "application/presentation/screens/ptt/widgets/audio_control_sheet_state.h"

#include "core/async/async.h"

#include <QPointer>

namespace zelmor {

AudioControlSheetState::AudioControlSheetState(QObject *parent)
    : AudioControlSheetState(AudioRouteController::instance(), parent)
{ }

AudioControlSheetState::AudioControlSheetState(AudioRouteController &controller, QObject *parent)
    : QObject(parent)
    , _controller(controller)
{
    connect(&_controller, &AudioRouteController::changed, this, &AudioControlSheetState::changed);
    startDetached(load(), QStringLiteral("ptt.audio_sheet"));
}

QVariantList AudioControlSheetState::options() const
{
    QVariantList list;
    for (const AudioOutputOption &option : _options)
        list.append(QVariantMap { { QStringLiteral("route"), int(option.route) }, { QStringLiteral("label"), option.label },
            { QStringLiteral("current"), option.route == _controller.currentRoute() } });
    // The current mark is worked out on each read, so a route change needs only the forwarded
    // changed signal, not a new list.
    return list;
}

QCoro::Task<> AudioControlSheetState::load()
{
    QPointer<AudioControlSheetState> self(this);
    auto options = co_await _controller.availableOutputs();
    // Closed before the list arrived: nothing to keep.
    if (!self)
        co_return;
    _options = std::move(options);
    _loading = false;
    Q_EMIT changed();
}

void AudioControlSheetState::choose(int index)
{
    // An index from before the list arrived, or past its end, is ignored.
    if (index < 0 || index >= _options.size())
        return;
    startDetached(chooseAsync(_options[index]), QStringLiteral("ptt.audio_sheet"));
}

// Takes the option by value, so the coroutine keeps its own copy across the wait, whatever happens
// to _options.
QCoro::Task<> AudioControlSheetState::chooseAsync(AudioOutputOption option)
{
    QPointer<AudioControlSheetState> self(this);
    co_await _controller.choose(option);
    if (!self)
        co_return;
    Q_EMIT chosen(int(option.route));
    Q_EMIT changed();
}

void AudioControlSheetState::setNotificationsSilenced(bool silenced)
{
    _controller.setNotificationsSilenced(silenced);
    Q_EMIT changed();
}

} // namespace zelmor
