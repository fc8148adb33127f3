/*
 * Paints the level bars of a voice message, holds a view's seat for the player strip, follows the
 * drag that starts a reply and lists the playback speeds. The core voice and top-bar code makes
 * the decisions; these objects hold its state for QML and emit changed when it moves. For the bars
 * that signal also asks for a repaint, which works out the heights again from the levels and the
 * width.
 */
#include "application/presentation/screens/chat/widgets/voice_views.h"

#include "core/chat/voice_levels.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>

namespace zelmor {

VoiceBars::VoiceBars(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The number of bars depends on the width, so a resize has to announce count too.
    connect(this, &QQuickItem::widthChanged, this, &VoiceBars::changed);
    connect(this, &VoiceBars::changed, this, [this] { update(); });
}

void VoiceBars::setLevels(const QString &levels)
{
    if (levels == _levels)
        return;
    _levels = levels;
    Q_EMIT changed();
}

void VoiceBars::setProgress(double progress)
{
    if (progress == _progress)
        return;
    _progress = progress;
    Q_EMIT changed();
}

void VoiceBars::setPlayedColor(const QColor &colour)
{
    if (colour == _played)
        return;
    _played = colour;
    Q_EMIT changed();
}

void VoiceBars::setRestColor(const QColor &colour)
{
    if (colour == _rest)
        return;
    _rest = colour;
    Q_EMIT changed();
}

QList<int> VoiceBars::heights() const
{
    const int n = voiceBarCount(width());
    if (n == 0)
        return {};
    if (_levels.isEmpty())
        return QList<int>(n, 2);
    return fitBars(readLevels(_levels), n);
}

void VoiceBars::paint(QPainter *painter)
{
    const QList<int> bars = heights();
    const double w = width();
    const double h = height();
    const int n = int(bars.size());
    if (n == 0)
        return;
    // The gaps of 2 are taken off first: 30 bars in a width of 118 get (118 - 58) / 30 = 2 each.
    const double barWidth = (w - (n - 1) * 2) / n;
    if (barWidth <= 0)
        return;
    painter->setPen(Qt::NoPen);
    const double playedTo = w * _progress;
    for (int i = 0; i < n; ++i) {
        const double left = i * (barWidth + 2);
        // Levels 0 to 9 fill 18% to 100% of the height. At a height of 10, level 0 gives 1.8 and
        // is raised to 3. The lower limit is min(3, h) because std::clamp needs it no higher than
        // the upper one.
        const double tall = std::clamp((bars[i] / 9.0 * 0.82 + 0.18) * h, std::min(3.0, h), h);
        painter->setBrush(left + barWidth / 2 <= playedTo ? _played : _rest);
        painter->drawRoundedRect(QRectF(left, (h - tall) / 2, barWidth, tall), barWidth / 2, barWidth / 2);
    }
}

VoiceSeat::VoiceSeat(QObject *parent)
    : QObject(parent)
{ }

VoiceSeat::~VoiceSeat() = default;

void VoiceSeat::componentComplete()
{
    // QML has set the properties by now, so the seat is claimed with the declared priority, not
    // the default 0.
    _seat = std::make_unique<VoiceBarSeat>(_priority, [this] { Q_EMIT changed(); });
    Q_EMIT changed();
}

void VoiceSeat::setPriority(int priority)
{
    if (priority == _priority)
        return;
    _priority = priority;
    // The new seat is made before the old one is dropped, so both exist for a moment.
    if (_seat)
        _seat = std::make_unique<VoiceBarSeat>(_priority, [this] { Q_EMIT changed(); });
    Q_EMIT changed();
}

void SwipeToReplyDrag::setMine(bool mine)
{
    if (mine == _mine)
        return;
    _mine = mine;
    // Starts afresh for the other side; a drag under way is forgotten.
    _state = SwipeToReplyState(mine);
    Q_EMIT changed();
}

void SwipeToReplyDrag::moveBy(double dx)
{
    if (_state.moveBy(dx))
        ++_ticks;
    Q_EMIT changed();
}

double SwipeToReplyDrag::release()
{
    // Read before the state is released, so the caller learns where the bubble stood when let go.
    const double at = _state.offset();
    if (_state.release())
        Q_EMIT replied();
    Q_EMIT changed();
    return at;
}

double SwipeToReplyDrag::cancel()
{
    const double at = _state.offset();
    _state.cancel();
    Q_EMIT changed();
    return at;
}

ThreadTopRules::ThreadTopRules(QObject *parent)
    : QObject(parent)
{ }

ThreadTopRules *ThreadTopRules::create(QQmlEngine *engine, QJSEngine *)
{
    return new ThreadTopRules(engine);
}

QVariantList ThreadTopRules::speeds()
{
    QVariantList rows;
    for (const VoiceSpeed &speed : voiceSpeeds())
        rows << QVariantMap { { QStringLiteral("speed"), speed.speed }, { QStringLiteral("label"), speedLabel(speed.speed).toLower() },
            { QStringLiteral("name"), QString::fromLatin1(speed.name) } };
    return rows;
}

} // namespace zelmor
