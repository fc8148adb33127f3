#pragma once

#include <QList>
#include <QString>

namespace zelmor {

// One family of global hotkey preferences: the PTT keys ("hotkey_...") or the SOS keys
// ("sos_hotkey_..."). The hotkey settings write them; the accessory service reads and clears them.
struct HotkeyKeyFamily
{
    QString enabled;
    // Integer; -1 (or missing) means no key.
    QString code;
    // Integer; 0 means no scan code.
    QString scan;
    QString transport;
    QString deviceDescriptor;
    QString deviceFingerprint;
    QString buttonFingerprint;
    QString canonicalButtonFingerprint;

    // The five text keys, in the order they are removed.
    [[nodiscard]] QList<QString> textKeys() const
    {
        return { transport, deviceDescriptor, deviceFingerprint, buttonFingerprint, canonicalButtonFingerprint };
    }
};

struct HotkeyKeys
{
    static inline const HotkeyKeyFamily ptt {
        QStringLiteral("hotkey_enabled"),
        QStringLiteral("hotkey_code"),
        QStringLiteral("hotkey_scan"),
        QStringLiteral("hotkey_transport"),
        QStringLiteral("hotkey_device_descriptor"),
        QStringLiteral("hotkey_device_fingerprint"),
        QStringLiteral("hotkey_button_fingerprint"),
        QStringLiteral("hotkey_canonical_button_fingerprint"),
    };
    static inline const HotkeyKeyFamily sos {
        QStringLiteral("sos_hotkey_enabled"),
        QStringLiteral("sos_hotkey_code"),
        QStringLiteral("sos_hotkey_scan"),
        QStringLiteral("sos_hotkey_transport"),
        QStringLiteral("sos_hotkey_device_descriptor"),
        QStringLiteral("sos_hotkey_device_fingerprint"),
        QStringLiteral("sos_hotkey_button_fingerprint"),
        QStringLiteral("sos_hotkey_canonical_button_fingerprint"),
    };
};

} // namespace zelmor
