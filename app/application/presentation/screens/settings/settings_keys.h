#pragma once

// The settings screens' preference keys that no other service names already. The services that
// act on a setting read the same keys, so these words never change.
#include <QString>

namespace zelmor::settings_keys {

inline const QString whisper = QStringLiteral("whisper");
inline const QString callsOnChannel = QStringLiteral("calls_on_channel");
inline const QString connectionWarnings = QStringLiteral("connection_warnings");
inline const QString soundToConnectedDevice = QStringLiteral("sound_to_connected_device");
inline const QString backgroundService = QStringLiteral("BackgroundService");

} // namespace zelmor::settings_keys
