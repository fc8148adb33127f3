#pragma once

// What the place views of a conversation drive: the chat's map tiles, the wording they share,
// the send-a-place sheet, the place page and the live card's count-down.
#include "core/chat/place_messages.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>

namespace zelmor {

class LinkOpener;
class Ticker;

// The tile template of every chat map: the configured tile server's "/{z}/{x}/{y}.png".
class ChatMapTiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlTemplate READ urlTemplate CONSTANT)
public:
    explicit ChatMapTiles(QObject *parent = nullptr);
    [[nodiscard]] QString urlTemplate() const { return templateNow(); }
    // Development builds take ZELMOR_MAP_TILE_SERVER from the environment (the demo's and the
    // tests' panel); release builds only the build setting.
    static QString templateNow();
};

// The wording the place views share.
class PlaceWords : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static PlaceWords *create(QQmlEngine *, QJSEngine *);
    Q_INVOKABLE static QString timeLeft(qint64 seconds) { return livePlaceTimeLeft(seconds); }
    // live: {latitude, longitude, movedAt (a date)}; measured against the clock's now.
    Q_INVOKABLE static QString lastKnown(const QVariantMap &live);
    Q_INVOKABLE static QString distanceLabel(double metres);
    // "Their location was off. Last here at 09:05." (" on 3/02" when not today), or without a time
    // "Their location was off. This is where they last were."
    Q_INVOKABLE static QString lastHereAt(const QVariant &positionAt);
    // A call for help could still get its voice note: no asked time, or under 120 s ago.
    Q_INVOKABLE static bool noteMayCome(const QVariant &askedAt);

private:
    explicit PlaceWords(QObject *parent);
};

// The send-a-place sheet's state: finding the user, following the map, choosing.
class SendAPlaceController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool finding READ finding NOTIFY changed)
    Q_PROPERTY(bool hereKnown READ hereKnown NOTIFY changed)
    Q_PROPERTY(double hereLatitude READ hereLatitude NOTIFY changed)
    Q_PROPERTY(double hereLongitude READ hereLongitude NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool movedAway READ movedAway NOTIFY changed)
    // The main button may send: here is known or the map was moved away.
    Q_PROPERTY(bool maySend READ maySend NOTIFY changed)
    Q_PROPERTY(bool mayShareLive MEMBER _mayShareLive NOTIFY changed)
public:
    explicit SendAPlaceController(QObject *parent = nullptr);

    [[nodiscard]] bool finding() const { return _finding; }
    [[nodiscard]] bool hereKnown() const { return _here.has_value(); }
    [[nodiscard]] double hereLatitude() const { return _here ? _here->first : 0; }
    [[nodiscard]] double hereLongitude() const { return _here ? _here->second : 0; }
    [[nodiscard]] QString problem() const { return _problem; }
    [[nodiscard]] bool movedAway() const { return _movedAway; }
    [[nodiscard]] bool maySend() const { return _here || _movedAway; }

    // Reads the position once; the answer is dropped when the controller went meanwhile.
    Q_INVOKABLE void find();
    // The map's camera moved to this centre.
    Q_INVOKABLE void cameraAt(double latitude, double longitude);
    // The main button (0) or a live button (900, 3600, 28800).
    Q_INVOKABLE void send(int forSeconds = 0);

signals:
    void changed();
    // The answer: {latitude, longitude, forSeconds}.
    void picked(const QVariantMap &place);

private:
    QCoro::Task<> _find();

    bool _finding = true;
    std::optional<std::pair<double, double>> _here;
    std::pair<double, double> _centre { 0, 0 };
    QString _problem;
    bool _movedAway = false;
    bool _mayShareLive = false;
};

// Pushes the place page over the frame: {name, handle, avatar, latitude, longitude, live}.
void openPlaceScreen(const QVariantMap &args);

// The place page: the way there from the user's own position, and opening the place elsewhere.
class PlaceScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double latitude MEMBER _latitude NOTIFY changed)
    Q_PROPERTY(double longitude MEMBER _longitude NOTIFY changed)
    Q_PROPERTY(bool showingTheWay READ showingTheWay NOTIFY changed)
    Q_PROPERTY(bool meKnown READ meKnown NOTIFY changed)
    Q_PROPERTY(double meLatitude READ meLatitude NOTIFY changed)
    Q_PROPERTY(double meLongitude READ meLongitude NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    // "1.5 km" and degrees clockwise of north, while me is known.
    Q_PROPERTY(QString distance READ distance NOTIFY changed)
    Q_PROPERTY(double bearing READ bearing NOTIFY changed)
public:
    static constexpr qint64 followMs = 4000;

    explicit PlaceScreenController(QObject *parent = nullptr);
    ~PlaceScreenController() override;

    [[nodiscard]] bool showingTheWay() const { return _showingTheWay; }
    [[nodiscard]] bool meKnown() const { return _me.has_value(); }
    [[nodiscard]] double meLatitude() const { return _me ? _me->first : 0; }
    [[nodiscard]] double meLongitude() const { return _me ? _me->second : 0; }
    [[nodiscard]] QString problem() const { return _problem; }
    [[nodiscard]] QString distance() const;
    [[nodiscard]] double bearing() const;

    // "Directions" and "Stop".
    Q_INVOKABLE void showTheWay();
    // "geo:" through the desktop's handlers; the web map when nothing takes it.
    Q_INVOKABLE void openInMaps();
    // The page's "geo:" address: shortest decimals that read back the same.
    [[nodiscard]] QUrl geoAddress() const;

    // Tests open links through their own opener.
    void setLinkOpener(std::shared_ptr<LinkOpener> opener) { _opener = std::move(opener); }

signals:
    void changed();
    // The camera should show both me and the place (the first fix only).
    void fitWanted();

private:
    QCoro::Task<> _firstFix(quint64 asked);
    QCoro::Task<> _follow(quint64 asked);
    void _stop();

    double _latitude = 0;
    double _longitude = 0;
    bool _showingTheWay = false;
    std::optional<std::pair<double, double>> _me;
    QString _problem;
    quint64 _asked = 0;
    std::unique_ptr<Ticker> _ticker;
    std::shared_ptr<LinkOpener> _opener;
};

// The live card's count-down: `left` from the live place's seconds, lowered each second while
// the share runs. A refresh with the same seconds does not restart it.
class LiveCountdown : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY changed)
    Q_PROPERTY(qint64 secondsLeft READ secondsLeft WRITE setSecondsLeft NOTIFY changed)
    Q_PROPERTY(qint64 left READ left NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
public:
    explicit LiveCountdown(QObject *parent = nullptr);
    ~LiveCountdown() override;
    [[nodiscard]] bool sharing() const { return _sharing; }
    void setSharing(bool value);
    [[nodiscard]] qint64 secondsLeft() const { return _secondsLeft; }
    void setSecondsLeft(qint64 value);
    [[nodiscard]] qint64 left() const { return _left; }
    [[nodiscard]] bool active() const { return _sharing && _left >= 1; }

signals:
    void changed();

private:
    void _start();
    bool _sharing = false;
    qint64 _secondsLeft = 0;
    qint64 _left = 0;
    std::unique_ptr<Ticker> _ticker;
};

} // namespace zelmor
