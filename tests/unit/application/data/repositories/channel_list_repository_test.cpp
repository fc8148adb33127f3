/*
 * Runs the channel repository over its real local data source and store, with only the server
 * replaced by a fake. A test sets what the fake answers or throws, lets the repository's coroutine
 * run to its end, and compares the result as short "name/serverId" strings. Preferences and clock
 * come from the fixture and are shared by the data source and the repository. Switching the active
 * account in those preferences, or building a second repository over them, shows what is kept per
 * account and what outlives a restart.
 */
#include "application/data/data_sources/local/channels_local_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/repositories/channel_list_repository_impl.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/database/local_store.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/network/http_types.h"
#include "core/ptt/channel_list_keys.h"

#include "prefs_fixture.h"

#include <functional>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Answers the channel sync with what the test sets; nothing else is asked of it.
class FakeChannelSource final : public CustomerAuthRemoteDataSource
{
public:
    // Has to be set before a load, since calling an empty std::function throws
    // std::bad_function_call. Throwing from it is how a test plays a failed request.
    std::function<CustomerChannelListResponseModel()> answer;
    // What happens while the request is out.
    std::function<QCoro::Task<>()> meanwhile;

    // Waits for `meanwhile` to finish before it asks for the answer, so a change made there is
    // complete by the time the repository receives its list.
    QCoro::Task<CustomerChannelListResponseModel> listChannels() override
    {
        if (meanwhile)
            co_await meanwhile();
        co_return answer();
    }

    // With no co_await or co_return in the body these are ordinary functions: the exception leaves
    // the call itself instead of being stored in a task, so an unexpected call shows up at once.
    QCoro::Task<CustomerLoginResponseModel> login(CustomerDeviceDescriptorModel, QString, QString) override { throw unused(); }
    QCoro::Task<CustomerLoginResponseModel> guestLogin(CustomerDeviceDescriptorModel) override { throw unused(); }
    QCoro::Task<bool> loadGuestAccessAllowed() override { throw unused(); }
    QCoro::Task<CustomerDeviceRegistrationResponseModel> submitDeviceRegistration(
        QString, CustomerDeviceDescriptorModel, QString, QString) override
    {
        throw unused();
    }
    QCoro::Task<CustomerLoginResponseModel> refreshSession() override { throw unused(); }
    QCoro::Task<> logout() override { throw unused(); }
    QCoro::Task<CustomerBootstrapConfigModel> loadBootstrapConfig(QString) override { throw unused(); }
    using CustomerAuthRemoteDataSource::requestRtcAdmission;
    // An override hides any other overloads of its name; the using-declaration above keeps those
    // of the base visible on the fake.
    QCoro::Task<RtcAdmissionResponseModel> requestRtcAdmission(QString, QString) override { throw unused(); }
    QCoro::Task<> reportConnectAction(QString, QString, std::optional<QString>, std::optional<QString>) override { throw unused(); }

private:
    static StateError unused() { return StateError(QStringLiteral("not part of the channel sync")); }
};

// Whatever is not set here keeps the model's default. The icon matters only to the test that
// checks whether a sync overwrites a stored one.
CustomerChannelModel channel(const QString &id, const QString &name, bool listen = true, const QString &icon = {})
{
    CustomerChannelModel c;
    c.channelId = id;
    c.name = name;
    c.permissions.canListen = listen;
    c.permissions.canSpeak = true;
    c.icon = icon;
    return c;
}

// The default revision of 7 is the value that loaded entities are later expected to carry as their
// policyRevision.
CustomerChannelListResponseModel answer(QList<CustomerChannelModel> channels, qint64 revision = 7)
{
    CustomerChannelListResponseModel a;
    a.channels = std::move(channels);
    a.policyRevision = revision;
    return a;
}

class ChannelListRepositoryTest : public zelmor::testing::PrefsFixture
{
protected:
    Result<QList<ChannelEntity>> load() { return runUntilDone(repository->getAllChannels()); }
    // On a Left it records the failure with its message and returns an empty list, so the caller's
    // comparison fails instead of reading a value that is not there.
    QList<ChannelEntity> loaded()
    {
        const auto result = load();
        EXPECT_TRUE(result.isRight()) << (result.isLeft() ? result.leftValue().message().toStdString() : "");
        return result.isRight() ? result.rightValue() : QList<ChannelEntity> {};
    }
    // One comparison of these strings checks names, server ids and order together. A channel
    // without a server id gets a dash, as in "Scratch/-".
    QStringList names(const QList<ChannelEntity> &channels)
    {
        QStringList out;
        for (const auto &c : channels)
            out << c.name + QLatin1Char('/') + c.serverChannelId.value_or(QStringLiteral("-"));
        return out;
    }
    // Writes to the table directly, because a row that came through a sync would have a server id
    // and this one must have none. It is filed under the scope of the account active at the time
    // of the call.
    void insertLocalRow(const QString &name, const QString &icon = {})
    {
        auto db = runUntilDone(store->database());
        runUntilDone(db->execute(QStringLiteral("INSERT INTO channels (account_scope_id, name, icon, created_at, updated_at) "
                                                "VALUES (?, ?, ?, 1, 1)"),
            { CustomerAccountScope::databaseScopeId(prefs), name, icon }));
    }
    // The return after the thrower only satisfies the lambda's result type; it is not reached when
    // the thrower throws.
    void serverFails(const std::function<void()> &thrower)
    {
        remote->answer = [thrower]() -> CustomerChannelListResponseModel {
            thrower();
            return {};
        };
    }

    // Each member is built from the ones before it, so this order has to stay: store, data source
    // over the store, repository over data source and fake.
    std::shared_ptr<LocalStore> store = std::make_shared<LocalStore>();
    std::shared_ptr<FakeChannelSource> remote = std::make_shared<FakeChannelSource>();
    std::shared_ptr<ChannelsLocalDataSource> local = std::make_shared<ChannelsLocalDataSource>(store, prefs, clock);
    std::shared_ptr<ChannelListRepositoryImpl> repository = std::make_shared<ChannelListRepositoryImpl>(local, remote, prefs);
};

} // namespace

TEST_F(ChannelListRepositoryTest, TwoServerChannelsOfOneNameStayTwoChannels)
{
    remote->answer = [] { return answer({ channel("c-1", "Ops"), channel("c-2", "Ops"), channel("c-3", "Yard") }); };
    EXPECT_EQ(names(loaded()), QStringList({ "Ops/c-1", "Ops/c-2", "Yard/c-3" }));
    // Synced again: each row is found by its own server id, none is taken over by name.
    EXPECT_EQ(names(loaded()), QStringList({ "Ops/c-1", "Ops/c-2", "Yard/c-3" }));
}

TEST_F(ChannelListRepositoryTest, ALocalRowOfTheSameNameTakesTheServerIdAndKeepsItsIconAndServerRowsGoWhenUnlisted)
{
    insertLocalRow(QStringLiteral("Ops"), QStringLiteral("star"));
    insertLocalRow(QStringLiteral("Scratch"));
    remote->answer = [] { return answer({ channel("c-1", "Ops", true, "bolt"), channel("c-2", "Yard") }); };
    auto channels = loaded();
    EXPECT_EQ(names(channels), QStringList({ "Ops/c-1", "Scratch/-", "Yard/c-2" }));
    // The row was stored with "star" and the server sent "bolt". Taking over a local row brings in
    // the server id and the revision, but not the icon.
    EXPECT_EQ(channels.first().icon, QStringLiteral("star")) << "updates leave the icon";
    EXPECT_EQ(channels.first().policyRevision, 7);
    EXPECT_TRUE(channels.first().canJoinForPtt());
    // Index 1 is Scratch, which was matched to no server channel, so there is nothing to join.
    EXPECT_FALSE(channels[1].canJoinForPtt());

    // An empty list is a real answer and not a failure. "Ops" goes too, although it began as a
    // local row, because it took the id c-1 in the sync before.
    remote->answer = [] { return answer({}); };
    EXPECT_EQ(names(loaded()), QStringList({ "Scratch/-" })) << "rows without a server id are never deleted by a sync";
}

TEST_F(ChannelListRepositoryTest, FailuresWithStoredRowsHideTheListOnlyForAccessAndServerFaults)
{
    remote->answer = [] { return answer({ channel("c-1", "Ops") }); };
    // One good sync gives the failures something to fall back on. The cases then run in turn on
    // the same store, so the last two, which expect the row, also show that the refusals before
    // them deleted nothing.
    loaded();
    struct Case
    {
        const char *what;
        std::function<void()> thrower;
        std::optional<QString> failure; // none: the stored rows
    };
    // "DEVICE_DISABLED " is in capitals and ends in a blank, and still has to be recognised, so
    // codes are compared trimmed and without regard to case. "rate_limited" says nothing about
    // access and is handled like a lost connection: the stored rows are shown.
    const Case cases[] = {
        { "session expired", [] { throw AccountRepositoryException("x", "session_expired"); },
            QStringLiteral("Sign in again to refresh your channel list.") },
        { "device disabled", [] { throw AccountRepositoryException("x", "DEVICE_DISABLED "); },
            QStringLiteral("Customer Panel denied access to channels for this account or device.") },
        { "unreadable", [] { throw FormatError(QStringLiteral("bad")); },
            QStringLiteral("Customer Panel returned an unreadable channel list.") },
        { "offline", [] { throw HttpRequestError(HttpErrorKind::connectionError, {}, QStringLiteral("down")); }, std::nullopt },
        { "other server code", [] { throw AccountRepositoryException("The panel is busy.", "rate_limited"); }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serverFails(c.thrower);
        const auto result = load();
        if (c.failure) {
            ASSERT_TRUE(result.isLeft());
            EXPECT_EQ(result.leftValue().message(), *c.failure);
        } else {
            ASSERT_TRUE(result.isRight());
            EXPECT_EQ(names(result.rightValue()), QStringList({ "Ops/c-1" }));
        }
    }
}

TEST_F(ChannelListRepositoryTest, AfterARestartOfflineTheListComesFromItsPreferencesCopy)
{
    remote->answer = [] {
        auto a = answer({ channel("c-1", "Ops"), channel("c-2", "Yard") });
        a.approvedMapTileUrlTemplate = QStringLiteral("https://ops.example.com/maps/tiles/{z}/{x}/{y}.png");
        return a;
    };
    loaded();
    // The sync itself writes both keys. The channel copy is what the offline load below lives on;
    // the tile template is only checked for being there.
    EXPECT_TRUE(string(ChannelListKeys::customerChannelCache).has_value());
    EXPECT_TRUE(string(ChannelListKeys::approvedMapTileUrlTemplate).has_value());

    // A new process: an empty in-memory database, the same preferences, no server.
    auto freshStore = std::make_shared<LocalStore>();
    // Only the store is new, and no sync has filled it, so the channels returned below can come
    // from nowhere but the preferences.
    auto freshRepository
        = std::make_shared<ChannelListRepositoryImpl>(std::make_shared<ChannelsLocalDataSource>(freshStore, prefs, clock), remote, prefs);
    serverFails([] { throw HttpRequestError(HttpErrorKind::connectionTimeout, {}, QStringLiteral("down")); });
    const auto offline = runUntilDone(freshRepository->getAllChannels());
    ASSERT_TRUE(offline.isRight());
    EXPECT_EQ(names(offline.rightValue()), QStringList({ "Ops/c-1", "Yard/c-2" }));
    // Entities read from the copy have row ids as well: Yard, the second of two channels, has 2.
    EXPECT_EQ(offline.rightValue().last().id, 2);

    // The code "401" counts as refused access. The copy is still in the preferences here, so the
    // Left comes from the kind of failure and not from a lack of data.
    serverFails([] { throw AccountRepositoryException("x", "401"); });
    EXPECT_TRUE(runUntilDone(freshRepository->getAllChannels()).isLeft()) << "a refused session does not show the copy";

    // With the copy removed and no successful sync in the new store, nothing is left to fall back
    // on, and the connection failure itself becomes the message.
    runUntilDone(prefs.removeKey(ChannelListKeys::customerChannelCache));
    serverFails([] { throw HttpRequestError(HttpErrorKind::connectionTimeout, {}, QStringLiteral("down")); });
    const auto nothing = runUntilDone(freshRepository->getAllChannels());
    ASSERT_TRUE(nothing.isLeft());
    EXPECT_EQ(nothing.leftValue().message(), QStringLiteral("Could not reach Customer Panel. Check the connection and try again."));
}

// The list answers the account that asked. When the user switched accounts while it was out, it
// neither becomes the new account's copy nor its rows; it waits in its own account's place.
TEST_F(ChannelListRepositoryTest, AnAnswerThatOutlivesAnAccountSwitchStaysWithItsOwnAccount)
{
    const QString server = CustomerAccountScope::activeServerId(prefs);
    const QString accountKey = CustomerAccountScope::activeAccountKeyForServer(server);
    setString(accountKey, QStringLiteral("b"));
    remote->answer = [] { return answer({ channel("c-b", "Yard") }); };
    // B syncs first, so it has rows and a copy of its own. The copy is kept as text to compare it
    // in full after A's answer has come in.
    loaded();
    const QString bCopy = string(ChannelListKeys::customerChannelCache).value_or(QString());
    ASSERT_TRUE(bCopy.contains(QStringLiteral("c-b")));

    // A asks; the switch to B lands before the answer.
    setString(accountKey, QStringLiteral("a"));
    remote->answer = [] { return answer({ channel("c-a", "Dispatch") }); };
    // This lambda is a coroutine, and its captures live in the closure, not in the coroutine's
    // frame. The closure stays in `meanwhile` until load() has returned, which keeps `this` and
    // `accountKey` valid across the co_await; it must not be reset earlier.
    remote->meanwhile = [this, accountKey]() -> QCoro::Task<> { co_await prefs.setStringValue(accountKey, QStringLiteral("b")); };
    const auto result = load();
    remote->meanwhile = nullptr;

    EXPECT_EQ(string(ChannelListKeys::customerChannelCache), bCopy) << "B's copy is B's";
    ASSERT_TRUE(result.isRight());
    EXPECT_EQ(names(result.rightValue()), QStringList({ "Yard/c-b" })) << "B is shown B's rows";
    // The plain key stands for the active account, which is B by now. A's copy is therefore looked
    // up under the key scoped with the server and A's own account id.
    const auto aCopy = string(
        CustomerAccountScope::scopedKey(ChannelListKeys::customerChannelCache, CustomerAccountScope::scopeId(server, QStringLiteral("a"))));
    ASSERT_TRUE(aCopy.has_value());
    EXPECT_TRUE(aCopy->contains(QStringLiteral("c-a"))) << "A finds its list when switched back to";
}

// A list that waits behind another write is written for the account it was given for, even when
// the user switched accounts before its turn came.
TEST_F(ChannelListRepositoryTest, AListWaitingBehindAnotherWriteGoesToTheAccountItWasGivenFor)
{
    const QString accountKey = CustomerAccountScope::activeAccountKeyForServer(CustomerAccountScope::activeServerId(prefs));
    setString(accountKey, QStringLiteral("a"));
    // Both calls are made while "a" is active, and the switch to "b" comes before the second one
    // is waited for. If the account were looked up only when a write gets its turn, Yard would end
    // up under "b".
    const auto writing = Shared<void>::start(local->replaceServerApprovedChannels(answer({ channel("c-1", "Ops") })));
    const auto waiting = Shared<void>::start(local->replaceServerApprovedChannels(answer({ channel("c-2", "Yard") })));
    // Guards the premise: had the first write finished already, the second would not be waiting
    // and the test would show nothing.
    ASSERT_FALSE(writing.isDone()) << "the first write is still on the database's thread";
    runUntilDone(prefs.setStringValue(accountKey, QStringLiteral("b")));
    runUntilDone(waiting);
    runUntilDone(writing);

    // The data source reads for the active account, so the account is switched before the read. It
    // stays switched afterwards.
    const auto rowsOf = [&](const QString &account) {
        setString(accountKey, account);
        QList<ChannelEntity> out;
        for (const ChannelModel &row : runUntilDone(local->getAllChannels()))
            out << row.toEntity();
        return names(out);
    };
    EXPECT_EQ(rowsOf(QStringLiteral("b")), QStringList()) << "B holds none of A's channels";
    // The second list replaces the first, so c-1 is gone. That also shows the writes ran in the
    // order they were given.
    EXPECT_EQ(rowsOf(QStringLiteral("a")), QStringList({ "Yard/c-2" }));
}

TEST(ChannelModel, RowsAreReadLeniently)
{
    // Each column has a different loose form. With remote_channel_id null, the id comes from
    // server_channel_id, trimmed. Of the text flags " TRUE " counts as true and "yes" does not; of
    // the numbers 2 is true and 0.0 is false. A null icon becomes an empty string.
    const auto model = ChannelModel::fromMap({ { "id", qint64(4) }, { "name", "Ops" }, { "remote_channel_id", QVariant() },
        { "server_channel_id", " c-old " }, { "policy_revision", "12" }, { "can_listen", " TRUE " }, { "can_speak", "yes" },
        { "can_send_sos", 2 }, { "can_view_map", 0.0 }, { "can_whisper", true }, { "icon", QVariant() } });
    EXPECT_EQ(model.serverChannelId, QStringLiteral("c-old"));
    EXPECT_EQ(model.policyRevision, 12);
    EXPECT_TRUE(model.canListen);
    EXPECT_FALSE(model.canSpeak);
    EXPECT_TRUE(model.canSendSos);
    EXPECT_FALSE(model.canViewMap);
    EXPECT_TRUE(model.canWhisper);
    EXPECT_EQ(model.icon, QString());
    // The leniency ends at the row id: the integer 4 is taken above, the text "4" is refused.
    EXPECT_THROW(ChannelModel::fromMap({ { "id", "4" }, { "name", "Ops" } }), FormatError);

    ChannelEntity blank;
    // An id made of blanks counts as no id, so permission to listen alone does not make the
    // channel joinable.
    blank.serverChannelId = QStringLiteral("   ");
    blank.canListen = true;
    EXPECT_FALSE(blank.canJoinForPtt());
    EXPECT_FALSE(blank.pttChannelId());
}
