// The file source's output pins: what both share (type, buffers, the streaming thread, the
// position) and the two kinds, decoded video (YUV or RGB32) and the first sound stream.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/frame_timing.h"
#include "platform/graph/layer_pin.h"
#include "platform/kernel/thread.h"
#include "platform/media/encoded_stream_info.h"
#include "platform/media/position_seeking.h"

namespace platform {

class FrameCursor;
class FileSourceFilter;
class FileYuvReader;

// An output pin that proposes the types its kind gives it, pushes samples from a thread of its
// own from the filter's Pause until the stream ends or the filter stops, and ends the stream
// downstream with EndOfStream. A read failure is sent to the graph as EC_ERRORABORT (without an
// end of stream); a failure that came back from downstream is left to the filter that failed.
//
// Threads: startStreaming runs in the filter's Pause (filter lock held), requestStop and
// finishStreaming in its Stop (the lock not held), the streaming thread in between; the kind's
// reader belongs to whichever of them holds it, handed over by the thread's start and join.
// The position is an atomic read by any thread.
class FileSourcePin : public LayerOutputPin, public PositionSeeking {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    // One of proposedType's types, compared field by field with its format block.
    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override;

    // Starts the streaming thread after joining an earlier one. E_OUTOFMEMORY when no thread.
    HRESULT startStreaming();
    // Asks the thread to end; it leaves at its next sample (a decommitted allocator wakes it).
    void requestStop() { stop_.store(true, std::memory_order_release); }
    // Waits for the thread; a downstream Receive that holds it is released by a flush.
    void finishStreaming();

    REFERENCE_TIME durationHns() const { return durationHns_; }
    REFERENCE_TIME positionHns() const { return position_.load(std::memory_order_acquire); }

protected:
    FileSourcePin(FileSourceFilter *filter, const char16_t *name, REFERENCE_TIME durationHns,
                  LONG bufferBytes);
    ~FileSourcePin() override;

    HRESULT queryPinInterface(REFIID iid, void **out) override;
    REFERENCE_TIME seekingDurationHns() override { return durationHns_; }
    REFERENCE_TIME seekingPositionHns() override { return positionHns(); }

    // The kind's part, on the streaming thread. prepare: ready for a run, back at the stream's
    // start when `again` (an earlier run has read from it). deliverNext: one sample or more out
    // through send: S_OK to go on, S_FALSE at the stream's end, or the failure.
    virtual HRESULT prepare(bool again) = 0;
    virtual HRESULT deliverNext() = 0;

    // An empty sample to fill (fails when the filter stops).
    HRESULT buffer(ComPtr<IMediaSample> &sample);
    // Sends the filled sample and moves the position to `endHns`. S_FALSE when downstream takes
    // no more; a downstream failure is remembered so that it is not reported twice.
    HRESULT send(IMediaSample *sample, REFERENCE_TIME endHns);
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }

private:
    unsigned streamMain(bool again);

    const REFERENCE_TIME durationHns_;
    const LONG bufferBytes_;
    Thread thread_; // started and joined by the graph's threads
    std::atomic<bool> stop_{false};
    std::atomic<REFERENCE_TIME> position_{0};
    bool downstreamFailed_ = false; // streaming thread
    bool used_ = false;             // the thread's owner: a run has read the stream
};

// "Video": samples in the slots of a constant rate, slot n stamped n × T to (n + 1) × T (T
// rounded to 100 ns), media times n to n + 1. At a constant rate T is the stream's time per
// frame and decoded frame n fills slot n. At a variable rate T is the file's nominal frame time
// (never longer than the mean) and each frame fills the slot of its own time stamp, repeated over
// the slots up to the next frame's and to the end of its duration, or dropped when the frame
// before took its slot (ConstantRateSlots): the picture keeps its timing against the sound in
// an output that counts frames, not times. Two proposals, in this order: the
// decoder's own planar YUV 4:2:0 as I420 (only for even sizes; IYUV, the same layout, is taken
// too), which spares a compressor two conversions, then RGB32 bottom-up for renderers and the
// other RGB sinks. The connection's type decides which is delivered.
class FileSourceVideoPin final : public FileSourcePin {
public:
    // Takes the open cursor; `utf8Path` is the file it reads, opened again for YUV.
    FileSourceVideoPin(FileSourceFilter *filter, std::unique_ptr<FrameCursor> cursor, std::string utf8Path);

    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;
    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;

private:
    ~FileSourceVideoPin() override;
    HRESULT prepare(bool again) override;
    HRESULT deliverNext() override;
    HRESULT yuvType(DWORD code, AM_MEDIA_TYPE *type) const;
    HRESULT rgbType(AM_MEDIA_TYPE *type) const;
    HRESULT fillRgb(IMediaSample *sample);
    HRESULT fillYuv(IMediaSample *sample, FrameTime *time);
    HRESULT decodeInto(ComPtr<IMediaSample> &sample, FrameTime *time);
    HRESULT sendInSlot(IMediaSample *sample, int64_t slot);
    HRESULT deliverPlaced();
    HRESULT sendRepeats(int64_t firstSlot, int64_t count);
    bool offersYuv() const;

    std::unique_ptr<FrameCursor> cursor_;
    const std::string path_;
    // The streaming thread's, like the cursor; yuvOut_ is set from the connection in prepare.
    std::unique_ptr<FileYuvReader> yuv_;
    bool yuvOut_ = false;
    int64_t nextFrame_ = 0;
    // Fixed at construction: whether frames are placed by their time stamps, and the slot length.
    bool placed_ = false;
    int64_t slotHns_ = 0;
    // The streaming thread's, for placed frames: the slots, and the last picture sent (the one
    // repeated into empty slots).
    ConstantRateSlots slots_;
    std::vector<uint8_t> lastPicture_;
};

class FileAudioReader;

// "Audio": two proposals, the stream's packets unchanged (when the avi muxer takes the codec)
// and then the sound decoded to 16-bit PCM at the stream's rate and channel count. The
// connection's type decides which is delivered. Either way the pin offers IEncodedStreamInfo,
// describing what it delivers (the stream's codec or pcm_s16le), so a multiplexer writes the
// samples as they come. Times count from the video stream's start (the file's origin): packets
// that end less than a frame time before it go out with times below 0 (a multiplexer places the
// stream's first packet at its start), older ones and decoded sound before it are left out;
// media times are pts and dts in timeBase().
class FileSourceAudioPin final : public FileSourcePin, public IEncodedStreamInfo {
public:
    FileSourceAudioPin(FileSourceFilter *filter, std::unique_ptr<FileAudioReader> reader);

    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;

    // IEncodedStreamInfo, following the connection's type.
    const AVCodecParameters *codecParameters() override;
    AVRational timeBase() override;

    // Decides from the type agreed whether packets or PCM go out.
    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override;

private:
    ~FileSourceAudioPin() override;
    HRESULT queryPinInterface(REFIID iid, void **out) override;
    HRESULT prepare(bool again) override;
    HRESULT deliverNext() override;
    bool offersPackets() const;
    HRESULT packetType(AM_MEDIA_TYPE *type) const;
    HRESULT pcmType(AM_MEDIA_TYPE *type) const;
    HRESULT sendPacket();
    HRESULT sendPiece(const uint8_t *data, int bytes, int64_t pts, int64_t dts, int64_t duration, bool key);
    HRESULT sendPcm();

    std::unique_ptr<FileAudioReader> reader_; // streaming thread while running (facts: any)
    // Set by each connection (graph thread, stopped), read by the streaming thread and by the
    // multiplexer's threads.
    std::atomic<bool> packets_{false};
    // Streaming thread.
    PacketPtr packet_;
    std::vector<uint8_t> pcm_; // decoded, not yet sent
    int64_t pcmStart_ = 0;     // number of pcm_'s first sample
    bool pcmEnded_ = false;
};

} // namespace platform
