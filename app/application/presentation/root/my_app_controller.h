#pragma once

#include "application/presentation/root/root_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>

#include <memory>
#include <vector>

namespace zelmor {

class DeepLinkSource;

// The root application view's state: the shared state holders, the start of the process-wide
// services, the first-frame work, lifecycle -> presence, setup links and the background talk
// service's actions. MyApp.qml makes one; it lives while start-up is ready.
class MyAppController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The responsive frame's breakpoint name for the view's width (TINY .. WIDE).
    Q_PROPERTY(QString breakpoint READ breakpoint NOTIFY breakpointChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY breakpointChanged)

public:
    explicit MyAppController(QObject *parent = nullptr);
    ~MyAppController() override;

    // The services the next controller will use (tests); the production wiring otherwise.
    static void useServices(std::shared_ptr<RootServices> services);
    // The deep-link source the next controller will use: the program's own, which holds the
    // instance lock, or a test's; without one it makes its own on the program's arguments.
    static void useLinkSource(DeepLinkSource *source);

    void classBegin() override { }
    void componentComplete() override;

    // The root navigator and the overlay above it, for toasts and other parts that need them.
    Q_INVOKABLE void attachNavigator(QQuickItem *navigator, QQuickItem *overlay);
    // Runs once, after the first frame has been drawn.
    Q_INVOKABLE void firstFrameDrawn();
    // "resumed", "inactive", "hidden", "paused" or "detached".
    Q_INVOKABLE void lifecycleChanged(const QString &state);
    // Holds back the application's first quit until the "detached" presence has been sent or
    // queued (at most `leaveLimitMs`): once the event loop ends nothing more goes out.
    bool eventFilter(QObject *watched, QEvent *event) override;
    static constexpr qint64 leaveLimitMs = 2000;
    // An action of the background talk service, by its position in the action list.
    Q_INVOKABLE void handlePttServiceAction(int position);
    void handleLink(const QString &link);

    [[nodiscard]] QString breakpoint() const;
    [[nodiscard]] double width() const { return _width; }
    void setWidth(double width);
    [[nodiscard]] int stateHolderCount() const { return int(_stateHolders.size()); }
    // The shared state holders in the order they were taken.
    [[nodiscard]] const std::vector<std::shared_ptr<QObject>> &stateHolders() const { return _stateHolders; }

Q_SIGNALS:
    void breakpointChanged();

private:
    void start();
    QCoro::Task<> initAfterFirstFrame();
    QCoro::Task<> warmUpAudioLater();
    void recoverPendingSosCountdown();
    QCoro::Task<> changeLifecycle(QString state);
    QCoro::Task<> leaveThenQuit();
    QCoro::Task<> report(QString lifecycle, QString availability, bool foreground, QString reason, bool bypass);
    void afterNextFrame(std::function<void()> work);

    std::shared_ptr<RootServices> _services;
    std::vector<std::shared_ptr<QObject>> _stateHolders;
    bool _started = false;
    bool _firstFrameDone = false;
    bool _leaving = false;
    QString _lastSelector;
    DeepLinkSource *_links = nullptr;
    std::unique_ptr<DeepLinkSource> _ownLinks;
    double _width = 0;
    QPointer<QQuickItem> _navigator;
};

} // namespace zelmor
