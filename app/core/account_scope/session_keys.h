#pragma once

#include <QString>

namespace zelmor {

// The keys of the signed-in session: the secure-store entries the session store writes and the
// preferences the sign-in, the guards, the keeper and the interceptor read. The account scope
// keeps a copy of each per account.
struct SessionKeys
{
    // Secure store.
    static inline const QString apiToken = QStringLiteral("api_token");
    static inline const QString apiRefreshToken = QStringLiteral("api_refresh_token");
    static inline const QString apiTokenExpiresAt = QStringLiteral("api_token_expires_at");
    static inline const QString apiTokenType = QStringLiteral("api_token_type");

    // Preferences.
    static inline const QString apiSessionPresent = QStringLiteral("api_session_present");
    static inline const QString apiRefreshSessionPresent = QStringLiteral("api_refresh_session_present");
    static inline const QString apiSessionExpiresAt = QStringLiteral("api_session_expires_at");
    static inline const QString isUserLogin = QStringLiteral("is_user_login");
    // "logged_in" or "guest" while signed in.
    static inline const QString authMode = QStringLiteral("auth_mode");
    static inline const QString mustChangePassword = QStringLiteral("must_change_password");
    // Kept from the sign-in answer for the account that signed in.
    static inline const QString avatarPrivacy = QStringLiteral("avatar_privacy");
    static inline const QString uploadLimitMb = QStringLiteral("upload_limit_mb");
    // What the user last signed in with; the password change offers it.
    static inline const QString lastSignInIdentifier = QStringLiteral("last_sign_in_identifier");
};

} // namespace zelmor
