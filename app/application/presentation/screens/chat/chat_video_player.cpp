/*
 * Plays one chat video from the first source that works: a local file, the cached file, a stream
 * of a download still arriving, or the whole file once it is here. open() pushes the page and
 * waits for it to close; the inputs must be set before start(), which takes hold of the video,
 * watches its progress slot and runs _begin(). _begin() finds a source and _play() puts it in the
 * single controller, whose later changes arrive in _moved(). A retry or a change of size runs
 * _begin() again, with speed, loop, position and the give-up timer kept in the player between
 * controllers.
 */
#include "chat_video_player.h"

#include "core/async/async.h"
#include "core/chat/chat_attachment.h"
#include "core/chat/video_quality.h"
#include "core/chat/video_while_it_arrives.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/time/clock.h"

#include <QCoroSignal>
#include <QVideoSink>

#include <cmath>

namespace zelmor {

namespace {
// 300 polls 100 ms apart make about 30 seconds of waiting for enough to stream.
constexpr int streamTries = 300;
constexpr qint64 streamPollMs = 100;
// 6000 polls 150 ms apart make about 15 minutes of waiting for the whole file.
constexpr int wholeTries = 6000;
constexpr qint64 wholePollMs = 150;
} // namespace

ChatVideoPlayer::ChatVideoPlayer(QObject *parent)
    : ChatVideoPlayer(Clock::instance(), VideoPlayback::qtMaker(), parent)
{ }

// Clock and maker come in as arguments so that timers and playback can be replaced; the other
// constructor passes the shared clock and the Qt maker.
ChatVideoPlayer::ChatVideoPlayer(Clock &clock, VideoPlayback::Maker maker, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _maker(std::move(maker))
{ }

// Timers and the controller's signals are cut off first, so nothing calls into an object half torn
// down. letGo() pairs with the hold() in start() and is skipped if the player never started. The
// closed signal comes last because it can resume the coroutine waiting in open().
ChatVideoPlayer::~ChatVideoPlayer()
{
    _clock.cancel(_giveUpTimer);
    _clock.cancel(_hideTimer);
    if (_controller)
        _controller->disconnect(this);
    _controller.reset();
    // The download goes on in the cache; a video that may not be kept goes once nobody holds it.
    if (_started)
        KeptVideos::instance().letGo(_in.messageId);
    if (_in.closed)
        Q_EMIT _in.closed->closed();
}

QCoro::Task<> ChatVideoPlayer::open(ChatVideoPlayerInputs inputs)
{
    // Shared between this coroutine and the inputs, so the signal object outlives whichever of
    // them goes first. The local copy is needed because inputs is moved into the route below.
    auto closed = std::make_shared<ChatVideoPlayerClosed>();
    inputs.closed = closed;
    AppRouter::instance().push(
        QStringLiteral("/video"), {}, QVariant::fromValue(std::make_shared<ChatVideoPlayerInputs>(std::move(inputs))));
    // The page going ends the wait too, even when its view was never made.
    if (QObject *page = AppRouter::instance().top())
        QObject::connect(page, &QObject::destroyed, closed.get(), &ChatVideoPlayerClosed::closed);
    co_await qCoro(closed.get(), &ChatVideoPlayerClosed::closed);
}

QVariant ChatVideoPlayer::inputs() const
{
    return QVariant::fromValue(std::make_shared<ChatVideoPlayerInputs>(_in));
}

// A variant of another type yields a null pointer, which is reported and leaves the player's
// inputs as they were. Valid inputs are copied out, so the shared object in the variant is not
// emptied by the move in the other overload.
void ChatVideoPlayer::setInputs(const QVariant &inputs)
{
    const auto given = inputs.value<std::shared_ptr<ChatVideoPlayerInputs>>();
    if (!given) {
        GuardedZone::report(std::make_exception_ptr(ArgumentError(QStringLiteral("The video player was opened without its inputs."))),
            QStringLiteral("video_player"));
        return;
    }
    setInputs(*given);
}

// Refused after start() because the hold was taken under _in.messageId, and the destructor must
// let go of that same id.
void ChatVideoPlayer::setInputs(ChatVideoPlayerInputs inputs)
{
    if (_started) {
        GuardedZone::report(
            std::make_exception_ptr(StateError(QStringLiteral("The video player's inputs are set once, before it starts."))),
            QStringLiteral("video_player"));
        return;
    }
    _in = std::move(inputs);
    Q_EMIT changed();
}

// The sink and the controller can come in either order: a controller already there gets the sink
// now, and _play() hands the remembered one to each new controller.
void ChatVideoPlayer::setVideoSink(QVideoSink *sink)
{
    if (sink == _sink)
        return;
    _sink = sink;
    if (_controller)
        _controller->setVideoSink(sink);
    Q_EMIT changed();
}

bool ChatVideoPlayer::initialised() const
{
    return _controller && _controller->isInitialised();
}

bool ChatVideoPlayer::playing() const
{
    return _controller && _controller->isPlaying();
}

// Depends on _size, so the slot returned changes with the size; _watchSlot() must run after every
// change of _size or progress would still follow the old one.
VideoStateWatch *ChatVideoPlayer::slot() const
{
    return KeptVideos::instance().watch(_in.messageId, _size);
}

void ChatVideoPlayer::_watchSlot()
{
    disconnect(_slotWatch);
    _slotWatch = connect(slot(), &VideoStateWatch::changed, this, &ChatVideoPlayer::progressChanged);
    Q_EMIT progressChanged();
}

// Empty unless the video is on its way and its total is known. The share is rounded to a whole
// percent: a howFar() of 0.426 shows as 43%, and a missing one as 0%.
QString ChatVideoPlayer::howMuchHasArrived() const
{
    const VideoState state = slot()->value();
    if (state.here != VideoHere::coming || state.total <= 0)
        return {};
    return preciseBytes(state.arrived) + QStringLiteral(" / ") + preciseBytes(state.total) + QStringLiteral(" · ")
        + QString::number(qRound(state.howFar().value_or(0.0) * 100.0)) + QStringLiteral("%");
}

// The unknown total is tested first, so "Opening" needs both a known total and a video that is
// here.
QString ChatVideoPlayer::waitingText() const
{
    const VideoState state = slot()->value();
    if (state.total <= 0)
        return {};
    if (state.here == VideoHere::yes)
        return QStringLiteral("Opening");
    return preciseBytes(state.arrived) + QStringLiteral(" / ") + preciseBytes(state.total);
}

// A small size without a small address falls back to the full address. If that is empty too,
// _begin() gives up once the cache has nothing.
QString ChatVideoPlayer::_path() const
{
    return _size == VideoSize::small && !_in.smallFrom.isEmpty() ? _in.smallFrom : _in.from;
}

// A small size whose byte count is unknown uses the full count, so the result may be larger than
// what will arrive.
qint64 ChatVideoPlayer::_bytes() const
{
    return _size == VideoSize::small && _in.smallBytes > 0 ? _in.smallBytes : _in.totalBytes;
}

// Three significant digits without trailing zeros: 1.0 gives "1x" and 1.25 gives "1.25x".
QString ChatVideoPlayer::speedLabel(double speed)
{
    return QString::number(speed, 'g', 3) + QStringLiteral("x");
}

// A second call does nothing. Missing preferences are reported before _started is set, so inputs
// can still be given and start() called again.
void ChatVideoPlayer::start()
{
    if (_started)
        return;
    if (!_in.prefs) {
        GuardedZone::report(std::make_exception_ptr(StateError(QStringLiteral("The video player was started without the preferences."))),
            QStringLiteral("video_player"));
        return;
    }
    _started = true;
    KeptVideos::instance().hold(_in.messageId);
    // The size has to be settled before _watchSlot(), which looks up the slot by it, and before
    // _begin(), which fetches by it.
    _size = VideoQuality::instance().sizeFor(hasSmall());
    _watchSlot();
    Q_EMIT changed();
    startDetached(_begin(), QStringLiteral("video_player"));
    // If _begin() has already given up by now, this timer finds _trouble set and changes nothing.
    _waitOnlySoLong();
}

// Tries the sources in order and returns at the first that plays. The player can be destroyed
// during any wait, so self is tested after a co_await before members are touched again. When a
// local or cached file will not open, nothing is shown here; the give-up timer running alongside
// reports it.
QCoro::Task<> ChatVideoPlayer::_begin()
{
    QPointer<ChatVideoPlayer> self(this);
    auto &videos = KeptVideos::instance();
    if (!_in.localPath.isEmpty()) {
        auto local = _maker(QUrl::fromLocalFile(_in.localPath));
        co_await _play(std::move(local));
        co_return;
    }
    const VideoSize size = _size;
    const auto cached = co_await videos.fileFor(_in.messageId, size);
    if (!self)
        co_return;
    if (cached) {
        auto fromCache = _maker(QUrl::fromLocalFile(*cached));
        co_await _play(std::move(fromCache));
        co_return;
    }
    // Tested after the cache, so a video already held plays even without an address.
    if (_path().isEmpty()) {
        _giveUp(QStringLiteral("That video could not be played here."));
        co_return;
    }
    // The download must be under way before anything can be streamed from it. Its errors are
    // dropped here because both waiting loops read a failure from the slot's state.
    startDetachedIgnoringErrors(videos.want(_in.prefs, _in.messageId, _bytes(), _path(), _in.keep, size));
    const auto address = co_await VideoWhileItArrives::instance().addressFor(_in.messageId, size, _bytes());
    if (!self)
        co_return;
    if (address) {
        const bool enough = co_await _waitForSomeOfIt();
        if (!self)
            co_return;
        if (enough) {
            auto stream = _maker(QUrl(*address));
            const bool played = co_await _play(std::move(stream));
            if (played || !self)
                co_return;
        }
    }
    // Reached when there is no stream address, when too little arrived in time, or when the stream
    // would not open.
    co_await _whenItIsAllHere();
}

QCoro::Task<bool> ChatVideoPlayer::_waitForSomeOfIt()
{
    QPointer<ChatVideoPlayer> self(this);
    const qint64 bytes = _bytes();
    // A video smaller than streamAfterBytes waits for its own full size, since it could never
    // reach the larger mark. With an unknown size, bytes is 0 and streamAfterBytes applies.
    const qint64 threshold = bytes >= 1 && bytes < streamAfterBytes ? bytes : streamAfterBytes;
    // self is part of the loop condition so that it is tested after each delay, before slot()
    // reads members of a player that may be gone.
    for (int i = 0; i < streamTries && self; ++i) {
        const VideoState state = slot()->value();
        if (state.here == VideoHere::yes || state.arrived >= threshold)
            co_return true;
        if (state.failed)
            co_return false;
        co_await _clock.delay(streamPollMs);
    }
    co_return false;
}

// Polls the slot until the file is here, the download fails or the tries run out. Leaving the loop
// by any route other than a return ends in the message below, including a slot that says the video
// is here while the cache returns no file.
QCoro::Task<> ChatVideoPlayer::_whenItIsAllHere()
{
    QPointer<ChatVideoPlayer> self(this);
    for (int i = 0; i < wholeTries; ++i) {
        if (!self)
            co_return;
        const VideoState state = slot()->value();
        if (state.here == VideoHere::yes) {
            const auto file = co_await KeptVideos::instance().fileFor(_in.messageId, _size);
            if (!self)
                co_return;
            if (file) {
                auto whole = _maker(QUrl::fromLocalFile(*file));
                co_await _play(std::move(whole));
                co_return;
            }
            break;
        }
        if (state.failed)
            break;
        co_await _clock.delay(wholePollMs);
    }
    if (self)
        _giveUp(QStringLiteral("That video could not be fetched. Try again."));
}

// Returns false only when the controller could not be initialised, which lets _begin() move on to
// the whole file. True means the caller has nothing left to do: it is ready, the player is gone,
// or a newer controller took over.
QCoro::Task<bool> ChatVideoPlayer::_play(std::unique_ptr<VideoPlayback> controller)
{
    QPointer<ChatVideoPlayer> self(this);
    // At most one controller per player: the old one goes before the new one loads.
    if (auto old = std::move(_controller)) {
        old->disconnect(this);
        old.reset();
    }
    _controller = std::move(controller);
    // Kept to recognise this controller after the wait. If another _play() replaced it meanwhile,
    // mine may dangle, so it is compared and not dereferenced.
    VideoPlayback *mine = _controller.get();
    mine->setVideoSink(_sink);
    const bool ok = co_await mine->initialise();
    if (!self)
        co_return true;
    if (_controller.get() != mine)
        co_return true;
    if (!ok) {
        Q_EMIT changed();
        co_return false;
    }
    // Connected after initialising, so a failure to load is told by the return value and does not
    // set off the automatic retry in _moved().
    connect(mine, &VideoPlayback::changed, this, &ChatVideoPlayer::_moved);
    _clock.cancel(std::exchange(_giveUpTimer, 0));
    // The give-up timer may have shown its message while a slow download went on; a video that
    // arrives late clears it and plays.
    _trouble.clear();
    Q_EMIT changed();
    // A new controller knows nothing of earlier choices, so loop and speed are applied again from
    // the player's own fields.
    mine->setLooping(_loop);
    mine->setSpeed(_speed);
    // The position is taken out as it is used, so it serves one controller. A missing or zero
    // position starts from the beginning.
    if (const auto at = std::exchange(_resumeAt, std::nullopt); at && *at > 0)
        mine->seek(*at);
    if (_playWhenReady) {
        mine->play();
        Q_EMIT changed();
        _hideControlsSoon();
    } else {
        // Staying paused holds for this one reopening; the next controller plays by itself again.
        _playWhenReady = true;
        Q_EMIT changed();
    }
    co_return true;
}

// Cancelling first keeps at most one give-up timer running, with the full time counted from the
// latest attempt. When it fires it does nothing if the video is ready or a message is already
// shown.
void ChatVideoPlayer::_waitOnlySoLong()
{
    _clock.cancel(_giveUpTimer);
    _giveUpTimer = _clock.schedule(giveUpMs, this, [this] {
        _giveUpTimer = 0;
        if (initialised() || !_trouble.isEmpty())
            return;
        _giveUp(slot()->value().here == VideoHere::coming ? QStringLiteral("That video is taking a long time to arrive.")
                                                          : QStringLiteral("That video could not be played. Try again."));
    });
}

// Only the text changes; a download or a waiting loop still under way goes on and may yet lead to
// a playing video.
void ChatVideoPlayer::_giveUp(const QString &text)
{
    _clock.cancel(std::exchange(_giveUpTimer, 0));
    _trouble = text;
    Q_EMIT changed();
}

// The first playback error starts one quiet retry, the second shows a message. _retried is not
// reset by a successful start, only by tryAgain() or a change of size, so an error long after a
// good retry still counts as the second.
void ChatVideoPlayer::_moved()
{
    if (_controller && !_controller->error().isEmpty() && _trouble.isEmpty()) {
        if (_retried) {
            _giveUp(QStringLiteral("That video stopped playing. Try again."));
            return;
        }
        _retried = true;
        // The broken controller reports no more; the next one replaces it.
        _controller->disconnect(this);
        _waitOnlySoLong();
        startDetached(_begin(), QStringLiteral("video_player"));
        return;
    }
    Q_EMIT changed();
}

// Resetting _retried gives the new attempt its own quiet retry. The hold and the watched slot stay
// as they are, since message and size have not changed.
void ChatVideoPlayer::tryAgain()
{
    _trouble.clear();
    _retried = false;
    Q_EMIT changed();
    _waitOnlySoLong();
    startDetached(_begin(), QStringLiteral("video_player"));
}

// Hiding by hand leaves the timer running; its callback finds the controls already hidden and does
// nothing.
void ChatVideoPlayer::tap()
{
    if (_controlsShown) {
        _controlsShown = false;
        Q_EMIT changed();
        return;
    }
    _controlsShown = true;
    Q_EMIT changed();
    _hideControlsSoon();
}

void ChatVideoPlayer::doubleTap()
{
    // Also guarantees that _controller is set for the calls below.
    if (!initialised())
        return;
    if (_controller->isPlaying())
        _controller->pause();
    else
        _controller->play();
    Q_EMIT changed();
}

// Restarts the countdown on each call. If the video is paused when it ends, the controls stay, and
// no new countdown begins until something calls this again.
void ChatVideoPlayer::_hideControlsSoon()
{
    _clock.cancel(_hideTimer);
    _hideTimer = _clock.schedule(hideControlsMs, this, [this] {
        _hideTimer = 0;
        if (playing() && _controlsShown) {
            _controlsShown = false;
            Q_EMIT changed();
        }
    });
}

// Stops the countdown so that the controls do not vanish while a sheet is open; sheetClosed()
// starts it afresh.
void ChatVideoPlayer::sheetOpened()
{
    _clock.cancel(std::exchange(_hideTimer, 0));
}

void ChatVideoPlayer::sheetClosed()
{
    _hideControlsSoon();
}

// Stored as well as applied, so a choice made before there is a controller, or before the next
// one, takes effect in _play().
void ChatVideoPlayer::chooseSpeed(double speed)
{
    _speed = speed;
    if (_controller)
        _controller->setSpeed(speed);
    Q_EMIT changed();
}

void ChatVideoPlayer::chooseLoop(bool loop)
{
    _loop = loop;
    if (_controller)
        _controller->setLooping(loop);
    Q_EMIT changed();
}

void ChatVideoPlayer::chooseSize(int choice)
{
    // These numbers must agree with the int(choice) values qualityRows() hands out. Anything but 1
    // or 2 means automatic, including the -1 of the single "Original" row.
    const auto value = choice == 1 ? VideoSizeChoice::high : choice == 2 ? VideoSizeChoice::small : VideoSizeChoice::auto_;
    startDetached(chooseSizeAsync(value), QStringLiteral("video_player"));
}

// Saves the choice first, then asks which size it leads to. Going from high to automatic may lead
// to high again, and then playback is left alone and only the rows are refreshed.
QCoro::Task<> ChatVideoPlayer::chooseSizeAsync(VideoSizeChoice choice)
{
    QPointer<ChatVideoPlayer> self(this);
    co_await VideoQuality::instance().choose(_in.prefs, choice);
    if (!self)
        co_return;
    const VideoSize size = VideoQuality::instance().sizeFor(hasSmall());
    _hideControlsSoon();
    if (size == _size) {
        Q_EMIT changed();
        co_return;
    }
    // Position and play state are read now because _play() will destroy this controller. A video
    // paused at 42000 reopens in the new size at 42000, still paused; without a controller the new
    // one starts from the beginning and plays.
    _resumeAt = _controller ? std::optional<qint64>(_controller->position()) : std::nullopt;
    _playWhenReady = _controller ? _controller->isPlaying() : true;
    _size = size;
    _trouble.clear();
    _retried = false;
    _watchSlot();
    Q_EMIT changed();
    _waitOnlySoLong();
    startDetached(_begin(), QStringLiteral("video_player"));
}

// The measured short side belongs to the size being played, so the other row shows its usual
// figure. While high plays at 1080, the rows read 1080p and 360p; before the pixels are known they
// read 720p and 360p.
QString ChatVideoPlayer::under(VideoSizeChoice choice, int shortSide) const
{
    switch (choice) {
    case VideoSizeChoice::auto_:
        return VideoQuality::whyAuto(HowFastIsThis::instance().bytesPerSecond(), hasSmall());
    case VideoSizeChoice::high:
        return QString::number(_size == VideoSize::high && shortSide >= 1 ? shortSide : 720) + QStringLiteral("p · ")
            + preciseBytes(_in.totalBytes);
    case VideoSizeChoice::small:
        return QString::number(_size == VideoSize::small && shortSide >= 1 ? shortSide : 360) + QStringLiteral("p · ")
            + preciseBytes(_in.smallBytes);
    }
    return {};
}

QVariantList ChatVideoPlayer::qualityRows() const
{
    const QSize pixels = _controller ? _controller->size() : QSize();
    // The smaller side names the quality whichever way the video is turned: 1920 x 1080 and 1080 x
    // 1920 both give 1080. Zero means not known yet.
    const int shortSide = pixels.width() > 0 && pixels.height() > 0 ? std::min(pixels.width(), pixels.height()) : 0;
    QVariantList rows;
    if (!hasSmall()) {
        rows << QVariantMap { { QStringLiteral("choice"), -1 },
            { QStringLiteral("label"), shortSide == 0 ? QStringLiteral("Original") : QStringLiteral("Original %1p").arg(shortSide) },
            { QStringLiteral("under"), QStringLiteral("The only size this video was sent in.") }, { QStringLiteral("chosen"), true } };
        return rows;
    }
    // The row marked is the user's choice, not the size playing, so automatic stays marked
    // whichever size it led to.
    const VideoSizeChoice current = VideoQuality::instance().choice();
    for (const auto choice : { VideoSizeChoice::auto_, VideoSizeChoice::high, VideoSizeChoice::small }) {
        rows << QVariantMap { { QStringLiteral("choice"), int(choice) }, { QStringLiteral("label"), videoSizeChoiceLabel(choice) },
            { QStringLiteral("under"), under(choice, shortSide) }, { QStringLiteral("chosen"), choice == current } };
    }
    return rows;
}

// Rows keep the order of _in.actions, because runAction() takes the row's index back.
QVariantList ChatVideoPlayer::actionRows() const
{
    QVariantList rows;
    for (const VideoAction &action : _in.actions)
        rows << QVariantMap { { QStringLiteral("icon"), action.icon }, { QStringLiteral("label"), action.label } };
    return rows;
}

void ChatVideoPlayer::runAction(int index)
{
    _hideControlsSoon();
    if (index < 0 || index >= _in.actions.size())
        return;
    // Copied out because the action may pop this page, and the player may be destroyed with its
    // inputs while the function is still running.
    const auto run = _in.actions[index].run;
    if (!run) {
        GuardedZone::report(std::make_exception_ptr(
                                StateError(QStringLiteral("The video action \"%1\" has nothing to run.").arg(_in.actions[index].label))),
            QStringLiteral("video_player"));
        return;
    }
    run();
}

// Only the page is popped; letting go of the video and telling open() happen in the destructor.
void ChatVideoPlayer::close()
{
    AppRouter::instance().pop();
}

} // namespace zelmor
