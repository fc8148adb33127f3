#pragma once

#include "application/presentation/manager/blocs/channel_bloc/channel_bloc.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>

#include <coroutine>

#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class SharedPrefsStorageService;

using ChannelSelectionListHolder = StateHolder<ChannelState, ChannelEvent>;

// The channel selection page's state: the name to be heard under, the page's own channel list
// and choice, and a join on the shared channel session bounded by 12 s. The page hands its
// route's ChannelBloc to start(); a start without one fails.
class ChannelSelectionController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The name field's text.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The channel area: "initial", "loading", "loaded", "empty" or "error".
    Q_PROPERTY(QString listState READ listState NOTIFY viewChanged)
    // The loaded channels' names in list order.
    Q_PROPERTY(QStringList channelNames READ channelNames NOTIFY viewChanged)
    // The picker's title: the chosen channel's name, else the first channel's.
    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY viewChanged)
    // The failed load's message.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY viewChanged)
    Q_PROPERTY(bool joining READ joining NOTIFY viewChanged)
    // The Join button is enabled: not joining and a channel that may be joined is chosen.
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY viewChanged)

public:
    static constexpr qint64 joinLimitMs = 12000;
    static inline const QString notApprovedSentence = QStringLiteral("Customer Panel has not approved PTT access for this channel.");

    struct Dependencies
    {
        std::shared_ptr<TalkChannelSession> session;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        AppNotifications *notifications = nullptr;
        Clock *clock = nullptr;
    };

    explicit ChannelSelectionController(QObject *parent = nullptr);
    ChannelSelectionController(Dependencies dependencies, QObject *parent = nullptr);
    ~ChannelSelectionController() override;

    // The page is first shown, with its route's channel list holder.
    Q_INVOKABLE void start(QObject *channelBloc);

    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] QString listState() const;
    [[nodiscard]] QStringList channelNames() const;
    [[nodiscard]] QString pickerTitle() const;
    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] bool joining() const { return _joining; }
    [[nodiscard]] bool canJoin() const;
    [[nodiscard]] const std::optional<ChannelEntity> &selected() const { return _selected; }

    // A name chosen in the picker.
    Q_INVOKABLE void pickChannel(const QString &name);
    // The Join button: the join flow for the chosen channel.
    Q_INVOKABLE void join();
    Q_INVOKABLE void retry();
    // The page's dialog closed: accepted or not.
    Q_INVOKABLE void answerDialog(int id, bool accepted);

    QCoro::Task<> checkAndNavigate(std::optional<ChannelEntity> channel);

Q_SIGNALS:
    void nameChanged();
    void viewChanged();
    // The name field should take the focus.
    void focusName();
    // The page goes to this location, replacing itself.
    void routeRequested(const QString &location);
    // A question for the user (content: title, text, reject, accept); answered by answerDialog.
    void dialogOpened(int id, const QString &kind, const QVariantMap &content);

private:
    [[nodiscard]] bool _shown() const { return !_disposed; }
    [[nodiscard]] QList<ChannelEntity> _channels() const;
    [[nodiscard]] static std::optional<ChannelEntity> _firstJoinableChannel(const QList<ChannelEntity> &channels);
    void _onItemTap(const ChannelEntity &channel);
    void _onChannelState(const ChannelState &state);
    void _onSocketState(const SocketState &state);
    void _startJoinTimeout();
    void _cancelJoinTimer();
    void _stopJoinLoading();
    void _clearPending();
    void _showError(const QString &text);
    void _countOwnLeave();
    void _leave();
    QCoro::Task<> _loadPrefs();
    QCoro::Task<bool> _microphoneAllowed();
    QCoro::Task<bool> _ask(QVariantMap content);

    Dependencies _deps;
    // The route owns the list and may close it before the page goes.
    QPointer<StateHolderBase> _listHolder;
    [[nodiscard]] ChannelSelectionListHolder *_list() const { return static_cast<ChannelSelectionListHolder *>(_listHolder.data()); }
    bool _started = false;
    bool _disposed = false;
    QString _name;
    bool _joining = false;
    TimerId _joinTimer = 0;
    std::optional<ChannelEntity> _selected;
    std::optional<QString> _pendingChannelId;
    std::optional<QString> _pendingName;
    // Leaves this page sent itself: their LeaveState is no failed join.
    int _ownLeaves = 0;
    QList<QMetaObject::Connection> _connections;
    // The one question on screen: its id and its answer once given.
    struct DialogWait
    {
        int id = 0;
        std::optional<bool> answer;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<DialogWait> _dialog;
    int _lastDialogId = 0;
};

} // namespace zelmor
