#pragma once

// The fixture of the media tests: a sound device of the test's own, the panel's SFU test server
// and an open microphone.
#include "sfu_harness.h"

#include "sfu/media_stream.h"

#include <gtest/gtest.h>

namespace zelmor::sfu::testing {

class SfuMediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.ready()) << "pactl could not add this test's own sound device";
        ASSERT_TRUE(server.ready()) << "the SFU test server did not start; run scripts/setup";
        mic.reset(await(openMicrophone()));
        ASSERT_EQ(mic->audioTracks().size(), 1);
    }

    // A joined peer with a producer of the microphone, its send transport connected.
    Producer *talker(Peer &peer, const QString &room = QStringLiteral("r"))
    {
        if (!peer.join(room))
            return nullptr;
        Producer *p = peer.produce(mic->audioTracks().first());
        if (p)
            spinUntil([&] { return peer.sendTransport()->connectionState() == QLatin1String("connected"); });
        return p;
    }

    OwnSoundDevice sound;
    SfuServer server;
    std::unique_ptr<MediaStream> mic;
};

// Tone amplitude 0.3: RMS 0.3/√2, -13.5 dBFS.
constexpr double kToneDb = -13.5;

} // namespace zelmor::sfu::testing
