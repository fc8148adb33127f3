#pragma once

#include <QCoroTask>

namespace zelmor {

// Fills the service locator once per process, before any screen shows. Only the preferences
// store is awaited; every other entry is lazy or a factory, so an entry may depend on one
// registered after it.
QCoro::Task<> configureDependencies();

} // namespace zelmor
