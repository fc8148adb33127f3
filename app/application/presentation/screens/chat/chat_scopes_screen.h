#pragma once

// The chats tab: which group conversations the account may open and in which order, their unread
// counts, the message search under the tab's search field, the requests of other screens to open
// a person's or a scope's conversation, and the tab's share of the chat viewing marks.
#include "core/chat/chat_message.h"
#include "core/chat/chat_speech.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/group_chats.h"
#include "core/policy/app_permissions.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
class Ticker;

// One group conversation row of the tab.
struct GroupChatRow
{
    ChatScope scope = ChatScope::channel;
    QString title;
    QString subtitle;
    bool canRead = false;
    bool canSend = false;
    std::optional<qint64> groupId;
    QString iconWord;
    QString colourWord;
    bool live = false;

    [[nodiscard]] QVariantMap toVariant() const;
    bool operator==(const GroupChatRow &) const = default;
};

// What the group rows are made of.
struct GroupChatSources
{
    AppPermissions perms;
    bool onChannel = false;
    QString channelName; // trimmed
    QList<GroupChat> groups;
    std::optional<NamedChat> team;
    std::optional<NamedChat> branch;
};

// The rows in order: the channel (while on one), the named groups, the team, the branch; a row
// the account may neither read nor write is left out.
QList<GroupChatRow> groupChatRows(const GroupChatSources &sources);

// "field_agent" → "Field agent"; empty → "Member".
QString prettyRole(const QString &role);

class ChatScopesScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatScopesScreenController)
    Q_INTERFACES(QQmlParserStatus)
    // The tab is on screen: the home frame's shown tab, or the talk page's
    // side panel while it shows.
    Q_PROPERTY(bool isTabSelected READ isTabSelected WRITE setIsTabSelected NOTIFY selectedChanged)
    // Whether being selected counts as the user looking at the chats (false in the side panel).
    Q_PROPERTY(bool countsAsViewing READ countsAsViewing WRITE setCountsAsViewing NOTIFY selectedChanged)
    Q_PROPERTY(bool chatAllowed READ chatAllowed CONSTANT)
    Q_PROPERTY(QString lockedKey READ lockedKey CONSTANT)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    // Unread counts by scope word, without the scope on show.
    Q_PROPERTY(QVariantMap unread READ unreadWords NOTIFY unreadChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QVariantList found READ foundSections NOTIFY foundChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY foundChanged)
    Q_PROPERTY(bool privateAllowed READ privateAllowed CONSTANT)
    Q_PROPERTY(bool privateSendAllowed READ privateSendAllowed CONSTANT)
    Q_PROPERTY(QString shownScope READ shownScopeWord NOTIFY shownChanged)

public:
    static constexpr qint64 searchDelayMs = 320;
    static constexpr qint64 channelWatchMs = 2'000;

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        Clock *clock = nullptr;
        // Opens a shared conversation as a page of its own, with the group page's inputs.
        std::function<void(QVariantMap)> openGroupPage;
    };

    explicit ChatScopesScreenController(QObject *parent = nullptr);
    ChatScopesScreenController(Dependencies dependencies, QObject *parent = nullptr);
    ~ChatScopesScreenController() override;

    void classBegin() override { }
    void componentComplete() override;
    // Reads the capabilities and the channel, starts the group list, the watch and the unread
    // counts, and takes a waiting request on the next turn.
    Q_INVOKABLE void start();

    [[nodiscard]] bool isTabSelected() const { return _isTabSelected; }
    void setIsTabSelected(bool selected);
    [[nodiscard]] bool countsAsViewing() const { return _countsAsViewing; }
    void setCountsAsViewing(bool counts);
    [[nodiscard]] bool chatAllowed() const { return _perms.chatTab(); }
    [[nodiscard]] static QString lockedKey() { return QStringLiteral("ptt.chatDisabledSubtitle"); }
    [[nodiscard]] QVariantList groups() const;
    [[nodiscard]] const QList<GroupChatRow> &groupRows() const { return _rows; }
    [[nodiscard]] QVariantMap unreadWords() const;
    [[nodiscard]] const QMap<ChatScope, qint64> &unread() const { return _unread; }
    [[nodiscard]] QString query() const { return _query; }
    [[nodiscard]] QVariantList foundSections() const;
    [[nodiscard]] const QList<FoundMessage> &found() const { return _found; }
    [[nodiscard]] bool searching() const { return _searching; }
    [[nodiscard]] bool privateAllowed() const { return _perms.chatPrivate(); }
    [[nodiscard]] bool privateSendAllowed() const { return _perms.privateSend(); }
    [[nodiscard]] QString shownScopeWord() const { return _shownScope ? chatScopeWord(*_shownScope) : QString(); }
    [[nodiscard]] std::optional<ChatPeer> peerRequest() const { return _peerRequest; }
    [[nodiscard]] int peerRequestCount() const { return _peerRequestCount; }
    [[nodiscard]] int scopeRequestCount() const { return _scopeRequestCount; }
    [[nodiscard]] std::optional<ChatScope> scopeRequest() const { return _scopeRequest; }

    // The search field's text changed.
    Q_INVOKABLE void searchFor(const QString &text);
    // The list shows this now: a scope word (or empty for nothing) and, for private, the person.
    Q_INVOKABLE void showing(const QString &scope, qint64 peerId);
    void showing(std::optional<ChatScope> scope, std::optional<qint64> peerId);
    // Asks the list to open a person's private conversation.
    Q_INVOKABLE void messagePrivately(qint64 userId, const QString &name);
    // A message search hit was chosen.
    Q_INVOKABLE void openWhereItWasSaid(qint64 messageId);
    // A person's picture or name was tapped in a conversation page.
    Q_INVOKABLE void openProfile(qint64 userId, const QString &name, const QString &avatarUrl);
    // The empty list's "Start private chat".
    Q_INVOKABLE void startPrivateChat() { Q_EMIT searchFocusWanted(); }

    // How many tabs show now (the pending requests bring the home frame up while none does).
    static int shownTabs();

Q_SIGNALS:
    // The screen opens the person's profile over itself; `mayMessage` offers writing to them and
    // `mayCall` calling them through the launcher.
    void profileWanted(qint64 userId, const QString &name, const QString &avatarUrl, bool mayMessage, bool mayCall);
    void selectedChanged();
    void groupsChanged();
    void unreadChanged();
    void queryChanged();
    void foundChanged();
    void shownChanged();
    void peerRequested();
    void scopeRequested();
    void searchFocusWanted();

private:
    QCoro::Task<> _search(QString trimmed, int generation);
    void _rebuildRows();
    void _readOnChannel();
    void _takeUnread();
    void _takePendingPeer();
    void _takePendingScope();
    void _sync();
    void _protect();
    void _countShown(bool shown);
    void _end();

    Dependencies _deps;
    AppPermissions _perms;
    bool _started = false;
    bool _ended = false;
    bool _isTabSelected = false;
    bool _countsAsViewing = true;
    bool _countedOnScreen = false;
    bool _countedShown = false;
    bool _onChannel = false;
    QList<GroupChatRow> _rows;
    QMap<ChatScope, qint64> _unread;
    QString _query;
    QList<FoundMessage> _found;
    bool _searching = false;
    int _searchGeneration = 0;
    TimerId _searchTimer = 0;
    std::unique_ptr<Ticker> _channelWatch;
    std::optional<ChatScope> _shownScope;
    std::optional<qint64> _shownPeer;
    std::optional<ChatPeer> _peerRequest;
    int _peerRequestCount = 0;
    std::optional<ChatScope> _scopeRequest;
    int _scopeRequestCount = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Brings the home frame up when a person or a scope is asked for while no chats tab shows (the
// frame selects its Chat tab); a tab that shows takes the request itself.
class ChatTabOpener : public QObject
{
    Q_OBJECT
public:
    explicit ChatTabOpener(QObject *parent = nullptr);
    static ChatTabOpener &instance();
    // Listens to the pending targets (once).
    void start();

private:
    void _onPending();
    bool _started = false;
};

} // namespace zelmor
