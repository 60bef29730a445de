// EncoderFeed: avcodec_send_frame and avcodec_receive_packet on a thread of their own.
#include "platform/ffmpeg/encoder_feed.h"

#include "platform/ffmpeg/av_result.h"

namespace platform {

// The flag is set under lock_ so the encoding thread cannot check its wait condition just before
// and then sleep through the notification. The join has to happen here: lock_, changed_ and the
// queues are declared after encoding_, so they would be destroyed before it while the thread still
// used them.
EncoderFeed::~EncoderFeed()
{
    {
        std::lock_guard hold(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    encoding_.join();
}

HRESULT EncoderFeed::start(AVCodecContext *context, AVPixelFormat format, int width, int height)
{
    // A feed starts once. context_ stays null when start fails, which also makes nextFrame and
    // finish refuse to work.
    if (context == nullptr || context_ != nullptr)
        return E_UNEXPECTED;
    for (int i = 0; i < kRing; ++i) {
        ring_[i].reset(av_frame_alloc());
        if (!ring_[i])
            return E_OUTOFMEMORY;
        ring_[i]->format = format;
        ring_[i]->width = width;
        ring_[i]->height = height;
        if (av_frame_get_buffer(ring_[i].get(), 0) < 0)
            return E_OUTOFMEMORY;
        free_[i] = true;
    }
    // Set before the thread exists, because encodeOne reads it without the lock.
    context_ = context;
    if (!encoding_.start([this] { return encodeSentFrames(); })) {
        context_ = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

AVFrame *EncoderFeed::nextFrame()
{
    if (context_ == nullptr)
        return nullptr;
    AVFrame *frame = nullptr;
    {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return FAILED(failure_) || ending_ || freeSlotLocked() >= 0; });
        if (FAILED(failure_) || ending_)
            return nullptr;
        // Cannot be -1: the wait ended without failure or end, and the lock has been held since.
        const int slot = freeSlotLocked();
        free_[slot] = false;
        frame = ring_[slot].get();
    }
    // The encoder may still hold a reference to the frame's buffers (an encoder that keeps its
    // input, one with frame threads): the frame then gets buffers of its own.
    if (av_frame_make_writable(frame) < 0) {
        // The buffers were copied outside the lock, so the encoding thread was not held up; the
        // lock is taken again only to record the failure and return the slot.
        std::lock_guard hold(lock_);
        failure_ = E_OUTOFMEMORY;
        giveBackLocked(frame);
        return nullptr;
    }
    return frame;
}

HRESULT EncoderFeed::send(AVFrame *frame, std::vector<PacketPtr> &packets)
{
    std::unique_lock hold(lock_);
    sent_.push_back(frame);
    // The count before this frame, so the wait below covers the earlier frames but not this one.
    // The first send has 0 and returns at once; the third has 2 and waits until two frames are
    // through.
    const int64_t earlier = handedOver_++;
    changed_.notify_all();
    changed_.wait(hold, [this, earlier] { return encoded_ >= earlier; });
    return takePackets(packets);
}

HRESULT EncoderFeed::takePackets(std::vector<PacketPtr> &packets)
{
    // Packets encoded before a failure are still handed out, together with the failure's code.
    for (PacketPtr &packet : ready_)
        packets.push_back(std::move(packet));
    ready_.clear();
    return failure_;
}

HRESULT EncoderFeed::finish(std::vector<PacketPtr> &packets)
{
    if (context_ == nullptr)
        return E_UNEXPECTED;
    std::unique_lock hold(lock_);
    ending_ = true;
    changed_.notify_all();
    // The thread empties sent_ before it encodes the end, so ended_ implies that every frame sent
    // has been dealt with.
    changed_.wait(hold, [this] { return ended_; });
    return takePackets(packets);
}

int EncoderFeed::freeSlotLocked() const
{
    for (int i = 0; i < kRing; ++i) {
        if (free_[i])
            return i;
    }
    return -1;
}

void EncoderFeed::giveBackLocked(const AVFrame *frame)
{
    for (int i = 0; i < kRing; ++i) {
        if (ring_[i].get() == frame)
            free_[i] = true;
    }
}

unsigned EncoderFeed::encodeSentFrames()
{
    std::vector<PacketPtr> packets; // one frame's, kept for its room
    for (;;) {
        AVFrame *frame = nullptr;
        bool failed = false;
        {
            std::unique_lock hold(lock_);
            changed_.wait(hold, [this] { return quit_ || !sent_.empty() || (ending_ && !ended_); });
            if (quit_)
                return 0;
            // Queued frames go first; frame stays null only when the queue is empty and ending_ is
            // set.
            if (!sent_.empty()) {
                frame = sent_.front();
                sent_.pop_front();
            }
            failed = FAILED(failure_);
        }
        // Null is the end of the stream: the encoder then gives out what it still holds.
        const HRESULT hr = failed ? S_OK : encodeOne(frame, packets);
        {
            std::lock_guard hold(lock_);
            for (PacketPtr &packet : packets)
                ready_.push_back(std::move(packet));
            packets.clear();
            if (FAILED(hr) && SUCCEEDED(failure_))
                failure_ = hr;
            if (frame != nullptr) {
                giveBackLocked(frame);
                ++encoded_;
            } else {
                ended_ = true;
            }
        }
        changed_.notify_all();
        if (frame == nullptr)
            return 0;
    }
}

HRESULT EncoderFeed::encodeOne(AVFrame *frame, std::vector<PacketPtr> &packets)
{
    // The encoder takes its own reference to what it keeps of the frame.
    const int sent = avcodec_send_frame(context_, frame);
    if (sent < 0)
        return hresultFromAvError(sent, E_FAIL);
    // One frame may yield no packet or several. EAGAIN means the encoder wants more input, EOF
    // that the flush started by a null frame is complete.
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return E_OUTOFMEMORY;
        const int received = avcodec_receive_packet(context_, packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return S_OK;
        if (received < 0)
            return hresultFromAvError(received, E_FAIL);
        packets.push_back(std::move(packet));
    }
}

} // namespace platform
