/*
 * Holds one panel state that two inputs drive, the field's active focus and the emoji toggle, and
 * forwards the composer's text and layout rules to QML. Both inputs write through set, which
 * signals real changes only. Since toggling also moves the focus, the state is written before the
 * focus so that the focus handler finds nothing left to correct.
 */
#include "composer_panel.h"

#include "core/chat/composer_rules.h"
#include "core/chat/message_bodies.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlEngine>
#include <QWindow>

#include <cmath>

namespace zelmor {

ComposerPanelController::ComposerPanelController(QObject *parent)
    : QObject(parent)
{ }

ComposerPanelController::~ComposerPanelController()
{
    disconnect(_subscription);
}

void ComposerPanelController::setFocusNode(QQuickItem *node)
{
    if (_focusNode == node)
        return;
    // Without this the previous field would go on driving the panel after being replaced.
    disconnect(_subscription);
    _focusNode = node;
    if (node)
        _subscription = connect(node, &QQuickItem::activeFocusChanged, this, [this] { focusMoved(); });
    emit focusNodeChanged();
}

QString ComposerPanelController::panelName() const
{
    switch (_panel) {
    case Panel::none:
        return QStringLiteral("none");
    case Panel::keyboard:
        return QStringLiteral("keyboard");
    case Panel::emoji:
        return QStringLiteral("emoji");
    }
    return {};
}

void ComposerPanelController::set(Panel panel)
{
    if (panel == _panel)
        return;
    _panel = panel;
    emit changed();
}

void ComposerPanelController::focusMoved()
{
    const bool focused = _focusNode && _focusNode->hasActiveFocus();
    if (focused && _panel != Panel::keyboard)
        set(Panel::keyboard);
    // Losing focus closes the keyboard state alone, so the emoji panel stays open when toggleEmoji
    // takes the focus away.
    if (!focused && _panel == Panel::keyboard)
        set(Panel::none);
}

void ComposerPanelController::toggleEmoji()
{
    if (_panel == Panel::emoji) {
        set(Panel::keyboard);
        if (_focusNode)
            _focusNode->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    set(Panel::emoji);
    // The panel must already be emoji here: focusMoved would otherwise see a lost keyboard and set
    // none.
    if (_focusNode)
        _focusNode->setFocus(false);
}

void ComposerPanelController::sawKeyboardHeight(double height)
{
    // The negated comparison also turns away NaN. From 280, a height of 280.5 is ignored and 300
    // is taken.
    if (!(height > 80) || std::abs(height - _keyboardHeight) < 1)
        return;
    _keyboardHeight = height;
    // With the emoji panel closed the height changes silently; opening the panel emits changed,
    // and bindings read it then.
    if (_panel == Panel::emoji)
        emit changed();
}

ComposerRulesBinding::ComposerRulesBinding(QObject *parent)
    : QObject(parent)
{ }

ComposerRulesBinding *ComposerRulesBinding::create(QQmlEngine *engine, QJSEngine *)
{
    return new ComposerRulesBinding(engine);
}

int ComposerRulesBinding::lineLimit(double room, double textScale) const
{
    return composer::lineLimit(room, textScale);
}

QString ComposerRulesBinding::trailing(bool canSpeak, bool hasText, bool editing, int cooldownLeft, int cooldownTotal) const
{
    return composer::trailing(canSpeak, hasText, editing, cooldownLeft, cooldownTotal);
}

bool ComposerRulesBinding::rightToLeft(const QString &text) const
{
    return chatTextDirection(text) == Qt::RightToLeft;
}

double ComposerRulesBinding::bottomLift(double height, double bottomChrome, double keyboardInset, double safeBottom) const
{
    return chatThreadBottomLift(height, bottomChrome, keyboardInset, safeBottom);
}

double ComposerRulesBinding::keyboardInset() const
{
    const QWindow *window = QGuiApplication::focusWindow();
    // A keyboard 300 logical pixels high at ratio 3 is passed on as 900, together with the ratio.
    // With no focused window the ratio is 1.
    const double ratio = window ? window->devicePixelRatio() : 1;
    // The input method gives the keyboard in logical pixels; the inset is kept physical until here.
    return windowKeyboardInset(QGuiApplication::inputMethod()->keyboardRectangle().height() * ratio, ratio);
}

} // namespace zelmor
