// The video stream: the playback thread's start and stop, the stream's set-up and teardown on
// that thread, and the probe that tells whether a file can be opened at all.
#include "engine/editor_engine.h"

#include "engine/frame_composition.h"
#include "engine/media_time.h"
#include "engine/position_slider.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_decoder.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"
#include "platform/kernel/machine_threads.h"
#include "platform/kernel/thread.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The set-up's failure codes (the shell's table holds their messages).
constexpr int kReaderNotCreated = 3;
constexpr int kOpenFailed = 6;
constexpr int kNoFrameSize = 9;
constexpr int kNoFrameSurface = 10;
constexpr int kNoTimePerFrame = 14;
constexpr int kNoDuration = 15;
constexpr int kLockFailed = 17;

constexpr std::uint32_t kStopWaitMs = 500;

bool fitsVideoPath(const char *path) { return path != nullptr && std::strlen(path) < kVideoPathCapacity; }

} // namespace

int EditorEngine::openVideoSource(const char *path)
{
    resetPlayer();
    return startPlaybackThread(path);
}

int EditorEngine::startPlaybackThread(const char *path)
{
    if (!fitsVideoPath(path))
        return -1;
    // The shell stops the old stream before it opens another; a caller that did not gets the
    // same, rather than two threads sharing one reader and one set of events.
    if (playbackThread)
        stopVideoSource();
    videoPath.fill('\0');
    std::memcpy(videoPath.data(), path, std::strlen(path));

    frameRequestEvent = std::make_shared<platform::Event>();
    quitEvent = std::make_shared<platform::Event>();
    frameReadyEvent = std::make_shared<platform::Event>();
    sourceReadyEvent = std::make_shared<platform::Event>();
    threadWaitSet = {quitEvent.get(), frameRequestEvent.get()};

    auto thread = std::make_unique<platform::Thread>();
    if (!thread->start([this] { return playbackThreadMain(*this); })) {
        threadWaitSet = {};
        sourceReadyEvent.reset();
        frameReadyEvent.reset();
        quitEvent.reset();
        frameRequestEvent.reset();
        return -1;
    }
    playbackThread = std::move(thread);
    return 0;
}

int EditorEngine::stopVideoSource()
{
    if (!playbackThread)
        return 0;
    // The first wait comes before any quit signal: a thread still setting up gets its time.
    bool ended = playbackThread->join(kStopWaitMs);
    while (!ended) {
        quitEvent->set();
        ended = playbackThread->join(kStopWaitMs);
    }
    playbackThread.reset();
    threadWaitSet = {};
    quitEvent.reset();
    frameRequestEvent.reset();
    frameReadyEvent.reset();
    sourceReadyEvent.reset();
    return 0;
}

HRESULT EditorEngine::probeVideoFile(const char *path)
{
    if (!fitsVideoPath(path))
        return E_INVALIDARG;
    platform::VideoReader scratch;
    return scratch.open(path);
}

int EditorEngine::setUpVideoStream()
{
    // The reader stands for the drawing object, its cooperative level and the stream object.
    videoReader.reset(new (std::nothrow) platform::VideoReader);
    if (videoReader == nullptr)
        return kReaderNotCreated;

    // The path is UTF-8 already, as the reader takes it; no conversion can cut it.
    if (std::memchr(videoPath.data(), '\0', videoPath.size()) == nullptr)
        return kOpenFailed;
    // Opening initialises the stream, adds its video view and makes its 32-bit buffer.
    // Decoding on several frame threads keeps a render of a large video from waiting on one
    // core; the pictures are the same as one thread decodes.
    videoReader->setDecoderThreads(platform::threadsForThisMachine(platform::kMaxDecoderThreads));
    const HRESULT opened = videoReader->open(videoPath.data());
    if (opened == platform::DDERR_TOOBIGSIZE)
        return kNoFrameSurface;
    if (FAILED(opened))
        return kOpenFailed;

    const std::int32_t width = videoReader->width();
    const std::int32_t height = videoReader->height();
    if (width <= 0 || height <= 0)
        return kNoFrameSize;

    timePerFrame = videoReader->timePerFrameHns();
    if (timePerFrame <= 0)
        return kNoTimePerFrame;
    const std::int64_t durationHns = videoReader->durationHns();
    if (durationHns <= 0)
        return kNoDuration;
    frameCount = frameCountOf(durationHns, timePerFrame);

    postPositionSliderRange(positionSlider, frameCount);

    // The reader decodes only on demand; there is no run state to enter. The lock only
    // proves the buffer is there and tells its pitch: nothing below needs the pixels.
    std::int32_t pitch = 0;
    {
        const platform::LockedFrame frame = videoReader->lockFrame();
        if (frame.bits() == nullptr)
            return kLockFailed;
        pitch = frame.pitchBytes();
    }
    surfacePitch = pitch;

    outputFps.store(15.0f, relaxed);
    chosenFps.store(15, relaxed);
    recommendedFps.store(0.0f, relaxed);
    videoHeight = height;
    videoWidth = width;

    if (frameHeight == 0) {
        frameWidth = videoWidth;
        frameHeight = videoHeight;
    }
    // The open dialog leaves the shape it computed for this very file. Any other shape (one
    // left for another file, or none with a turned orientation) would make the composition
    // read outside the picture, so the shape the orientation rule gives takes its place.
    const FrameSize rule = outputFrameSize(orientation, signatureOn, videoWidth, videoHeight);
    if (!(FrameSize{frameWidth, frameHeight} == rule)) {
        frameWidth = rule.width;
        frameHeight = rule.height;
    }

    // The bitmap of an earlier open goes first; this one serves every frame of this video.
    frameBits = nullptr;
    if (!allocateFrame(frameBitmap, frameWidth, frameHeight))
        return kNoFrameSurface;
    frameBits = frameBitmap.data();

    signatureBits = nullptr;
    PixelBuffer().swap(signatureBitmap);
    if (signatureOn)
        buildSignatureStrip();
    return 0;
}

void EditorEngine::tearDownVideoStream() { videoReader.reset(); }
