#pragma once

// The page around one shared conversation (team, branch, the joined channel or a named group):
// the header with the scope's badge, the search toggle and the call for help, and the thread
// below it. It loads nothing itself; while it is on screen it looks every 2 s whether the account
// may still be in this conversation and closes itself when not.
#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "core/chat/chat_speech.h"

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ChatThreadPort;
class Clock;
class SharedPrefsStorageService;
class Ticker;
struct ChatThreadConfig;

// What the page opens the information page with; the page's header taps hand it over.
struct ChatInformationRequest
{
    ChatScope scope = ChatScope::channel;
    std::optional<qint64> groupId;
    QString title;
    QString subtitle;
    QString badgeIcon;
    QColor accent; // invalid: the theme's primary colour
    QPointer<ChatThreadPort> thread; // null while the thread is not there
};

class GroupChatPageController : public QObject, public QQmlParserStatus, public HelpAsker
{
    Q_OBJECT
    QML_NAMED_ELEMENT(GroupChatPageController)
    Q_INTERFACES(QQmlParserStatus)
    // The creator's inputs, read once when the page starts.
    // "team", "branch", "channel" or "group".
    Q_PROPERTY(QString scope READ scopeWord WRITE setScopeWord NOTIFY inputsChanged)
    // The named group's id; 0 for none.
    Q_PROPERTY(qint64 groupId READ groupId WRITE setGroupId NOTIFY inputsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString subtitle READ subtitle WRITE setSubtitle NOTIFY inputsChanged)
    Q_PROPERTY(bool canRead READ canRead WRITE setCanRead NOTIFY inputsChanged)
    Q_PROPERTY(bool canSend READ canSend WRITE setCanSend NOTIFY inputsChanged)
    // The pulsing "Live" mark after the title.
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY inputsChanged)
    // The page stands inside the chats tab: no background or top inset of its own.
    Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY inputsChanged)
    Q_PROPERTY(int unreadWhenOpened READ unreadWhenOpened WRITE setUnreadWhenOpened NOTIFY inputsChanged)
    // Run by the back control and the access close instead of closing the route; undefined for none.
    Q_PROPERTY(QJSValue onBack READ onBack WRITE setOnBack NOTIFY inputsChanged)
    // Opens a member's profile (user id, name, picture address); undefined while no opener is given.
    Q_PROPERTY(QJSValue onOpenProfile READ onOpenProfile WRITE setOnOpenProfile NOTIFY inputsChanged)
    // The page is on screen; the access check runs only then.
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)

    // The header: accent colour (invalid: the theme's primary) and the badge's glyph name.
    Q_PROPERTY(QColor accent READ accent NOTIFY inputsChanged)
    Q_PROPERTY(QString badgeIcon READ badgeIcon NOTIFY inputsChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY searchChanged)
    // The embedded thread; null when neither reading nor sending is allowed (then `locked`).
    Q_PROPERTY(zelmor::ChatThreadPort *thread READ thread NOTIFY threadChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY threadChanged)
    // The localisation key of the locked note's words.
    Q_PROPERTY(QString lockedKey READ lockedKey CONSTANT)

public:
    static constexpr qint64 accessCheckMs = 2'000;

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        Clock *clock = nullptr;
        // Builds the conversation thread for the page.
        std::function<ChatThreadPort *(ChatThreadConfig config, QObject *parent)> makeThread;
        // Pushes the information page; empty while that page is not part of the app.
        std::function<void(ChatInformationRequest)> openInformation;
        // Closes the page's route; false when it may not be closed.
        std::function<bool(QObject *page)> closeRoute;
    };

    // The page's controller, on the registered services.
    explicit GroupChatPageController(QObject *parent = nullptr);
    GroupChatPageController(Dependencies dependencies, QObject *parent = nullptr);
    ~GroupChatPageController() override;

    void classBegin() override { }
    void componentComplete() override;
    // The page started: it counts itself on screen, builds the thread and starts the access check.
    Q_INVOKABLE void start();

    [[nodiscard]] QString scopeWord() const { return chatScopeWord(_scope); }
    void setScopeWord(const QString &word);
    [[nodiscard]] ChatScope scope() const { return _scope; }
    [[nodiscard]] qint64 groupId() const { return _groupId.value_or(0); }
    void setGroupId(qint64 id);
    [[nodiscard]] QString title() const { return _title; }
    void setTitle(const QString &title);
    [[nodiscard]] QString subtitle() const { return _subtitle; }
    void setSubtitle(const QString &subtitle);
    [[nodiscard]] bool canRead() const { return _canRead; }
    void setCanRead(bool canRead);
    [[nodiscard]] bool canSend() const { return _canSend; }
    void setCanSend(bool canSend);
    [[nodiscard]] bool live() const { return _live; }
    void setLive(bool live);
    [[nodiscard]] bool embedded() const { return _embedded; }
    void setEmbedded(bool embedded);
    [[nodiscard]] int unreadWhenOpened() const { return _unreadWhenOpened; }
    void setUnreadWhenOpened(int count);
    [[nodiscard]] QJSValue onBack() const { return _onBack; }
    void setOnBack(const QJSValue &onBack);
    [[nodiscard]] QJSValue onOpenProfile() const { return _onOpenProfile; }
    void setOnOpenProfile(const QJSValue &onOpenProfile);
    // The creator's extra: {scope, groupId, title, subtitle, canRead, canSend, live, embedded,
    // unreadWhenOpened}.
    Q_INVOKABLE void setInputs(const QVariantMap &inputs);
    [[nodiscard]] bool onScreen() const { return _onScreen; }
    void setOnScreen(bool onScreen);

    [[nodiscard]] QColor accent() const;
    [[nodiscard]] QString badgeIcon() const;
    [[nodiscard]] bool searching() const { return _searching; }
    [[nodiscard]] QString query() const { return _query; }
    void setQuery(const QString &query);
    [[nodiscard]] ChatThreadPort *thread() const { return _thread; }
    [[nodiscard]] bool locked() const { return _started && !_canRead && !_canSend; }
    [[nodiscard]] static QString lockedKey() { return QStringLiteral("ptt.sectionBlockedSubtitle"); }
    [[nodiscard]] bool accessCheckRunning() const;

    // The header's controls.
    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void goBack() { _close(); }
    Q_INVOKABLE void openWhatThisIs();
    Q_INVOKABLE void askForHelp();
    // A member's picture or name was tapped in the thread.
    Q_INVOKABLE void openProfile(qint64 userId, const QString &name, const QString &avatarUrl);
    // The question of the call for help was answered.
    Q_INVOKABLE void answerHelp(bool yes) { Q_EMIT helpAnswered(yes); }

    // The words of the call for help's "Everybody in …" for a scope.
    static QString placeWords(ChatScope scope);
    // The capability that lets the account stay in a conversation of this scope.
    static QString capabilityOf(ChatScope scope);

    // The access check, also run by the timer.
    void _closeIfItIsNotTheirsAnyMore();
    void _close();

    QCoro::Task<bool> askAboutHelp(QVariantMap content) override;
    QObject *askerObject() override { return this; }

Q_SIGNALS:
    void inputsChanged();
    void onScreenChanged();
    void searchChanged();
    void threadChanged();
    // The page's route closed, or `onBack` ran.
    void closed();
    // The call for help asks the user first (content: title, lines, reject, accept).
    void helpQuestionAsked(const QVariantMap &content);
    void helpAnswered(bool yes);

private:
    QCoro::Task<> _askForHelp();
    void _end();
    // The search field's text goes to the thread.
    void handTheQueryOver();

    Dependencies _deps;
    ChatScope _scope = ChatScope::channel;
    std::optional<qint64> _groupId;
    QString _title;
    QString _subtitle;
    bool _canRead = false;
    bool _canSend = false;
    bool _live = false;
    bool _embedded = false;
    int _unreadWhenOpened = 0;
    QJSValue _onBack;
    QJSValue _onOpenProfile;
    // A page pushed by the chats tab opens profiles through the tab's opener ("profileOpener").
    QPointer<QObject> _profileOpener;
    bool _onScreen = true;
    bool _searching = false;
    QString _query;
    bool _started = false;
    bool _counted = false;
    bool _closed = false;
    bool _asking = false;
    QPointer<ChatThreadPort> _thread;
    std::unique_ptr<Ticker> _accessCheck;
};

} // namespace zelmor
