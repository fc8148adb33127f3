/*
 * Plays a list of voice recordings one after another through a single engine and decides which of
 * several bars shows the playback. A press leads to _start(), which resets the state and launches
 * _startAsync() to fetch, open and play the file; engine signals then update position and state,
 * and the end of a track starts the next. Each start takes a new _startId, and close() raises it
 * too, so a slow fetch that has been overtaken gives up. Views follow through changed().
 */
#include "core/chat/voice_playback.h"

#include "core/async/async.h"
#include "core/chat/voice_levels.h"
#include "core/chat/voice_store.h"
#include "core/time/clock.h"

#include <QHashFunctions>
#include <QQmlEngine>

#include <algorithm>

namespace zelmor {

size_t qHash(const VoiceTrack &track, size_t seed)
{
    // Tracks that differ only in other fields get the same hash.
    return qHashMulti(seed, track.messageId, track.address);
}

VoiceNotice &VoiceNotice::instance()
{
    static VoiceNotice one;
    return one;
}

void VoiceNotice::artFor(const std::optional<QString> &, const QString &, qint64)
{
    // No system media notice on this build.
}

VoicePlayback::VoicePlayback(VoiceFiles &files, VoiceEngine::Maker makeEngine, Clock &clock, QObject *parent)
    : QObject(parent)
    , _files(files)
    , _makeEngine(std::move(makeEngine))
    , _clock(clock)
{ }

VoicePlayback::~VoicePlayback()
{
    if (_engine)
        _engine->dispose();
}

VoicePlayback &VoicePlayback::instance()
{
    // Never deleted, so its destructor does not run while other static objects are being torn down
    // at exit.
    static auto *one = new VoicePlayback(VoiceStore::instance(), VoiceEngine::playerMaker(), Clock::instance());
    return *one;
}

VoicePlayback *VoicePlayback::create(QQmlEngine *, QJSEngine *)
{
    auto *one = &instance();
    // Without this the QML engine would take ownership of the object its factory returns and
    // delete it, while C++ code still uses it.
    QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    return one;
}

// The pointer leads into _tracks and is invalid once that list is replaced or cleared, so it must
// not be kept across a wait.
const VoiceTrack *VoicePlayback::current() const
{
    return _index >= 0 && _index < _tracks.size() ? &_tracks[_index] : nullptr;
}

QString VoicePlayback::whoText() const
{
    const VoiceTrack *track = current();
    if (!track)
        return {};
    return track->mine ? QStringLiteral("You") : track->who;
}

QString VoicePlayback::whenSaid() const
{
    const VoiceTrack *track = current();
    return track ? whenItWasSaid(track->at, _clock.now()) : QString();
}

// The length on the track wins over the one the engine reports; 0 means that neither is known.
qint64 VoicePlayback::whole() const
{
    const VoiceTrack *track = current();
    if (track && track->length > 0)
        return track->length;
    if (_engine) {
        if (const auto known = _engine->whole(); known && *known > 0)
            return *known;
    }
    return 0;
}

double VoicePlayback::through() const
{
    // While the user holds the slider its place wins, so position reports from the engine do not
    // pull it away.
    if (_held)
        return std::clamp(*_held, 0.0, 1.0);
    const qint64 length = whole();
    if (length <= 0)
        return 0;
    return std::clamp(double(_position) / double(length), 0.0, 1.0);
}

QString VoicePlayback::speedText() const
{
    return speedLabel(_speed);
}

bool VoicePlayback::isThisOne(qint64 messageId) const
{
    const VoiceTrack *track = current();
    return track && track->messageId == messageId;
}

QString VoicePlayback::clockOf(qint64 ms) const
{
    return voiceClock(ms);
}

// Pressing the current track toggles it; any other press replaces the whole list and starts at the
// pressed message. An empty list becomes a list of just this track.
void VoicePlayback::pressed(const VoiceTrack &track, QList<VoiceTrack> list)
{
    if (const VoiceTrack *now = current(); now && *now == track) {
        toggle();
        return;
    }
    if (list.isEmpty())
        list = { track };
    const auto found = std::find_if(list.cbegin(), list.cend(), [&](const VoiceTrack &t) { return t.messageId == track.messageId; });
    playAll(list, found == list.cend() ? 0 : int(found - list.cbegin()));
}

void VoicePlayback::playAll(QList<VoiceTrack> list, int from)
{
    if (list.isEmpty())
        return;
    _tracks = std::move(list);
    // A start index outside the list is moved to its nearest end: 7 in a list of three starts the
    // last one.
    _start(std::clamp(from, 0, int(_tracks.size()) - 1));
}

void VoicePlayback::_start(int i)
{
    if (i < 0 || i >= _tracks.size())
        return;
    _index = i;
    _position = 0;
    _held.reset();
    _loading = true;
    _playing = false;
    _opened = false;
    Q_EMIT changed();
    // The engine is made on first use and again after close(), which gives it away.
    if (!_engine)
        _engine = _makeEngine();
    _listen();
    startDetached(_startAsync(i, ++_startId), QStringLiteral("voice playback"));
}

QCoro::Task<> VoicePlayback::_startAsync(int i, int startId)
{
    QPointer<VoicePlayback> self(this);
    // Copied, because the list may be replaced while the fetch is awaited.
    const VoiceTrack track = _tracks[i];
    // Only a fetched local file is played: the address carries the session and the store's
    // download is bounded, while a stream would hang on a stalled answer.
    std::optional<QString> file = _files.readyFile(track.messageId);
    if (!file)
        file = co_await _files.fetch(track.messageId, track.address);
    // If another track was started or close() ran during the fetch, this run must stop here, or it
    // would open its file over the newer one.
    if (!self || startId != _startId || !_engine)
        co_return;
    bool played = false;
    if (file) {
        QPointer<VoiceEngine> engine = _engine.get();
        try {
            co_await engine->open(*file);
            // The same test again after opening, since that wait leaves room for another start as
            // well.
            if (!self || !engine || startId != _startId)
                co_return;
            _opened = true;
            // Set for every opened file, so a speed chosen earlier or during loading carries over.
            engine->setSpeed(_speed);
            engine->play();
            played = true;
        } catch (const std::exception &) {
            // A file that cannot be opened is not passed on as an error: played and _opened stay
            // false, and the next toggle() starts the track again.
            if (!self || startId != _startId)
                co_return;
        }
    }
    _playing = played;
    _loading = false;
    VoiceNotice::instance().artFor(track.picture, track.mine ? QStringLiteral("You") : track.who, track.senderId);
    Q_EMIT changed();
    _fetchAhead();
}

void VoicePlayback::_fetchAhead()
{
    if (_index < 0 || _tracks.size() - _index - 1 <= 0)
        return;
    const VoiceTrack &next = _tracks[_index + 1];
    // Only the next track is fetched early. Errors can be ignored, because _startAsync() asks
    // again when that track's turn comes.
    startDetachedIgnoringErrors(_files.fetch(next.messageId, next.address));
}

void VoicePlayback::_listen()
{
    // Connects once per engine; connecting again on every track would handle each signal several
    // times. close() clears the flag for the next engine.
    if (_listening || !_engine)
        return;
    _listening = true;
    connect(_engine.get(), &VoiceEngine::positionChanged, this, [this](qint64 ms) {
        _position = ms;
        Q_EMIT changed();
    });
    connect(_engine.get(), &VoiceEngine::stateChanged, this, &VoicePlayback::_onState);
}

void VoicePlayback::_onState(VoiceEngineState state)
{
    switch (state) {
    case VoiceEngineState::idle:
        break;
    case VoiceEngineState::loading:
        _loading = true;
        break;
    case VoiceEngineState::playing:
        _loading = false;
        _playing = true;
        break;
    case VoiceEngineState::paused:
        _loading = false;
        _playing = false;
        break;
    case VoiceEngineState::finished:
        _loading = false;
        _playing = false;
        _finished();
        // _finished() sends changed() itself, directly or through _start().
        return;
    }
    Q_EMIT changed();
}

void VoicePlayback::_finished()
{
    if (_index + 1 < _tracks.size()) {
        _start(_index + 1);
        return;
    }
    // After the last track the list stays and the position returns to 0, so toggle() plays that
    // track again from its beginning.
    _position = 0;
    _playing = false;
    if (_engine) {
        _engine->seek(0);
        _engine->pause();
    }
    Q_EMIT changed();
}

void VoicePlayback::toggle()
{
    if (!current())
        return;
    if (_playing) {
        pause();
        return;
    }
    // A track whose file never opened (a failed fetch, a file that does not decode) starts over.
    if (!_loading && !_opened) {
        _start(_index);
        return;
    }
    startDetached(_toggleAsync(), QStringLiteral("voice playback"));
}

QCoro::Task<> VoicePlayback::_toggleAsync()
{
    const qint64 length = whole();
    // Close to the end, play means play again: within replayWithinMs of a known length it goes
    // back to 0. With an unknown length the position is left alone.
    if (length > 0 && _position >= length - replayWithinMs)
        seekTo(0);
    _playing = true;
    Q_EMIT changed();
    if (_engine)
        _engine->play();
    co_return;
}

void VoicePlayback::pause()
{
    _playing = false;
    Q_EMIT changed();
    if (_engine)
        _engine->pause();
}

void VoicePlayback::seekTo(qint64 ms)
{
    // The new position shows at once, without waiting for the engine to report it. Negative values
    // become 0; there is no upper limit here.
    _position = std::max<qint64>(0, ms);
    Q_EMIT changed();
    if (_engine)
        _engine->seek(_position);
}

void VoicePlayback::setSpeed(double speed)
{
    _speed = speed;
    Q_EMIT changed();
    if (_engine)
        _engine->setSpeed(speed);
}

void VoicePlayback::holdAt(double fraction)
{
    // Moves only what through() shows; the sound goes on from its old place until letGo() seeks.
    _held = std::clamp(fraction, 0.0, 1.0);
    Q_EMIT changed();
}

void VoicePlayback::letGo()
{
    if (!_held)
        return;
    // Cleared before seeking, so the changed() sent by seekTo() already shows the real position.
    // Letting go at 0.25 of 60,000 ms seeks to 15,000.
    const double fraction = *std::exchange(_held, std::nullopt);
    const qint64 length = whole();
    if (length > 0)
        seekTo(qint64(double(length) * fraction));
    else
        Q_EMIT changed();
}

// Ends playback and forgets the list. The members are emptied before changed() goes out, so
// listeners see no track, and the old engine is shut down last.
void VoicePlayback::close()
{
    _tracks.clear();
    _index = -1;
    _position = 0;
    _playing = false;
    _loading = false;
    _held.reset();
    ++_startId;
    std::unique_ptr<VoiceEngine> old = std::move(_engine);
    _listening = false;
    // Disconnected before pause() and dispose(), so that state signals they cause cannot change
    // the state just reset.
    if (old)
        old->disconnect(this);
    Q_EMIT changed();
    if (old) {
        old->pause();
        old->dispose();
        // It may be inside one of its own signals.
        old.release()->deleteLater();
    }
}

// --- Seats ------------------------------------------------------------------------------------

namespace {
// Every seat now held, in the order taken. The order matters, because draws() settles ties by it.
QList<QPointer<VoiceBarSeat>> &taken()
{
    static QList<QPointer<VoiceBarSeat>> seats;
    return seats;
}
} // namespace

VoiceBarSeat::VoiceBarSeat(int priority, std::function<void()> onChange, QObject *parent)
    : QObject(parent)
    , _priority(priority)
    , _onChange(std::move(onChange))
{
    taken().append(this);
    _tellTheOthers();
}

VoiceBarSeat::~VoiceBarSeat()
{
    // Must happen in this destructor: once the QObject base is destroyed, the QPointer in the list
    // is null and removeAll() could no longer find this seat.
    leave();
}

bool VoiceBarSeat::isTaken() const
{
    return taken().contains(this);
}

bool VoiceBarSeat::draws() const
{
    const VoiceBarSeat *best = nullptr;
    for (const auto &seat : taken()) {
        // The highest priority draws, and among equals the one taken last: with 1, 2, 2 it is the
        // third seat.
        if (seat && (!best || seat->_priority >= best->_priority))
            best = seat;
    }
    return best == this;
}

void VoiceBarSeat::leave()
{
    // Leaving twice does nothing the second time, so an early leave() followed by destruction
    // tells the others only once.
    if (!taken().removeAll(this))
        return;
    _tellTheOthers();
}

void VoiceBarSeat::_tellTheOthers()
{
    // After the frame: never inside the frame that took or left the seat.
    QList<QPointer<VoiceBarSeat>> others;
    for (const auto &seat : taken()) {
        if (seat && seat != this)
            others << seat;
    }
    if (others.isEmpty())
        return;
    Clock::instance().schedule(0, nullptr, [others] {
        for (const auto &seat : others) {
            // A seat may be destroyed before the scheduled call runs; its QPointer is then null
            // and it is skipped.
            if (seat && seat->_onChange)
                seat->_onChange();
        }
    });
}

} // namespace zelmor
