#pragma once

// The page around one one-to-one conversation: the header with the other person's picture, name
// and presence, search, the call for help and the chat menu; below it the thread in the private
// scope. The page itself loads only the person's card.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "core/chat/chat_message.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ChatThreadPort;
class Clock;
class MembersNeighbours;
class SharedPrefsStorageService;
struct ChatThreadConfig;

class PrivateChatPageController : public QObject, public HelpAsker
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PrivateChatPageController)
    // The creator's inputs, read once when the page starts.
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId NOTIFY inputsChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY inputsChanged)
    Q_PROPERTY(bool canRead MEMBER _canRead NOTIFY inputsChanged)
    Q_PROPERTY(bool canSend MEMBER _canSend NOTIFY inputsChanged)
    Q_PROPERTY(bool embedded MEMBER _embedded NOTIFY inputsChanged)
    Q_PROPERTY(int unreadWhenOpened MEMBER _unreadWhenOpened NOTIFY inputsChanged)
    // Run by the back control instead of closing the route; undefined for none.
    Q_PROPERTY(QJSValue onBack READ onBack WRITE setOnBack NOTIFY inputsChanged)
    // Opens a person's profile (user id, name, picture address) from the thread.
    Q_PROPERTY(QJSValue onOpenProfile READ onOpenProfile WRITE setOnOpenProfile NOTIFY inputsChanged)
    // Asks the list to load the conversations again.
    Q_PROPERTY(QJSValue onConversationsChanged READ onConversationsChanged WRITE setOnConversationsChanged NOTIFY inputsChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)

    Q_PROPERTY(bool hasBack READ hasBack NOTIFY inputsChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY searchChanged)
    Q_PROPERTY(zelmor::ChatThreadPort *thread READ thread NOTIFY threadChanged)
    // The card is known; then `online` and `presence` describe it.
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY cardChanged)
    Q_PROPERTY(bool online READ online NOTIFY cardChanged)
    Q_PROPERTY(QString presence READ presence NOTIFY cardChanged)
    Q_PROPERTY(QString pictureAddress READ pictureAddress NOTIFY cardChanged)
    // The chat menu: {key, title, subtitle, danger} and {key: "divider"}, in order.
    Q_PROPERTY(QVariantList menu READ menu CONSTANT)
    Q_PROPERTY(bool mayCall READ mayCall CONSTANT)

public:
    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        Clock *clock = nullptr;
        std::shared_ptr<MembersNeighbours> members;
        std::function<ChatThreadPort *(ChatThreadConfig config, QObject *parent)> makeThread;
        std::function<QCoro::Task<std::optional<PeerCard>>(qint64 userId)> fetchCard;
        std::function<QCoro::Task<bool>(bool bothSides, qint64 userId)> clear;
        // The person's avatar address on this server; "" while none can be built.
        std::function<QString(qint64 userId)> avatarAddress;
        // Pushes the information page for the person; empty while that page is not part of the app.
        std::function<void(ChatInformationRequest request, qint64 recipientId)> openInformation;
        std::function<bool(QObject *page)> closeRoute;
    };

    explicit PrivateChatPageController(QObject *parent = nullptr);
    PrivateChatPageController(Dependencies dependencies, QObject *parent = nullptr);
    ~PrivateChatPageController() override;

    // The page started: it counts itself on screen, builds the thread and loads the card.
    Q_INVOKABLE void start();
    // The creator's extra: {userId, displayName, canRead, canSend, unreadWhenOpened, embedded}.
    Q_INVOKABLE void setInputs(const QVariantMap &inputs);

    [[nodiscard]] qint64 userId() const { return _userId; }
    void setUserId(qint64 id);
    [[nodiscard]] QString displayName() const { return _displayName; }
    void setDisplayName(const QString &name);
    [[nodiscard]] QJSValue onBack() const { return _onBack; }
    void setOnBack(const QJSValue &action)
    {
        _onBack = action;
        Q_EMIT inputsChanged();
    }
    [[nodiscard]] QJSValue onOpenProfile() const { return _onOpenProfile; }
    void setOnOpenProfile(const QJSValue &action)
    {
        _onOpenProfile = action;
        Q_EMIT inputsChanged();
    }
    [[nodiscard]] QJSValue onConversationsChanged() const { return _onConversationsChanged; }
    void setOnConversationsChanged(const QJSValue &action)
    {
        _onConversationsChanged = action;
        Q_EMIT inputsChanged();
    }
    [[nodiscard]] bool onScreen() const { return _onScreen; }
    void setOnScreen(bool onScreen);
    [[nodiscard]] bool hasBack() const { return _onBack.isCallable() || !_embedded; }
    [[nodiscard]] bool searching() const { return _searching; }
    [[nodiscard]] QString query() const { return _query; }
    void setQuery(const QString &query);
    [[nodiscard]] ChatThreadPort *thread() const { return _thread; }
    [[nodiscard]] bool hasCard() const { return _peer.has_value(); }
    [[nodiscard]] bool online() const { return _peer && _peer->online; }
    [[nodiscard]] QString presence() const;
    [[nodiscard]] QString pictureAddress() const;
    [[nodiscard]] QVariantList menu() const;
    [[nodiscard]] bool mayCall() const;
    [[nodiscard]] const std::optional<PeerCard> &peer() const { return _peer; }

    Q_INVOKABLE void goBack();
    Q_INVOKABLE void startSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void askForHelp();
    Q_INVOKABLE void answerHelp(bool yes) { Q_EMIT helpAnswered(yes); }
    // A chat menu entry was chosen (its key).
    Q_INVOKABLE void choose(const QString &key);
    // The person's own profile (header taps, "View profile").
    Q_INVOKABLE void openTheirProfile();
    // A member's picture or name was tapped in the thread.
    Q_INVOKABLE void openProfile(qint64 userId, const QString &name, const QString &avatarUrl);
    Q_INVOKABLE void report();
    Q_INVOKABLE void clearChat(bool bothSides);
    Q_INVOKABLE void answerClear(bool yes) { Q_EMIT clearAnswered(yes); }
    // The safety sheet blocked the person.
    Q_INVOKABLE void blockedBySheet() { Q_EMIT cardChanged(); }

    QCoro::Task<> prime();
    QCoro::Task<> clearing(bool bothSides);

    QCoro::Task<bool> askAboutHelp(QVariantMap content) override;
    QObject *askerObject() override { return this; }

Q_SIGNALS:
    void inputsChanged();
    void onScreenChanged();
    void searchChanged();
    void threadChanged();
    void cardChanged();
    void closed();
    void helpQuestionAsked(const QVariantMap &content);
    void helpAnswered(bool yes);
    // The clear question: title, text, accept.
    void clearQuestionAsked(const QVariantMap &content);
    void clearAnswered(bool yes);
    // The person's profile, with a call action only when the account may place calls.
    void theirProfileWanted(qint64 userId, const QString &pictureAddress, bool withCall);
    // The safety sheet with the card (userId, name, canBlock, refusedBecause), or the general
    // report sheet when no card is known (empty map).
    void reportWanted(const QVariantMap &card);

private:
    QCoro::Task<> _askForHelp();
    void _end();
    void _run(const QJSValue &action, const QJSValueList &arguments = {});

    Dependencies _deps;
    qint64 _userId = 0;
    QString _displayName;
    bool _canRead = false;
    bool _canSend = false;
    bool _embedded = false;
    int _unreadWhenOpened = 0;
    QJSValue _onBack;
    QJSValue _onOpenProfile;
    QJSValue _onConversationsChanged;
    bool _onScreen = true;
    bool _searching = false;
    QString _query;
    bool _started = false;
    bool _counted = false;
    bool _asking = false;
    bool _clearing = false;
    std::optional<PeerCard> _peer;
    QVariantList _menu;
    bool _mayCall = false;
    QPointer<ChatThreadPort> _thread;
    QMetaObject::Connection _revision;
};

} // namespace zelmor
