// The Open dialog's preview stream: opening, seeking, composing and turning the preview.
#include "engine/preview_player.h"

#include "engine/frame_composition.h"
#include "engine/media_time.h"
#include "engine/orientation.h"
#include "platform/com/hresult.h"
#include "platform/ffmpeg/video_reader.h"

#include <new>

namespace {

// Takes one reader's current picture through an orientation and an optional text strip into a
// bitmap of its own. Opening reads the stream's facts and allocates that bitmap; seeking decodes a
// picture, and composing draws it into the bitmap. Turning the picture or switching the strip only
// remakes the buffers, so the change shows after the next composing. Raw pointers mirror both
// buffers, and a null frame pointer makes composing leave the bitmap as it is.
constexpr std::int32_t kQuarterTurnStep = 4;
constexpr std::int32_t kFullTurn = 16;

} // namespace

PreviewPlayer::PreviewPlayer() = default;
PreviewPlayer::~PreviewPlayer() = default;

std::int32_t PreviewPlayer::open(const char *path)
{
    // Reset ahead of every failure return, so even a failed open drops the previous file's turns
    // and strip.
    signatureOn = false;
    orientation = 0;
    quarterTurns = 0;

    reader_.reset(new (std::nothrow) platform::VideoReader);
    if (!reader_ || path == nullptr)
        return E_FAIL;
    if (FAILED(reader_->open(path)))
        return E_FAIL;
    const std::int32_t width = reader_->width();
    const std::int32_t height = reader_->height();
    if (width <= 0 || height <= 0)
        return E_FAIL;
    timePerFrame = reader_->timePerFrameHns();
    if (timePerFrame <= 0)
        return E_FAIL;
    const std::int64_t durationHns = reader_->durationHns();
    if (durationHns <= 0)
        return E_FAIL;
    frameCount = frameCountOf(durationHns, timePerFrame);

    std::int32_t pitch = 0;
    {
        const platform::LockedFrame frame = reader_->lockFrame();
        if (frame.bits() == nullptr)
            return E_FAIL;
        pitch = frame.pitchBytes();
    }
    // Stored only once the lock has succeeded: a failure before this point leaves videoHeight as
    // it was.
    surfacePitch = pitch;
    videoHeight = height;
    videoWidth = width;

    frameWidth = videoWidth;
    frameHeight = videoHeight;
    frameBits = nullptr;
    if (!allocateFrame(frameBitmap, frameWidth, frameHeight))
        return E_FAIL;
    frameBits = frameBitmap.data();
    return 0;
}

void PreviewPlayer::close()
{
    frameBits = nullptr;
    PixelBuffer().swap(frameBitmap);
    signatureBits = nullptr;
    PixelBuffer().swap(signatureBitmap);
    videoHeight = 0;
    // Closing the reader stops and releases the whole stream.
    reader_.reset();
}

void PreviewPlayer::seek(std::int64_t frame)
{
    if (!reader_ || !reader_->isOpen())
        return;
    reader_->seek(frameStartHns(frame, timePerFrame));
    // compose() reads whatever picture the reader holds, so the decoding has to happen here.
    reader_->decodeNextFrame();
}

const PixelBuffer &PreviewPlayer::compose()
{
    if (reader_ && reader_->isOpen() && frameBits != nullptr) {
        const platform::LockedFrame frame = reader_->lockFrame();
        surfacePitch = frame.pitchBytes();
        composeOrientedFrame(SourceFrame{frame.bits(), frame.pitchBytes(), videoWidth, videoHeight},
                             orientation, signatureOn, signatureBits,
                             OutputFrame{frameBits, frameWidth, frameHeight});
    }
    return frameBitmap;
}

void PreviewPlayer::flip(bool vertical)
{
    orientation = changedOrientation(orientation, vertical ? OrientationChange::VerticalFlip
                                                           : OrientationChange::HorizontalFlip);
}

void PreviewPlayer::rotate()
{
    // Runs 0, 4, 8, 12, then (12 + 4) % 16 = 0. It comes before resizeFrame(), which takes the
    // shape from this count and not from orientation.
    quarterTurns = quarterTurns == 0 ? kQuarterTurnStep : (quarterTurns + kQuarterTurnStep) % kFullTurn;
    resizeFrame();
    // The strip's rows are frameWidth long, so it is rebuilt after the resize has set the new
    // width.
    if (signatureOn)
        buildStrip();
    orientation = changedOrientation(orientation, OrientationChange::Rotation);
}

void PreviewPlayer::setSignature(bool on)
{
    // Set first because resizeFrame() passes it on to the size rule.
    signatureOn = on;
    resizeFrame();
    if (on) {
        buildStrip();
    } else {
        signatureBits = nullptr;
        PixelBuffer().swap(signatureBitmap);
    }
}

void PreviewPlayer::resizeFrame()
{
    // An odd number of quarter turns is a transposed shape, whatever flips came in between.
    const bool turned = quarterTurns == kQuarterTurnStep || quarterTurns == 3 * kQuarterTurnStep;
    // Only the shape matters here, so one turned mode stands for both 4 and 12.
    const FrameSize size =
        outputFrameSize(turned ? OR_ROT90CCW : OR_IDENTITY, signatureOn, videoWidth, videoHeight);
    frameWidth = size.width;
    frameHeight = size.height;
    // Cleared before the buffer is replaced; if the allocation fails it stays null and compose()
    // skips drawing.
    frameBits = nullptr;
    if (allocateFrame(frameBitmap, frameWidth, frameHeight))
        frameBits = frameBitmap.data();
}

void PreviewPlayer::buildStrip()
{
    signatureBits = nullptr;
    if (!allocateFrame(signatureBitmap, frameWidth, kSignatureRows))
        return;
    signatureBits = signatureBitmap.data();
    drawSignatureStrip(signatureBits, frameWidth, signatureText);
}
