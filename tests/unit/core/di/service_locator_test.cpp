/*
 * Exercises a container that finds services by type and optional name: how long instances live,
 * how names keep registrations apart and which misuse throws StateError. Each test registers
 * providers as lambdas on the fixture's own locator and then resolves them with get, which is when
 * lazy providers and factories run. An async provider is the exception, since it runs to its end
 * during registration.
 */
#include "core/di/service_locator.h"

#include "coro_test.h"

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {
struct Repository
{
    virtual ~Repository() = default;
    virtual QString name() const = 0;
};
struct RepositoryImpl final : Repository
{
    QString name() const override { return QStringLiteral("impl"); }
};
struct Bloc
{
    std::shared_ptr<Repository> repository;
};
struct Client
{
    QString base;
};

// Google Test builds a new fixture for each test, so registrations do not carry over from one to
// the next. Some providers capture the locator by reference; reset() drops them while it is still
// alive.
class ServiceLocatorTest : public ::testing::Test
{
protected:
    void TearDown() override { locator.reset(); }
    ServiceLocator locator;
};
} // namespace

TEST_F(ServiceLocatorTest, LifetimesAndAbstractRegistrations)
{
    // Counts how often the repository provider runs; it must stay 0 until the first get and 1
    // after any number of them.
    int made = 0;
    // A factory may depend on something registered after it: dependencies resolve on request.
    locator.registerFactory<Bloc>([&] { return std::make_shared<Bloc>(Bloc { locator.get<Repository>() }); });
    locator.registerLazySingleton<Repository>([&] {
        ++made;
        return std::make_shared<RepositoryImpl>();
    });
    EXPECT_EQ(made, 0) << "lazy: nothing is built at registration";

    auto a = locator.get<Bloc>();
    auto b = locator.get<Bloc>();
    // The factory builds a new Bloc for each get, while both get their repository from the lazy
    // singleton and so share one object.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->repository, b->repository);
    EXPECT_EQ(a->repository->name(), QStringLiteral("impl"));
    EXPECT_EQ(made, 1);
}

TEST_F(ServiceLocatorTest, NamedInstancesAndPreResolvedProviders)
{
    // Waiting here lets the provider finish before the registration counts, so the later get
    // returns the instance without a coroutine.
    runUntilDone(locator.registerSingletonAsync<Client>(
        []() -> QCoro::Task<std::shared_ptr<Client>> { co_return std::make_shared<Client>(Client { QStringLiteral("plain") }); }));
    // The name is part of the key: a second registration of Client under its own name is no
    // duplicate of the unnamed one.
    locator.registerLazySingleton<Client>(
        [] { return std::make_shared<Client>(Client { QStringLiteral("update") }); }, QStringLiteral("updateHttpClient"));
    EXPECT_EQ(locator.get<Client>()->base, QStringLiteral("plain"));
    EXPECT_EQ(locator.get<Client>(QStringLiteral("updateHttpClient"))->base, QStringLiteral("update"));
    EXPECT_TRUE(locator.isRegistered<Client>(QStringLiteral("updateHttpClient")));
    EXPECT_FALSE(locator.isRegistered<Client>(QStringLiteral("other")));
}

TEST_F(ServiceLocatorTest, UnregisteredDuplicateAndSelfDependentAreErrors)
{
    EXPECT_FALSE(locator.isRegistered<Repository>());
    EXPECT_THROW((void)locator.get<Repository>(), StateError);
    locator.registerLazySingleton<Repository>([] { return std::make_shared<RepositoryImpl>(); });
    // The duplicate is refused at registration, before either provider has run.
    EXPECT_THROW(locator.registerLazySingleton<Repository>([] { return std::make_shared<RepositoryImpl>(); }), StateError);

    // The provider asks for the very type it is building. The locator has to notice this and
    // throw, or the calls would recurse until the stack ran out.
    locator.registerLazySingleton<Client>([&] {
        (void)locator.get<Client>();
        return std::make_shared<Client>();
    });
    EXPECT_THROW((void)locator.get<Client>(), StateError);

    // A failed pre-resolved provider registers nothing.
    EXPECT_THROW(runUntilDone(locator.registerSingletonAsync<Bloc>([]() -> QCoro::Task<std::shared_ptr<Bloc>> {
        throw StateError(QStringLiteral("disk full"));
        // Never reached, but a co_return is what makes the lambda a coroutine, so the exception
        // travels in the task to whoever awaits it instead of leaving the plain call.
        co_return std::shared_ptr<Bloc>();
    })),
        StateError);
    EXPECT_FALSE(locator.isRegistered<Bloc>());
}
