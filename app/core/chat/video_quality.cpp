/*
 * Decides which copy of a chat video to fetch. The stored choice and the connection kinds are read
 * once by begin(), which then stays connected to the service's change signal. sizeFor() combines
 * the choice, the measured download speed and the mobile flag, and whyAuto() words the speed part
 * of that decision for the settings.
 */
#include "core/chat/video_quality.h"

#include "core/network/connectivity_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

QString videoSizeChoiceWord(VideoSizeChoice choice)
{
    switch (choice) {
    case VideoSizeChoice::high:
        return QStringLiteral("high");
    case VideoSizeChoice::small:
        return QStringLiteral("small");
    case VideoSizeChoice::auto_:
        break;
    }
    // auto_ leaves the switch and lands here, as would a value outside the enum.
    // videoSizeChoiceFromWord() turns each of these words back into the same choice.
    return QStringLiteral("auto");
}

QString videoSizeChoiceLabel(VideoSizeChoice choice)
{
    switch (choice) {
    case VideoSizeChoice::high:
        return QStringLiteral("High");
    case VideoSizeChoice::small:
        return QStringLiteral("Data saver");
    case VideoSizeChoice::auto_:
        break;
    }
    return QStringLiteral("Auto");
}

VideoSizeChoice videoSizeChoiceFromWord(const QString &word)
{
    if (word == QLatin1String("high"))
        return VideoSizeChoice::high;
    if (word == QLatin1String("small"))
        return VideoSizeChoice::small;
    return VideoSizeChoice::auto_;
}

VideoQuality::VideoQuality(ConnectivityService &connectivity, QObject *parent)
    : QObject(parent)
    , _connectivity(connectivity)
{ }

VideoQuality &VideoQuality::instance()
{
    static VideoQuality one(ConnectivityService::instance());
    return one;
}

QCoro::Task<> VideoQuality::begin(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    const VideoSizeChoice stored = videoSizeChoiceFromWord(prefs->getStringValue(VideoQualityKeys::videoSizeChoice).value_or(QString()));
    if (stored != _choice) {
        _choice = stored;
        Q_EMIT choiceChanged();
    }
    // The object may be destroyed during the wait, so a QPointer is asked before any member is
    // touched again.
    QPointer<VideoQuality> self(this);
    co_await _readTheRoad();
    // _watching is tested after the wait, so of two overlapping begin() calls only the first to
    // get here connects; a second connection would handle each change twice.
    if (!self || _watching)
        co_return;
    _watching = true;
    connect(&_connectivity, &ConnectivityService::connectivityChanged, this, [this](const QList<ConnectivityResult> &kinds) {
        // _readTheRoad() has already filled _lastKinds, so a first report with the same kinds does
        // not throw away a measured speed.
        if (kinds == _lastKinds)
            return;
        _lastKinds = kinds;
        _noteTheRoad(kinds);
        // A new connection is measured afresh.
        HowFastIsThis::instance().forget();
    });
    _connectivity.subscribe();
}

QCoro::Task<> VideoQuality::_readTheRoad()
{
    try {
        const auto kinds = co_await _connectivity.checkConnectivity();
        _lastKinds = kinds;
        _noteTheRoad(kinds);
    } catch (const std::exception &) {
        // After a failed read the kind is unknown, which sizeFor() treats as not mobile.
        _mobileOnly.reset();
    }
}

void VideoQuality::_noteTheRoad(const QList<ConnectivityResult> &kinds)
{
    // An empty list, or one with none of the three kinds tested below, keeps the previous answer.
    // Wi-Fi together with mobile counts as not mobile only.
    if (kinds.isEmpty())
        return;
    if (kinds.contains(ConnectivityResult::wifi) || kinds.contains(ConnectivityResult::ethernet))
        _mobileOnly = false;
    else if (kinds.contains(ConnectivityResult::mobile))
        _mobileOnly = true;
}

QCoro::Task<> VideoQuality::choose(std::shared_ptr<SharedPrefsStorageService> prefs, VideoSizeChoice choice)
{
    if (choice != _choice) {
        _choice = choice;
        Q_EMIT choiceChanged();
    }
    // The word is written even when the choice did not change, and listeners have heard of a
    // change before the write is awaited.
    co_await prefs->setStringValue(VideoQualityKeys::videoSizeChoice, videoSizeChoiceWord(choice));
}

VideoSize VideoQuality::sizeFor(bool hasSmall) const
{
    if (!hasSmall || _choice == VideoSizeChoice::high)
        return VideoSize::high;
    if (_choice == VideoSizeChoice::small)
        return VideoSize::small;
    // A measured speed outranks the connection kind: 300,000 bytes a second gives the small copy
    // even on Wi-Fi, and exactly 368,640 gives the high one.
    if (const auto speed = HowFastIsThis::instance().bytesPerSecond())
        return *speed < slowBytesPerSecond ? VideoSize::small : VideoSize::high;
    return _mobileOnly.value_or(false) ? VideoSize::small : VideoSize::high;
}

QString VideoQuality::whyAuto(std::optional<qint64> speed, bool hasSmall)
{
    if (!hasSmall)
        return QStringLiteral("This video comes in one size.");
    if (!speed)
        return QStringLiteral("High, until this connection has been measured.");
    const VideoSize size = *speed >= slowBytesPerSecond ? VideoSize::high : VideoSize::small;
    // Bytes become megabits: 368,640 * 8 / 1,000,000 is 2.949, shown as 2.9.
    return videoSizeLabel(size) + QStringLiteral(", at about ") + QString::number(double(*speed) * 8.0 / 1'000'000.0, 'f', 1)
        + QStringLiteral(" Mb a second.");
}

} // namespace zelmor
