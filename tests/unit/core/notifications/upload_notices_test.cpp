// The upload's sending notice on the desktop, against a notification server of the test's own on
// the session bus: it follows the progress, carries the Stop action, and a pressed Stop of its
// own notice reaches the handler.
#include "core/notifications/upload_notices.h"

#include "coro_test.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Plays the desktop's notification service: the class info gives the exported slots the interface
// name under which callers look for them, and each call is recorded for the test to read.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        int value;
    };
    QList<Shown> shown;
    QList<uint> closed;
    uint next = 40;

public Q_SLOTS:
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body, const QStringList &actions,
        const QVariantMap &hints, int)
    {
        shown << Shown { replaces, summary, body, actions, hints.value(QStringLiteral("value")).toInt() };
        // As in the notification standard, a non-zero id updates that notice and keeps its id,
        // while 0 makes a new one. Counting starts from 40, so the first notice gets 41.
        return replaces ? replaces : ++next;
    }
    void CloseNotification(uint id) { closed << id; }
};

void emitFromServer(const char *signal, const QVariantList &arguments)
{
    // The signal is built by hand because the fake server declares no signals of its own; path and
    // interface have to be those of the real service for a subscriber to match it.
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(signal));
    message.setArguments(arguments);
    QDBusConnection::sessionBus().send(message);
}

TEST(DesktopUploadNotices, FollowTheUploadAndTakeItsStop)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeNotificationServer server;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
    // A session bus name has one owner at a time, so this fails and ends the test where another
    // notification service already holds it.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    QStringList pressed;
    DesktopUploadNotices notices([&](const QString &action) { pressed << action; });
    PendingAttachment upload;
    upload.id = QStringLiteral("send-1");
    // The file name contains markup on purpose: the summary has to arrive escaped, and 0.25 as the
    // whole percent 25.
    notices.show(upload, QStringLiteral("<b>plan</b>.pdf"), 0.25, QStringLiteral("send-stop:send-1"));
    ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 1; }));
    // 0.251 still rounds to 25 and is not sent, so the second call the server records is the one
    // for 0.5.
    notices.show(upload, QStringLiteral("plan.pdf"), 0.251, QStringLiteral("send-stop:send-1")); // the same whole percent
    notices.show(upload, QStringLiteral("plan.pdf"), 0.5, QStringLiteral("send-stop:send-1"));
    ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 2; }));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("&lt;b&gt;plan&lt;/b&gt;.pdf"));
    EXPECT_EQ(server.shown[0].actions, QStringList({ QStringLiteral("send-stop:send-1"), QStringLiteral("Stop") }));
    EXPECT_EQ(server.shown[0].value, 25);
    EXPECT_EQ(server.shown[1].replaces, 41u); // the same notice, updated
    EXPECT_EQ(server.shown[1].value, 50);

    // Another notice's press, or a made-up action on ours, is not taken.
    emitFromServer("ActionInvoked", { 99u, QStringLiteral("send-stop:send-1") });
    emitFromServer("ActionInvoked", { 41u, QStringLiteral("send-stop:send-9") });
    emitFromServer("ActionInvoked", { 41u, QStringLiteral("send-stop:send-1") });
    // The bus keeps the order of one sender's messages, so once the valid press has arrived the
    // two before it have been handled and passed over.
    ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QStringList { QStringLiteral("send-stop:send-1") });

    // The caller gives the upload's id; the notices object finds the matching notice, 41, itself.
    notices.takeDown(QStringLiteral("send-1"));
    ASSERT_TRUE(waitUntil([&] { return !server.closed.isEmpty(); }));
    EXPECT_EQ(server.closed, QList<uint> { 41u });
    // The shared bus connection outlives this test, so the name and the path are given back for
    // whatever runs later in the process.
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

} // namespace

#include "upload_notices_test.moc"
