// The thread's side of the attachment sheet and of contact cards.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "core/async/async.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <stdexcept>

namespace zelmor {

// Throws std::logic_error without an account, so callers need one set first. The capabilities are
// read from the account again on each call; nothing is kept between calls.
AttachmentOffer ChatThreadPort::attachmentOffer() const
{
    if (!account())
        throw std::logic_error("the thread has no account to read its capabilities from");
    return AttachmentOffer::from(AppPermissions::of(*account()));
}

void ChatThreadPort::_attach()
{
    if (composerBusy())
        return;
    const AttachmentOffer offer = attachmentOffer();
    // Location is not one of the options, so an account with no option on but location allowed
    // still passes here.
    if (!offer.options.any() && !offer.canSendLocation)
        return;
    if (offer.choices().isEmpty())
        return;
    emit attachWanted(offer.toMap());
}

void ChatThreadPort::attachmentPicked(const QVariantMap &picked)
{
    // A missing or unknown choice name gives no value, and the pick is dropped without a message.
    const auto choice = attachmentChoiceNamed(picked.value(QStringLiteral("choice")).toString());
    if (!choice)
        return;
    switch (*choice) {
    case AttachmentChoice::gallery:
        // The offer is worked out afresh, so the picker follows what the account may do now, not
        // when the sheet opened.
        _openPicturePicker(attachmentOffer().options);
        return;
    case AttachmentChoice::file: {
        const QVariantMap file = picked.value(QStringLiteral("file")).toMap();
        const QString path = file.value(QStringLiteral("path")).toString();
        // A missing key reads as an empty string, so a cancelled or incomplete file pick uploads
        // nothing.
        if (!path.isEmpty())
            _uploadFile(path, file.value(QStringLiteral("name")).toString(), file.value(QStringLiteral("size")).toLongLong());
        return;
    }
    case AttachmentChoice::location:
        sendThePlace(picked.value(QStringLiteral("place")).toMap());
        return;
    case AttachmentChoice::contact: {
        const PeerCard person = peerCardFromMap(picked.value(QStringLiteral("card")).toMap());
        // An id of 0 or below names no person, so no card goes out.
        if (person.userId > 0)
            startDetached(_sendTheirCard(person), QStringLiteral("chat contact card"));
        return;
    }
    }
}

// The message's own contact field wins when it has a positive user id; otherwise the body is
// parsed as a card. An empty map means no contact, which is what openContact tests for.
QVariantMap ChatThreadPort::contactOf(qint64 messageId) const
{
    const ChatMessage *message = messageById(messageId);
    if (!message)
        return {};
    if (message->contact && message->contact->userId > 0)
        return { { QStringLiteral("userId"), message->contact->userId }, { QStringLiteral("name"), message->contact->name } };
    if (const auto card = ContactCard::parse(message->body))
        return { { QStringLiteral("userId"), card->second }, { QStringLiteral("name"), card->first } };
    return {};
}

void ChatThreadPort::openContact(qint64 messageId)
{
    const QVariantMap card = contactOf(messageId);
    if (!card.isEmpty())
        openPerson(card.value(QStringLiteral("userId")).toLongLong(), card.value(QStringLiteral("name")).toString());
}

} // namespace zelmor
