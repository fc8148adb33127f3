/*
 * Keeps type-erased providers and instances in one map keyed by type and name, and turns a request
 * into an object according to its entry's lifetime. The registration templates in the header all
 * end in add, and get ends in resolve, whose untyped pointer it casts back to the type in the key.
 * A registration has to come before the first request for it, because resolve throws on an unknown
 * key.
 */
#include "core/di/service_locator.h"

#include "core/helper/type_names.h"

namespace zelmor {

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

void ServiceLocator::reset()
{
    // Destroy instances outside the map, so a destructor that asks the locator finds it sane.
    auto entries = std::move(_entries);
    _entries.clear();
    entries.clear();
}

QString ServiceLocator::demangle(const char *name)
{
    return demangled(name).value_or(QString::fromUtf8(name));
}

void ServiceLocator::add(Key key, Lifetime lifetime, std::function<std::shared_ptr<void>()> provider, std::shared_ptr<void> instance)
{
    // Checked first because emplace would silently keep the old entry and drop the new one.
    if (_entries.count(key))
        throw StateError(
            QStringLiteral("%1%2 is already registered")
                .arg(demangle(key.first.name()), key.second.isEmpty() ? QString() : QStringLiteral(" (") + key.second + QLatin1Char(')')));
    _entries.emplace(std::move(key), Entry { lifetime, std::move(provider), std::move(instance) });
}

std::shared_ptr<void> ServiceLocator::resolve(const Key &key, const QString &typeName, const QString &name)
{
    auto it = _entries.find(key);
    if (it == _entries.end())
        throw StateError(QStringLiteral("%1%2 is not registered in the service locator")
                             .arg(typeName, name.isEmpty() ? QString() : QStringLiteral(" named ") + name));
    Entry &entry = it->second;
    switch (entry.lifetime) {
    case Lifetime::preResolved:
        return entry.instance;
    case Lifetime::factory:
        return entry.provider();
    case Lifetime::lazySingleton:
        if (entry.instance)
            return entry.instance;
        // The flag is still set only while the provider runs, so meeting it here means the
        // provider asked for its own entry, directly or through another type.
        if (entry.creating)
            throw StateError(QStringLiteral("%1 depends on itself").arg(typeName));
        entry.creating = true;
        try {
            auto made = entry.provider();
            // The provider may have registered more entries; look the entry up again.
            Entry &again = _entries.find(key)->second;
            again.creating = false;
            again.instance = made;
            return made;
        } catch (...) {
            // A failed provider leaves no instance behind; with the flag cleared, the next request
            // runs the provider again instead of reporting a self-dependency.
            _entries.find(key)->second.creating = false;
            throw;
        }
    }
    return {};
}

} // namespace zelmor
