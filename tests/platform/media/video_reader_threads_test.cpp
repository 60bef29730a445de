// VideoReader used from two threads at once, as the playback thread and the user-interface
// thread's seeks use it: every picture read while a LockedFrame lives is a whole frame
// of the file, and no call fails.
#include "media_fixtures.h"

#include "platform/ffmpeg/frame_md5.h"
#include "platform/ffmpeg/video_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(VideoReaderThreads, SeeksFromAnotherThreadNeverTearAFrame)
{
    const std::string path = media_test::makeFixture(
        "mpeg4_bframes_avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 -c:v mpeg4 -g 12 -bf 2",
        "avi");
    const std::vector<std::string> reference = media_test::ffmpegFrameMd5s(path);
    const std::set<std::string> frames(reference.begin(), reference.end());
    ASSERT_EQ(frames.size(), reference.size()) << "the fixture needs distinct frames";

    platform::VideoReader reader;
    ASSERT_EQ(reader.open(path.c_str()), S_OK);
    const int64_t count = reader.frameCount();
    const int64_t tpf = reader.timePerFrameHns();

    std::atomic<bool> seeking{true};
    std::atomic<int> seekFailures{0};
    std::thread seeker([&] {
        std::mt19937 random(7);
        for (int i = 0; i < 150; ++i) {
            if (FAILED(reader.seek(static_cast<int64_t>(random() % count) * tpf)))
                seekFailures.fetch_add(1);
            std::this_thread::yield();
        }
        seeking.store(false);
    });

    int decodeFailures = 0;
    int foreignPictures = 0;
    int delivered = 0;
    while (seeking.load() || delivered < 50) {
        const HRESULT hr = reader.decodeNextFrame();
        if (FAILED(hr)) {
            ++decodeFailures;
            break;
        }
        if (hr != S_OK) {
            reader.seek(0);
            continue;
        }
        ++delivered;
        std::string md5;
        int64_t index = -1;
        {
            const platform::LockedFrame frame = reader.lockFrame();
            md5 = platform::pictureMd5Hex(frame.bits(), frame.pitchBytes(), reader.width() * 4,
                                          reader.height());
            index = reader.currentFrameIndex();
        }
        // Under the lock the buffer and its frame number belong together.
        if (frames.count(md5) == 0 || index < 0 || index >= count || reference[index] != md5)
            ++foreignPictures;
    }
    seeker.join();
    EXPECT_EQ(seekFailures.load(), 0);
    EXPECT_EQ(decodeFailures, 0);
    EXPECT_EQ(foreignPictures, 0);
}

// The buffer stays locked for as long as a LockedFrame holds it, also after a move, and is
// released when the last holder goes: a seek from another thread waits for exactly that.
TEST(VideoReaderThreads, LockedFrameHoldsTheReaderUntilItGoes)
{
    const std::string path = media_test::makeFixture(
        "mpeg4_guard_avi", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 10 -c:v mpeg4 -g 5", "avi");
    platform::VideoReader reader;
    ASSERT_EQ(reader.open(path.c_str()), S_OK);
    ASSERT_EQ(reader.decodeNextFrame(), S_OK);

    std::optional<platform::LockedFrame> held(reader.lockFrame());
    const uint8_t *bits = held->bits();
    ASSERT_NE(bits, nullptr);
    const int32_t pitch = held->pitchBytes();
    // Moving hands the lock and the buffer over; the one moved from holds nothing.
    platform::LockedFrame moved(std::move(*held));
    EXPECT_EQ(held->bits(), nullptr);
    EXPECT_EQ(held->pitchBytes(), 0);
    EXPECT_EQ(moved.bits(), bits);
    EXPECT_EQ(moved.pitchBytes(), pitch);
    held.reset(); // the moved-from guard's end releases nothing

    std::promise<void> started;
    std::atomic<bool> sought{false};
    std::thread seeker([&] {
        started.set_value();
        EXPECT_EQ(reader.seek(5 * reader.timePerFrameHns()), S_OK);
        sought.store(true);
    });
    started.get_future().wait();
    // Not a timing condition: while `moved` lives the seek cannot finish, however long this is.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(sought.load()) << "a seek went through a locked buffer";

    {
        platform::LockedFrame gone = std::move(moved);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sought.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(sought.load()) << "the seek was still waiting 10 s after the last LockedFrame went";
    seeker.join();
    ASSERT_EQ(reader.decodeNextFrame(), S_OK);
    EXPECT_EQ(reader.currentFrameIndex(), 5);
}

} // namespace
