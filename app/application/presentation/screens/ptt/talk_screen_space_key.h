#pragma once

#include "core/time/clock.h"

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace zelmor {

// Space to talk: sees every key event before the focused control does and turns a Space press
// into the screen's start and stop actions, unless something is being typed or a control holds
// the keyboard focus. An open press ends on the window losing the foreground, on a lifecycle
// change, when the screen stops allowing a press, and when this object goes: a press must never
// outlive its handler (it would leave the microphone open).
//
// One hold is one press and one release. Qt marks the repeats of a held key when the X server
// reports them as such; an X server without detectable auto-repeat sends each repeat as a plain
// release and press a few milliseconds apart (about 13 ms seen). So a release ends the press only
// when no Space press follows within `repeatWindowMs`; one that does is a repeat and is
// swallowed. A real release thus ends the press that much later.
class TalkSpaceKey : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 repeatWindowMs = 30;

    TalkSpaceKey(std::function<void()> onStart, std::function<void()> onStop, QObject *parent = nullptr, Clock &clock = Clock::instance());
    ~TalkSpaceKey() override;

    // A Space press may start talking; turning it off ends an open press.
    void setEnabled(bool enabled);
    [[nodiscard]] bool enabled() const { return _enabled; }
    // A Space press started talking and has not ended.
    [[nodiscard]] bool down() const { return _down; }
    // Any lifecycle state but "resumed" ends an open press.
    void lifecycleChanged(bool resumed);
    // Ends an open press.
    void letGo();

    // The keyboard focus is in an editable text view or inside one.
    [[nodiscard]] static bool somebodyIsTyping();
    // A control (not only a focus scope) holds the keyboard focus.
    [[nodiscard]] static bool somethingElseWantsIt();

    // Answers whether the event is consumed.
    bool handleKey(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cancelPendingRelease();

    std::function<void()> _onStart;
    std::function<void()> _onStop;
    Clock &_clock;
    bool _enabled = false;
    bool _down = false;
    // A release waiting out the repeat window.
    std::optional<TimerId> _pendingRelease;
};

} // namespace zelmor
