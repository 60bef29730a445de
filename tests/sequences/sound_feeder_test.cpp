// The sound feeder on the program's engine, called as the audio source calls it: title silence
// then each sequence's sound track (made by ffmpeg) cut to its picture's length, silence for a
// track that cannot be read, the end of a render or playback shared with the picture side,
// render progress, and the feeder installed in a real audio source streaming to a sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "media_fixtures.h"
#include "platform/kernel/process_exit.h"
#include "platform/ui/control_id.h"
#include "platform/window/window_registry.h"
#include "sequences/audio_source_filter.h"
#include "sequences/audio_source_pin.h"
#include "sequences/sound_feeder.h"
#include "test_kit.h"

namespace {

using Block = std::array<std::uint8_t, kSoundBlockBytes>;
constexpr int kProgressBarId = 1024;

// A sound track as the capture graph writes them: 16-bit stereo PCM at 44100 Hz in AVI.
std::string soundTrack(const std::string &name, const std::string &lavfiSource)
{
    return media_test::makeFixture(name, "-f lavfi -i " + lavfiSource + " -ac 2 -ar 44100 -c:a pcm_s16le",
                                   "avi");
}

// ffmpeg's reading of the file's sound as 16-bit stereo at 44100 Hz.
std::string pcmOf(const std::string &path)
{
    const media_test::CommandResult result = media_test::runCommand(
        media_test::shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error -i " +
        media_test::shellQuote(path) + " -f s16le -acodec pcm_s16le -ac 2 -ar 44100 -");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

bool silent(const std::uint8_t *data, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

struct Received {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    friend bool operator==(const Received &, const Received &) = default;
};

// A registered widget that keeps the messages it is sent, optionally as a control of another.
class MessageTarget {
public:
    explicit MessageTarget(QWidget *parent = nullptr, int controlId = 0) : widget_(parent)
    {
        if (controlId != 0)
            platform::setControlId(&widget_, controlId);
        handle_ = platform::registerWindow(&widget_, [this](UINT message, WPARAM wParam, LPARAM lParam) {
            received_.push_back(Received{message, wParam, lParam});
            return LRESULT{0};
        });
    }
    ~MessageTarget() { platform::unregisterWindow(handle_); }

    HWND handle() const { return handle_; }
    QWidget *widget() { return &widget_; }
    // Delivers what was posted so far, then hands everything over and forgets it.
    std::vector<Received> take()
    {
        QCoreApplication::processEvents();
        return std::exchange(received_, {});
    }

private:
    QWidget widget_;
    HWND handle_ = nullptr;
    std::vector<Received> received_;
};

// One listed sequence: its title card's length, its recorded picture at 15 frames per second
// and its sound track ("" for a file that does not exist).
struct SequenceSpec {
    std::int32_t titleSeconds;
    std::int64_t recordedFrames;
    std::string track;
};

class SoundFeederTest : public ::testing::Test {
protected:
    EditorEngine &engine = editorEngine();
    MessageTarget progressDialog;
    MessageTarget progressBar{progressDialog.widget(), kProgressBarId};
    MessageTarget playbackWindow;

    void SetUp() override
    {
        engine.resetPlayer();
        engine.outputFps.store(15.0f);
        engine.progressWindow.store(progressDialog.handle());
        engine.playbackWindow.store(playbackWindow.handle());
    }

    void TearDown() override
    {
        engine.finishSequencePlayback();
        engine.resetPlayer();
        engine.soundTracksToStart = 0;
        engine.soundTrackIndex = 0;
        engine.playListCount = 0;
        engine.progressTotal = 0;
        engine.framesRendered = 0;
        engine.progressWindow = nullptr;
        engine.playbackWindow = nullptr;
        engine.audioCompressor = nullptr;
        engine.displayAudioSource = nullptr;
        engine.compressionAudioSource = nullptr;
        engine.playList.entries.clear();
        while (!engine.sequenceList.empty())
            engine.sequenceList.remove(0);
    }

    // Lists the sequences, closed as a recording closes them, and puts the positions in
    // `set` into the play set.
    void listSequences(const std::vector<SequenceSpec> &specs, const std::vector<std::int32_t> &set)
    {
        for (std::size_t i = 0; i < specs.size(); ++i) {
            auto sequence = std::make_unique<Sequence>();
            sequence->titleSeconds = specs[i].titleSeconds;
            sequence->open(0, 15, static_cast<std::int32_t>(i) + 1, "title", 20141);
            sequence->close(specs[i].recordedFrames, specs[i].recordedFrames);
            sequence->soundTrackPath = specs[i].track;
            engine.sequenceList.append(std::move(sequence));
        }
        engine.playList.entries = {0};
        engine.playList.entries.insert(engine.playList.entries.end(), set.begin(), set.end());
        const auto count = static_cast<std::int32_t>(set.size());
        engine.playListCount = count;
        engine.sequencesToStart = count;
        engine.soundTracksToStart = count;
    }

    // Feeds zeroed blocks, as the audio source does, until the end flag of the mode is set.
    std::vector<Block> feedUntilTheEnd(const std::atomic<bool> &endFlag, std::size_t bound = 20000)
    {
        std::vector<Block> blocks;
        while (!endFlag.load() && blocks.size() < bound) {
            Block block{};
            engine.feedSoundBlock(block.data());
            blocks.push_back(block);
        }
        return blocks;
    }
};

// The set's sound, byte for byte: for each sequence its title's length of silence, then the
// track from its start (silence where the track has run out) for its picture's length, the next
// sequence going on inside the same block; silence after the last, to the end of its block.
struct FeedCase {
    const char *name;
    std::vector<SequenceSpec> sequences;
    std::vector<std::int32_t> set;
};

// Bytes of sound for output frames at 15 frames per second: 176400 / 15 = 11760 a frame.
constexpr std::size_t kBytesPerFrame = 11760;

TEST_F(SoundFeederTest, EachSequenceGetsItsTitleSilenceThenItsTrackCutToThePicture)
{
    const std::string tone = soundTrack("tone440_21s", "sine=frequency=440:sample_rate=44100:duration=21");
    const std::string shortTone = soundTrack("tone660_1s", "sine=frequency=660:sample_rate=44100:duration=1");
    const std::string missing = media_test::fixtureDir() + "/no-such-track.avi";
    const std::string notSound = media_test::writeFile("not-a-track.avi", "not a sound track\n");
    const FeedCase cases[] = {
        // 86.13 blocks of title silence, then 861.33 blocks of sound: neither a whole number.
        {"two seconds of title and 300 frames", {{2, 300, tone}}, {0}},
        {"a track shorter than its picture", {{1, 30, shortTone}}, {0}},
        {"a picture without frames", {{1, 0, tone}}, {0}},
        {"a track that does not exist", {{3, 15, missing}}, {0}},
        {"a file that is no sound track", {{1, 15, notSound}}, {0}},
        // The set skips the middle sequence; each track starts again at its beginning, where
        // the one before it ended, inside a block.
        {"the first and third of three", {{1, 46, shortTone}, {5, 15, tone}, {2, 17, tone}}, {0, 2}},
        {"two takes of the same track", {{1, 7, tone}, {1, 301, tone}}, {0, 1}},
    };
    const std::string tonePcm = pcmOf(tone);
    const std::string shortPcm = pcmOf(shortTone);

    for (const FeedCase &c : cases) {
        SCOPED_TRACE(c.name);
        listSequences(c.sequences, c.set);
        engine.playingSequences = true;
        engine.startSoundTrack(0);
        const std::vector<Block> blocks = feedUntilTheEnd(engine.playbackStreamFinished);

        std::string expected;
        std::vector<std::size_t> starts; // where each sequence's title begins
        for (const std::int32_t position : c.set) {
            const SequenceSpec &spec = c.sequences[static_cast<std::size_t>(position)];
            const std::string *pcm = spec.track == tone        ? &tonePcm
                                     : spec.track == shortTone ? &shortPcm
                                                               : nullptr;
            starts.push_back(expected.size());
            expected.append(static_cast<std::size_t>(spec.titleSeconds) * 15 * kBytesPerFrame, '\0');
            const std::size_t soundBytes = static_cast<std::size_t>(spec.recordedFrames) * kBytesPerFrame;
            std::string sound = pcm != nullptr ? pcm->substr(0, soundBytes) : std::string();
            sound.resize(soundBytes, '\0');
            expected += sound;
        }
        const std::size_t soundEnd = expected.size();
        expected.resize(std::max<std::size_t>(1, (soundEnd + kSoundBlockBytes - 1) / kSoundBlockBytes) *
                            kSoundBlockBytes,
                        '\0');
        std::string fed;
        for (const Block &block : blocks)
            fed.append(reinterpret_cast<const char *>(block.data()), block.size());
        ASSERT_EQ(fed.size(), expected.size()) << "blocks before the sound ended";
        for (std::size_t k = 0; k < starts.size(); ++k) {
            SCOPED_TRACE("sequence " + std::to_string(k) + " of the set");
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : soundEnd;
            EXPECT_TRUE(fed.compare(starts[k], end - starts[k], expected, starts[k], end - starts[k]) == 0);
        }
        EXPECT_TRUE(fed.compare(soundEnd, fed.size() - soundEnd, expected, soundEnd) == 0) << "after the end";
        EXPECT_EQ(engine.soundTracksToStart.load(), 0);
        EXPECT_EQ(engine.soundTrackIndex.load(), 0);
        // The sound ended first: the picture side posts the end.
        EXPECT_TRUE(engine.playingSequences.load());
        EXPECT_TRUE(playbackWindow.take().empty());

        engine.finishSequencePlayback();
        engine.resetPlayer();
        engine.playList.entries.clear();
        while (!engine.sequenceList.empty())
            engine.sequenceList.remove(0);
    }
}

// Outside a playback or render the display graph's sound stays silent and nothing is counted.
TEST_F(SoundFeederTest, WithoutPlaybackOrRenderEveryBlockStaysSilent)
{
    listSequences({{1, 15, soundTrack("tone440_21s", "sine=frequency=440:sample_rate=44100:duration=21")}},
                  {0});
    engine.startSoundTrack(0);
    engine.titleSoundBytesLeft = 5 * kSoundBlockBytes;
    engine.soundBytesLeft = 7 * kSoundBlockBytes;
    for (int i = 0; i < 10; ++i) {
        Block block{};
        engine.feedSoundBlock(block.data());
        EXPECT_TRUE(silent(block.data(), block.size()));
    }
    EXPECT_EQ(engine.titleSoundBytesLeft.load(), 5 * kSoundBlockBytes);
    EXPECT_EQ(engine.soundBytesLeft.load(), 7 * kSoundBlockBytes);
}

// The last block of the set's sound, in each order of the two streams' ends.
struct EndCase {
    const char *name;
    bool render;
    bool pictureEnded; // the other stream's flag is already set
    // After the block:
    bool compressorStopped;
    bool flagSet;      // streamFinished or playbackStreamFinished
    bool stillFeeding; // renderingAudio or playingSequences
    int renderDone;
    int playbackDone;
};

// A render's case is seen after the stream's next fill, which ends its sound: the last block has
// been delivered by then. The compressor stops whichever stream ends first, so its last packets
// precede the end message.
const EndCase kEndCases[] = {
    {"render, sound ends first", true, false, true, true, false, 0, 0},
    {"render, picture ended first", true, true, true, false, false, 1, 0},
    {"playback, sound ends first", false, false, false, true, true, 0, 0},
    {"playback, picture ended first", false, true, false, false, false, 0, 1},
};

TEST_F(SoundFeederTest, TheStreamThatEndsSecondPostsTheOneEndMessage)
{
    for (const EndCase &c : kEndCases) {
        SCOPED_TRACE(c.name);
        HRESULT created = E_FAIL;
        ComPtr<AudioSourceFilter> compressor(new AudioSourceFilter(&created));
        ASSERT_EQ(created, S_OK);
        ASSERT_EQ(compressor->Pause(), S_OK);
        engine.audioCompressor.reset(compressor->asFilter());
        listSequences({{0, 15, ""}}, {0});
        engine.renderingAudio = c.render;
        engine.playingSequences = !c.render;
        engine.startSoundTrack(0);
        engine.soundBytesLeft = kSoundBlockBytes;
        engine.audioBlocksRendered = 9;
        engine.playerState = PS_PLAY;
        std::atomic<bool> &flag = c.render ? engine.streamFinished : engine.playbackStreamFinished;
        flag = c.pictureEnded;
        progressDialog.take();
        playbackWindow.take();

        Block block{};
        engine.feedSoundBlock(block.data());
        FILTER_STATE state = State_Running;
        if (c.render) {
            // Nothing of the end reaches the compressor or the dialog inside the last fill.
            compressor->GetState(0, &state);
            EXPECT_EQ(state, State_Paused);
            EXPECT_TRUE(progressDialog.take().empty());
            EXPECT_EQ(flag.load(), c.pictureEnded);
            Block next{};
            engine.feedSoundBlock(next.data());
            EXPECT_TRUE(silent(next.data(), next.size()));
        }

        compressor->GetState(0, &state);
        EXPECT_EQ(state == State_Stopped, c.compressorStopped);
        EXPECT_EQ(flag.load(), c.flagSet);
        EXPECT_EQ(c.render ? engine.renderingAudio.load() : engine.playingSequences.load(), c.stillFeeding);
        EXPECT_EQ(progressDialog.take(), std::vector<Received>(c.renderDone, Received{WM_USER, 0, 0}));
        EXPECT_EQ(playbackWindow.take(), std::vector<Received>(c.playbackDone, Received{WM_USER + 2, 0, 0}));
        if (!c.render) {
            EXPECT_EQ(engine.audioBlocksRendered.load(), 0u);
            EXPECT_EQ(engine.playerState.load(), c.pictureEnded ? PS_STOP : PS_PLAY);
        }
        EXPECT_EQ(engine.soundTrackIndex.load(), 0);
        compressor->Stop();
        engine.audioCompressor = nullptr;
        engine.resetPlayer();
        engine.sequenceList.remove(0);
    }
}

// During a render each sound block is counted; the progress bar moves with them only once the
// picture has ended (before that the picture side moves it).
TEST_F(SoundFeederTest, RenderProgressFollowsTheSoundOnceThePictureHasEnded)
{
    listSequences({{1, 15, ""}}, {0});
    engine.renderingAudio = true;
    engine.renderingVideo = true;
    engine.startSoundTrack(0);
    engine.titleSoundBytesLeft = 2 * kSoundBlockBytes;
    engine.progressTotal = 200;
    engine.framesRendered = 100;
    std::vector<Received> expected;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            engine.renderingVideo = false;
        Block block{};
        engine.feedSoundBlock(block.data());
        const std::uint32_t counted = static_cast<std::uint32_t>(i < 2 ? 0 : i - 1);
        EXPECT_EQ(engine.audioBlocksRendered.load(), counted) << "block " << i;
        if (i >= 4)
            expected.push_back(Received{PBM_SETPOS, static_cast<WPARAM>((100 + counted) * 100 / 200), 0});
    }
    EXPECT_EQ(progressBar.take(), expected);
    EXPECT_TRUE(progressDialog.take().empty());
}

// The feeder installed by setSoundSourceActive in a running audio source: the samples that
// reach the sink are the title silence and the track, filled on the source's streaming thread.
TEST_F(SoundFeederTest, TheDisplaySourceStreamsTheFeedersBlocks)
{
    const std::string tone = soundTrack("tone440_21s", "sine=frequency=440:sample_rate=44100:duration=21");
    const std::string pcm = pcmOf(tone);
    HRESULT created = E_FAIL;
    ComPtr<AudioSourceFilter> source(new AudioSourceFilter(&created));
    ASSERT_EQ(created, S_OK);
    engine.displayAudioSource = source->asFilter();
    engine.setSoundSourceActive(true);

    ComPtr<test_kit::RecordingSink> sink = test_kit::RecordingSink::create();
    constexpr std::size_t kTitle = 43, kSound = 43;
    sink->keepBytes = kTitle + kSound;
    sink->acceptLimit = kTitle + kSound;
    {
        test_kit::Hookup hookup(source->asFilter(), static_cast<IPin *>(source->pin()), sink);
        ASSERT_EQ(hookup.connect(), S_OK);
        listSequences({{1, 15, tone}}, {0});
        engine.playingSequences = true;
        engine.startSoundTrack(0);
        ASSERT_EQ(source->Run(0), S_OK);
        ASSERT_TRUE(sink->waitForSamples(kTitle + kSound));
        ASSERT_EQ(source->Stop(), S_OK);
    }
    const std::vector<test_kit::SampleRecord> samples = sink->samples();
    ASSERT_GE(samples.size(), kTitle + kSound);
    // A second of title silence, then the track, which starts inside the 44th sample.
    std::string streamed;
    for (std::size_t i = 0; i < kTitle + kSound; ++i) {
        ASSERT_EQ(samples[i].bytes.size(), static_cast<std::size_t>(kSoundBlockBytes)) << "sample " << i;
        streamed.append(reinterpret_cast<const char *>(samples[i].bytes.data()), samples[i].bytes.size());
    }
    constexpr std::size_t kTitleBytes = 176400;
    EXPECT_TRUE(silent(reinterpret_cast<const std::uint8_t *>(streamed.data()), kTitleBytes));
    EXPECT_EQ(pcm.compare(0, streamed.size() - kTitleBytes, streamed, kTitleBytes), 0);

    // The source was given the editor's format.
    ComPtr<IAudioSourceControl> control;
    ASSERT_EQ(ComPtr<IBaseFilter>(source->asFilter()).queryInterface(IID_IAudioSourceControl, control), S_OK);
    std::int32_t rate = 0, channels = 0, bits = 0;
    control->GetSamplesPerSecond(&rate);
    control->GetChannels(&channels);
    control->GetBitsPerSample(&bits);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);

    // Switched off, the source streams silence even with sound still due.
    engine.setSoundSourceActive(false);
    ComPtr<test_kit::RecordingSink> quiet = test_kit::RecordingSink::create();
    quiet->keepBytes = 4;
    quiet->acceptLimit = 4;
    {
        test_kit::Hookup hookup(source->asFilter(), static_cast<IPin *>(source->pin()), quiet);
        ASSERT_EQ(hookup.connect(), S_OK);
        engine.titleSoundBytesLeft = 0;
        engine.soundBytesLeft = 100 * kSoundBlockBytes;
        ASSERT_EQ(source->Run(0), S_OK);
        ASSERT_TRUE(quiet->waitForSamples(4));
        ASSERT_EQ(source->Stop(), S_OK);
    }
    for (const test_kit::SampleRecord &s : quiet->samples())
        EXPECT_TRUE(s.uniform && s.firstByte == 0);
    EXPECT_EQ(engine.soundBytesLeft.load(), 100 * kSoundBlockBytes);
}

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
