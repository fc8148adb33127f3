#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>

namespace zelmor {
// Where every error that nothing else caught ends: the trace, the console, and a fatal report
// once the reporter exists. The application keeps running.
void appZoneHandler(std::exception_ptr error, const QStringList &stack, const QString &origin);
// Entry point of the application library: runs the whole client and returns the exit code.
__attribute__((visibility("default"))) int runApplication(int argc, char **argv);
// The same with another top-level view: a test build names one that cannot be built.
__attribute__((visibility("default"))) int runApplication(int argc, char **argv, const QUrl &topLevelView);
} // namespace zelmor
