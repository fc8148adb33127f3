/*
 * Keeps two process-wide lists of key listeners, passes events through them and gives key codes
 * readable names. Capture listeners run first, and one that answers true ends the delivery; plain
 * listeners run only when none did. Registration works only while capture is switched on, and it
 * starts off, so setCaptureAvailable(true) has to come before listeners are added. The lists have
 * no lock, so callers must stay on one thread.
 */
#include "core/services/hardware_keys.h"

#include <algorithm>

namespace zelmor {
namespace {

struct Registry
{
    bool captureAvailable = false;
    QList<HardwareKeys::Listener> listeners;
    QList<HardwareKeys::CaptureListener> captureListeners;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Compares pointers, not the functions behind them. One entry goes per call, so a listener added
// twice needs two removals.
template <typename L> void removeFirst(QList<L> &list, const L &listener)
{
    const auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end())
        list.erase(it);
}

} // namespace

QString HwKeyEvent::label() const
{
    return HardwareKeys::labelFor(keyCode, scanCode);
}

// std::function has no equality between two functions, so the shared pointer serves as the
// identity. Wrapping the same function twice gives two different listeners; keep the returned
// pointer to remove it later.
HardwareKeys::Listener HardwareKeys::makeListener(std::function<void(const HwKeyEvent &)> f)
{
    return std::make_shared<const std::function<void(const HwKeyEvent &)>>(std::move(f));
}

HardwareKeys::CaptureListener HardwareKeys::makeCaptureListener(std::function<bool(const HwKeyEvent &)> f)
{
    return std::make_shared<const std::function<bool(const HwKeyEvent &)>>(std::move(f));
}

void HardwareKeys::addListener(Listener listener)
{
    // A refused listener is dropped without notice. Keeping null out here lets deliver dereference
    // each entry unchecked.
    if (registry().captureAvailable && listener)
        registry().listeners.append(std::move(listener));
}

void HardwareKeys::addCaptureListener(CaptureListener listener)
{
    if (registry().captureAvailable && listener)
        registry().captureListeners.append(std::move(listener));
}

void HardwareKeys::removeListener(const Listener &listener)
{
    removeFirst(registry().listeners, listener);
}

void HardwareKeys::removeCaptureListener(const CaptureListener &listener)
{
    removeFirst(registry().captureListeners, listener);
}

int HardwareKeys::listenerCount()
{
    return int(registry().listeners.size());
}

int HardwareKeys::captureListenerCount()
{
    return int(registry().captureListeners.size());
}

QCoro::Task<> HardwareKeys::setMediaButtonCaptureActive(bool)
{
    co_return;
}

QCoro::Task<> HardwareKeys::openAccessibilityKeyCaptureSettings()
{
    co_return;
}

QString HardwareKeys::labelFor(qint64 keyCode, qint64 scanCode)
{
    switch (keyCode) {
    case 24:
        return QStringLiteral("Volume Up");
    case 25:
        return QStringLiteral("Volume Down");
    case 27:
        return QStringLiteral("Camera");
    case 79:
        return QStringLiteral("Headset Hook");
    case 84:
        return QStringLiteral("Search");
    case 85:
        return QStringLiteral("Play/Pause");
    case 86:
        return QStringLiteral("Stop");
    case 87:
        return QStringLiteral("Next");
    case 88:
        return QStringLiteral("Previous");
    case 89:
        return QStringLiteral("Rewind");
    case 90:
        return QStringLiteral("Fast Forward");
    case 126:
        return QStringLiteral("Media Play");
    case 127:
        return QStringLiteral("Media Pause");
    case 130:
        return QStringLiteral("Record");
    case 164:
        return QStringLiteral("Mute");
    case 226:
        return QStringLiteral("Headset Mic Toggle");
    default:
        break;
    }
    // Only unnamed keys show the scan code: 300 with scan 0 gives "Key 300", while 24 gives
    // "Volume Up" whatever its scan code.
    QString label = QStringLiteral("Key ") + QString::number(keyCode);
    if (scanCode != 0)
        label += QStringLiteral(" (scan ") + QString::number(scanCode) + QLatin1Char(')');
    return label;
}

// Checks the reserved list and nothing else, so a number that is no real key, such as -1, also
// answers true.
bool HardwareKeys::isAssignable(qint64 keyCode)
{
    static constexpr qint64 reserved[] = { 3, 4, 26, 82, 187, 223, 224 };
    return std::find(std::begin(reserved), std::end(reserved), keyCode) == std::end(reserved);
}

void HardwareKeys::deliver(const HwKeyEvent &event)
{
    // Copies: a listener may add or remove listeners while it runs.
    const auto capture = registry().captureListeners;
    // Because of the copy, a capture listener removed during this loop still gets the current
    // event, and one added waits for the next.
    for (const CaptureListener &listener : capture) {
        if ((*listener)(event))
            return;
    }
    // Copied only after the capture listeners ran, so plain listeners they added or removed
    // already count for this event.
    const auto listeners = registry().listeners;
    for (const Listener &listener : listeners)
        (*listener)(event);
}

void HardwareKeys::setCaptureAvailable(bool available)
{
    registry().captureAvailable = available;
    // Switching off forgets both lists, and switching on again does not bring them back: owners
    // must register anew. Removing a forgotten listener later does nothing.
    if (!available) {
        registry().listeners.clear();
        registry().captureListeners.clear();
    }
}

bool HardwareKeys::captureAvailable()
{
    return registry().captureAvailable;
}

} // namespace zelmor
