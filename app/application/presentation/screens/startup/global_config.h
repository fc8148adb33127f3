#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// Told the label of each start-up step as it begins.
using StartupStepListener = std::function<void(const QString &)>;
// Fills the service locator: the composition root's, handed down by the entry point above.
using RegisterServices = QCoro::Task<> (*)();

// Start-up configuration: service registration, the stored sign-in check and the deferred work
// run after the first frame.
class GlobalConfig
{
public:
    // Calls `step` with the label of each sub-step as it begins.
    static QCoro::Task<> initConfig(RegisterServices registerServices, StartupStepListener step);
    static QCoro::Task<> initDeferred();
    // Start-up's stored sign-in check: a sign-in mark without an account that may enter is
    // cleared, keeping the secure session.
    static QCoro::Task<> clearStoredSignInThatCannotEnter(std::reference_wrapper<SharedPrefsStorageService> prefs);
};

} // namespace zelmor
