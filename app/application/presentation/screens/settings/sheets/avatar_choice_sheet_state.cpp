/*
 * Holds what the avatar sheet shows and sends its changes to the server. load() fetches the
 * profile, then the image addresses, and swaps them in together; presets(), pictures() and
 * lookAt() read that stored copy. An invokable that asks the server checks its guard first, then
 * detaches a coroutine that counts itself in _running, awaits the request and, if the object still
 * lives, finishes with _ended(). Answers go through _answer(), whose first call closes the sheet;
 * settled() follows once the sheet is closed and the count is 0.
 */
#include "application/presentation/screens/settings/sheets/avatar_choice_sheet_state.h"

#include "core/async/async.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

namespace {
const QString origin = QStringLiteral("AvatarChoiceSheet");

// Each address asked for at once, then awaited in order.
template <typename Key>
QCoro::Task<QHash<Key, QString>> addressesOf(std::shared_ptr<CustomerProfileService> service, QList<Key> keys,
    QCoro::Task<std::optional<QString>> (CustomerProfileService::*ask)(Key))
{
    std::vector<QCoro::Task<std::optional<QString>>> asked;
    asked.reserve(keys.size());
    // A QCoro::Task runs as soon as it is called, up to its first suspension, so this loop starts
    // the requests before the first wait below and their waiting times overlap.
    for (const Key &key : keys)
        asked.push_back((service.get()->*ask)(key));
    // A key without an address is left out, not stored as empty, so contains() tells whether an
    // address exists; lookAtOwnPicture relies on that.
    QHash<Key, QString> found;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const std::optional<QString> address = co_await std::move(asked[size_t(i)]);
        if (address)
            found.insert(keys[i], *address);
    }
    co_return found;
}
} // namespace

QVariantMap AvatarChoice::toMap() const
{
    return { { QStringLiteral("key"), key }, { QStringLiteral("ownPicture"), ownPicture }, { QStringLiteral("applied"), applied } };
}

std::optional<AvatarChoice> AvatarChoice::fromVariant(const QVariant &value)
{
    // The null QVariant that answered() sends for "nothing" becomes nullopt here. A map with
    // entries missing is still taken: a missing key reads as an empty string, a missing flag as
    // false.
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    return AvatarChoice { map.value(QStringLiteral("key")).toString(), map.value(QStringLiteral("ownPicture")).toBool(),
        map.value(QStringLiteral("applied")).toBool() };
}

std::optional<PictureLook> lookAtOwnPicture(const QList<MyPicture> &pictures, const QHash<qint64, QString> &addresses, qint64 tappedId)
{
    if (!addresses.contains(tappedId))
        return std::nullopt;
    PictureLook look;
    for (const MyPicture &picture : pictures) {
        if (!addresses.contains(picture.id))
            continue;
        if (picture.id == tappedId) {
            // Taken before the append, so it is the place among the pictures with an address. With
            // ids 5, 7, 9 and no address for 7, a tap on 9 gives start 1, though its index in
            // pictures is 2.
            look.start = int(look.addresses.size());
            look.subtitle = picture.waiting() ? QStringLiteral("Waiting for an operator")
                : picture.turnedDown()        ? QStringLiteral("Not accepted")
                                              : QString();
        }
        look.addresses.append(addresses.value(picture.id));
    }
    return look;
}

// _prefs is declared before _service, so it already holds the moved pointer when the service is
// built from it; prefs must not be null.
AvatarChoiceSheetState::AvatarChoiceSheetState(std::shared_ptr<SharedPrefsStorageService> prefs, QObject *parent)
    : QObject(parent)
    , _prefs(std::move(prefs))
    , _service(std::make_shared<CustomerProfileService>(*_prefs))
{
    // An operator's decision or another own-profile change shows while the sheet is open.
    _signal = connect(&OwnProfileSignal::instance(), &OwnProfileSignal::notified, this, [this] {
        if (!_closed)
            startDetached(load(), origin);
    });
    startDetached(load(), origin);
}

QVariantList AvatarChoiceSheetState::presets() const
{
    QVariantList rows;
    if (!_choices)
        return rows;
    for (const AvatarPreset &preset : _choices->presets) {
        rows.append(QVariantMap {
            { QStringLiteral("key"), preset.key },
            { QStringLiteral("name"), preset.name },
            { QStringLiteral("address"), _presetAddresses.value(preset.key) },
            { QStringLiteral("chosen"), preset.key == _choices->chosenPreset },
        });
    }
    return rows;
}

QVariantList AvatarChoiceSheetState::pictures() const
{
    QVariantList rows;
    if (!_choices)
        return rows;
    for (const MyPicture &picture : _choices->pictures) {
        rows.append(QVariantMap {
            { QStringLiteral("id"), picture.id },
            { QStringLiteral("address"), _pictureAddresses.value(picture.id) },
            { QStringLiteral("state"), picture.state },
            { QStringLiteral("showing"), picture.showing },
            { QStringLiteral("waiting"), picture.waiting() },
            { QStringLiteral("turnedDown"), picture.turnedDown() },
        });
    }
    return rows;
}

QCoro::Task<> AvatarChoiceSheetState::load()
{
    // The coroutine can outlive the sheet's object: self tells whether members may still be
    // touched after an await, and the shared copy keeps the service alive until then.
    QPointer<AvatarChoiceSheetState> self(this);
    std::shared_ptr<CustomerProfileService> service = _service;
    const std::optional<AvatarChoices> choices = co_await service->wholeProfile();
    QList<QString> keys;
    QList<qint64> ids;
    if (choices) {
        for (const AvatarPreset &preset : choices->presets)
            keys.append(preset.key);
        for (const MyPicture &picture : choices->pictures)
            ids.append(picture.id);
    }
    // Both batches start before either is awaited, so preset and picture addresses load side by
    // side. Without choices the key lists, and so both maps, are empty.
    auto presetAsk = addressesOf<QString>(service, keys, &CustomerProfileService::presetImageUrl);
    auto pictureAsk = addressesOf<qint64>(service, ids, &CustomerProfileService::myPictureUrl);
    const QHash<QString, QString> presetAddresses = co_await std::move(presetAsk);
    const QHash<qint64, QString> pictureAddresses = co_await std::move(pictureAsk);
    // self is tested first, because _closed must not be read once the object is gone.
    if (!self || _closed)
        co_return;
    _choices = choices;
    _presetAddresses = presetAddresses;
    _pictureAddresses = pictureAddresses;
    _loading = false;
    Q_EMIT changed();
}

void AvatarChoiceSheetState::pick(const QString &key)
{
    // No cell reacts while a preset is being applied.
    if (!_applying.isEmpty() || _closed)
        return;
    // pickAsync runs up to its first suspension inside this call, so a second tap during the
    // request already finds _applying set.
    startDetached(pickAsync(key), origin);
}

QCoro::Task<> AvatarChoiceSheetState::pickAsync(QString key)
{
    QPointer<AvatarChoiceSheetState> self(this);
    std::shared_ptr<CustomerProfileService> service = _service;
    _applying = key;
    ++_running;
    Q_EMIT changed();
    const bool accepted = co_await service->setAvatarPreset(key);
    if (!self)
        co_return;
    _applying.clear();
    Q_EMIT changed();
    // Answered whether or not the sheet is still open: the server shows the preset either way.
    if (accepted)
        _answer(AvatarChoice { key, false, true });
    // Comes after _answer, while this request still counts: a late pick sends answered() first and
    // settled() from here. The other way round, a closed sheet would settle before its last
    // answer.
    _ended();
}

void AvatarChoiceSheetState::show(qint64 pictureId)
{
    // Showing and deleting share _changing, where 0 means idle, so one waits for the other; a
    // preset or privacy request may still run beside them.
    if (_changing != 0 || _closed)
        return;
    startDetached(showAsync(pictureId), origin);
}

QCoro::Task<> AvatarChoiceSheetState::showAsync(qint64 pictureId)
{
    // Not a coroutine itself: it passes on the task of _changeOwnPicture, whose frame keeps the
    // request and the service captured in it.
    return _changeOwnPicture(pictureId, [service = _service, pictureId] { return service->usePicture(pictureId); });
}

void AvatarChoiceSheetState::remove(qint64 pictureId)
{
    if (_changing != 0 || _closed)
        return;
    startDetached(removeAsync(pictureId), origin);
}

QCoro::Task<> AvatarChoiceSheetState::removeAsync(qint64 pictureId)
{
    return _changeOwnPicture(pictureId, [service = _service, pictureId] { return service->deletePicture(pictureId); });
}

QCoro::Task<> AvatarChoiceSheetState::_changeOwnPicture(qint64 pictureId, std::function<QCoro::Task<bool>()> request)
{
    QPointer<AvatarChoiceSheetState> self(this);
    _changing = pictureId;
    ++_running;
    Q_EMIT changed();
    const bool accepted = co_await request();
    if (!self)
        co_return;
    // No changed() is needed here, as _afterChange emits it before its first wait.
    _changing = 0;
    co_await _afterChange(accepted);
}

QCoro::Task<> AvatarChoiceSheetState::_afterChange(bool accepted)
{
    QPointer<AvatarChoiceSheetState> self(this);
    // Stays true once set, so a later refusal does not hide an earlier accepted change from
    // close().
    _changed = _changed || accepted;
    Q_EMIT changed();
    // If the user closes during the reload, close() answers from _changed, and settled() still
    // waits because this request is counted until _ended().
    if (accepted) {
        if (_closed)
            _answer(AvatarChoice { QString(), false, true });
        else
            co_await load();
    }
    if (self)
        _ended();
}

void AvatarChoiceSheetState::letThemSeeIt()
{
    if (_makingVisible || _closed)
        return;
    startDetached(letThemSeeItAsync(), origin);
}

QCoro::Task<> AvatarChoiceSheetState::letThemSeeItAsync()
{
    QPointer<AvatarChoiceSheetState> self(this);
    std::shared_ptr<CustomerProfileService> service = _service;
    _makingVisible = true;
    ++_running;
    Q_EMIT changed();
    const bool accepted = co_await service->setPrivacy(QStringLiteral("branch"));
    if (!self)
        co_return;
    _makingVisible = false;
    co_await _afterChange(accepted);
}

// Closes the sheet like any first answer; a request still running may answer again later.
void AvatarChoiceSheetState::askUpload()
{
    if (!_closed)
        _answer(AvatarChoice { QString(), true, false });
}

void AvatarChoiceSheetState::close()
{
    if (_closed)
        return;
    // Null is still sent when nothing changed, since the first answer is what closes the sheet.
    _answer(_changed ? std::optional(AvatarChoice { QString(), false, true }) : std::nullopt);
}

QVariantMap AvatarChoiceSheetState::lookAt(qint64 pictureId) const
{
    if (!_choices)
        return {};
    const auto look = lookAtOwnPicture(_choices->pictures, _pictureAddresses, pictureId);
    if (!look)
        return {};
    return { { QStringLiteral("pictures"), look->addresses }, { QStringLiteral("start"), look->start },
        { QStringLiteral("subtitle"), look->subtitle } };
}

void AvatarChoiceSheetState::_answer(const std::optional<AvatarChoice> &choice)
{
    // Read before _closed is set, or no call would count as the first.
    const bool first = !_closed;
    _closed = true;
    QObject::disconnect(_signal);
    // After the close only real changes are worth telling.
    if (first || choice)
        Q_EMIT answered(choice ? QVariant(choice->toMap()) : QVariant());
    // With one request running at the close, _running is 1 and settled() is left to _ended(); with
    // none it is sent here.
    if (first && _running == 0)
        Q_EMIT settled();
}

void AvatarChoiceSheetState::_ended()
{
    --_running;
    if (_closed && _running == 0)
        Q_EMIT settled();
}

} // namespace zelmor
