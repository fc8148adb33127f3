/*
 * Feeds the prepared messages page from three shared services and sends the page's changes back to
 * them. Nothing is cached here: each getter reads its service anew, and the services' own change
 * signals are passed on as this object's signals, so QML reads again after a change. Writes run
 * detached and return before they are saved; the page sees the result through those signals. The
 * services are held by reference and must outlive this object.
 */
#include "application/presentation/screens/settings/prepared_messages_section.h"

#include "core/async/async.h"
#include "core/chat/prepared_messages.h"

#include <QPointer>

namespace zelmor {
namespace {
// Waits for the sentence to be saved before it emits added(), as the page may clear its field on
// that signal. The text is taken by value because it must survive the wait, and the QPointer turns
// null if the page closes meanwhile: the sentence is still added, but nobody is told.
QCoro::Task<> addThenTell(QPointer<PreparedMessagesSectionState> state, GlobalPreparedMessages *global, QString text)
{
    co_await global->add(text);
    if (state)
        Q_EMIT state->added();
}
} // namespace

PreparedMessagesSectionState::PreparedMessagesSectionState(QObject *parent)
    : PreparedMessagesSectionState(
        PreparedMessagesSettings::instance(), GlobalPreparedMessages::instance(), OperatorPreparedMessages::instance(), parent)
{ }

PreparedMessagesSectionState::PreparedMessagesSectionState(
    PreparedMessagesSettings &settings, GlobalPreparedMessages &global, OperatorPreparedMessages &fromOperator, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _global(global)
    , _operator(fromOperator)
{
    // The signals are linked before the services are started, so a change announced during load()
    // or start() already reaches the page.
    connect(&_settings, &PreparedMessagesSettings::changed, this, &PreparedMessagesSectionState::choicesChanged);
    connect(&_global, &GlobalPreparedMessages::changed, this, &PreparedMessagesSectionState::mineChanged);
    connect(&_operator, &OperatorPreparedMessages::generalChanged, this, &PreparedMessagesSectionState::operatorChanged);
    _settings.load();
    _global.load();
    _operator.start();
}

bool PreparedMessagesSectionState::on() const
{
    return _settings.choices().on;
}
bool PreparedMessagesSectionState::inPrivate() const
{
    return _settings.choices().inPrivate;
}
bool PreparedMessagesSectionState::inGroups() const
{
    return _settings.choices().inGroups;
}
bool PreparedMessagesSectionState::mineToo() const
{
    return _settings.choices().mineToo;
}
QStringList PreparedMessagesSectionState::operatorTexts() const
{
    return _operator.general();
}
QStringList PreparedMessagesSectionState::mine() const
{
    return _global.texts();
}
// Uses >= rather than ==, so a stored list longer than the limit also counts as full.
bool PreparedMessagesSectionState::full() const
{
    return _global.texts().size() >= GlobalPreparedMessages::maxTexts;
}

QString PreparedMessagesSectionState::mineCount() const
{
    return QStringLiteral("%1 of %2. Yours stay on this device and nobody else sees them.")
        .arg(_global.texts().size())
        .arg(GlobalPreparedMessages::maxTexts);
}

// Builds the caption from the count alone: 0 gives an empty string, 4 gives "4 of 10.", and 8
// gives "8 of 10." plus the sentence that the first 6 are on the bar.
QString PreparedMessagesSectionState::operatorCountFor(int count)
{
    if (count <= 0)
        return {};
    const QString counted = QStringLiteral("%1 of %2.").arg(count).arg(operatorLimit);
    if (count <= onTheBar)
        return counted;
    return counted + QStringLiteral(" The first %1 are on the bar and the rest are behind More.").arg(onTheBar);
}

void PreparedMessagesSectionState::setOn(bool value)
{
    startDetached(_settings.setOn(value), QStringLiteral("settings_prepared_messages"));
}
void PreparedMessagesSectionState::setInPrivate(bool value)
{
    startDetached(_settings.setInPrivate(value), QStringLiteral("settings_prepared_messages"));
}
void PreparedMessagesSectionState::setInGroups(bool value)
{
    startDetached(_settings.setInGroups(value), QStringLiteral("settings_prepared_messages"));
}
void PreparedMessagesSectionState::setMineToo(bool value)
{
    startDetached(_settings.setMineToo(value), QStringLiteral("settings_prepared_messages"));
}

// The text is cleaned first, and an empty result means there is nothing to keep. True means only
// that the save was started; added() reports that it finished.
bool PreparedMessagesSectionState::addMine(const QString &text)
{
    const QString clean = GlobalPreparedMessages::sanitize(text);
    if (clean.isEmpty())
        return false;
    startDetached(addThenTell(QPointer<PreparedMessagesSectionState>(this), &_global, clean), QStringLiteral("settings_prepared_messages"));
    return true;
}

void PreparedMessagesSectionState::moveMine(int from, int to)
{
    startDetached(_global.reorder(from, to), QStringLiteral("settings_prepared_messages"));
}

void PreparedMessagesSectionState::removeMine(int index)
{
    startDetached(_global.removeAt(index), QStringLiteral("settings_prepared_messages"));
}

} // namespace zelmor
