#pragma once

#include "core/chat/chat_neighbours.h"
#include "core/notifications/notice_route.h"
#include "core/services/audio/sound_cue.h"
#include "core/time/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <map>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class LiveStateFeed;
class SharedPrefsStorageService;
class SteadyPoll;
class TtsService;
struct LiveStateChange;

// One person on the joined channel, as the channel session's roster lists them.
struct RosterEntry
{
    QString socketId;
    std::optional<qint64> accountId;
    QString name;
};

// The notifier plays the application's own cues.
using NotifierCue = SoundCue;

// What the notifier asks of the sound cues, the UI engine and the directory.
class NotifierNeighbours
{
public:
    virtual ~NotifierNeighbours();
    virtual void play(NotifierCue cue) = 0;
    // The application's lifecycle state is resumed, or not known.
    [[nodiscard]] virtual bool appOnScreen() const = 0;
    // The directory's name for the account, else the fallback trimmed, else "Someone".
    [[nodiscard]] virtual QString label(qint64 accountId, const QString &fallback) const = 0;
};

class ProductionNotifierNeighbours final : public NotifierNeighbours
{
public:
    void play(NotifierCue cue) override;
    [[nodiscard]] bool appOnScreen() const override;
    [[nodiscard]] QString label(qint64 accountId, const QString &fallback) const override;
};

// Which chat is on show, written by the chat screens and read by the notifier.
struct ChatViewingMarks
{
    static ChatViewingMarks &instance();
    bool viewingChannelChat = false;
    std::optional<ChatScope> viewingScope;
    std::optional<qint64> viewingPeerId;
    int readAloudHolds = 0;
};

// Tells the user, while the app is on screen, about chat messages elsewhere (polled every 10 s
// with peek, so nothing is marked read), hands and people on the joined channel, and moving
// invitations.
class LiveEventNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 pollMs = 10'000;
    static constexpr qint64 sayOnceMs = 120'000;

    LiveEventNotifier(AppNotifications &toasts, std::shared_ptr<NotifierNeighbours> neighbours, Clock &clock = Clock::instance(),
        QObject *parent = nullptr);
    ~LiveEventNotifier() override;
    static LiveEventNotifier &instance();

    // By the composition root, before start: the preferences (channel and capabilities), the
    // chat, the live state feed (moving invitations) and the speech service that reads messages
    // aloud. Speech may be null: a program without a speech service still announces every
    // message, only nothing is read out. Once started, a new feed is followed instead.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<ChatNeighbours> chat, std::shared_ptr<LiveStateFeed> live,
        std::shared_ptr<TtsService> speech);

    // Once; throws StateError when nothing was attached. The root view hands it the channel
    // session's roster.
    void start();
    [[nodiscard]] bool isStarted() const { return _started; }
    // Tests only: the process-wide notifier lets go of the poll on a test's clock before that
    // clock goes, and can be started again.
    void resetForTests();
    // An invite sheet sent an invitation to this user: its live echo says nothing.
    bool asked(qint64 userId);

    // The channel session's streams.
    void onHand(const QString &name, const QString &socketId, bool raised);
    // The joined channel's roster. Only others coming and going on the channel the user is on
    // are said: the user's own entry never, and a roster of another channel (a switch) or one
    // without the user in it (a leave) only sets the new baseline.
    void onRoster(const QList<RosterEntry> &participants, const QString &ownSocketId = {}, const QString &room = {});
    void onInviteMoved(const LiveStateChange &change);
    // One round of the chat polls (the steady poll runs it every 10 s); throws StateError when
    // nothing was attached.
    QCoro::Task<> pollRound();

private:
    void requireAttached() const;
    void follow();
    QCoro::Task<> pollChannel();
    QCoro::Task<> pollGroup(ChatScope scope);
    QCoro::Task<> pollPrivate();
    void announce(const ChatMessage &message, ChatScope scope, bool viewing, const std::optional<QString> &channelName = std::nullopt);
    void readAloud(const ChatMessage &message, ChatScope scope);
    void open(const ChatNotice &notice);
    bool isViewing(ChatScope scope, std::optional<qint64> recipientId = std::nullopt) const;
    bool mayRead(ChatScope scope) const;
    void announcePresence(const RosterEntry &participant, bool joined);
    bool firstTimeSaying(const QString &key);
    void toast(const QString &text, const QString &icon, const QString &key, std::optional<ChatNotice> openWith = std::nullopt);

    AppNotifications &_toasts;
    std::shared_ptr<NotifierNeighbours> _neighbours;
    Clock &_clock;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<ChatNeighbours> _chat;
    std::shared_ptr<LiveStateFeed> _live;
    // Not kept alive from here: the notifier lives for the process, the speech service only while
    // the application does (its engine cannot be torn down after the application).
    std::weak_ptr<TtsService> _speech;
    QMetaObject::Connection _following;
    std::unique_ptr<SteadyPoll> _poll;
    QSet<qint64> _announcedInvitations;
    QHash<QString, qint64> _saidAt;
    std::map<QString, RosterEntry> _roster;
    QString _rosterRoom;
    bool _rosterPrimed = false;
    std::optional<QString> _channelKey;
    qint64 _channelBaseline = 0;
    bool _channelPrimed = false;
    bool _started = false;
    std::map<ChatScope, qint64> _groupBaselines;
    QSet<int> _seenScopes;
    QHash<qint64, qint64> _privateBaselines;
};

} // namespace zelmor
