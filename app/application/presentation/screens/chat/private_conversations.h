#pragma once

// The body of the chats tab: the group rows and the private conversations (the screen cache
// first, then a reload every 4 s), the search view of people while the field holds text, which
// conversation is open beside or in place of the list, and the per-conversation menu.
#include "application/presentation/screens/chat/chat_scopes_screen.h"
#include "application/presentation/screens/chat/conversation_rows.h"
#include "core/chat/chat_message.h"
#include "core/chat/chat_speech.h"
#include "core/policy/app_permissions.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The private rows as the screen cache holds them, and back.
QVariantMap conversationToCache(const PrivateConversation &conversation);
QVariantList conversationsToCache(const QList<PrivateConversation> &conversations);
QList<PrivateConversation> conversationsFromCache(const QVariantList &cached);
// The same rows in the same order, every field alike: a reload that answers them changes nothing.
bool sameConversations(const QList<PrivateConversation> &a, const QList<PrivateConversation> &b);
// Pinned first; then the newer last message first (a row without a time ties with any other).
void sortConversations(QList<PrivateConversation> &conversations);
// People with a conversation first, then by name without regard to case.
void sortPeople(QList<PeerCard> &people, const QList<PrivateConversation> &conversations);

class PrivateConversationList : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PrivateConversationList)
    Q_INTERFACES(QQmlParserStatus)
    // The tab whose inputs the list follows; set once, before the component completes.
    Q_PROPERTY(zelmor::ChatScopesScreenController *tab READ tab WRITE setTab NOTIFY tabChanged)
    // The width the list has and the window's.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    // The private rows, changed in place as reloads answer (see ConversationRows).
    Q_PROPERTY(QAbstractItemModel *conversations READ conversationModel CONSTANT)
    // How many are listed, without making every row for the view to count them.
    Q_PROPERTY(int conversationCount READ conversationCount NOTIFY conversationsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY conversationsChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY conversationsChanged)
    Q_PROPERTY(QVariantList people READ peopleRows NOTIFY peopleChanged)
    Q_PROPERTY(bool findingPeople READ findingPeople NOTIFY peopleChanged)
    // The open conversation: "" (none), "private" or "group".
    Q_PROPERTY(QString openKind READ openKind NOTIFY openChanged)
    // The open page's inputs (the group page's or the private page's) and identity.
    Q_PROPERTY(QVariantMap openInputs READ openInputs NOTIFY openChanged)
    Q_PROPERTY(QString openIdentity READ openIdentity NOTIFY openChanged)
    Q_PROPERTY(qint64 openPeer READ openPeer NOTIFY openChanged)
    Q_PROPERTY(bool mayDelete READ mayDelete CONSTANT)
    Q_PROPERTY(bool mayDeleteForMe READ mayDeleteForMe CONSTANT)
    Q_PROPERTY(bool mayDeleteForBoth READ mayDeleteForBoth CONSTANT)

public:
    static constexpr qint64 pollMs = 4'000;
    static constexpr qint64 peopleDelayMs = 280;
    static constexpr qreal twoPanesFrom = 720;
    static constexpr qreal inPlaceFrom = 900;

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        Clock *clock = nullptr;
        // Pushes a page of its own: a route name and its inputs; the callback runs when it closes.
        std::function<void(QString route, QVariantMap inputs, std::function<void()> closed)> pushPage;
    };

    explicit PrivateConversationList(QObject *parent = nullptr);
    PrivateConversationList(Dependencies dependencies, QObject *parent = nullptr);
    ~PrivateConversationList() override;

    void classBegin() override { }
    void componentComplete() override;
    Q_INVOKABLE void start();

    [[nodiscard]] ChatScopesScreenController *tab() const { return _tab; }
    void setTab(ChatScopesScreenController *tab);
    [[nodiscard]] qreal width() const { return _width; }
    void setWidth(qreal width);
    [[nodiscard]] qreal windowWidth() const { return _windowWidth; }
    void setWindowWidth(qreal width);
    [[nodiscard]] bool wide() const { return _width >= twoPanesFrom; }
    [[nodiscard]] QAbstractItemModel *conversationModel() const { return _rows; }
    [[nodiscard]] int conversationCount() const { return _rows->rowCount(); }
    [[nodiscard]] const QList<PrivateConversation> &conversations() const { return _rows->rows(); }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool failed() const { return _failed; }
    [[nodiscard]] QVariantList peopleRows() const;
    [[nodiscard]] const QList<PeerCard> &people() const { return _people; }
    [[nodiscard]] bool findingPeople() const { return _findingPeople; }
    [[nodiscard]] QString openKind() const;
    [[nodiscard]] QVariantMap openInputs() const;
    [[nodiscard]] QString openIdentity() const;
    [[nodiscard]] qint64 openPeer() const { return _openPeer.value_or(0); }
    [[nodiscard]] bool mayDelete() const { return _perms.chatClearOwn() || _perms.chatClearBoth(); }
    [[nodiscard]] bool mayDeleteForMe() const { return _perms.chatClearOwn(); }
    [[nodiscard]] bool mayDeleteForBoth() const { return _perms.chatClearBoth(); }
    [[nodiscard]] bool polling() const;

    // Reloads the private list (pull to refresh, "Try again", the pages' changes).
    Q_INVOKABLE void load();
    Q_INVOKABLE void openThread(qint64 userId, const QString &name);
    Q_INVOKABLE void openGroup(int row);
    // The narrow view's back control.
    Q_INVOKABLE void closeOpen();
    Q_INVOKABLE void pin(qint64 userId, bool pinned);
    // "me" or "both".
    Q_INVOKABLE void deleteConversation(qint64 userId, const QString &choice);
    // The dialog's text for a person.
    Q_INVOKABLE QString deleteQuestion() const;
    Q_INVOKABLE int waitingInGroup(int row) const;

    // `afterAChange`: after the user's own pin or delete, a read of its own rather than one
    // that was already running.
    QCoro::Task<> loadNow(bool afterAChange = false);

Q_SIGNALS:
    void tabChanged();
    void layoutChanged();
    void conversationsChanged();
    void peopleChanged();
    void openChanged();

private:
    QCoro::Task<> _prime();
    QCoro::Task<> _findPeople(QString trimmed);
    QCoro::Task<> _pin(qint64 userId, bool pinned);
    QCoro::Task<> _delete(qint64 userId, bool both);
    void _show(QList<PrivateConversation> conversations);
    void _onQueryChanged();
    void _onPeerRequest();
    void _onScopeRequest();
    void _onGroupsChanged();
    void _openGroupRow(const QVariantMap &row);
    void _showingNothing();
    [[nodiscard]] QString _avatarUrl(qint64 userId, bool hasAvatar) const;
    [[nodiscard]] std::optional<QVariantMap> _openGroupRowNow() const;

    Dependencies _deps;
    AppPermissions _perms;
    QPointer<ChatScopesScreenController> _tab;
    bool _started = false;
    ConversationRows *_rows = nullptr;
    bool _loading = true;
    bool _failed = false;
    std::unique_ptr<Ticker> _poll;
    bool _loadRunning = false;
    // Raised by every load, pin and delete; an answer to an older load is dropped.
    int _loadGeneration = 0;
    QList<PeerCard> _people;
    bool _findingPeople = false;
    TimerId _peopleTimer = 0;
    QString _peopleQuery;
    QString _lastQuery;
    std::optional<qint64> _openPeer;
    QString _openPeerName;
    qint64 _openPeerWaiting = 0;
    std::optional<ChatScope> _openGroupScope;
    std::optional<qint64> _openGroupId;
    int _seenScopeRequest = 0;
    int _seenPeerRequest = 0;
    qreal _width = 0;
    qreal _windowWidth = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace zelmor
