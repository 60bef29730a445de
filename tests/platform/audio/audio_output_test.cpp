// The audio renderer's sound thread against the real sound server: the order of its commands.
#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio/audio_renderer_output.h"

namespace {

using namespace std::chrono_literals;

WAVEFORMATEX cdFormat()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    return format;
}

bool waitUntil(const auto &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Closing destroys the sink, and a sink's destruction runs the sound thread's events. A write
// queued behind the close must wait for the close to end and is then dropped (the format is
// gone), rather than start a sink on the source the close frees.
TEST(AudioOutputTest, AWriteQueuedBehindACloseIsDropped)
{
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run the tests through scripts/test-env";
    const QByteArray tenthOfASecond(44100 * 4 / 10, '\0');
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        platform::AudioOutput output;
        output.open(cdFormat());
        output.write(tenthOfASecond);
        ASSERT_TRUE(waitUntil([&] { return output.bytesPlayed() == tenthOfASecond.size(); }))
            << output.bytesPlayed() << " bytes taken";
        ASSERT_TRUE(output.hasDevice());
        output.close();
        output.write(QByteArray(44100 * 4, '\0'));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(output.bytesPlayed(), tenthOfASecond.size()) << "a write after the close was played";
    }
}

} // namespace
