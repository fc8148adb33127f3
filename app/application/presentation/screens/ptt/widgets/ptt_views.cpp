/*
 * Holds the layout, dial and colour rules of the talk screen and hands them to QML through one
 * singleton. The rules are static functions that depend on their arguments alone, and the
 * singleton packs their results into maps, since the structs are not exposed to QML. It also
 * offers the raised-hands line, the route symbols, the list of reactions and the dial's tick.
 */
#include "application/presentation/screens/ptt/widgets/ptt_views.h"

#include "application/presentation/screens/ptt/widgets/ptt_floor_status_view_model.h"
#include "core/ptt/ptt_reactions.h"
#include "core/responsive/app_responsive.h"
#include "core/services/audio/audio_player_helper.h"

#include <algorithm>

namespace zelmor {

double PttLayoutFigures::channelControlMaxWidthFor(double width)
{
    return width >= 600 ? 620 : 480;
}

PttLayoutFigures PttLayoutFigures::of(
    double width, double height, double gutter, bool bottomNavigation, bool joined, double channelControlHeight)
{
    PttLayoutFigures figures;
    figures.bottomInset = bottomNavigation ? 116 : 24;
    figures.channelControlMaxWidth = channelControlMaxWidthFor(width);
    const double h = channelControlHeight > 0 ? channelControlHeight : 104;
    // An unmeasured control gives 14 + 104 + 12 = 130, the same as the struct's default, so the
    // controls start from a sensible place before the first measurement.
    figures.controlsTop = 14 + h + 12;
    const double room = height - figures.controlsTop - figures.bottomInset - 56;
    // Down needs at least 92 on each side of a 240 wide middle, so a width of 424 or more, and 150
    // of height left. At 400 wide each side has 80 and the fan goes across.
    figures.fanDirection = ((width - 240) / 2 >= 92 && room >= 150) ? PttFanDirection::down : PttFanDirection::across;
    if (figures.fanDirection == PttFanDirection::down)
        figures.fanLength = std::clamp(room, 0.0, 150.0);
    else
        figures.fanLength = std::clamp(width - 2 * gutter - 64 - (joined ? 52 : 0), 0.0, 520.0);
    return figures;
}

TalkOrbSize TalkOrbSize::forWindow(double width, double height)
{
    const bool watch = AppResponsive(width, height).isWatch();
    TalkOrbSize size;
    size.core = (height >= 640 && !watch) ? 156 : 140;
    // The shorter side sets the scale: 210 gives 0.5, while 100 would give about 0.24 and is held
    // at 0.42.
    if (watch)
        size.scale = std::clamp(std::min(width, height) / 420.0, 0.42, 0.58);
    else
        size.scale = height >= 640 ? 1.0 : 0.88;
    return size;
}

int DialPositions::indexForName(const QStringList &names, const QString &name)
{
    const int at = int(names.indexOf(name));
    return at < 0 ? 0 : at;
}

int DialPositions::mod(int i, int count)
{
    if (count <= 0)
        return 0;
    // The remainder takes the sign of i in C++, so a step back from the first position needs the
    // correction: -1 of 12 becomes 11.
    const int r = i % count;
    return r < 0 ? r + count : r;
}

int DialPositions::shortestDelta(int from, int to, int count)
{
    int d = to - from;
    // Corrects by at most one lap, so both positions must already lie within 0 to count - 1. From
    // 11 to 1 of 12 the difference is -10, which becomes 2.
    if (count > 1) {
        if (d > count / 2.0)
            d -= count;
        if (d < -count / 2.0)
            d += count;
    }
    return d;
}

QColor PttControlStyle::surfaceFor(bool dark)
{
    return dark ? QColor(0x14, 0x1C, 0x17) : QColor(0xF1, 0xF7, 0xF1);
}

QColor PttControlStyle::surfaceHighFor(bool dark)
{
    return dark ? QColor(0x22, 0x2D, 0x26) : QColor(0xDF, 0xEA, 0xE0);
}

QColor PttControlStyle::accentFor(bool dark)
{
    return dark ? QColor(0x5F, 0xD0, 0x7A) : QColor(0x2E, 0x7D, 0x32);
}

QColor PttControlStyle::dangerFor(bool dark)
{
    return dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC6, 0x28, 0x28);
}

PttViews::PttViews(QObject *parent)
    : QObject(parent)
{ }

PttViews *PttViews::create(QQmlEngine *, QJSEngine *)
{
    // No parent is needed, since the QML engine takes ownership of the singleton it gets from
    // create.
    return new PttViews(nullptr);
}

QVariantMap PttViews::layoutFigures(
    double width, double height, double gutter, bool bottomNavigation, bool joined, double channelControlHeight)
{
    const auto f = PttLayoutFigures::of(width, height, gutter, bottomNavigation, joined, channelControlHeight);
    // The direction crosses over as a plain boolean, so QML needs no knowledge of the enum.
    return { { QStringLiteral("bottomInset"), f.bottomInset }, { QStringLiteral("channelControlMaxWidth"), f.channelControlMaxWidth },
        { QStringLiteral("controlsTop"), f.controlsTop }, { QStringLiteral("fanDown"), f.fanDirection == PttFanDirection::down },
        { QStringLiteral("fanLength"), f.fanLength } };
}

QVariantMap PttViews::orbSize(double windowWidth, double windowHeight)
{
    const auto size = TalkOrbSize::forWindow(windowWidth, windowHeight);
    return { { QStringLiteral("core"), size.core }, { QStringLiteral("scale"), size.scale },
        { QStringLiteral("diameter"), size.diameter() } };
}

QString PttViews::raisedHandsSummary(const QStringList &names)
{
    return RaisedHandsPanel::summarise(names);
}

QString PttViews::audioRouteSymbol(int route)
{
    switch (route) {
    case 0:
        // The trailing U+FE0E asks for the plain text form of the symbol instead of the coloured
        // emoji.
        return QStringLiteral("\U0001F442\uFE0E"); // ear
    case 1:
        return QStringLiteral("\U0001F50A\uFE0E"); // loudspeaker
    case 2:
        return QStringLiteral("\u16DB\u16D2"); // Bluetooth runes
    default:
        return QStringLiteral("\U0001F3A7\uFE0E"); // headset
    }
}

void PttViews::dialTick()
{
    // Called from the view: nothing may be thrown back into QML, and a missing sound is no
    // reason to stop the dial.
    try {
        AudioPlayerHelper::playDialTick();
    } catch (const std::exception &error) {
        qWarning("dial tick not played: %s", error.what());
    }
}

QVariantList PttViews::reactions()
{
    QVariantList list;
    for (const PttReaction &reaction : pttReactions())
        list.append(QVariantMap { { QStringLiteral("id"), reaction.id }, { QStringLiteral("emoji"), reaction.emoji },
            { QStringLiteral("label"), reaction.label } });
    return list;
}

} // namespace zelmor
