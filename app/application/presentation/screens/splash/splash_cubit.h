#pragma once

#include "application/presentation/widgets/intro/intro_mark_view.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// One onboarding page.
struct SplashItem
{
    int step;
    QString kicker;
    QString headline;
    QString shortTitle; // the compact form's title
    QString body;
    IntroMark mark;

    static const QList<SplashItem> &all();
};

struct SplashState
{
    int page = 0;
    QList<SplashItem> pages;

    static SplashState initial();
    [[nodiscard]] SplashState copyWith(int nextPage) const { return SplashState { nextPage, pages }; }
    [[nodiscard]] bool onLastPage() const { return page >= pages.size() - 1; }
};

// The onboarding's state: which page shows, and the way out. The page view itself animates;
// the cubit asks it to through nextRequested.
class SplashCubit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The current page index.
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY stateChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    // The pages as maps: step, kicker, headline, shortTitle, body, mark.
    Q_PROPERTY(QVariantList pages READ pages CONSTANT)
    // "Continue", or "Get started" on the last page.
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY stateChanged)
    // "Skip" is offered on every page but the last.
    Q_PROPERTY(bool skipShown READ skipShown NOTIFY stateChanged)

public:
    static constexpr const char *previouslyRanKey = "IS_APP_PREVIOUSLY_RAN";
    static constexpr int pageAnimationMs = 320;
    using Navigate = std::function<void(const QString &routeName)>;

    explicit SplashCubit(QObject *parent = nullptr);

    [[nodiscard]] const SplashState &state() const { return _state; }
    [[nodiscard]] int currentPage() const { return _state.page; }
    void setCurrentPage(int page);
    [[nodiscard]] int pageCount() const { return int(_state.pages.size()); }
    [[nodiscard]] QVariantList pages() const;
    [[nodiscard]] QString buttonLabel() const;
    [[nodiscard]] bool skipShown() const { return !_state.onLastPage(); }

    // The primary button: the next page, or out on the last one.
    Q_INVOKABLE void primary();
    // Moves the pages on by one (animated by the view).
    Q_INVOKABLE void next();
    // Marks the application as having run, waits for the write, then goes to the entry screen
    // unless the screen is gone by then.
    Q_INVOKABLE void launch();
    QCoro::Task<> launchAsync();

    // Where the cubit stores and how it leaves; the defaults are the app's preferences and router.
    void setStorage(std::shared_ptr<SharedPrefsStorageService> prefs) { _prefs = std::move(prefs); }
    void setNavigate(Navigate navigate) { _navigate = std::move(navigate); }
    // Replaces the router as the default way out (tests); an empty one restores the router.
    static void setDefaultNavigate(Navigate navigate);

Q_SIGNALS:
    void stateChanged();
    // The view animates its pages to `page` over 320 ms, ease-out cubic.
    void nextRequested(int page);

private:
    SplashState _state;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    Navigate _navigate;
};

} // namespace zelmor
