/*
 * Keeps the onboarding pages and the current index, and handles the way out to the entry screen.
 * The index changes only through setCurrentPage(): next() merely asks the view to move, and the
 * view is expected to write the page back. Leaving stores the "previously ran" flag first and
 * navigates afterwards.
 */
#include "splash_cubit.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {
// One function shared by the whole process, returned by reference so that setDefaultNavigate() can
// replace it for the cubits that have no navigate function of their own.
SplashCubit::Navigate &defaultNavigate()
{
    static SplashCubit::Navigate navigate = [](const QString &route) { AppRouter::instance().go(route); };
    return navigate;
}
} // namespace

const QList<SplashItem> &SplashItem::all()
{
    static const QList<SplashItem> items = {
        { 1, QStringLiteral("Talk"), QStringLiteral("Press once. Everyone hears you."), QStringLiteral("Press to talk"),
            QStringLiteral("One voice at a time, the way a radio works."), IntroMark::Transmission },
        { 2, QStringLiteral("Control"), QStringLiteral("Nobody gets in until you allow it."), QStringLiteral("Approved devices"),
            QStringLiteral("Devices and rights are set from the panel."), IntroMark::Approval },
        { 3, QStringLiteral("Awareness"), QStringLiteral("See where your team is."), QStringLiteral("Your team, mapped"),
            QStringLiteral("Positions on one map, and a call when needed."), IntroMark::Position },
    };
    return items;
}

SplashState SplashState::initial()
{
    return SplashState { 0, SplashItem::all() };
}

SplashCubit::SplashCubit(QObject *parent)
    : QObject(parent)
    , _state(SplashState::initial())
{ }

void SplashCubit::setCurrentPage(int page)
{
    // With three pages, -1 becomes 0 and 7 becomes 2. The comparison comes after the clamp, so an
    // out-of-range request that lands on the current page emits nothing.
    page = std::clamp(page, 0, pageCount() - 1);
    if (page == _state.page)
        return;
    _state = _state.copyWith(page);
    Q_EMIT stateChanged();
}

QVariantList SplashCubit::pages() const
{
    QVariantList list;
    for (const auto &item : _state.pages) {
        list.append(QVariantMap { { QStringLiteral("step"), item.step }, { QStringLiteral("kicker"), item.kicker },
            { QStringLiteral("headline"), item.headline }, { QStringLiteral("shortTitle"), item.shortTitle },
            { QStringLiteral("body"), item.body }, { QStringLiteral("mark"), int(item.mark) } });
    }
    return list;
}

QString SplashCubit::buttonLabel() const
{
    return _state.onLastPage() ? QStringLiteral("Get started") : QStringLiteral("Continue");
}

void SplashCubit::primary()
{
    if (_state.onLastPage())
        launch();
    else
        next();
}

void SplashCubit::next()
{
    // Emits the target index and leaves _state alone; on the last page nothing is emitted.
    if (_state.page + 1 < pageCount())
        Q_EMIT nextRequested(_state.page + 1);
}

void SplashCubit::launch()
{
    startDetached(launchAsync(), QStringLiteral("splash_launch"));
}

QCoro::Task<> SplashCubit::launchAsync()
{
    // The local shared pointer keeps the storage alive across the wait even if the cubit is
    // destroyed. With no storage set or registered, the write is skipped and navigation still
    // happens.
    auto prefs = _prefs;
    if (!prefs && sl().isRegistered<SharedPrefsStorageService>())
        prefs = sl().get<SharedPrefsStorageService>();
    QPointer<SplashCubit> self(this);
    if (prefs) {
        auto write = prefs->setBoolValue(QString::fromLatin1(previouslyRanKey), true);
        co_await std::move(write);
    }
    // The screen (and its cubit) may be gone by now: then nobody navigates.
    if (!self)
        co_return;
    // Members may be read again only after the check above. A function given to this cubit wins
    // over the shared default.
    const Navigate &navigate = _navigate ? _navigate : defaultNavigate();
    if (navigate)
        navigate(QStringLiteral("entry"));
}

void SplashCubit::setDefaultNavigate(Navigate navigate)
{
    // An empty function is swapped for the router here, since launchAsync() would otherwise find
    // nothing to call and stay on the screen.
    defaultNavigate() = navigate ? std::move(navigate) : Navigate([](const QString &route) { AppRouter::instance().go(route); });
}

} // namespace zelmor
