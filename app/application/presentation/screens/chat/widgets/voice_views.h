#pragma once

// The C++ halves of the voice views and the thread's top strip: the level bars of a voice bubble,
// a voice bar seat held by a view, the swipe that starts a reply, and the small rules QML reads.
#include "core/chat/thread_top_bar.h"
#include "core/chat/voice_playback.h"

#include <QColor>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

// The level bars of a voice message, coloured up to the played part.
class VoiceBars : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The attachment's level digits; empty: a flat row of low bars.
    Q_PROPERTY(QString levels READ levels WRITE setLevels NOTIFY changed)
    // 0..1: bars whose centre is at or before it take the played colour.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(QColor playedColor READ playedColor WRITE setPlayedColor NOTIFY changed)
    Q_PROPERTY(QColor restColor READ restColor WRITE setRestColor NOTIFY changed)
    // How many bars are drawn at the present width.
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit VoiceBars(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    [[nodiscard]] QString levels() const { return _levels; }
    void setLevels(const QString &levels);
    [[nodiscard]] double progress() const { return _progress; }
    void setProgress(double progress);
    [[nodiscard]] QColor playedColor() const { return _played; }
    void setPlayedColor(const QColor &colour);
    [[nodiscard]] QColor restColor() const { return _rest; }
    void setRestColor(const QColor &colour);
    [[nodiscard]] int count() const { return int(heights().size()); }
    // The bar heights 0..9 at the present width; empty when nothing is drawn.
    [[nodiscard]] QList<int> heights() const;

Q_SIGNALS:
    void changed();

private:
    QString _levels;
    double _progress = 0;
    QColor _played;
    QColor _rest;
};

// A view's claim to draw the voice player strip, from the moment it is made until it goes.
class VoiceSeat : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int priority READ priority WRITE setPriority NOTIFY changed)
    // This seat draws the strip.
    Q_PROPERTY(bool draws READ draws NOTIFY changed)

public:
    explicit VoiceSeat(QObject *parent = nullptr);
    ~VoiceSeat() override;
    void classBegin() override { }
    void componentComplete() override;
    [[nodiscard]] int priority() const { return _priority; }
    void setPriority(int priority);
    [[nodiscard]] bool draws() const { return _seat && _seat->draws(); }

Q_SIGNALS:
    void changed();

private:
    int _priority = 0;
    std::unique_ptr<VoiceBarSeat> _seat;
};

// The sideways drag of one bubble.
class SwipeToReplyDrag : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool mine READ mine WRITE setMine NOTIFY changed)
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(bool armed READ armed NOTIFY changed)
    Q_PROPERTY(double arrowOpacity READ arrowOpacity NOTIFY changed)
    Q_PROPERTY(double arrowSize READ arrowSize NOTIFY changed)
    // Haptic ticks given (one each time the swipe armed).
    Q_PROPERTY(int ticks READ ticks NOTIFY changed)

public:
    using QObject::QObject;
    [[nodiscard]] bool mine() const { return _mine; }
    void setMine(bool mine);
    [[nodiscard]] double offset() const { return _state.offset(); }
    [[nodiscard]] bool armed() const { return _state.armed(); }
    [[nodiscard]] double arrowOpacity() const { return _state.arrowOpacity(); }
    [[nodiscard]] double arrowSize() const { return _state.arrowSize(); }
    [[nodiscard]] int ticks() const { return _ticks; }

    Q_INVOKABLE void moveBy(double dx);
    // The offset at release; `replied` is emitted first when it was far enough.
    Q_INVOKABLE double release();
    Q_INVOKABLE double cancel();

Q_SIGNALS:
    void changed();
    void replied();

private:
    bool _mine = false;
    SwipeToReplyState _state;
    int _ticks = 0;
};

// The thread top strip's rules as QML reads them.
class ThreadTopRules : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ThreadTopRules)
    QML_SINGLETON
public:
    static ThreadTopRules *create(QQmlEngine *, QJSEngine *);
    Q_INVOKABLE static QString titleFor(int index) { return zelmor::titleFor(index); }
    Q_INVOKABLE static int pinSegments(int pins) { return zelmor::pinSegments(pins); }
    Q_INVOKABLE static int pinSegmentOf(int index, int pins) { return zelmor::pinSegmentOf(index, pins); }
    Q_INVOKABLE static double fractionAlong(double x, double width) { return zelmor::fractionAlong(x, width); }
    Q_INVOKABLE static double shownProgress(double progress) { return zelmor::shownProgress(progress); }
    // The speed menu's rows: {speed, label ("1.5x"), name}.
    Q_INVOKABLE static QVariantList speeds();

private:
    explicit ThreadTopRules(QObject *parent);
};

} // namespace zelmor
