#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace zelmor {

enum class PttFanDirection { across, down };

// The talk screen's arrangement figures for the space it is given.
struct PttLayoutFigures
{
    double bottomInset = 24;
    double channelControlMaxWidth = 480;
    double controlsTop = 130;
    PttFanDirection fanDirection = PttFanDirection::across;
    double fanLength = 0;

    // `channelControlHeight` <= 0 means not measured yet (104 is assumed).
    static PttLayoutFigures of(double width, double height, double gutter, bool bottomNavigation, bool joined, double channelControlHeight);
    static double channelControlMaxWidthFor(double width);
};

// The hold-to-talk orb's size rule for a window.
struct TalkOrbSize
{
    double core = 156;
    double scale = 1.0;
    [[nodiscard]] double diameter() const { return core * scale; }
    static TalkOrbSize forWindow(double width, double height);
};

// The channel dial's position arithmetic; the wheel loops.
struct DialPositions
{
    // Position of the first channel named exactly `name`; 0 when none does or there are none.
    static int indexForName(const QStringList &names, const QString &name);
    static int mod(int i, int count);
    // The shortest signed turn; a tie goes forwards.
    static int shortestDelta(int from, int to, int count);
};

// The colour roles of the talk screen's controls.
struct PttControlStyle
{
    static QColor surfaceFor(bool dark);
    static QColor surfaceHighFor(bool dark);
    static QColor accentFor(bool dark);
    static QColor dangerFor(bool dark);
};

// What the talk screen's views read of the rules above.
class PttViews : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PttViews)
    QML_SINGLETON

public:
    static PttViews *create(QQmlEngine *, QJSEngine *);

    // {bottomInset, channelControlMaxWidth, controlsTop, fanDown, fanLength}
    Q_INVOKABLE static QVariantMap layoutFigures(
        double width, double height, double gutter, bool bottomNavigation, bool joined, double channelControlHeight);
    // The widest the channel control gets on a page this wide (the figures' channelControlMaxWidth).
    Q_INVOKABLE static double channelControlMaxWidth(double width) { return PttLayoutFigures::channelControlMaxWidthFor(width); }
    // {core, scale, diameter}
    Q_INVOKABLE static QVariantMap orbSize(double windowWidth, double windowHeight);
    Q_INVOKABLE static int dialIndexForName(const QStringList &names, const QString &name)
    {
        return DialPositions::indexForName(names, name);
    }
    Q_INVOKABLE static int dialMod(int i, int count) { return DialPositions::mod(i, count); }
    Q_INVOKABLE static int dialShortestDelta(int from, int to, int count) { return DialPositions::shortestDelta(from, to, count); }
    Q_INVOKABLE static QString raisedHandsSummary(const QStringList &names);
    // The symbol of an audio route index (earpiece, speaker, Bluetooth, wired and above).
    Q_INVOKABLE static QString audioRouteSymbol(int route);
    Q_INVOKABLE static QColor surfaceFor(bool dark) { return PttControlStyle::surfaceFor(dark); }
    Q_INVOKABLE static QColor surfaceHighFor(bool dark) { return PttControlStyle::surfaceHighFor(dark); }
    Q_INVOKABLE static QColor accentFor(bool dark) { return PttControlStyle::accentFor(dark); }
    Q_INVOKABLE static QColor dangerFor(bool dark) { return PttControlStyle::dangerFor(dark); }
    // The dial's click: the tick cue (the sound settings and its minimum gap apply).
    Q_INVOKABLE static void dialTick();
    // The reactions in tray order: [{id, emoji, label}].
    Q_INVOKABLE static QVariantList reactions();

private:
    explicit PttViews(QObject *parent);
};

} // namespace zelmor
