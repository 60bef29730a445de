// An output frame composed from a VideoReader's picture outside the engine's own fields.
#include "engine/frame_composer.h"

#include "engine/frame_composition.h"
#include "platform/ffmpeg/video_reader.h"

// Turns a reader's current picture into an oriented output frame, with an optional signature strip
// along its bottom. configure() sizes the buffers and draws the strip once; compose() then locks
// the picture and hands it to composeOrientedFrame with those buffers. A width_ of 0 marks the
// composer as unconfigured and makes compose() refuse.
bool FrameComposer::configure(std::int32_t videoWidth, std::int32_t videoHeight, std::int32_t orientation,
                              bool signature, const std::string &text)
{
    // Cleared before any step can fail and set again only after the allocations, so a failed
    // reconfiguration cannot leave old sizes paired with new buffers.
    width_ = 0;
    height_ = 0;
    const FrameSize size = outputFrameSize(orientation, signature, videoWidth, videoHeight);
    if (!allocateFrame(frame_, size.width, size.height))
        return false;
    if (signature) {
        if (!allocateFrame(strip_, size.width, kSignatureRows))
            return false;
        drawSignatureStrip(strip_.data(), size.width, text);
    } else {
        PixelBuffer().swap(strip_);
    }
    videoWidth_ = videoWidth;
    videoHeight_ = videoHeight;
    orientation_ = orientation;
    signature_ = signature;
    width_ = size.width;
    height_ = size.height;
    return true;
}

bool FrameComposer::compose(platform::VideoReader &reader)
{
    // The copy loops index the source by the configured size, so a reader of another size could be
    // read outside its rows.
    if (width_ == 0 || !reader.isOpen() || reader.width() != videoWidth_ || reader.height() != videoHeight_)
        return false;
    // Kept in a local until the composition returns, because SourceFrame carries only a raw
    // pointer to its pixels.
    const platform::LockedFrame source = reader.lockFrame();
    return composeOrientedFrame(SourceFrame{source.bits(), source.pitchBytes(), videoWidth_, videoHeight_},
                                orientation_, signature_, signature_ ? strip_.data() : nullptr,
                                OutputFrame{frame_.data(), width_, height_});
}
