/*
 * Holds the state of the about-you sheet: it loads the profile, keeps the two edited fields and
 * sends what changed. A save sends the name first and the about text second, and a refused name
 * stops it before the text goes out. _closed marks the end of the sheet: later loads, saves and
 * cancels then do nothing, but a save already running continues. An outcome reaches the caller
 * through answered() or tookChanges(), with _result set before either signal that reports changes.
 */
#include "application/presentation/screens/settings/sheets/about_you_sheet_state.h"

#include "core/async/async.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

namespace {
const QString origin = QStringLiteral("AboutYouSheet");

// A text still waiting for approval wins over the approved one, so the user goes on editing what
// they last sent. The own bio is used only when no situation was read.
QString loadedText(const std::optional<AvatarChoices> &situation, const QString &ownBio)
{
    if (!situation)
        return ownBio;
    return situation->bioWaitingText.trimmed().isEmpty() ? situation->bioText : situation->bioWaitingText;
}
} // namespace

// Checks run on the trimmed name, so " A " counts as one and is refused, while exactly 60 units
// still pass and 61 do not. Only the first problem found is returned.
QString wrongWithTheName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() < 2)
        return QStringLiteral("A name needs at least two letters.");
    if (trimmed.size() > 60)
        return QStringLiteral("That name is too long.");
    if (trimmed.contains(QLatin1Char('<')) || trimmed.contains(QLatin1Char('>')))
        return QStringLiteral("A name cannot contain < or >.");
    return {};
}

// The server's own message comes before the general review note, and only that message can be
// marked as waiting.
AboutYouNote aboutYouBioNote(const std::optional<AvatarChoices> &situation)
{
    if (!situation)
        return {};
    if (!situation->bioMessage.isEmpty())
        return { situation->bioMessage, situation->bioIsWaiting() };
    if (situation->bioReviewRequired) {
        return { situation->mayChangeName
                ? QStringLiteral("An operator reads this before your colleagues do, and looks at a new name as well.")
                : QStringLiteral("An operator reads this before your colleagues do."),
            false };
    }
    return {};
}

QString aboutYouBioOffNote(bool mayChangeName)
{
    return mayChangeName
        ? QStringLiteral("An operator has turned this off here, so there is nothing to write. Your name is still yours to change.")
        : QStringLiteral("An operator has turned this off here, so there is nothing to write.");
}

// The initializers rely on the declaration order: _service uses the stored _prefs, and _name
// copies from the already moved _inputs. The sheet opens with the given name while the first load
// runs.
AboutYouSheetState::AboutYouSheetState(std::shared_ptr<SharedPrefsStorageService> prefs, Inputs inputs, QObject *parent)
    : QObject(parent)
    , _prefs(std::move(prefs))
    , _service(std::make_shared<CustomerProfileService>(*_prefs))
    , _inputs(std::move(inputs))
    , _name(_inputs.displayName)
{
    _signal = connect(&OwnProfileSignal::instance(), &OwnProfileSignal::notified, this, &AboutYouSheetState::reload);
    startDetached(load(), origin);
}

void AboutYouSheetState::setName(const QString &name)
{
    if (_name == name)
        return;
    _name = name;
    // Typing clears a shown error.
    _error.clear();
    Q_EMIT changed();
}

void AboutYouSheetState::setAbout(const QString &about)
{
    if (_about == about)
        return;
    _about = about;
    Q_EMIT changed();
}

QString AboutYouSheetState::labels() const
{
    QStringList parts;
    for (const QString &label : { _inputs.role, _inputs.team }) {
        if (!label.trimmed().isEmpty())
            parts.append(label.trimmed());
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

// When writing is off, this note stands in for the field, so any bio message from the server is
// not shown.
QString AboutYouSheetState::bioNote() const
{
    if (!mayWriteBio())
        return aboutYouBioOffNote(mayChangeName());
    return aboutYouBioNote(_situation).text;
}

void AboutYouSheetState::reload()
{
    if (!_closed)
        startDetached(load(), origin);
}

// Runs at opening and again on each profile notice. If "Hi" was loaded and the user typed "Hi
// there", a reload bringing "Hello" keeps the typed text and only moves _lastLoaded; an untouched
// field becomes "Hello".
QCoro::Task<> AboutYouSheetState::load()
{
    QPointer<AboutYouSheetState> self(this);
    std::shared_ptr<CustomerProfileService> service = _service;
    const std::optional<AvatarChoices> situation = co_await service->wholeProfile();
    if (!self || _closed)
        co_return;
    const QString loaded = loadedText(situation, _inputs.ownBio);
    _situation = situation;
    // Text the user edited is never overwritten.
    if (_about.trimmed() == _lastLoaded.trimmed())
        _about = loaded;
    _lastLoaded = loaded;
    _loading = false;
    Q_EMIT changed();
}

void AboutYouSheetState::save()
{
    if (_saving || _closed)
        return;
    startDetached(saveAsync(), origin);
}

QCoro::Task<> AboutYouSheetState::saveAsync()
{
    QPointer<AboutYouSheetState> self(this);
    std::shared_ptr<CustomerProfileService> service = _service;
    // The name is checked only where it may be changed, and before _saving is set, so a bad name
    // leaves the sheet ready for another try.
    if (mayChangeName()) {
        const QString wrong = wrongWithTheName(_name);
        if (!wrong.isEmpty()) {
            _error = wrong;
            Q_EMIT changed();
            co_return;
        }
    }
    _saving = true;
    _error.clear();
    Q_EMIT changed();

    const QString typed = _name.trimmed();
    // Compared after trimming, so "Sara " against "Sara" sends no name request.
    const bool nameChanged = mayChangeName() && typed != _inputs.displayName.trimmed();
    AboutYouResult result;
    result.displayName = _inputs.displayName.trimmed();
    if (nameChanged) {
        const NameChangeOutcome outcome = co_await service->setDisplayName(typed);
        if (!self)
            co_return;
        if (!outcome.ok) {
            if (!_closed) {
                _saving = false;
                _error = QStringLiteral("That name could not be saved. Try a different one.");
                Q_EMIT changed();
            }
            co_return;
        }
        // A name waits for approval or applies at once, never both. The server's spelling is
        // preferred, and the typed one is used if it returns a blank.
        result.nameWaits = outcome.waiting;
        result.nameApplied = !outcome.waiting;
        result.displayName = outcome.displayName.trimmed().isEmpty() ? typed : outcome.displayName.trimmed();
    }

    // Read after the name request, so edits made to the text during that wait are included. The
    // base is the server's text, waiting first; without a situation it is empty, and any non-blank
    // text is then sent.
    const QString text = _about.trimmed();
    const QString base = _situation ? loadedText(_situation, QString()).trimmed() : QString();
    if (mayWriteBio() && text != base) {
        const BioOutcome outcome = co_await service->setBio(text);
        if (!self)
            co_return;
        if (!outcome.saved) {
            // The name may already have changed on the server: the caller hears it now, and a
            // second save does not send it again.
            if (nameChanged) {
                _inputs.displayName = typed;
                _result = result;
                Q_EMIT tookChanges();
            }
            if (!_closed) {
                _saving = false;
                _error = outcome.refused ? QStringLiteral("An operator has turned off writing about yourself here.")
                                         : QStringLiteral("That could not be saved. Try again in a moment.");
                Q_EMIT changed();
            }
            co_return;
        }
        result.bioWaits = outcome.waiting;
        result.bioSent = true;
    }
    // cancel() has already answered false by now, so changes are told through tookChanges() and no
    // second answer is given.
    if (_closed) {
        // Dismissed while the requests ran: what the server took is still told.
        if (result.changedAnything()) {
            _result = result;
            Q_EMIT tookChanges();
        }
        co_return;
    }
    // _closed is set before the signals go out, so a handler that calls save() or cancel() in
    // response finds the sheet finished.
    _saving = false;
    _closed = true;
    _result = result;
    Q_EMIT changed();
    Q_EMIT answered(true);
}

// Does not stop a save under way; its requests run on, and saveAsync() reports what the server
// accepted.
void AboutYouSheetState::cancel()
{
    if (_closed)
        return;
    _closed = true;
    QObject::disconnect(_signal);
    Q_EMIT answered(false);
}

} // namespace zelmor
