#include "application/presentation/screens/chat/chat_information_page.h"

#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/async/async.h"
#include "core/chat/chat_attachment.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/message_bodies.h"
#include "core/chat/picture_layout.h"
#include "core/chat/voice_playback.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/navigation/outside_links.h"
#include "core/policy/customer_feature_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QQuickItem>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("chat information page");

// A missing hook is a wiring fault: told loudly, never silently skipped.
void missing(const QString &what)
{
    GuardedZone::report(std::make_exception_ptr(StateError(what)), origin);
}
const QString people = QStringLiteral("people");

bool isGrid(const QString &kind)
{
    return kind == QLatin1String("pictures") || kind == QLatin1String("videos");
}

bool popOwnRoute(ChatInformationPage &page)
{
    return AppRouter::instance().popIfOnTop(page.page());
}

std::shared_ptr<ChatInformationInputs> inputsOf(const QVariant &value)
{
    return value.value<std::shared_ptr<ChatInformationInputs>>();
}

} // namespace

// ---- Rules ----

QList<ChatInformationPage::Tab> ChatInformationPage::tabsOf(ChatScope scope)
{
    QList<Tab> tabs;
    if (scope != ChatScope::private_)
        tabs << Tab { people, QStringLiteral("Members") };
    tabs << Tab { QStringLiteral("pictures"), QStringLiteral("Pictures") } << Tab { QStringLiteral("videos"), QStringLiteral("Videos") }
         << Tab { QStringLiteral("files"), QStringLiteral("Files") } << Tab { QStringLiteral("links"), QStringLiteral("Links") }
         << Tab { QStringLiteral("voice"), QStringLiteral("Voice") };
    return tabs;
}

QString ChatInformationPage::tabText(const QString &label, qint64 count)
{
    return count >= 1 ? label + QLatin1Char(' ') + QString::number(count) : label;
}

QString ChatInformationPage::nothingHere(const QString &label)
{
    return QStringLiteral("No ") + label.toLower() + QStringLiteral(" in this conversation yet");
}

QString ChatInformationPage::lengthText(qint64 ms)
{
    if (ms < 1)
        return {};
    const qint64 seconds = ms / 1000;
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QVariantList ChatInformationPage::packedRows(const QList<ChatMessage> &messages, qreal width)
{
    QList<const ChatMessage *> withMedia;
    QList<qreal> aspects;
    for (const ChatMessage &m : messages) {
        if (!m.media)
            continue;
        withMedia << &m;
        aspects << (m.media->width < 1 || m.media->height < 1 ? 1.0 : qreal(m.media->width) / m.media->height);
    }
    QVariantList out;
    if (withMedia.isEmpty() || width <= 12)
        return out;
    for (const auto &row : PackedIntoRows::pack(aspects, width - 12)) {
        QVariantList cells;
        qreal height = 0;
        for (const PackedPicture &cell : row) {
            const ChatMessage &m = *withMedia[cell.index];
            height = std::max(height, cell.height);
            cells << QVariantMap { { QStringLiteral("id"), m.id }, { QStringLiteral("width"), cell.width },
                { QStringLiteral("height"), cell.height }, { QStringLiteral("video"), m.media->isVideo() },
                { QStringLiteral("length"), m.media->isVideo() ? lengthText(m.media->durationMs) : QString() } };
        }
        out << QVariantMap { { QStringLiteral("height"), height }, { QStringLiteral("cells"), cells } };
    }
    return out;
}

// ---- The page ----

ChatInformationPage::ChatInformationPage(QObject *parent)
    : ChatInformationPage({}, PersonPictureStore::instance(), popOwnRoute, parent)
{ }

ChatInformationPage::ChatInformationPage(ChatInformationInputs inputs, PersonPictureStore &pictures, Closer closer, QObject *parent)
    : QObject(parent)
    , _in(std::move(inputs))
    , _pictures(pictures)
    , _closer(std::move(closer))
    , _openLink([](const QString &address) { return openTheLink(address); })
{ }

ChatInformationPage::~ChatInformationPage() = default;

void ChatInformationPage::setInputs(const QVariant &inputs)
{
    const auto given = inputsOf(inputs);
    if (!given || _started) {
        GuardedZone::report(
            std::make_exception_ptr(ArgumentError(QStringLiteral("The information page takes its inputs once, before it starts."))),
            origin);
        return;
    }
    _in = *given;
    Q_EMIT headChanged();
}

void ChatInformationPage::setPage(RoutePage *page)
{
    _page = page;
    Q_EMIT headChanged();
}

void ChatInformationPage::start()
{
    if (_started)
        return;
    if (!_in.service || !_in.prefs) {
        missing(QStringLiteral("The information page was started without its chat service."));
        return;
    }
    _started = true;
    _load(_selected);
    if (_in.scope != ChatScope::private_)
        startDetached(_askAbout(), origin);
}

void ChatInformationPage::select(const QString &kind)
{
    if (!_started || kind == _selected)
        return;
    _selected = kind;
    Q_EMIT selectedChanged();
    Q_EMIT listChanged();
    _load(kind);
}

void ChatInformationPage::close()
{
    if (_closed)
        return;
    _closed = _closer(*this);
    // A page that is not on a route (embedded, tests) counts as closed once asked.
    if (!_page)
        _closed = true;
    if (_closed)
        Q_EMIT closed();
}

void ChatInformationPage::_load(QString kind)
{
    if (_loading.contains(kind))
        return;
    _loading.insert(kind);
    if (kind == _selected)
        Q_EMIT listChanged();
    startDetached(_loadAsync(std::move(kind)), origin);
}

QCoro::Task<> ChatInformationPage::_loadAsync(QString kind)
{
    QPointer self(this);
    auto service = _in.service;
    const auto group = _in.scope == ChatScope::group ? _in.groupId : std::nullopt;
    if (kind == people) {
        auto answer = co_await service->chatGroup(_in.scope, group);
        if (!self)
            co_return;
        if (answer) {
            for (const ChatGroupMember &member : answer->members)
                if (member.avatarVersion > 0)
                    _pictures.movedTo(member.id, member.avatarVersion * 1000);
            _group = std::move(answer);
            Q_EMIT headChanged();
        }
    } else {
        auto answer = co_await service->sharedMedia(kind, _in.recipientUserId, group, _in.scope);
        if (!self)
            co_return;
        _lists.insert(kind, newestFirst(std::move(answer)));
        ++_revision;
    }
    _loading.remove(kind);
    if (kind == _selected)
        Q_EMIT listChanged();
}

QCoro::Task<> ChatInformationPage::_askAbout()
{
    QPointer self(this);
    auto service = _in.service;
    auto answer = co_await service->chatAbout(_in.scope, _in.scope == ChatScope::group ? _in.groupId : std::nullopt);
    if (!self || !answer)
        co_return;
    _about = std::move(answer);
    Q_EMIT headChanged();
}

QString ChatInformationPage::name() const
{
    return _about && !_about->name.isEmpty() ? _about->name : _in.title;
}

QString ChatInformationPage::line() const
{
    QStringList parts;
    if (_about && _about->shared)
        parts << QStringLiteral("Shared with other branches");
    // Once the facts arrive the caller's line gives way to them.
    if (!_about && !_in.subtitle.isEmpty())
        parts << _in.subtitle;
    return parts.join(QStringLiteral(" · "));
}

qint64 ChatInformationPage::_countOf(const QString &kind) const
{
    if (kind == people)
        return _group ? _group->members.size() : (_about ? _about->people : 0);
    return _about ? _about->countOf(kind) : 0;
}

QVariantList ChatInformationPage::tabs() const
{
    QVariantList out;
    for (const Tab &tab : tabsOf(_in.scope))
        out << QVariantMap { { QStringLiteral("kind"), tab.kind }, { QStringLiteral("label"), tab.label },
            { QStringLiteral("text"), tabText(tab.label, _countOf(tab.kind)) } };
    return out;
}

QString ChatInformationPage::emptyWords() const
{
    for (const Tab &tab : tabsOf(_in.scope))
        if (tab.kind == _selected)
            return _selected == people ? QStringLiteral("Nobody is in this conversation yet.") : nothingHere(tab.label);
    return {};
}

int ChatInformationPage::count() const
{
    if (_selected == people)
        return _group ? int(_group->members.size()) : 0;
    const auto list = _lists.value(_selected);
    if (isGrid(_selected))
        return int(std::count_if(list.begin(), list.end(), [](const ChatMessage &m) { return m.media.has_value(); }));
    return int(list.size());
}

QVariantList ChatInformationPage::rows() const
{
    QVariantList out;
    if (_selected == people || isGrid(_selected))
        return out;
    const QDateTime now = Clock::instance().now();
    for (const ChatMessage &m : _lists.value(_selected)) {
        const QString when = whenItWasSent(m, now);
        QStringList under;
        for (const QString &part : { m.sender, when })
            if (!part.isEmpty())
                under << part;
        QVariantMap row { { QStringLiteral("id"), m.id }, { QStringLiteral("subtitle"), under.join(QStringLiteral(" · ")) } };
        if (_selected == QLatin1String("links")) {
            const auto link = WordsAndLinks::firstIn(m.body);
            row.insert(QStringLiteral("title"), link.value_or(m.body.trimmed()));
            row.insert(QStringLiteral("link"), link.has_value());
        } else if (_selected == QLatin1String("files")) {
            const QString name = m.media ? m.media->name : QString();
            row.insert(QStringLiteral("title"), name.isEmpty() ? QStringLiteral("File") : name);
        } else {
            const QString length = m.attachment ? m.attachment->readableDuration() : QString();
            QStringList voiceUnder;
            for (const QString &part : { length, m.sender })
                if (!part.isEmpty())
                    voiceUnder << part;
            row.insert(QStringLiteral("title"), when.isEmpty() ? QStringLiteral("Voice message") : when);
            row.insert(QStringLiteral("subtitle"), voiceUnder.join(QStringLiteral(" · ")));
        }
        out << row;
    }
    return out;
}

QVariantList ChatInformationPage::members() const
{
    QVariantList out;
    if (!_group)
        return out;
    for (const ChatGroupMember &member : _group->members) {
        QStringList under;
        for (const QString &part : { member.team, member.handle })
            if (!part.isEmpty())
                under << part;
        // The face goes through the picture store, which adds the session when it fetches: the
        // address never carries the token.
        const QString face = member.hasAvatar && _in.prefs ? memberAvatarAddress(*_in.prefs, member.id, _pictures) : QString();
        out << QVariantMap { { QStringLiteral("id"), member.id }, { QStringLiteral("name"), member.name },
            { QStringLiteral("line"), under.join(QStringLiteral(" · ")) }, { QStringLiteral("online"), member.online },
            { QStringLiteral("runsThis"), member.runsThis }, { QStringLiteral("face"), face } };
    }
    return out;
}

const ChatMessage *ChatInformationPage::_find(qint64 messageId) const
{
    for (auto list = _lists.constBegin(); list != _lists.constEnd(); ++list)
        for (const ChatMessage &m : list.value())
            if (m.id == messageId)
                return &m;
    return nullptr;
}

std::optional<ChatMedia> ChatInformationPage::mediaOf(qint64 messageId) const
{
    const ChatMessage *m = _find(messageId);
    return m ? m->media : std::nullopt;
}

QString ChatInformationPage::previewOf(qint64 messageId) const
{
    const auto media = mediaOf(messageId);
    return media ? media->preview : QString();
}

// ---- Actions ----

void ChatInformationPage::openMessage(qint64 messageId)
{
    const ChatMessage *m = _find(messageId);
    if (!m)
        return;
    const ChatMessage message = *m;
    if (!_in.onOpenMessage) {
        missing(QStringLiteral("The information page was given no way to open a message."));
        return;
    }
    _in.onOpenMessage(message);
}

void ChatInformationPage::showInConversation(qint64 messageId)
{
    if (const ChatMessage *m = _find(messageId))
        _goTo(*m);
}

void ChatInformationPage::_goTo(const ChatMessage &message)
{
    const ChatMessage kept = message;
    if (!_in.onShowInConversation) {
        missing(QStringLiteral("The information page was given no way back to the conversation."));
        return;
    }
    close();
    _in.onShowInConversation(kept);
}

void ChatInformationPage::openLinkOf(qint64 messageId)
{
    const ChatMessage *m = _find(messageId);
    if (!m)
        return;
    if (const auto link = WordsAndLinks::firstIn(m->body))
        _openLink(*link);
}

void ChatInformationPage::tapVoice(qint64 messageId)
{
    auto &playback = VoicePlayback::instance();
    if (playback.isThisOne(messageId))
        playback.toggle();
    else
        openMessage(messageId);
}

void ChatInformationPage::openPerson(qint64 userId, const QString &name)
{
    if (!_in.onOpenPerson) {
        missing(QStringLiteral("The information page was given no way to open a profile."));
        return;
    }
    _in.onOpenPerson(userId, name);
}

void ChatInformationPage::menuFor(qint64 messageId, QRectF anchor, QQuickItem *context)
{
    const ChatMessage *m = _find(messageId);
    if (!m || m->deleted)
        return;
    startDetached(_menuFor(*m, anchor, QPointer<QQuickItem>(context)), origin);
}

QCoro::Task<> ChatInformationPage::_menuFor(ChatMessage message, QRectF anchor, QPointer<QQuickItem> context)
{
    QPointer self(this);
    const bool speak = !message.body.trimmed().isEmpty() && _in.prefs
        && CustomerFeaturePolicySnapshot::fromPrefs(*_in.prefs).allows(CustomerFeature::textToSpeech);
    auto onReact = [self, message](const QString &emoji) {
        if (!self)
            return;
        auto react = self->_in.onReact;
        if (!react) {
            missing(QStringLiteral("The information page was given no way to react."));
            return;
        }
        self->close();
        react(message, emoji);
    };
    const auto action = co_await MessageMenu::open(context, anchor, speak, message, onReact, true);
    if (!self || !action)
        co_return;
    if (*action == MessageAction::showInChat) {
        _goTo(message);
        co_return;
    }
    auto act = _in.onMessageAction;
    if (!act) {
        missing(QStringLiteral("The information page was given no way to act on a message."));
        co_return;
    }
    close();
    act(message, *action);
}

// ---- From the group chat page ----

ChatInformationInputs informationInputsFor(const ChatInformationRequest &request, std::shared_ptr<SharedPrefsStorageService> prefs)
{
    ChatInformationInputs inputs;
    inputs.service = std::make_shared<CustomerChatService>(prefs);
    inputs.prefs = std::move(prefs);
    inputs.scope = request.scope;
    inputs.title = request.title;
    inputs.subtitle = request.subtitle;
    inputs.groupId = request.scope == ChatScope::group ? request.groupId : std::nullopt;
    inputs.icon = request.badgeIcon;
    inputs.colour = request.accent;
    const QPointer<ChatThreadPort> thread = request.thread;
    // The conversation may have gone while the page was open: then the action does nothing.
    inputs.onOpenMessage = [thread](const ChatMessage &m) {
        if (thread)
            thread->openWhatWasFound(m);
    };
    inputs.onShowInConversation = [thread](const ChatMessage &m) {
        if (thread)
            thread->showQuoted(m.id);
    };
    inputs.onOpenPerson = [thread](qint64 userId, const QString &name) {
        if (thread)
            thread->openPerson(userId, name);
    };
    inputs.onMessageAction = [thread](const ChatMessage &m, MessageAction action) {
        if (thread)
            thread->doWithMessage(m, action);
    };
    inputs.onReact = [thread](const ChatMessage &m, const QString &emoji) {
        if (thread)
            startDetached(thread->_react(m, emoji), origin);
    };
    return inputs;
}

void openChatInformation(ChatInformationRequest request)
{
    auto inputs = std::make_shared<ChatInformationInputs>(informationInputsFor(request, sl().get<SharedPrefsStorageService>()));
    AppRouter::instance().push(QStringLiteral("/chat_information"), {}, QVariant::fromValue(inputs));
}

ChatInformationInputs privateInformationInputsFor(QPointer<ChatThreadPort> thread, std::shared_ptr<SharedPrefsStorageService> prefs,
    qint64 userId, const QString &displayName, const QString &avatarUrl)
{
    ChatInformationRequest request { ChatScope::private_, std::nullopt, displayName, {}, {}, QColor(), thread };
    ChatInformationInputs inputs = informationInputsFor(request, std::move(prefs));
    inputs.recipientUserId = userId;
    inputs.avatarUrl = avatarUrl;
    inputs.icon.clear();
    inputs.onOpenPerson = {};
    return inputs;
}

void openPrivateChatInformation(QPointer<ChatThreadPort> thread, qint64 userId, const QString &displayName, const QString &avatarUrl)
{
    auto inputs = std::make_shared<ChatInformationInputs>(
        privateInformationInputsFor(std::move(thread), sl().get<SharedPrefsStorageService>(), userId, displayName, avatarUrl));
    AppRouter::instance().push(QStringLiteral("/chat_information"), {}, QVariant::fromValue(inputs));
}

} // namespace zelmor
