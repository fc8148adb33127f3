/*
 * Holds the fixed table of things a user may be allowed to do, with the wording that explains each
 * one. entries() builds the table on its first call and hands out the same list from then on;
 * find() searches that list by key, and appCapabilityAreaLabel() turns the area stored in an entry
 * into a heading. Nothing here decides whether somebody has a capability: the code only describes
 * them. The key is the one value find() goes by, so the wording can change freely, while a changed
 * key makes lookups of the old one come back empty.
 */
#include "core/permissions/app_capability_catalogue.h"

namespace zelmor {

// Gives the heading for an area. The text is written out for each case instead of being made from
// the enumerator's name, because the two can differ, as they do for the profile. A new area needs
// a case here as well as entries in the table; without the case its heading would be empty.
QString appCapabilityAreaLabel(AppCapabilityArea area)
{
    // There is no default case, so a compiler that checks switches over enums can point out an
    // area that was added without a label.
    switch (area) {
    // Takes in the people lists and what can be seen of a colleague, such as details and profile
    // pictures. Ringing a colleague from the list belongs to calls instead.
    case AppCapabilityArea::people:
        return QStringLiteral("People");
    // Covers more than the keys that begin with "chat_": whatever is sent into a conversation
    // ("send_image", "send_voice") and "see_sos_details" are filed here too.
    case AppCapabilityArea::chat:
        return QStringLiteral("Chat");
    // The keys of this area share no common beginning: "ptt_tab", "channel_join", "ptt" and
    // "whisper" all belong to it.
    case AppCapabilityArea::talk:
        return QStringLiteral("Talk");
    // Holds the map itself and the "location_" keys. Sending a place or a live position into a
    // conversation is filed under chat, although it also deals with where somebody is.
    case AppCapabilityArea::map:
        return QStringLiteral("Map");
    // Has no tab entry of its own in the table, unlike people, chat, talk and map, so code that
    // looks for one entry that opens each area will not find one here.
    case AppCapabilityArea::calls:
        return QStringLiteral("Calls");
    // The one label that is not simply the enumerator's name with a capital. Like calls, this area
    // has no tab entry.
    case AppCapabilityArea::profile:
        return QStringLiteral("Your profile");
    }
    // Reached only by a value that matches none of the cases, for example a number cast to the
    // enum. The caller then gets an empty label instead of running off the end of the function.
    return {};
}

// Returns a reference to one shared, constant list, so calling it often costs no copying. The list
// is made on the first call, which the language guarantees happens once even if several threads
// arrive together, and it stays until the program shuts down, so references to its entries can be
// kept while the program runs.
const QList<AppCapability> &AppCapabilityCatalogue::entries()
{
    // Each entry gives its values by position: key, title, explanation, a short picture name and
    // area. Title and explanation are both strings, so swapping them would still compile. Keys
    // must stay unique, since find() stops at the first match; picture names need not be, as "mic"
    // and "photo_camera" each appear twice. The four tab entries come first and the rest follow
    // grouped by area, so picking out one area in list order puts its tab entry at the top: for
    // people that gives "users_tab", then "users_team", "users_branch" and so on.
    static const QList<AppCapability> list = {
        { QStringLiteral("users_tab"), QStringLiteral("The People tab"),
            QStringLiteral("See the people lists at all. With this off, nothing else under People is available either."),
            QStringLiteral("people"), AppCapabilityArea::people },
        { QStringLiteral("chat_tab"), QStringLiteral("The Chat tab"),
            QStringLiteral("Open messages at all. With this off, no conversation of any kind is available."), QStringLiteral("chat"),
            AppCapabilityArea::chat },
        { QStringLiteral("ptt_tab"), QStringLiteral("The Talk tab"),
            QStringLiteral("Open the talk screen at all. With this off, channels and the talk button are not available."),
            QStringLiteral("mic"), AppCapabilityArea::talk },
        { QStringLiteral("map_tab"), QStringLiteral("The Map tab"),
            QStringLiteral("Open the map at all. With this off, no location feature is available."), QStringLiteral("map"),
            AppCapabilityArea::map },
        { QStringLiteral("own_photo"), QStringLiteral("A photograph of your own"),
            QStringLiteral("Use a photograph of your own as your picture. The ready-made pictures are always available either way."),
            QStringLiteral("photo_camera"), AppCapabilityArea::profile },
        { QStringLiteral("own_bio"), QStringLiteral("A few words about you"),
            QStringLiteral("Write a few words about yourself that colleagues see on your profile."), QStringLiteral("edit_note"),
            AppCapabilityArea::profile },
        { QStringLiteral("own_name"), QStringLiteral("The name you are known by"),
            QStringLiteral("Change your own name. With this off an operator sets it, and it is the name everybody here reads."),
            QStringLiteral("badge"), AppCapabilityArea::profile },
        { QStringLiteral("users_team"), QStringLiteral("Your team list"), QStringLiteral("See the colleagues in your own team."),
            QStringLiteral("groups"), AppCapabilityArea::people },
        { QStringLiteral("users_branch"), QStringLiteral("The whole branch list"),
            QStringLiteral("See everybody in your branch, not only your own team."), QStringLiteral("domain"), AppCapabilityArea::people },
        { QStringLiteral("users_channel"), QStringLiteral("Who is on your channel"),
            QStringLiteral("See who else is on the channel you are on."), QStringLiteral("record_voice_over"), AppCapabilityArea::people },
        { QStringLiteral("see_user_info"), QString::fromUtf8("People\u2019s details"),
            QStringLiteral("Open a colleague's profile and read the details they share."), QStringLiteral("info"),
            AppCapabilityArea::people },
        { QStringLiteral("see_profile_photos"), QStringLiteral("Profile pictures"),
            QStringLiteral("See the pictures colleagues chose for themselves."), QStringLiteral("account_circle"),
            AppCapabilityArea::people },
        { QStringLiteral("call_start"), QStringLiteral("Ring somebody"),
            QStringLiteral("Call a colleague by name from the People list. A call is not a channel: it is you and whoever you rang."),
            QStringLiteral("call"), AppCapabilityArea::calls },
        { QStringLiteral("call_answer"), QStringLiteral("Be rung, and answer"),
            QStringLiteral("Let colleagues call you. Your phone rings wherever you are in the app, and it rings with the app closed."),
            QStringLiteral("ring_volume"), AppCapabilityArea::calls },
        { QStringLiteral("group_call"), QStringLiteral("Group calls"), QStringLiteral("Call several colleagues at once and talk together."),
            QStringLiteral("groups_2"), AppCapabilityArea::calls },
        { QStringLiteral("chat_private"), QStringLiteral("Private messages"),
            QStringLiteral("Write to one colleague where nobody else reads along."), QStringLiteral("forum"), AppCapabilityArea::chat },
        { QStringLiteral("chat_team"), QStringLiteral("Team chat"), QStringLiteral("Read and write in your team's conversation."),
            QStringLiteral("group"), AppCapabilityArea::chat },
        { QStringLiteral("chat_branch"), QStringLiteral("Branch chat"),
            QStringLiteral("Read and write in the conversation of the whole branch."), QStringLiteral("apartment"),
            AppCapabilityArea::chat },
        { QStringLiteral("chat_channel"), QStringLiteral("Channel chat"),
            QStringLiteral("Read and write in the conversation of your channel."), QStringLiteral("tag"), AppCapabilityArea::chat },
        { QStringLiteral("chat_send_text"), QStringLiteral("Writing messages"),
            QStringLiteral("Write in the conversations you can open. With this off you can read them but not reply."),
            QStringLiteral("edit"), AppCapabilityArea::chat },
        { QStringLiteral("chat_edit"), QStringLiteral("Changing a message"),
            QStringLiteral("Go back and change words you have already sent. With this off, what you send stays as you sent it."),
            QStringLiteral("edit_square"), AppCapabilityArea::chat },
        { QStringLiteral("send_image"), QStringLiteral("Sending pictures"),
            QStringLiteral("Send pictures from your device into a conversation."), QStringLiteral("image"), AppCapabilityArea::chat },
        { QStringLiteral("send_timed_image"), QStringLiteral("Pictures that expire"),
            QStringLiteral("Send a photo that disappears a set time after it is opened. On the phone app only."), QStringLiteral("timer"),
            AppCapabilityArea::chat },
        { QStringLiteral("send_video"), QStringLiteral("Sending video"), QStringLiteral("Send video clips into a conversation."),
            QStringLiteral("videocam"), AppCapabilityArea::chat },
        { QStringLiteral("send_file"), QStringLiteral("Sending files"),
            QStringLiteral("Send documents and other files into a conversation."), QStringLiteral("attach_file"), AppCapabilityArea::chat },
        { QStringLiteral("chat_reply"), QStringLiteral("Answering a message"),
            QStringLiteral("Answer one particular message, so everybody sees what you are answering."), QStringLiteral("reply"),
            AppCapabilityArea::chat },
        { QStringLiteral("chat_quote"), QStringLiteral("Quoting part of a message"),
            QStringLiteral("Pick a few words out of a message and answer just those."), QStringLiteral("format_quote"),
            AppCapabilityArea::chat },
        { QStringLiteral("chat_forward"), QStringLiteral("Passing a message on"),
            QStringLiteral("Send a message on to another conversation. A picture whose sender said it may not travel never travels, "
                           "whatever this says."),
            QStringLiteral("forward"), AppCapabilityArea::chat },
        { QStringLiteral("chat_copy"), QStringLiteral("Copying what was said"),
            QStringLiteral("Copy the words of a message to use elsewhere."), QStringLiteral("content_copy"), AppCapabilityArea::chat },
        { QStringLiteral("chat_delete_own"), QStringLiteral("Removing your own message"),
            QStringLiteral("Take back a message you sent, for everybody."), QStringLiteral("delete"), AppCapabilityArea::chat },
        { QStringLiteral("chat_delete_for_me"), QStringLiteral("Removing a message from your own copy"),
            QStringLiteral("Hide a message from your own view of a conversation. Everybody else still has it."),
            QStringLiteral("delete_sweep"), AppCapabilityArea::chat },
        { QStringLiteral("chat_select_many"), QStringLiteral("Choosing several messages"),
            QStringLiteral("Pick several messages at once to pass on or remove them together."), QStringLiteral("checklist"),
            AppCapabilityArea::chat },
        { QStringLiteral("chat_react"), QStringLiteral("Reacting to a message"),
            QStringLiteral("Answer a message with a small picture instead of words."), QStringLiteral("add_reaction"),
            AppCapabilityArea::chat },
        { QStringLiteral("chat_pin"), QStringLiteral("Pinning a message"),
            QStringLiteral("Keep an important message at the top of a conversation."), QStringLiteral("push_pin"),
            AppCapabilityArea::chat },
        { QStringLiteral("chat_search"), QStringLiteral("Searching what was said"),
            QStringLiteral("Search a conversation for words said earlier."), QStringLiteral("search"), AppCapabilityArea::chat },
        { QStringLiteral("chat_export"), QStringLiteral("Sharing a message out of the app"),
            QStringLiteral("Hand a message to another app on your device."), QStringLiteral("ios_share"), AppCapabilityArea::chat },
        { QStringLiteral("chat_clear_own"), QStringLiteral("Clearing your own copy of a chat"),
            QStringLiteral("Empty a private conversation from your own phone. The other person keeps theirs."),
            QStringLiteral("cleaning_services"), AppCapabilityArea::chat },
        { QStringLiteral("chat_clear_both"), QStringLiteral("Clearing a chat for both people"),
            QStringLiteral("Empty a private conversation from both phones. Nobody has this until it is given."),
            QStringLiteral("delete_forever"), AppCapabilityArea::chat },
        { QStringLiteral("chat_shared_media"), QStringLiteral("Everything sent in a conversation"),
            QStringLiteral("See the pictures, videos and files of a conversation in one place."), QStringLiteral("perm_media"),
            AppCapabilityArea::chat },
        { QStringLiteral("send_camera"), QStringLiteral("Taking a picture there and then"),
            QStringLiteral("Take a photo with the camera and send it straight away."), QStringLiteral("photo_camera"),
            AppCapabilityArea::chat },
        { QStringLiteral("send_voice"), QStringLiteral("Sending a spoken message"),
            QStringLiteral("Record a few words and send them as a voice message."), QStringLiteral("keyboard_voice"),
            AppCapabilityArea::chat },
        { QStringLiteral("see_sos_details"), QStringLiteral("Seeing the details of a call for help"),
            QStringLiteral("When a colleague asks for help in a conversation, see where they are and hear what they said. Everybody is "
                           "told that help is wanted; this is the rest of it. Whoever runs the conversation sees it anyway, and so does "
                           "the person a private call for help was sent to."),
            QStringLiteral("sos"), AppCapabilityArea::chat },
        { QStringLiteral("send_location"), QStringLiteral("Sending a place"),
            QStringLiteral("Send a place on the map into a conversation."), QStringLiteral("location_on"), AppCapabilityArea::chat },
        { QStringLiteral("send_live_location"), QStringLiteral("Sharing where you are as you move"),
            QStringLiteral("Let a conversation follow where you are for a while."), QStringLiteral("share_location"),
            AppCapabilityArea::chat },
        { QStringLiteral("send_contact"), QStringLiteral("Sending a colleague's card"),
            QStringLiteral("Send a colleague's details so others can reach them."), QStringLiteral("contact_page"),
            AppCapabilityArea::chat },
        { QStringLiteral("send_view_once"), QStringLiteral("Sending a picture that opens once"),
            QStringLiteral("Send a picture that can be looked at one time only."), QStringLiteral("visibility"), AppCapabilityArea::chat },
        { QStringLiteral("send_no_save"), QStringLiteral("Sending a picture nobody may keep"),
            QStringLiteral("Send a picture that the others cannot save or pass on."), QStringLiteral("no_photography"),
            AppCapabilityArea::chat },
        { QStringLiteral("channel_join"), QStringLiteral("Joining channels"),
            QStringLiteral("Choose a channel and join it to hear and be heard."), QStringLiteral("login"), AppCapabilityArea::talk },
        { QStringLiteral("ptt"), QStringLiteral("Talking on a channel"),
            QStringLiteral("Hold the talk button to be heard by everybody on your channel."), QStringLiteral("mic"),
            AppCapabilityArea::talk },
        { QStringLiteral("whisper"), QStringLiteral("Whispering"),
            QStringLiteral("Hold the ear button beside one person to be heard by them alone, without leaving the channel."),
            QStringLiteral("hearing"), AppCapabilityArea::talk },
        { QStringLiteral("location_share"), QStringLiteral("Sharing where you are"),
            QStringLiteral("Let your team see where you are on the map."), QStringLiteral("my_location"), AppCapabilityArea::map },
        { QStringLiteral("location_see_team"), QStringLiteral("Where your team is"),
            QStringLiteral("See your team's colleagues on the map."), QStringLiteral("group_work"), AppCapabilityArea::map },
        { QStringLiteral("location_see_branch"), QStringLiteral("Where the branch is"),
            QStringLiteral("See everybody in your branch on the map."), QStringLiteral("travel_explore"), AppCapabilityArea::map },
        { QStringLiteral("location_see_channel"), QStringLiteral("Where your channel is"),
            QStringLiteral("See the people on your channel on the map."), QStringLiteral("radar"), AppCapabilityArea::map },
        { QStringLiteral("location_find_teammate"), QStringLiteral("Find a teammate"),
            QStringLiteral("Use the compass to be walked to a colleague, with the direction and how far away they are."),
            QStringLiteral("explore"), AppCapabilityArea::map },
        { QStringLiteral("location_track_active"), QStringLiteral("Keep following somebody"),
            QStringLiteral("Let the compass keep pointing at one person as they move, rather than showing where they last were."),
            QStringLiteral("near_me"), AppCapabilityArea::map },
    };
    // Conditions such as "With this off, nothing else under People is available", "On the phone
    // app only" or "Nobody has this until it is given" exist only as wording in the list above. An
    // entry has no value for a parent, a platform or a default, so a caller cannot read such a
    // rule from it, and a change to the rule means changing the sentence by hand.
    return list;
}

// Looks a capability up by its exact key. Case and spaces count, and part of a key is not enough:
// "ptt" finds the entry for talking on a channel and not "ptt_tab", while "PTT" or "chat" finds
// nothing. The result is a copy, so a caller may change it without touching the shared list, and
// must check that it holds a value before using it.
std::optional<AppCapability> AppCapabilityCatalogue::find(const QString &key)
{
    // Walks the list from the front: "own_name" is compared with the four tab entries and the two
    // profile entries before it, then matches. With a table this short, no index is kept that
    // would have to follow its changes.
    for (const auto &entry : entries())
        if (entry.key == key)
            return entry;
    // An unknown key is an ordinary answer and not an error, so nothing is thrown. An empty key
    // ends here too, because no entry has one.
    return std::nullopt;
}

} // namespace zelmor
