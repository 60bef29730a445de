// EncoderFeed: an open encoder driven by a thread of its own, so that whoever fills the next
// picture (a copy, a pixel conversion) and delivers the last packets works while the encoder
// encodes, instead of waiting for it.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/kernel/thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

// The frames handed to the encoder come from a small ring the feed owns, allocated at start in
// the encoder's size and pixel format: the caller takes a free one (nextFrame), fills it and
// hands it over (send); the encoding thread gives it back once avcodec_send_frame has taken it.
// Packets come out in the encoder's order and wait until the caller takes them.
//
// The caller takes a frame's packets during the next frame's send: always there, never sooner,
// so what reaches the caller, and when, is the same from run to run (an encoder's failure
// included), one frame later than a caller encoding on its own thread would see it.
//
// The calls are for one thread (the encoder's owner); the feed's thread touches only the codec
// context, the frames handed over and the packet list. The context is the feed's from start
// until destruction: nothing else may use it meanwhile.
class EncoderFeed {
public:
    EncoderFeed() = default;
    ~EncoderFeed();
    EncoderFeed(const EncoderFeed &) = delete;
    EncoderFeed &operator=(const EncoderFeed &) = delete;

    // Allocates the ring's frames (width x height of `format`) and starts the thread that
    // encodes into `context`, an opened encoder. E_OUTOFMEMORY when either fails.
    HRESULT start(AVCodecContext *context, AVPixelFormat format, int width, int height);

    // A frame to fill, writable, once the thread is done with one (at once while it keeps up).
    // Null after a failure of the encoder or before start.
    AVFrame *nextFrame();

    // Hands over the frame nextFrame gave, filled, pts and quality set; then waits until every
    // frame sent before it is encoded and moves their packets onto `packets`. The encoder's
    // failure, if it had one (later frames are then dropped); S_OK otherwise.
    HRESULT send(AVFrame *frame, std::vector<PacketPtr> &packets);

    // Encodes what was sent, then the end of the stream, and moves every packet left onto
    // `packets`; the feed takes no frame after it. Results as takePackets'.
    HRESULT finish(std::vector<PacketPtr> &packets);

private:
    unsigned encodeSentFrames();
    HRESULT encodeOne(AVFrame *frame, std::vector<PacketPtr> &packets);

    HRESULT takePackets(std::vector<PacketPtr> &packets); // lock_ held
    int freeSlotLocked() const;                           // -1 when every frame is out
    void giveBackLocked(const AVFrame *frame);

    // Two frames: one being filled while the other is encoded.
    static constexpr int kRing = 2;

    AVCodecContext *context_ = nullptr; // the thread's while it runs
    FramePtr ring_[kRing];
    Thread encoding_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool free_[kRing] = {};        // lock_: not handed over, or given back
    std::deque<AVFrame *> sent_;   // lock_: handed over, not yet encoded
    int64_t handedOver_ = 0;       // the caller's: frames sent
    int64_t encoded_ = 0;          // lock_: frames through the encoder
    std::vector<PacketPtr> ready_; // lock_: encoded, not yet taken
    HRESULT failure_ = S_OK;       // lock_: the encoder's first failure
    bool ending_ = false;          // lock_: no more frames; the end of the stream goes in next
    bool ended_ = false;           // lock_: the end has been encoded and its packets are ready
    bool quit_ = false;            // lock_: leave now, whatever is left
};

} // namespace platform
