#pragma once

#include "core/helper/errors/errors.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace zelmor {

// The process-wide service locator with three lifetimes: pre-resolved (an asynchronous provider
// awaited once at registration), lazy single instance (made at the first request) and factory
// (a new instance for every request, owned by the requester). Types may be registered under an
// instance name. Asking for something unregistered is a StateError.
class ServiceLocator
{
public:
    static ServiceLocator &instance();

    template <typename T> void registerLazySingleton(std::function<std::shared_ptr<T>()> provider, const QString &name = {})
    {
        add(key<T>(name), Lifetime::lazySingleton, [provider = std::move(provider)] { return std::shared_ptr<void>(provider()); });
    }

    template <typename T> void registerFactory(std::function<std::shared_ptr<T>()> provider, const QString &name = {})
    {
        add(key<T>(name), Lifetime::factory, [provider = std::move(provider)] { return std::shared_ptr<void>(provider()); });
    }

    // Registers a ready instance (what a pre-resolved provider produced).
    template <typename T> void registerSingleton(std::shared_ptr<T> instance, const QString &name = {})
    {
        add(key<T>(name), Lifetime::preResolved, {}, std::shared_ptr<void>(std::move(instance)));
    }

    // Pre-resolved: awaits the provider once, then registers its result. A provider that throws
    // registers nothing, and the error reaches the caller.
    template <typename T> QCoro::Task<> registerSingletonAsync(std::function<QCoro::Task<std::shared_ptr<T>>()> provider, QString name = {})
    {
        auto made = co_await provider();
        registerSingleton<T>(std::move(made), name);
    }

    template <typename T> [[nodiscard]] std::shared_ptr<T> get(const QString &name = {})
    {
        return std::static_pointer_cast<T>(resolve(key<T>(name), typeName<T>(), name));
    }

    template <typename T> [[nodiscard]] bool isRegistered(const QString &name = {}) const { return _entries.count(key<T>(name)) > 0; }

    // Forgets every registration (tests only; the application never unregisters).
    void reset();
    // Forgets one registration, so a test can put its own in its place (tests only).
    template <typename T> void forget(const QString &name = {}) { _entries.erase(key<T>(name)); }

private:
    enum class Lifetime { preResolved, lazySingleton, factory };
    using Key = std::pair<std::type_index, QString>;
    struct Entry
    {
        Lifetime lifetime;
        std::function<std::shared_ptr<void>()> provider;
        std::shared_ptr<void> instance;
        bool creating = false;
    };

    template <typename T> static Key key(const QString &name) { return { std::type_index(typeid(T)), name }; }
    template <typename T> static QString typeName() { return demangle(typeid(T).name()); }
    static QString demangle(const char *name);

    void add(Key key, Lifetime lifetime, std::function<std::shared_ptr<void>()> provider, std::shared_ptr<void> instance = {});
    std::shared_ptr<void> resolve(const Key &key, const QString &typeName, const QString &name);

    std::map<Key, Entry> _entries;
};

inline ServiceLocator &sl()
{
    return ServiceLocator::instance();
}

} // namespace zelmor
