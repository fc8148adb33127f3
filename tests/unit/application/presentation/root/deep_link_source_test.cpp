// One running instance per user: a later start hands its arguments over instead of taking the
// socket, and a crashed run's leftovers do not block the next start.
#include "application/presentation/root/deep_link_source.h"

#include "coro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalServer>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zelmor;
using zelmor::testing::waitUntil;

namespace {

QString testName(const char *what)
{
    return QStringLiteral("zelmor-instance-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

struct Heard
{
    explicit Heard(DeepLinkSource &source)
    {
        QObject::connect(&source, &DeepLinkSource::activationRequested, &source, [this] { ++activations; });
        QObject::connect(&source, &DeepLinkSource::linkReceived, &source, [this](const QString &link) { links << link; });
    }
    int activations = 0;
    QStringList links;
};

} // namespace

TEST(SingleInstance, ALaterStartHandsOverAndTheFirstKeepsItsSocket)
{
    const QString name = testName("handover");
    auto first = std::make_unique<DeepLinkSource>();
    first->setServerName(name);
    Heard heard(*first);
    ASSERT_TRUE(first->listen());

    DeepLinkSource second;
    second.setServerName(name);
    EXPECT_FALSE(second.listen()) << "a second start must not take the socket over";

    // Without a link the running one only shows its window; with one it also gets the link.
    ASSERT_TRUE(DeepLinkSource::handOver({ QStringLiteral("zelmor") }, name));
    ASSERT_TRUE(waitUntil([&] { return heard.activations == 1; }));
    EXPECT_TRUE(heard.links.isEmpty());
    ASSERT_TRUE(DeepLinkSource::handOver({ QStringLiteral("zelmor"), QStringLiteral("--x"), QStringLiteral("zelmor://setup/ABC") }, name));
    ASSERT_TRUE(waitUntil([&] { return heard.activations == 2; }));
    EXPECT_EQ(heard.links, QStringList { QStringLiteral("zelmor://setup/ABC") });

    // Once the first ends, the next start runs.
    first.reset();
    EXPECT_FALSE(DeepLinkSource::handOver({ QStringLiteral("zelmor") }, name, 200)) << "nobody listens any more";
    EXPECT_TRUE(second.listen());
}

// Lock and socket both lie in the user's runtime folder, under a name that needs no user name:
// without USER a second start still finds the first, and nothing lands in the shared /tmp.
TEST(SingleInstance, LockAndSocketLieInTheRuntimeFolderWhateverUserSays)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray savedUser = qgetenv("USER");
    qunsetenv("USER");
    const QString name = DeepLinkSource::defaultServerName() + QStringLiteral("-test-%1").arg(QCoreApplication::applicationPid());
    {
        DeepLinkSource first;
        first.setServerName(name);
        Heard heard(first);
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(QFileInfo(DeepLinkSource::socketPathFor(name)).absolutePath() == QFileInfo(runtime).absoluteFilePath());
        EXPECT_TRUE(QFile::exists(DeepLinkSource::socketPathFor(name)));
        EXPECT_FALSE(QFile::exists(QDir(QDir::tempPath()).filePath(name))) << "a socket in the shared temporary folder";
        EXPECT_TRUE(DeepLinkSource::handOver({ QStringLiteral("zelmor") }, name));
        EXPECT_TRUE(waitUntil([&] { return heard.activations == 1; })) << "the running window is asked to show itself";
    }
    if (!savedUser.isNull())
        qputenv("USER", savedUser);
}

TEST(SingleInstance, ACrashedRunsLockAndSocketDoNotBlockTheNextStart)
{
    const QString name = testName("crashed");
    // A lock file of a process that is gone, and a socket file nobody listens on.
    QFile lock(DeepLinkSource::lockPathFor(name));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("2147483646\nzelmor\n" + QHostInfo::localHostName().toUtf8() + "\n");
    lock.close();
    const QByteArray socketPath = DeepLinkSource::socketPathFor(name).toUtf8();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), int(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(socketPath)));

    DeepLinkSource next;
    next.setServerName(name);
    Heard heard(next);
    ASSERT_TRUE(next.listen());
    ASSERT_TRUE(DeepLinkSource::handOver({ QStringLiteral("zelmor") }, name));
    EXPECT_TRUE(waitUntil([&] { return heard.activations == 1; }));
}
