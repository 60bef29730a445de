// VideoReader used from two threads at once, as the playback thread and the user-interface
// thread's seeks use it: every picture read while a LockedFrame lives is a whole frame
// of the file, and no call fails.
#include "media_fixtures.h"

#include "platform/media/frame_md5.h"
#include "platform/media/video_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(VideoReaderThreads, SeeksFromAnotherThreadNeverTearAFrame)
{
    const std::string path = media_test::makeFixture(
        "mpeg4_bframes_avi",
        "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 -c:v mpeg4 -g 12 -bf 2", "avi");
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

} // namespace
