#pragma once

// A signed-in session against the simulated panel with the chat service on the shared customer
// client, and the panel's request log read back per chat path.

#include "core/chat/customer_chat_service.h"
#include "core/media/person_picture_store.h"

#include "../live_state/signed_in_panel.h"

#include <QJsonArray>

namespace zelmor::testing {

class ChatPanel : public SignedInPanel
{
protected:
    void SetUp() override
    {
        SignedInPanel::SetUp();
        fieldAgent = accountId(QStringLiteral("field.agent"));
        clearLog();
    }

    static qint64 accountId(const QString &login)
    {
        for (const auto &entry : runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray()) {
            if (entry.toObject().value(QStringLiteral("login")).toString() == login)
                return entry.toObject().value(QStringLiteral("user_id")).toInteger();
        }
        ADD_FAILURE() << "no account " << login.toStdString();
        return 0;
    }
    static void clearLog() { runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests"))); }
    // The requests to a chat path since the log was cleared.
    static QList<QJsonObject> requestsTo(const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject request = entry.toObject();
            if (request.value(QStringLiteral("path")).toString() == QStringLiteral("/api/customer/v1") + path)
                out << request;
        }
        return out;
    }

    PersonPictureStore pictures { clock };
    CustomerChatService chat { prefs, pictures };
    qint64 fieldAgent = 0;
};

} // namespace zelmor::testing
