// The audio capture filter's sound thread against the real sound server: the order of its
// commands.
#include <QAudioDevice>
#include <QAudioFormat>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "platform/audio/audio_capture_input.h"

namespace {

using namespace std::chrono_literals;

// Takes a chunk, or gives up after `bound` and closes the input so that the waiting take ends.
bool chunkWithin(platform::AudioInput &input, std::chrono::seconds bound)
{
    std::future<bool> taken = std::async(std::launch::async, [&input] {
        platform::CapturedChunk chunk;
        return input.takeChunk(chunk);
    });
    if (taken.wait_for(bound) == std::future_status::ready)
        return taken.get();
    input.close();
    taken.wait();
    return false;
}

// Closing destroys the source, and a source's destruction runs the sound thread's events. An
// open queued behind the close must wait for the close to end, or the close, finishing after it,
// would leave the new source unread and the recording silent. Whether the open is queued before
// the destruction runs is up to the threads, so this is tried many times.
TEST(AudioInputTest, AnOpenQueuedBehindACloseRecords)
{
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run the tests through scripts/test-env";
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    // Chunks of 10 ms: the test's sine source hands over its sound in blocks of two seconds, and a
    // recording keeps none of a block that lies before its start, so a larger chunk would wait
    // for the next block at every round.
    platform::AudioInput input(QAudioDevice(), format, 441);
    ASSERT_EQ(input.open(), S_OK);
    input.resume();
    ASSERT_TRUE(chunkWithin(input, 20s)) << "no sound from the default source";
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        input.close();
        ASSERT_EQ(input.open(), S_OK);
        input.resume();
        EXPECT_TRUE(chunkWithin(input, 20s)) << "no sound after the open behind the close";
    }
}

} // namespace
