/*
 * Builds synthetic chat history answers and turns them back into message records, so that
 * benchmarks measure the same data on each run. A message's content depends only on its index,
 * which also picks one of six shapes. The answer is wrapped in an envelope and serialised to
 * compact bytes; decoding unwraps that same envelope into variants, and a separate step reads
 * those into records. Keeping the steps apart lets a caller time record reading with or without
 * the JSON decoding. The envelope's keys must stay the same on the writing and the unwrapping
 * side.
 */
#pragma once

// History answers of every kind of message, as the benchmarks of the chat read and keep them.
#include "core/chat/chat_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor::bench {

inline QJsonObject messageJson(int i)
{
    QJsonObject m { { "id", i + 1 }, { "sender_id", 1000 + i % 7 }, { "sender", QStringLiteral("Member %1").arg(i % 7) },
        { "body", QStringLiteral("Message number %1 about the gate and the night shift [e:1f44d]").arg(i) }, { "mine", i % 5 == 0 },
        { "has_avatar", true }, { "avatar_version", 1700000000 + i % 7 }, { "at", "2026-03-03T09:05:00Z" }, { "ago", "1 h" },
        { "read", i % 2 == 0 } };
    // Index 0, 6, 12 and so on fall to the default and stay plain text; each other remainder adds
    // one feature.
    switch (i % 6) {
    case 1:
        m.insert("kind", "image");
        m.insert("has_image", true);
        m.insert("media",
            QJsonObject { { "id", i }, { "kind", "image" }, { "url", "/chat/media/1" }, { "thumb_url", "/chat/media/1?size=thumb" },
                { "width", 640 }, { "height", 480 } });
        m.insert("attachment", QJsonObject { { "kind", "image" }, { "mime", "image/png" }, { "bytes", 48213 }, { "name", "gate.png" } });
        break;
    case 2:
        m.insert("reactions",
            QJsonArray { QJsonObject { { "emoji", "👍" }, { "count", 2 }, { "mine", true },
                { "people", QJsonArray { QJsonObject { { "user_id", 7 }, { "name", "Ana" } } } } } });
        break;
    case 3:
        // Ids are index + 1, so id i is the message just before: index 9 has id 10 and replies to
        // 9.
        m.insert("reply_to", QJsonObject { { "id", i }, { "sender", "Bo" }, { "body", "earlier words" } });
        break;
    case 4:
        m.insert("kind", "voice");
        m.insert("attachment",
            QJsonObject { { "kind", "voice" }, { "bytes", 20480 }, { "duration_ms", 4000 },
                { "levels", "01234567890123456789012345678901234567890123456789012345" } });
        break;
    case 5:
        m.insert("rights", QJsonObject { { "edit", true }, { "delete", true } });
        m.insert("pinned", true);
        break;
    default:
        break;
    }
    return m;
}

inline QByteArray historyAnswer(int count)
{
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(messageJson(i));
    return QJsonDocument(QJsonObject { { "ok", true }, { "data", QJsonObject { { "messages", messages } } } })
        .toJson(QJsonDocument::Compact);
}

inline QList<ChatMessage> readAll(const QVariantList &entries)
{
    QList<ChatMessage> out;
    out.reserve(entries.size());
    for (const QVariant &entry : entries)
        out << ChatMessage::fromJson(entry.toMap());
    return out;
}

// Broken JSON or a missing key yields an empty list rather than an error, so a changed envelope
// would show up as a benchmark reading nothing.
inline QVariantList decodedMessages(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object().toVariantMap().value("data").toMap().value("messages").toList();
}

} // namespace zelmor::bench
