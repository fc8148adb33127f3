#pragma once

#include "core/helper/errors/errors.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <memory>

namespace zelmor {

// The preferences store of a process-wide service: handed over by the composition (kept alive
// here) or by a test (not owned). Reading it before either is a wiring fault, never a silent skip.
class AttachedPrefs
{
public:
    explicit AttachedPrefs(QString owner, SharedPrefsStorageService *unowned = nullptr)
        : _owner(std::move(owner))
        , _store(unowned)
    { }

    void attach(std::shared_ptr<SharedPrefsStorageService> store)
    {
        _store = store.get();
        _kept = std::move(store);
    }

    [[nodiscard]] SharedPrefsStorageService &get() const
    {
        if (!_store)
            throw StateError(QStringLiteral("%1 has no preferences store attached").arg(_owner));
        return *_store;
    }

private:
    QString _owner;
    std::shared_ptr<SharedPrefsStorageService> _kept;
    SharedPrefsStorageService *_store = nullptr;
};

} // namespace zelmor
