#pragma once

#include "application/presentation/screens/startup/app_startup.h"

namespace zelmor::testing {

// Start-up work for tests: nothing to configure, no theme to load, no refusal and an update
// answer with nothing to say, unless a test overrides a step.
class QuietStartupServices : public AppStartupServices
{
public:
    QCoro::Task<> initConfig(std::function<void(const QString &)>) override { co_return; }
    QCoro::Task<> initTheme() override { co_return; }
    QCoro::Task<bool> deviceRefused() override { co_return false; }
    QCoro::Task<AppUpdateAnswer> askUpdate(bool) override { co_return AppUpdateAnswer {}; }
};

} // namespace zelmor::testing
