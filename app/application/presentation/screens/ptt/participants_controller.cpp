/*
 * Turns the ParticipantsBloc state into row maps for QML, and turns presses on a picture into
 * whisper events sent back to that bloc. Two members carry a press: _held is the picture under the
 * finger, _whispering says that a start event was sent. They can differ, because a refused whisper
 * still leaves the picture held. Release and destruction both end in onEarReleased, which sends
 * the end event only after a start.
 */
#include "application/presentation/screens/ptt/participants_controller.h"

#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "core/account/my_account.h"
#include "core/account_scope/my_account_keys.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/policy/customer_feature_policy.h"
#include "core/profile/own_picture.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/talk_on_this_channel.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QFileInfo>
#include <QSignalBlocker>
#include <QUrl>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("Participants");

ParticipantsController::Dependencies registered()
{
    return { sl().get<ParticipantsBloc>(), sl().get<SharedPrefsStorageService>(), &AppRouter::instance() };
}

bool isWebAddress(const QString &text)
{
    // Other schemes, such as file or data, are refused, so an address that came with a participant
    // cannot make the page load a local file.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

ParticipantAvatarSource participantAvatarSource(const Participant &participant, const SharedPrefsStorageService &prefs)
{
    using Kind = ParticipantAvatarSource::Kind;
    const QString address = participant.avatarUrl.value_or(QString()).trimmed();
    if (isWebAddress(address))
        return { Kind::web, address };
    const QString mySocket = prefs.getStringValue(PttSessionKeys::socketId).value_or(QString()).trimmed();
    // An empty stored id must match nobody; otherwise every participant without a socket id would
    // count as the user.
    const bool isMe = !mySocket.isEmpty() && mySocket == participant.socketId.value_or(QString()).trimmed();
    if (isMe) {
        const QString path = prefs.getStringValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::path)).value_or(QString()).trimmed();
        // The file is looked for at each call. If it has gone, the user falls through to the
        // member address below like anybody else.
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return { Kind::file, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString() };
    }
    // A member of the server has their picture at the server's avatar address.
    const QString member = memberAvatarAddress(prefs, participant.accountId.value_or(0), PersonPictureStore::instance());
    // A participant without an account id was asked for as 0; an empty answer leaves the kind at
    // none.
    if (!member.isEmpty())
        return { Kind::web, member };
    return {};
}

ParticipantsController::ParticipantsController(QObject *parent)
    : ParticipantsController(registered(), parent)
{ }

ParticipantsController::ParticipantsController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // This check must stay ahead of count(), which dereferences the bloc.
    if (!_deps.participants || !_deps.prefs || !_deps.router)
        throw StateError(QStringLiteral("The participants page is missing one of its services."));
    // Taken before the connection is made, so the first roster change is compared with the size at
    // construction.
    _count = count();
    _subscription = connect(_deps.participants.get(), &StateHolderBase::stateChanged, this, &ParticipantsController::_onRoster);
}

int ParticipantsController::count() const
{
    return int(_deps.participants->state().participants.size());
}

void ParticipantsController::_onRoster()
{
    Q_EMIT changed();
    // exchange stores the new size and returns the old one. With 3 stored and 4 people now, 4 != 3
    // tells the change and 4 is kept; a change of hands or microphones alone sends only changed().
    if (count() != std::exchange(_count, count()))
        Q_EMIT countChanged();
}

ParticipantsController::~ParticipantsController()
{
    // Comes first, so that a state change caused by the end event below cannot call _onRoster on
    // an object being destroyed.
    QObject::disconnect(_subscription);
    // A whisper held open when the page goes ends with it. Nothing is told of the change: the
    // page is going too.
    const QSignalBlocker quiet(this);
    _held.reset();
    // An exception leaving a destructor would end the program, so it is caught and reported here.
    try {
        onEarReleased();
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

QVariantList ParticipantsController::rows() const
{
    const ParticipantsState &state = _deps.participants->state();
    // The bloc's whisper target wins over the held picture. Until the bloc names one, the held
    // picture is lit, so a press shows at once.
    const std::optional<QString> highlight = state.whisperingTo ? state.whisperingTo : _held;
    QVariantList rows;
    for (const Participant &participant : state.participants) {
        const QString socketId = participant.socketId.value_or(QString());
        const ParticipantAvatarSource avatar = participantAvatarSource(participant, *_deps.prefs);
        QString kind;
        if (avatar.kind == ParticipantAvatarSource::Kind::web)
            kind = QStringLiteral("web");
        else if (avatar.kind == ParticipantAvatarSource::Kind::file)
            kind = QStringLiteral("file");
        // micStatus is used as it is, while whisperStatus is negated and defaults to true. A
        // socket with no entry in the three maps therefore gets false for speakerOff, whisperOff
        // and handRaised.
        rows << QVariantMap { { QStringLiteral("socketId"), socketId }, { QStringLiteral("name"), participant.name.value_or(QString()) },
            { QStringLiteral("avatarKind"), kind }, { QStringLiteral("avatar"), avatar.source },
            { QStringLiteral("highlighted"), highlight.has_value() && *highlight == socketId },
            { QStringLiteral("speakerOff"), state.micStatus.value(socketId, false) },
            { QStringLiteral("whisperOff"), !state.whisperStatus.value(socketId, true) },
            { QStringLiteral("handRaised"), state.handStatus.value(socketId, false) },
            // The user's own row: nobody to whisper to there.
            { QStringLiteral("isMe"), isMine(socketId) } };
    }
    return rows;
}

bool ParticipantsController::privateChatAllowed() const
{
    return CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs).allows(CustomerFeature::privateChat);
}

bool ParticipantsController::isMine(const QString &socketId) const
{
    const QString mySocket = _deps.prefs->getStringValue(PttSessionKeys::socketId).value_or(QString()).trimmed();
    return !mySocket.isEmpty() && mySocket == socketId.trimmed();
}

void ParticipantsController::pressAvatar(const QString &socketId)
{
    // Whispering to oneself is nothing: the own picture holds no whisper.
    if (isMine(socketId))
        return;
    _held = socketId;
    // Sent before the whisper is decided: holding() turns true even when onEarPressed then
    // refuses.
    Q_EMIT changed();
    onEarPressed(socketId);
}

void ParticipantsController::releaseAvatar()
{
    _held.reset();
    Q_EMIT changed();
    onEarReleased();
}

void ParticipantsController::onEarPressed(const QString &socketId)
{
    // Checked again because onEarPressed is public and can be called without pressAvatar.
    if (isMine(socketId)) {
        VoiceTrace::event(QStringLiteral("participants.whisper_refused"));
        return;
    }
    // The customer policy and the joined channel must both allow it. A refusal leaves _whispering
    // false, so the release that follows makes no sound and sends no end event.
    const bool allowed = CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs).allows(CustomerFeature::whisper)
        && mayWhisperOnJoinedChannel(*_deps.prefs);
    if (!allowed) {
        VoiceTrace::event(QStringLiteral("participants.whisper_refused"));
        return;
    }
    _whispering = true;
    AudioPlayerHelper::playPress();
    _deps.participants->add(StartWhisperingEvent { socketId });
    Q_EMIT changed();
}

void ParticipantsController::onEarReleased()
{
    // Makes a repeated release, or one after a refused press, do nothing. The destructor relies on
    // this too.
    if (!_whispering)
        return;
    _whispering = false;
    AudioPlayerHelper::playRelease();
    _deps.participants->add(EndWhisperingEvent {});
    Q_EMIT changed();
}

void ParticipantsController::openPrivateChat(const QString &socketId)
{
    if (!privateChatAllowed())
        return;
    const QList<Participant> &people = _deps.participants->state().participants;
    // The ids are compared exactly, without trimming, and a participant without a socket id never
    // matches, not even an empty argument.
    const auto found = std::find_if(people.cbegin(), people.cend(), [&](const Participant &p) { return p.socketId == socketId; });
    // Somebody who has left the roster can still be opened, with only the socket id filled in. A
    // blank id passes on an empty Participant.
    Participant person;
    if (found != people.cend())
        person = *found;
    else if (!socketId.trimmed().isEmpty())
        person.socketId = socketId;
    _deps.router->push(QStringLiteral("chat"), {}, QVariant::fromValue(person));
}

} // namespace zelmor
