#pragma once

#include "core/responsive/app_responsive.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>

class QQuickItem;

namespace zelmor {

class SharedPrefsStorageService;
class StateHolderBase;

// "shift_LEAD  manager" → "Shift Lead Manager"; a blank role gives "".
QString prettyRoleName(const QString &role);

// The signed-in frame's state: the selected tab, the navigation for the frame's width, the
// capabilities that lock tabs, the badges, the back handling and the tab requests of other
// screens. PttHomeShell.qml lays it out.
class PttHomeShellState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // 0 Chat, 1 People, 2 Talk, 3 Map, 4 Me; Talk at start.
    Q_PROPERTY(int selectedTab READ selectedTab NOTIFY selectedTabChanged)
    // The tab the stack shows: the selected one, except Chat and People show as Talk in the sidebar.
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY shownIndexChanged)
    // The width the frame is given; it decides the navigation.
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    // "watchMenu", "bottomDock", "rail" or "sidebar".
    Q_PROPERTY(QString pattern READ pattern NOTIFY patternChanged)
    // How far the centre orb reaches above the bottom bar (15 on a watch display, else 23).
    Q_PROPERTY(double orbOverhang READ orbOverhang NOTIFY patternChanged)
    // Capability key to allowed: chat_tab, users_tab, ptt_tab, map_tab, call_answer, call_start, group_call.
    Q_PROPERTY(QVariantMap capabilities READ capabilities NOTIFY capabilitiesChanged)
    // The preference "room_name" holds a channel.
    Q_PROPERTY(bool onChannel READ onChannel NOTIFY onChannelChanged)
    // Unread notices, unseen capability changes or news of the own account: the Me badge.
    Q_PROPERTY(bool meNews READ meNews NOTIFY meNewsChanged)
    Q_PROPERTY(QString roleText READ roleText NOTIFY roleChanged)
    Q_PROPERTY(QString teamText READ teamText NOTIFY roleChanged)
    // The route's notices holder, handed over by the frame.
    Q_PROPERTY(QObject *notices READ notices WRITE setNotices NOTIFY noticesChanged)

public:
    static constexpr int chatTab = 0;
    static constexpr int peopleTab = 1;
    static constexpr int talkTab = 2;
    static constexpr int mapTab = 3;
    static constexpr int meTab = 4;
    static constexpr int tabCount = 5;

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        // Ends the program through its normal quit path.
        std::function<void()> quit;
        // Sends "Leave" to the channel session; absent when no session is registered.
        std::function<void()> leaveChannel;
    };

    explicit PttHomeShellState(QObject *parent = nullptr);
    PttHomeShellState(Dependencies dependencies, QObject *parent = nullptr);
    ~PttHomeShellState() override;

    void classBegin() override { }
    void componentComplete() override { start(); }
    // Restores or clears the connection flags and follows the tab requests; once.
    void start();

    [[nodiscard]] int selectedTab() const { return _selected; }
    [[nodiscard]] int shownIndex() const;
    [[nodiscard]] double width() const { return _width; }
    void setWidth(double width);
    [[nodiscard]] AppNavigationPattern navigationPattern() const { return AppResponsive(_width, 0).navigationPattern(); }
    [[nodiscard]] QString pattern() const { return AppResponsive::navigationPatternName(navigationPattern()); }
    [[nodiscard]] double orbOverhang() const { return orbOverhangFor(AppResponsive(_width, 0).isWatch()); }
    static double orbOverhangFor(bool watchDisplay) { return (watchDisplay ? 42 : 58) / 2.0 - 6; }
    [[nodiscard]] QVariantMap capabilities() const;
    [[nodiscard]] bool allows(int tab) const;
    [[nodiscard]] bool onChannel() const { return _onChannel; }
    [[nodiscard]] bool meNews() const { return _meNews; }
    [[nodiscard]] QString roleText() const { return _role; }
    [[nodiscard]] QString teamText() const { return _team; }
    [[nodiscard]] QObject *notices() const;
    void setNotices(QObject *notices);

    // The one way a control selects a tab: a locked tab gives the "unavailable" toast instead.
    Q_INVOKABLE void select(int index);
    // Back (Esc, the mouse's Back button): pop-ups close first, then Talk, then "Exit app?".
    // `overlay` is the window's pop-up layer, or null.
    Q_INVOKABLE void handleBack(QQuickItem *overlay);
    // The answer of "Exit app?": true quits the program.
    Q_INVOKABLE void leaveAnswered(bool exit);
    // Talk becomes the selected tab (a notice, the end of a call for help), without the capability check.
    Q_INVOKABLE void showTalk() { _setSelected(talkTab); }
    // The talk page's connection changed.
    Q_INVOKABLE void refreshConnection();
    // Asks the notices holder for the due notices; nothing without one.
    Q_INVOKABLE void refreshUnreadNotices();
    // Frames alive now: while one lives it follows the pressed notices itself.
    static int liveFrames();

Q_SIGNALS:
    void selectedTabChanged();
    void shownIndexChanged();
    void widthChanged();
    void patternChanged();
    void capabilitiesChanged();
    void onChannelChanged();
    void meNewsChanged();
    void roleChanged();
    void noticesChanged();
    // The frame asks "Exit app?"; it answers through leaveAnswered.
    void leaveAsked();
    // A pressed notice asks for the notices page, pushed over the frame.
    void noticesPageWanted();

private:
    QCoro::Task<> _restoreOrClearConnectionFlags();
    void _setSelected(int index);
    void _readCapabilities();
    void _readMeNews();
    void _onNoticePressed();
    void _onPendingChatPeer();
    void _onPendingChatScope();
    void _onPendingPeopleTab();
    [[nodiscard]] bool _readOnChannel() const;

    Dependencies _deps;
    bool _started = false;
    int _selected = talkTab;
    double _width = 0;
    QHash<QString, bool> _caps;
    bool _onChannel = false;
    bool _meNews = false;
    QString _role;
    QString _team;
    QPointer<StateHolderBase> _notices;
    QMetaObject::Connection _noticesWatch;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace zelmor
