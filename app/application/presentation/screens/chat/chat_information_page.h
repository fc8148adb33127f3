#pragma once

// The page that tells what a conversation is and what was shared in it: the head, a tab per kind
// of shared message with its count, and the members of a shared conversation. It keeps nothing
// of the conversation: every action on a message closes the page and goes back to the
// conversation through the actions it was given.
#include "application/presentation/screens/chat/widgets/chat_media_image.h"
#include "application/presentation/screens/chat/widgets/message_menu.h"
#include "core/chat/chat_message.h"
#include "core/navigation/app_router.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace zelmor {

class ChatThreadPort;
class CustomerChatService;
class PersonPictureStore;
class SharedPrefsStorageService;
struct ChatInformationRequest;

// What the page is opened with; the actions lead back into the conversation.
struct ChatInformationInputs
{
    std::shared_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<CustomerChatService> service;
    ChatScope scope = ChatScope::channel;
    QString title;
    QString subtitle;
    std::optional<qint64> recipientUserId;
    std::optional<qint64> groupId;
    QString avatarUrl;
    QString icon;
    QColor colour; // invalid: the theme's primary colour
    std::function<void(const ChatMessage &)> onOpenMessage;
    std::function<void(const ChatMessage &)> onShowInConversation;
    std::function<void(qint64 userId, const QString &name)> onOpenPerson; // empty for a private chat
    std::function<void(const ChatMessage &, MessageAction)> onMessageAction;
    std::function<void(const ChatMessage &, const QString &emoji)> onReact;
};

class ChatInformationPage : public QObject, public ChatMediaFacts
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatInformationPageState)
    // The route's extra (a shared ChatInformationInputs), set once before start().
    Q_PROPERTY(QVariant inputs WRITE setInputs READ inputsValue NOTIFY headChanged)
    // The route the page stands on; closing pops it while it is on top.
    Q_PROPERTY(zelmor::RoutePage *page READ page WRITE setPage NOTIFY headChanged)
    // The head: the name, the muted line under it, the person's picture or the tile's icon and colour.
    Q_PROPERTY(QString name READ name NOTIFY headChanged)
    Q_PROPERTY(QString line READ line NOTIFY headChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY headChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY headChanged)
    Q_PROPERTY(QColor colour READ colour NOTIFY headChanged)
    // [{kind, label, text}] in order; the selected tab's kind.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY headChanged)
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
    // The selected kind: its request is under way; its rows (list kinds, [{id, title, subtitle,
    // link, voiceTitle, voiceSubtitle}]); the members ([{id, name, line, online, runsThis, face}]).
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY listChanged)
    Q_PROPERTY(QVariantList members READ members NOTIFY listChanged)
    Q_PROPERTY(QString aboutText READ aboutText NOTIFY headChanged)
    // The nothing-here words of the selected tab.
    Q_PROPERTY(QString emptyWords READ emptyWords NOTIFY selectedChanged)
    // A member's row opens their profile (not in a private chat).
    Q_PROPERTY(bool opensPeople READ opensPeople NOTIFY headChanged)
    // Moves whenever a list arrives, for views that pack it again.
    Q_PROPERTY(int revision READ revision NOTIFY listChanged)

public:
    struct Tab
    {
        QString kind;
        QString label;
    };
    // The tabs of a scope, in order.
    static QList<Tab> tabsOf(ChatScope scope);
    // A tab's words: the label, and the count after one space when it is 1 or more.
    static QString tabText(const QString &label, qint64 count);
    // "No " + the label in lower case + " in this conversation yet".
    static QString nothingHere(const QString &label);
    // A video cell's length: whole minutes, ":", two-digit seconds; empty below 1 ms.
    static QString lengthText(qint64 ms);
    // The grid's rows for the messages with media at `width`: [{height, cells: [{id, width, height,
    // video, length, preview}]}].
    static QVariantList packedRows(const QList<ChatMessage> &messages, qreal width);

    // Closes the route the page stands on; false when it may not be closed.
    using Closer = std::function<bool(ChatInformationPage &)>;

    explicit ChatInformationPage(QObject *parent = nullptr);
    ChatInformationPage(ChatInformationInputs inputs, PersonPictureStore &pictures, Closer closer, QObject *parent = nullptr);
    ~ChatInformationPage() override;

    void setInputs(const QVariant &inputs);
    [[nodiscard]] QVariant inputsValue() const { return {}; }
    [[nodiscard]] RoutePage *page() const { return _page; }
    void setPage(RoutePage *page);

    // Shown: the pictures load and the conversation's facts are asked for.
    Q_INVOKABLE void start();
    // A tab became the selected one (its change has settled): it loads again.
    Q_INVOKABLE void select(const QString &kind);
    Q_INVOKABLE void close();

    [[nodiscard]] QString name() const;
    [[nodiscard]] QString line() const;
    [[nodiscard]] QString avatarUrl() const { return _in.avatarUrl; }
    [[nodiscard]] QString icon() const { return _in.icon; }
    [[nodiscard]] QColor colour() const { return _in.colour; }
    [[nodiscard]] QVariantList tabs() const;
    [[nodiscard]] QString selected() const { return _selected; }
    [[nodiscard]] bool loading() const { return _loading.contains(_selected); }
    [[nodiscard]] int count() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QVariantList members() const;
    [[nodiscard]] QString aboutText() const { return _about ? _about->about.trimmed() : QString(); }
    [[nodiscard]] QString emptyWords() const;
    [[nodiscard]] int revision() const { return _revision; }
    [[nodiscard]] bool isLoading(const QString &kind) const { return _loading.contains(kind); }
    [[nodiscard]] QList<ChatMessage> listOf(const QString &kind) const { return _lists.value(kind); }

    // The grid of the selected kind at this width.
    Q_INVOKABLE QVariantList gridRows(qreal width) const { return packedRows(_lists.value(_selected), width); }
    // A cell or a file row was tapped.
    Q_INVOKABLE void openMessage(qint64 messageId);
    // The row's "Show in the conversation".
    Q_INVOKABLE void showInConversation(qint64 messageId);
    // A link row was tapped: its address opened outside, or nothing when the body holds none.
    Q_INVOKABLE void openLinkOf(qint64 messageId);
    // A voice row was tapped: the playing one pauses, another asks the conversation to open it.
    Q_INVOKABLE void tapVoice(qint64 messageId);
    // A long press: the message menu against `anchor` (global), then the answer to the conversation.
    Q_INVOKABLE void menuFor(qint64 messageId, QRectF anchor, QQuickItem *context);
    Q_INVOKABLE void openPerson(qint64 userId, const QString &name);
    [[nodiscard]] bool opensPeople() const { return bool(_in.onOpenPerson); }

    // Tests see the links that would leave the application.
    void useLinkOpener(std::function<bool(const QString &)> open) { _openLink = std::move(open); }

    std::optional<ChatMedia> mediaOf(qint64 messageId) const override;
    Q_INVOKABLE QString previewOf(qint64 messageId) const;

Q_SIGNALS:
    void headChanged();
    void selectedChanged();
    void listChanged();
    void closed();

private:
    void _load(QString kind);
    QCoro::Task<> _loadAsync(QString kind);
    QCoro::Task<> _askAbout();
    QCoro::Task<> _menuFor(ChatMessage message, QRectF anchor, QPointer<QQuickItem> context);
    [[nodiscard]] const ChatMessage *_find(qint64 messageId) const;
    [[nodiscard]] qint64 _countOf(const QString &kind) const;
    // Closes first, then hands the message over.
    void _goTo(const ChatMessage &message);

    ChatInformationInputs _in;
    PersonPictureStore &_pictures;
    Closer _closer;
    QPointer<RoutePage> _page;
    bool _started = false;
    bool _closed = false;
    QString _selected = QStringLiteral("pictures");
    QHash<QString, QList<ChatMessage>> _lists;
    QSet<QString> _loading;
    std::optional<ChatAbout> _about;
    std::optional<ChatGroup> _group;
    std::function<bool(const QString &)> _openLink;
    int _revision = 0;
};

// The page's inputs for the group chat page's conversation: its actions go to that thread.
ChatInformationInputs informationInputsFor(const ChatInformationRequest &request, std::shared_ptr<SharedPrefsStorageService> prefs);
// Pushes the page for the group chat page's conversation.
void openChatInformation(ChatInformationRequest request);
// The page's inputs for a private conversation with `userId`: the person's name and picture, no
// members and no profile opener; its actions go to that thread.
ChatInformationInputs privateInformationInputsFor(QPointer<ChatThreadPort> thread, std::shared_ptr<SharedPrefsStorageService> prefs,
    qint64 userId, const QString &displayName, const QString &avatarUrl);
// Pushes the page for a private conversation (the private chat page's menu).
void openPrivateChatInformation(QPointer<ChatThreadPort> thread, qint64 userId, const QString &displayName, const QString &avatarUrl);

} // namespace zelmor

Q_DECLARE_METATYPE(std::shared_ptr<zelmor::ChatInformationInputs>)
