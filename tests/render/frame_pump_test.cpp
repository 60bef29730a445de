// The frame pump on the program's engine, called as the frame source calls it: the modes that
// wait for a frame, title samples and recorded frames, the cursor overlay, render progress, the
// end of a sequence, a render and a playback, and lock-step with a playback thread through a
// real frame source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/kernel/event.h"
#include "platform/kernel/process_exit.h"
#include "platform/ui/control_id.h"
#include "platform/window/window_registry.h"
#include "render/frame_source_filter.h"
#include "render/graph_frame_source.h"
#include "test_kit.h"
#include "tests/support/qtest_main.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::int32_t kWidth = 48;
constexpr std::int32_t kHeight = 40;
constexpr std::uint32_t kTitleColour = 0x00204060;
constexpr int kProgressBarId = 1024;

// Every pixel of the frame differs, so a copy that flips, shifts or mixes rows shows.
std::uint32_t framePixel(std::int32_t x, std::int32_t row) { return 0x00800000u | (row << 8) | x; }

using Picture = std::vector<std::uint32_t>;

Picture framePicture()
{
    Picture picture(static_cast<std::size_t>(kWidth * kHeight));
    for (std::int32_t row = 0; row < kHeight; ++row)
        for (std::int32_t x = 0; x < kWidth; ++x)
            picture[static_cast<std::size_t>(row * kWidth + x)] = framePixel(x, row);
    return picture;
}

struct Received {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    friend bool operator==(const Received &, const Received &) = default;
};

// A registered widget that keeps what reaches it; optionally a control of another one.
class RecordingWidget {
public:
    explicit RecordingWidget(QWidget *parent = nullptr, int controlId = 0) : widget_(parent)
    {
        if (controlId != 0)
            platform::setControlId(&widget_, controlId);
        handle_ = platform::registerWindow(&widget_, [this](UINT message, WPARAM wParam, LPARAM lParam) {
            received_.push_back(Received{message, wParam, lParam});
            return LRESULT{0};
        });
    }
    ~RecordingWidget() { platform::unregisterWindow(handle_); }

    HWND handle() const { return handle_; }
    QWidget *widget() { return &widget_; }
    const std::vector<Received> &received()
    {
        QCoreApplication::processEvents();
        return received_;
    }

private:
    QWidget widget_;
    HWND handle_ = nullptr;
    std::vector<Received> received_;
};

enum class Mode { Preview, Recording, RecordingPaused, Playback, Render };

const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Preview:
        return "preview";
    case Mode::Recording:
        return "recording";
    case Mode::RecordingPaused:
        return "recording paused";
    case Mode::Playback:
        return "playback";
    case Mode::Render:
        return "render";
    }
    return "?";
}

class FramePumpTest : public ::testing::Test {
protected:
    EditorEngine &engine = editorEngine();
    RecordingWidget progressDialog;
    RecordingWidget progressBar{progressDialog.widget(), kProgressBarId};
    RecordingWidget playbackWindow;
    std::shared_ptr<platform::Event> passEvent = std::make_shared<platform::Event>();

    void SetUp() override
    {
        EditorEngine &e = engine;
        e.frameWidth = kWidth;
        e.frameHeight = kHeight;
        e.frameBitmap = framePicture();
        e.frameBits = e.frameBitmap.data();
        e.titleCardBitmap.assign(static_cast<std::size_t>(kWidth * kHeight), kTitleColour);
        e.titleCardBits = e.titleCardBitmap.data();
        e.frameRequestEvent = std::make_shared<platform::Event>();
        e.frameReadyEvent = std::make_shared<platform::Event>();
        e.pumpPassEvent.store(passEvent);
        e.progressWindow.store(progressDialog.handle());
        e.playbackWindow.store(playbackWindow.handle());
        e.outputFps.store(10.0f);
        e.playerState.store(PS_PAUSE);
        // Four listed sequences, all in the set, the first current, as a start would leave them.
        for (int i = 0; i < 4; ++i) {
            auto sequence = std::make_unique<Sequence>();
            sequence->number = i + 1;
            sequence->titleSeconds = 1;
            sequence->recordedFrames = 1000;
            sequence->cursorId = 20141;
            sequence->journal = {SequenceEvent{EV_PLAY, PS_PLAY, 10.0f, 1, 0, 0},
                                 SequenceEvent{EV_END, 0, 15.0f, 1, 0, 1000}};
            e.sequenceList.append(std::move(sequence));
        }
        e.playList.entries = {0, 0, 1, 2, 3};
        e.playListCount.store(4);
        e.currentSequence.store(&e.sequenceList.at(0));
        e.journalCursor.store(kNoJournalPosition);
    }

    void TearDown() override
    {
        EditorEngine &e = engine;
        e.resetPlayer(); // the mode flags, the stream-end flags, the set's counters
        e.titleFramesLeft = 0;
        e.sequenceFrameIndex = 0;
        e.soundTracksToStart = 0;
        e.playListCount = 0;
        e.framesRendered = 0;
        e.progressTotal = 0;
        e.progressWindow = nullptr;
        e.playbackWindow = nullptr;
        e.pumpPassEvent.store(nullptr);
        e.videoCompressor = nullptr;
        e.frameRequestEvent.reset();
        e.frameReadyEvent.reset();
        e.frameBits = nullptr;
        e.titleCardBits = nullptr;
        e.frameBitmap.clear();
        e.titleCardBitmap.clear();
        e.cursorMask.clear();
        e.cursorImage.clear();
        e.cursorHotX = 0;
        e.cursorHotY = 0;
        e.playList.entries.clear();
        while (!e.sequenceList.empty())
            e.sequenceList.remove(0);
    }

    Sequence &listed(int position) { return engine.sequenceList.at(position); }

    void setMode(Mode mode)
    {
        engine.recordingActive = mode == Mode::Recording;
        engine.recordingSuspended = mode == Mode::RecordingPaused;
        engine.playingSequences = mode == Mode::Playback;
        engine.renderingVideo = mode == Mode::Render;
        engine.renderingAudio = mode == Mode::Render;
    }

    // One sample, as the frame source asks for it: a zeroed buffer of width x 4 x height.
    Picture pump()
    {
        Picture sample(static_cast<std::size_t>(kWidth * kHeight), 0);
        engine.pumpFrame(kWidth, kHeight, kWidth * 4, reinterpret_cast<std::uint8_t *>(sample.data()));
        return sample;
    }

    // The playback thread's part: a new frame is in the bitmap.
    Picture pumpNewFrame()
    {
        engine.frameReadyEvent->set();
        return pump();
    }

    // One sample with no frame ready, on a thread of its own: true when the pump returned on
    // its own. A pump that waits is let go by setting the event, so the test ends either way.
    bool pumpReturnsWithoutAFrame(Picture *sample)
    {
        std::promise<Picture> done;
        std::future<Picture> result = done.get_future();
        std::thread worker([&] { done.set_value(pump()); });
        const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!returned)
            engine.frameReadyEvent->set();
        worker.join();
        *sample = result.get();
        return returned;
    }

    // The render's video compressor: a real filter, paused, so that a Stop shows in its state.
    ComPtr<FrameSourceFilter> pausedCompressor()
    {
        HRESULT created = E_FAIL;
        ComPtr<FrameSourceFilter> filter(new FrameSourceFilter(&created));
        EXPECT_EQ(created, S_OK);
        EXPECT_EQ(filter->Pause(), S_OK);
        engine.videoCompressor.reset(filter->asFilter());
        return filter;
    }

    static FILTER_STATE stateOf(FrameSourceFilter *filter)
    {
        FILTER_STATE state = State_Running;
        filter->GetState(0, &state);
        return state;
    }

    // What reached the widget after the first `before` messages.
    static std::vector<Received> receivedSince(RecordingWidget &widget, std::size_t before)
    {
        const std::vector<Received> all = widget.received();
        return std::vector<Received>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    static int countOf(const std::vector<Received> &received, UINT message)
    {
        int count = 0;
        for (const Received &r : received)
            count += r.message == message ? 1 : 0;
        return count;
    }
};

struct ModeCase {
    Mode mode;
    bool waitsForAFrame;
    bool countsTheFrame;
};

const ModeCase kModeCases[] = {
    {Mode::Preview, false, true}, {Mode::Recording, true, true}, {Mode::RecordingPaused, false, false},
    {Mode::Playback, true, true}, {Mode::Render, true, true},
};

TEST_F(FramePumpTest, EachModeWaitsOrNotForAFrameCopiesTheFrameAndAsksForTheNext)
{
    for (const ModeCase &c : kModeCases) {
        SCOPED_TRACE(modeName(c.mode));
        setMode(c.mode);
        engine.sequenceFrameIndex = 5;

        // A frame is ready: the waiting modes consume it, the others leave it for later.
        engine.frameReadyEvent->set();
        EXPECT_EQ(pump(), framePicture());
        EXPECT_EQ(engine.frameReadyEvent->wait(0), !c.waitsForAFrame);
        EXPECT_TRUE(engine.frameRequestEvent->wait(0));
        EXPECT_TRUE(passEvent->wait(0));
        EXPECT_EQ(engine.sequenceFrameIndex.load(), c.countsTheFrame ? 6u : 5u);

        // No frame ready: preview and a paused recording repeat the bitmap at once.
        if (!c.waitsForAFrame) {
            Picture sample;
            EXPECT_TRUE(pumpReturnsWithoutAFrame(&sample)) << "the pump blocked";
            EXPECT_EQ(sample, framePicture());
            EXPECT_TRUE(engine.frameRequestEvent->wait(0));
        }
        engine.frameReadyEvent->wait(0);
    }
}

TEST_F(FramePumpTest, AWaitingModeCopiesTheFrameThatArrivesAfterItStartedWaiting)
{
    setMode(Mode::Recording);
    Picture sample;
    std::thread worker([&] { sample = pump(); });
    // Whatever the pump did meanwhile, it may only copy once the event says the frame is there.
    for (std::uint32_t &pixel : engine.frameBitmap)
        pixel = 0x00ABCDEF;
    engine.frameReadyEvent->set();
    worker.join();
    EXPECT_EQ(sample, Picture(engine.frameBitmap.size(), 0x00ABCDEF));
    EXPECT_FALSE(engine.frameReadyEvent->wait(0));
}

TEST_F(FramePumpTest, ATwoSecondTitleAtTenFramesGivesTwentyTitleSamplesThenExactlyTheRecordedFrames)
{
    setMode(Mode::Render);
    Sequence &sequence = listed(0);
    sequence.recordedFrames = 7;
    sequence.journal = {SequenceEvent{EV_PLAY, PS_PLAY, 10.0f, 1, 0, 0},
                        SequenceEvent{EV_END, 0, 15.0f, 1, 0, 7}};
    engine.journalCursor = 0;
    engine.titleFramesLeft = 20; // titleSeconds 2 at outputFps 10, as the sequence start leaves it
    engine.sequencesToStart = 0;
    engine.progressTotal = 27;
    ComPtr<FrameSourceFilter> compressor = pausedCompressor();

    const Picture title(static_cast<std::size_t>(kWidth * kHeight), kTitleColour);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("title sample " + std::to_string(i));
        EXPECT_EQ(pumpNewFrame(), title);
        EXPECT_EQ(engine.sequenceFrameIndex.load(), 0u);
        EXPECT_EQ(engine.titleFramesLeft.load(), 19 - i);
        EXPECT_EQ(engine.journalCursor.load(), 0) << "no journal replay under the title";
    }

    // The first recorded frame replays the journal at index 0, then counts 1.
    EXPECT_EQ(pumpNewFrame(), framePicture());
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 1u);
    EXPECT_EQ(engine.journalCursor.load(), 1);
    EXPECT_EQ(engine.playerState.load(), PS_PLAY);

    for (int frame = 2; frame <= 6; ++frame) {
        pumpNewFrame();
        EXPECT_TRUE(engine.renderingVideo.load()) << "ended after frame " << frame;
    }
    EXPECT_EQ(pumpNewFrame(), framePicture());
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 7u);
    EXPECT_FALSE(engine.renderingVideo.load()) << "the seventh recorded frame ends the render's video";
    EXPECT_EQ(engine.playerState.load(), PS_STOP);
    // The sample that ends the picture is still to reach the compressor: it stops at the
    // stream's next fill, which needs no new frame.
    EXPECT_EQ(stateOf(compressor.get()), State_Paused);
    EXPECT_FALSE(engine.streamFinished.load());
    Picture after;
    ASSERT_TRUE(pumpReturnsWithoutAFrame(&after));
    EXPECT_EQ(stateOf(compressor.get()), State_Stopped);
    EXPECT_TRUE(engine.streamFinished.load());

    // Every sample but the one that ended the render moved the bar.
    EXPECT_EQ(engine.framesRendered.load(), 26);
    std::vector<Received> expected;
    for (int frames = 1; frames <= 26; ++frames)
        expected.push_back(Received{PBM_SETPOS, static_cast<WPARAM>(frames * 100 / 27), 0});
    EXPECT_EQ(progressBar.received(), expected);
    EXPECT_TRUE(progressDialog.received().empty());
    engine.videoCompressor = nullptr;
}

// The pump starts the next sequence on the engine it fills samples for, never on the
// program's own engine.
TEST_F(FramePumpTest, TheNextSequenceStartsOnTheEngineThePumpServes)
{
    EditorEngine own;
    own.frameWidth = kWidth;
    own.frameHeight = kHeight;
    own.frameBitmap = framePicture();
    own.frameBits = own.frameBitmap.data();
    own.frameRequestEvent = std::make_shared<platform::Event>();
    own.frameReadyEvent = std::make_shared<platform::Event>();
    own.outputFps.store(10.0f);
    for (int i = 0; i < 2; ++i) {
        auto sequence = std::make_unique<Sequence>();
        sequence->number = i + 1;
        sequence->recordedFrames = 3;
        sequence->cursorId = 20141;
        sequence->journal = {SequenceEvent{EV_PLAY, PS_PLAY, 10.0f, 1, 0, 0},
                             SequenceEvent{EV_END, 0, 10.0f, 1, 0, 3}};
        own.sequenceList.append(std::move(sequence));
    }
    own.playList.entries = {0, 0, 1};
    own.playListCount = 2;
    own.sequencesToStart = 1;
    own.currentSequence = &own.sequenceList.at(0);
    own.setPlaybackMode(PlaybackMode::Render);
    const Sequence *programCurrent = engine.currentSequence.load();
    const std::int32_t programToStart = engine.sequencesToStart.load();

    Picture sample(static_cast<std::size_t>(kWidth * kHeight), 0);
    for (int i = 0; i < 10 && own.currentSequence.load() == &own.sequenceList.at(0); ++i) {
        own.frameReadyEvent->set();
        own.pumpFrame(kWidth, kHeight, kWidth * 4, reinterpret_cast<std::uint8_t *>(sample.data()));
    }
    EXPECT_EQ(own.currentSequence.load(), &own.sequenceList.at(1));
    EXPECT_EQ(own.sequencesToStart.load(), 0);
    EXPECT_EQ(engine.currentSequence.load(), programCurrent);
    EXPECT_EQ(engine.sequencesToStart.load(), programToStart);
}

TEST_F(FramePumpTest, TheNextSequencesTitleFollowsTheLastRecordedFrameAtOnce)
{
    setMode(Mode::Render);
    Sequence &first = listed(0);
    first.recordedFrames = 5;
    first.cursorTrack.assign(5, CursorSample{0, 0});
    Sequence &second = listed(1);
    second.titleSeconds = 1;
    second.backgroundColour = 0x00FF0000; // blue, as 0x00BBGGRR
    second.recordedFrames = 12;
    second.journal.back().sequenceFrame = 12;
    // Were the overlay to look at the sequence just started, this would draw on the first one's
    // last frame.
    second.cursorTrack.assign(12, CursorSample{20, 20});
    // Two sequences in the set; the render driver has started the first.
    engine.playList.entries = {0, 0, 1};
    engine.playListCount = 2;
    engine.sequencesToStart = 1;
    engine.titleFramesLeft = 20;
    engine.journalCursor = 0;
    engine.progressTotal = 1000;

    // 'T' first title, 'F' frame, 't' second title, 'C' frame with the cursor drawn.
    std::string kinds;
    Picture secondTitle;
    const Picture frame = framePicture();
    for (int i = 0; i < 100 && engine.renderingVideo.load(); ++i) {
        // Each step composes the bitmap afresh.
        std::copy(frame.begin(), frame.end(), engine.frameBitmap.begin());
        const bool title = engine.titleFramesLeft.load() > 0;
        const Picture sample = pumpNewFrame();
        if (!title)
            kinds += sample == frame ? 'F' : 'C';
        else if (sample == Picture(sample.size(), kTitleColour))
            kinds += 'T';
        else
            kinds += 't', secondTitle = sample;
    }
    // The second sequence shows its cursor on its frames 1 to 12 - 4 only.
    const std::string expected = std::string(20, 'T') + std::string(5, 'F') + std::string(10, 't') +
                                 std::string(8, 'C') + std::string(4, 'F');
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(engine.currentSequence.load(), &second);
    EXPECT_EQ(engine.sequencesToStart.load(), 0);
    EXPECT_TRUE(engine.videoEndPending.load());
    ASSERT_FALSE(secondTitle.empty());
    EXPECT_EQ(secondTitle, engine.titleCardBitmap) << "the second sequence's own card";
}

struct EndCase {
    const char *name;
    Mode mode;
    bool otherStreamEnded;
    std::int32_t sequencesToStart;
    std::int64_t recordedFrames;
    // After the sample:
    bool compressorStopped;
    bool stillRendering;
    bool stillPlaying;
    bool flagSet; // streamFinished or playbackStreamFinished
    int renderDoneMessages;
    int playbackDoneMessages;
    std::int32_t sequenceIndex;
    std::int32_t countersAfter; // soundTracksToStart, restored only at a playback's end
};

const EndCase kEndCases[] = {
    // The render's cases are seen after the stream's next fill, which ends the stream. The
    // compressor stops whichever stream ends first, so no frame after the end is encoded.
    {"render, video ends first", Mode::Render, false, 0, 3, true, false, false, true, 0, 0, 0, 1},
    {"render, sound ended first", Mode::Render, true, 0, 3, true, false, false, false, 1, 0, 0, 1},
    {"render, sequence without frames", Mode::Render, false, 0, 0, true, false, false, true, 0, 0, 0, 1},
    {"render, next sequence", Mode::Render, false, 1, 3, false, true, false, false, 0, 0, 3, 1},
    {"playback, video ends first", Mode::Playback, false, 0, 3, false, false, true, true, 0, 0, 2, 1},
    {"playback, sound ended first", Mode::Playback, true, 0, 3, false, false, false, false, 0, 1, 0, 4},
};

TEST_F(FramePumpTest, TheEndOfASequenceStartsTheNextOrEndsTheStreamWithOneEndMessage)
{
    for (const EndCase &c : kEndCases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        listed(0).recordedFrames = c.recordedFrames;
        engine.currentSequence = &listed(0);
        engine.sequenceFrameIndex =
            static_cast<std::uint32_t>(c.recordedFrames > 0 ? c.recordedFrames - 1 : 0);
        engine.sequencesToStart = c.sequencesToStart;
        engine.soundTracksToStart = 1;
        engine.currentSequenceIndex = 2;
        engine.titleFramesLeft = 0;
        engine.progressTotal = 100;
        engine.playerState = PS_PLAY;
        engine.streamFinished = c.mode == Mode::Render && c.otherStreamEnded;
        engine.playbackStreamFinished = c.mode == Mode::Playback && c.otherStreamEnded;
        ComPtr<FrameSourceFilter> compressor = pausedCompressor();
        const std::size_t dialogBefore = progressDialog.received().size();
        const std::size_t playbackBefore = playbackWindow.received().size();

        pumpNewFrame();
        if (c.mode == Mode::Render && !c.stillRendering) {
            // Nothing of the end reaches the compressor or the dialog inside the last fill.
            EXPECT_EQ(stateOf(compressor.get()), State_Paused);
            EXPECT_TRUE(receivedSince(progressDialog, dialogBefore).empty());
            Picture next;
            EXPECT_TRUE(pumpReturnsWithoutAFrame(&next));
        }

        EXPECT_EQ(stateOf(compressor.get()) == State_Stopped, c.compressorStopped);
        EXPECT_EQ(engine.renderingVideo.load(), c.stillRendering);
        EXPECT_EQ(engine.playingSequences.load(), c.stillPlaying);
        const bool flag =
            c.mode == Mode::Render ? engine.streamFinished.load() : engine.playbackStreamFinished.load();
        EXPECT_EQ(flag, c.flagSet);
        const std::vector<Received> dialog = receivedSince(progressDialog, dialogBefore);
        const std::vector<Received> playback = receivedSince(playbackWindow, playbackBefore);
        EXPECT_EQ(countOf(dialog, WM_USER), c.renderDoneMessages);
        EXPECT_EQ(countOf(playback, WM_USER + 2), c.playbackDoneMessages);
        for (const Received &r : dialog)
            EXPECT_EQ(r, (Received{WM_USER, 0, 0}));
        for (const Received &r : playback)
            EXPECT_EQ(r, (Received{WM_USER + 2, 0, 0}));
        EXPECT_EQ(engine.currentSequenceIndex.load(), c.sequenceIndex);
        EXPECT_EQ(engine.soundTracksToStart.load(), c.countersAfter);
        if (c.countersAfter == 4) {
            EXPECT_EQ(engine.sequencesToStart.load(), 4);
        }
        // A started next sequence plays on from the frame it sought; an end stops the player.
        EXPECT_EQ(engine.playerState.load(), c.sequencesToStart != 0 ? PS_PLAY : PS_STOP);
        engine.videoCompressor = nullptr;
    }
}

TEST_F(FramePumpTest, TheVideoThatEndsFirstLeavesTheEndMessageToItsNextSampleInAPlayback)
{
    // Until the sound ends, the pump goes on outputting the last sequence; should the sound
    // never report, its own next end test finds the flag it set and ends the play list.
    setMode(Mode::Playback);
    listed(0).recordedFrames = 2;
    engine.sequenceFrameIndex = 1;
    pumpNewFrame();
    EXPECT_TRUE(engine.playbackStreamFinished.load());
    EXPECT_TRUE(playbackWindow.received().empty());
    pumpNewFrame();
    EXPECT_FALSE(engine.playingSequences.load());
    EXPECT_EQ(playbackWindow.received(), (std::vector<Received>{{WM_USER + 2, 0, 0}}));
}

struct ProgressCase {
    Mode mode;
    std::int64_t framesBefore;
    std::uint32_t soundBlocks;
    std::uint32_t total;
    int percent; // -1: nothing posted
};

const ProgressCase kProgressCases[] = {
    {Mode::Render, 249, 100, 500, 70},
    {Mode::Render, 0, 0, 3, 33},
    // The sum and its hundredfold pass 32 bits.
    {Mode::Render, 39'999'999, 3'000'000'000u, 4'000'000'000u, 76},
    {Mode::Playback, 249, 100, 500, -1},
};

TEST_F(FramePumpTest, ARenderSamplePostsTheShareOfVideoAndSoundUnitsToTheProgressBar)
{
    for (const ProgressCase &c : kProgressCases) {
        SCOPED_TRACE(std::string(modeName(c.mode)) + " after " + std::to_string(c.framesBefore));
        setMode(c.mode);
        engine.framesRendered = c.framesBefore;
        engine.audioBlocksRendered = c.soundBlocks;
        engine.progressTotal = c.total;
        const std::size_t before = progressBar.received().size();

        pumpNewFrame();

        const std::vector<Received> posted = receivedSince(progressBar, before);
        if (c.percent < 0) {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(engine.framesRendered.load(), c.framesBefore);
        } else {
            EXPECT_EQ(posted, (std::vector<Received>{{PBM_SETPOS, static_cast<WPARAM>(c.percent), 0}}));
            EXPECT_EQ(engine.framesRendered.load(), c.framesBefore + 1);
        }
    }
    EXPECT_TRUE(progressDialog.received().empty()) << "the bar, not the dialog, gets the position";
}

// The cursor: a mask white but for its hot spot, a picture black but for the hot spot (colour
// kTip) and the pixel to its right (kEdge), which only an OR lets the frame show through.
constexpr std::int32_t kHotX = 3;
constexpr std::int32_t kHotY = 5;
constexpr std::uint32_t kTip = 0x0012F456;
constexpr std::uint32_t kEdge = 0x00000001;

// The 32 x 32 pictures are bottom-up like the frame: top-down row r is memory row 31 - r.
std::size_t cursorIndex(std::int32_t x, std::int32_t topDownRow)
{
    return static_cast<std::size_t>((31 - topDownRow) * 32 + x);
}

struct CursorCase {
    const char *name;
    Mode mode;
    std::int32_t n; // sequenceFrameIndex of the sample
    CursorSample position;
    bool drawn;
    std::size_t trackLength = 10;
    bool titleSample = false;
};

// A sequence of N = 10 recorded frames.
const CursorCase kCursorCases[] = {
    {"first frame", Mode::Playback, 1, {20, 20}, true},
    {"frame N - 4", Mode::Playback, 6, {20, 20}, true},
    {"frame N - 3", Mode::Playback, 7, {20, 20}, false},
    {"last frame", Mode::Playback, 10, {20, 20}, false},
    {"x = 0", Mode::Playback, 3, {0, 20}, false},
    {"x = width", Mode::Playback, 3, {kWidth, 20}, false},
    {"x = width - 1, clipped", Mode::Playback, 3, {kWidth - 1, 20}, true},
    {"y = 0", Mode::Playback, 3, {20, 0}, false},
    {"y = height, top row", Mode::Playback, 3, {20, kHeight}, true},
    {"render", Mode::Render, 3, {20, 20}, true},
    {"recording draws nothing", Mode::Recording, 3, {20, 20}, false},
    {"track shorter than the frames", Mode::Playback, 3, {20, 20}, false, 2},
    {"title sample", Mode::Playback, 3, {20, 20}, false, 10, true},
};

TEST_F(FramePumpTest, TheRecordedCursorIsMaskedThenPaintedIntoFramesOneToNMinusFour)
{
    engine.cursorHotX = kHotX;
    engine.cursorHotY = kHotY;
    engine.cursorMask.assign(32 * 32, 0x00FFFFFF);
    engine.cursorMask[cursorIndex(kHotX, kHotY)] = 0;
    engine.cursorImage.assign(32 * 32, 0);
    engine.cursorImage[cursorIndex(kHotX, kHotY)] = kTip;
    engine.cursorImage[cursorIndex(kHotX + 1, kHotY)] = kEdge;

    for (const CursorCase &c : kCursorCases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        Sequence &sequence = listed(0);
        sequence.recordedFrames = 10;
        sequence.cursorTrack.assign(c.trackLength, CursorSample{10, 10});
        if (static_cast<std::size_t>(c.n) <= c.trackLength)
            sequence.cursorTrack[static_cast<std::size_t>(c.n - 1)] = c.position;
        engine.frameBitmap = framePicture();
        engine.frameBits = engine.frameBitmap.data();
        engine.sequenceFrameIndex = static_cast<std::uint32_t>(c.n - 1);
        engine.titleFramesLeft = c.titleSample ? 1 : 0;
        engine.playbackStreamFinished = false;

        const Picture sample = pumpNewFrame();

        if (c.titleSample) {
            EXPECT_EQ(sample, Picture(sample.size(), kTitleColour));
            EXPECT_EQ(engine.frameBitmap, framePicture());
            continue;
        }
        Picture expected = framePicture();
        if (c.drawn) {
            // The hot spot lands on the recorded position, y counted up from the bottom.
            const std::int32_t topDownRow = kHeight - c.position.y;
            const std::int32_t row = kHeight - 1 - topDownRow;
            const std::int32_t x = c.position.x;
            expected[static_cast<std::size_t>(row * kWidth + x)] = kTip;
            if (x + 1 < kWidth)
                expected[static_cast<std::size_t>(row * kWidth + x + 1)] |= kEdge;
        }
        EXPECT_EQ(sample, expected);
        EXPECT_EQ(engine.frameBitmap, expected) << "the cursor is drawn into the frame bitmap";
    }
}

TEST_F(FramePumpTest, WhileTheRecordingIsPausedSamplesRepeatTheFrameAndTheIndexStandsStill)
{
    setMode(Mode::RecordingPaused);
    engine.sequenceFrameIndex = 12;
    for (int i = 0; i < 3; ++i) {
        Picture sample;
        ASSERT_TRUE(pumpReturnsWithoutAFrame(&sample));
        EXPECT_EQ(sample, framePicture());
        EXPECT_EQ(engine.sequenceFrameIndex.load(), 12u);
    }
}

TEST_F(FramePumpTest, EachSampleWritesItsIndexToTheDebugLog)
{
    static std::vector<std::string> lines;
    lines.clear();
    QLoggingCategory::setFilterRules("tvr.framepump.debug=true");
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtDebugMsg && context.category != nullptr &&
                std::strcmp(context.category, "tvr.framepump") == 0)
                lines.push_back(text.toStdString());
        });
    setMode(Mode::Preview);
    engine.sequenceFrameIndex = 41;
    pump();
    pump();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules("tvr.framepump.debug=false");
    EXPECT_EQ(lines, (std::vector<std::string>{"41 = copiedFrame", "42 = copiedFrame"}));
}

TEST_F(FramePumpTest, InStepWithAPlaybackThreadEverySampleOfARunningSourceIsTheNextFrame)
{
    setMode(Mode::Playback);
    constexpr std::size_t kSamples = 12;
    // A stand-in for the playback thread: one new frame, numbered in every byte, per request.
    auto quit = std::make_shared<platform::Event>();
    const auto paint = [this](std::uint32_t number) {
        for (std::uint32_t &pixel : engine.frameBitmap)
            pixel = number * 0x01010101u;
    };
    paint(0);
    engine.frameReadyEvent->set();
    std::thread playback([&] {
        platform::Event *const waitSet[] = {quit.get(), engine.frameRequestEvent.get()};
        for (std::uint32_t number = 1; platform::waitAny(waitSet) == 1; ++number) {
            paint(number);
            engine.frameReadyEvent->set();
        }
    });

    {
        HRESULT created = E_FAIL;
        ComPtr<FrameSourceFilter> source(new FrameSourceFilter(&created));
        ASSERT_EQ(created, S_OK);
        ComPtr<test_kit::RecordingSink> sink = test_kit::RecordingSink::create();
        sink->acceptLimit = kSamples;
        sink->keepBytes = kSamples;
        test_kit::Hookup hookup(source->asFilter(), static_cast<IPin *>(source->pin()), sink);
        ComPtr<IFrameSourceControl> control;
        ASSERT_EQ(ComPtr<IBaseFilter>(source->asFilter()).queryInterface(IID_IFrameSourceControl, control),
                  S_OK);
        control->SetFrameSize(kWidth, kHeight);
        control->SetFrameDuration(1'000'000);
        control->SetFrameCallback(&framePumpAdapter); // the graphs' adapter
        ASSERT_EQ(hookup.connect(), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);
        EXPECT_TRUE(sink->waitForSamples(kSamples));
        ASSERT_EQ(source->Stop(), S_OK);
        control->SetFrameCallback(nullptr);

        const std::vector<test_kit::SampleRecord> samples = sink->samples();
        ASSERT_GE(samples.size(), kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) {
            EXPECT_TRUE(samples[i].uniform) << "sample " << i;
            EXPECT_EQ(samples[i].firstByte, static_cast<BYTE>(i)) << "sample " << i;
        }
    }
    quit->set();
    playback.join();
}

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tvr_test::PrivateRuntimeDirs folders;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
