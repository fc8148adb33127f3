/*
 * Turns a held Space key into one start call and one stop call, using an event filter on the
 * application object. Key events that reach a window go to handleKey, which opens a press at once
 * but closes it only through a timer, so that a repeat can still cancel the release. Each way of
 * ending a press leads to letGo, where _down decides whether the stop action still has to run.
 */
#include "application/presentation/screens/ptt/talk_screen_space_key.h"

#include "core/async/async.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace zelmor {
namespace {

QQuickItem *focusedItem()
{
    return qobject_cast<QQuickItem *>(QGuiApplication::focusObject());
}

bool isEditable(const QQuickItem *item)
{
    // A read-only text edit takes no typing, so Space stays available for talking there.
    return item->inherits("QQuickTextInput") || (item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool());
}

} // namespace

TalkSpaceKey::TalkSpaceKey(std::function<void()> onStart, std::function<void()> onStop, QObject *parent, Clock &clock)
    : QObject(parent)
    , _onStart(std::move(onStart))
    , _onStop(std::move(onStop))
    , _clock(clock)
{
    // Checked before the filter is installed, so neither action has to be tested again when a key
    // arrives.
    if (!_onStart || !_onStop)
        throw StateError(QStringLiteral("Space-key talking needs its start and stop actions."));
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TalkSpaceKey::~TalkSpaceKey()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // A press still open when the handler goes would keep talking with no way to stop it.
    GuardedZone::run([this] { letGo(); }, QStringLiteral("TalkSpaceKey"));
}

void TalkSpaceKey::setEnabled(bool enabled)
{
    _enabled = enabled;
    if (!enabled)
        letGo();
}

void TalkSpaceKey::lifecycleChanged(bool resumed)
{
    if (!resumed)
        letGo();
}

void TalkSpaceKey::cancelPendingRelease()
{
    if (_pendingRelease)
        _clock.cancel(*_pendingRelease);
    _pendingRelease.reset();
}

void TalkSpaceKey::letGo()
{
    // Cancelled even when no press is open; a timer left running could otherwise end the next
    // press.
    cancelPendingRelease();
    if (!_down)
        return;
    // Cleared before the stop action runs, so a call back into letGo from that action returns
    // early and does not stop twice.
    _down = false;
    _onStop();
}

bool TalkSpaceKey::somebodyIsTyping()
{
    // Walks up the parents because the focus may sit on a child inside the text field.
    for (const QQuickItem *item = focusedItem(); item; item = item->parentItem()) {
        if (isEditable(item))
            return true;
    }
    return false;
}

bool TalkSpaceKey::somethingElseWantsIt()
{
    const QQuickItem *item = focusedItem();
    if (!item)
        return false;
    // Focus on the window's root item means that no control has it.
    if (item->window() && item == item->window()->contentItem())
        return false;
    return !(item->flags() & QQuickItem::ItemIsFocusScope);
}

bool TalkSpaceKey::handleKey(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space)
        return false;
    // Swallowed only while talking. With no press open the repeats pass on, so holding Space in a
    // text field still types.
    if (event->isAutoRepeat())
        return _down;
    if (event->type() == QEvent::KeyRelease) {
        // A release is consumed exactly when its press was, and a second release does not restart
        // the timer.
        if (!_down || _pendingRelease)
            return _down;
        // With a release at 100 ms, a press at 113 ms cancels the timer and talking goes on;
        // without one, letGo runs at about 130 ms.
        _pendingRelease = _clock.schedule(repeatWindowMs, this, [this] {
            _pendingRelease.reset();
            GuardedZone::run([this] { letGo(); }, QStringLiteral("TalkSpaceKey"));
        });
        return true;
    }
    if (_pendingRelease) {
        // A press right after the release: the X server's repeat of the held key, not a new press.
        cancelPendingRelease();
        return true;
    }
    // These conditions are read only when a press begins; focus moving to another control during
    // the hold does not end it.
    if (_down || !_enabled || somebodyIsTyping() || somethingElseWantsIt())
        return false;
    _down = true;
    _onStart();
    return true;
}

bool TalkSpaceKey::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The window receives the event first; its delivery to the focused item passes here
        // again and must not count twice.
        if (qobject_cast<QWindow *>(watched)) {
            bool consumed = false;
            GuardedZone::run([&] { consumed = handleKey(static_cast<QKeyEvent *>(event)); }, QStringLiteral("TalkSpaceKey"));
            return consumed;
        }
        return false;
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
        // Only a window's own event counts: an item losing focus inside the window leaves the
        // press open.
        if (qobject_cast<QWindow *>(watched))
            GuardedZone::run([this] { letGo(); }, QStringLiteral("TalkSpaceKey"));
        return false;
    default:
        return false;
    }
}

} // namespace zelmor
