/*
 * Checks whether an arriving chat message is read aloud and in exactly which words. The first test
 * pairs messages with settings and hands them to whatToSay, where std::nullopt stands for silence
 * and a text for what is spoken. The second checks the bot name rule by itself, which the botsOnly
 * rows of the first reach through the filter, and how a stored filter setting is read back. No
 * state is shared between the two.
 */
#include "core/chat/chat_speech.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Whether and how an arriving message is read aloud, one row per rule that can decide it.
TEST(ChatSpeechTest, WhatToSayForEachRule)
{
    // The three parts are the scopes that are spoken, whether the sender's name is said, and the
    // filter.
    const ChatSpeechSettings channelWithNames { { ChatScope::channel }, true, ChatSpeechFilter::everyMessage };
    const ChatSpeechSettings botsOnly { { ChatScope::channel }, true, ChatSpeechFilter::botsOnly };
    const ChatSpeechSettings noNames { { ChatScope::channel }, false, ChatSpeechFilter::everyMessage };
    const ChatSpeechSettings branchAndGroup { { ChatScope::branch, ChatScope::group }, true, ChatSpeechFilter::everyMessage };
    // Leading, trailing and repeated white space, with line breaks and a tab, so a spoken row also
    // proves that it shrinks to "all units ready".
    const QString words = QStringLiteral("  all   units\n\n\tready  ");
    struct Row
    {
        const char *what;
        ChatSpeechMessage message;
        ChatSpeechSettings settings;
        std::optional<QString> said;
    };
    // Builds a message that would be spoken under the channel settings. The variants below change
    // one thing each, so their silence can come from that change alone.
    const auto from = [&](const QString &sender, ChatScope scope = ChatScope::channel) {
        return ChatSpeechMessage { scope, sender, words, false, false, false };
    };
    ChatSpeechMessage mine = from(QStringLiteral("Me"));
    mine.mine = true;
    ChatSpeechMessage deleted = from(QStringLiteral("Bo"));
    deleted.deleted = true;
    ChatSpeechMessage picture = from(QStringLiteral("Bo"));
    picture.carriesMoreThanWords = true;
    ChatSpeechMessage blank = from(QStringLiteral("Bo"));
    blank.body = QStringLiteral(" \n ");
    const Row rows[] = {
        { "names and single spaces", from(QStringLiteral("Dispatch Bot")), channelWithNames,
            QStringLiteral("Dispatch Bot: all units ready") },
        { "a sender that is only a colon", from(QStringLiteral(":")), channelWithNames, QStringLiteral("all units ready") },
        { "trailing commas and colons go", from(QStringLiteral("Ops \u060C:")), channelWithNames, QStringLiteral("Ops: all units ready") },
        { "names off", from(QStringLiteral("Bo")), noNames, QStringLiteral("all units ready") },
        { "my own message", mine, channelWithNames, std::nullopt },
        { "a deleted message", deleted, channelWithNames, std::nullopt },
        { "a scope not spoken", from(QStringLiteral("Bo"), ChatScope::team), channelWithNames, std::nullopt },
        { "a picture with a caption", picture, channelWithNames, std::nullopt },
        { "only spaces", blank, channelWithNames, std::nullopt },
        { "bots only: Robot is no bot", from(QStringLiteral("Robot")), botsOnly, std::nullopt },
        { "bots only: robot-bot", from(QStringLiteral("robot-bot")), botsOnly, QStringLiteral("robot-bot: all units ready") },
        { "bots only: weather_bot", from(QStringLiteral("weather_bot")), botsOnly, QStringLiteral("weather_bot: all units ready") },
        { "bots only: Bot", from(QStringLiteral("Bot")), botsOnly, QStringLiteral("Bot: all units ready") },
        { "bots only: MapBot", from(QStringLiteral("MapBot")), botsOnly, QStringLiteral("MapBot: all units ready") },
        { "bots only: abbot is no bot", from(QStringLiteral("abbot")), botsOnly, std::nullopt },
        { "a group message with the branch setting on", from(QStringLiteral("Bo"), ChatScope::group), branchAndGroup,
            QStringLiteral("Bo: all units ready") },
    };
    for (const Row &row : rows)
        EXPECT_EQ(ChatSpeech::whatToSay(row.message, row.settings), row.said) << row.what;
}

TEST(ChatSpeechTest, BotNamesAndStoredFilters)
{
    // The ending "bot" must stand as a word of its own: the whole name, after a separator as in
    // "robot-bot" or "my.bot", or with a capital B as in "MapBot". "Helpbot" and "abbot" fail
    // because a small b runs on from the letters before it. Outer spaces are ignored.
    const std::pair<const char *, bool> bots[] = { { "Robot", false }, { "abbot", false }, { "robot-bot", true }, { "weather_bot", true },
        { "Bot", true }, { "MapBot", true }, { "bo", false }, { "  my.bot  ", true }, { "BOT", true }, { "Helpbot", false } };
    for (const auto &[name, bot] : bots)
        EXPECT_EQ(ChatSpeech::isBot(QString::fromUtf8(name)), bot) << name;
    EXPECT_EQ(chatSpeechFilterFromStorage(QStringLiteral("botsOnly")), ChatSpeechFilter::botsOnly);
    // An unknown or missing stored value falls back to everyMessage, so a setting that cannot be
    // read does not silence people.
    EXPECT_EQ(chatSpeechFilterFromStorage(QStringLiteral("somethingElse")), ChatSpeechFilter::everyMessage);
    EXPECT_EQ(chatSpeechFilterFromStorage(std::nullopt), ChatSpeechFilter::everyMessage);
}

} // namespace
