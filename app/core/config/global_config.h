#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// Start-up configuration: service registration, the stored sign-in check and the deferred work
// run after the first frame.
class GlobalConfig
{
public:
    // Calls `step` with the label of each sub-step as it begins.
    static QCoro::Task<> initConfig(std::function<void(const QString &)> step);
    static QCoro::Task<> initDeferred();

    static std::shared_ptr<SharedPrefsStorageService> storageService;
};

} // namespace zelmor
