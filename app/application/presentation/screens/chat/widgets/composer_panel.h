#pragma once

// What lies under the composer: nothing, the system keyboard, or the emoji panel in the
// keyboard's place. The controller follows the field's focus and the Emoji button, and remembers
// how tall the keyboard was so the emoji panel takes exactly its place.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zelmor {

class ComposerPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The composer's field; not owned. Its focus decides between nothing and the keyboard.
    Q_PROPERTY(QQuickItem *focusNode READ focusNode WRITE setFocusNode NOTIFY focusNodeChanged)
    // "none", "keyboard" or "emoji".
    Q_PROPERTY(QString panel READ panelName NOTIFY changed)
    Q_PROPERTY(bool emojiOpen READ emojiOpen NOTIFY changed)
    // The emoji panel's height: 280 until a keyboard taller than 80 was seen, then its height.
    Q_PROPERTY(double keyboardHeight READ keyboardHeight NOTIFY changed)

public:
    enum class Panel { none, keyboard, emoji };
    static constexpr double firstKeyboardHeight = 280;

    explicit ComposerPanelController(QObject *parent = nullptr);
    ~ComposerPanelController() override;

    [[nodiscard]] QQuickItem *focusNode() const { return _focusNode; }
    void setFocusNode(QQuickItem *node);
    [[nodiscard]] Panel panel() const { return _panel; }
    [[nodiscard]] QString panelName() const;
    [[nodiscard]] bool emojiOpen() const { return _panel == Panel::emoji; }
    [[nodiscard]] double keyboardHeight() const { return _keyboardHeight; }

    // The Emoji button: the emoji panel in the keyboard's place, or the keyboard back.
    Q_INVOKABLE void toggleEmoji();
    // The current keyboard height (the bottom inset in logical pixels).
    Q_INVOKABLE void sawKeyboardHeight(double height);

signals:
    void changed();
    void focusNodeChanged();

private:
    void set(Panel panel);
    void focusMoved();

    QPointer<QQuickItem> _focusNode;
    QMetaObject::Connection _subscription;
    Panel _panel = Panel::none;
    double _keyboardHeight = firstKeyboardHeight;
};

// The composer's rules as QML reads them.
class ComposerRulesBinding : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ComposerRules)
    QML_SINGLETON

public:
    static ComposerRulesBinding *create(QQmlEngine *, QJSEngine *);
    Q_INVOKABLE int lineLimit(double room, double textScale) const;
    Q_INVOKABLE QString trailing(bool canSpeak, bool hasText, bool editing, int cooldownLeft, int cooldownTotal) const;
    Q_INVOKABLE bool rightToLeft(const QString &text) const;
    Q_INVOKABLE double bottomLift(double height, double bottomChrome, double keyboardInset, double safeBottom) const;
    // The window's keyboard inset: the input method's keyboard, 0 on a desktop without one.
    Q_INVOKABLE double keyboardInset() const;

private:
    explicit ComposerRulesBinding(QObject *parent);
};

} // namespace zelmor
