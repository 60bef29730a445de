// The compressor filters: one transform filter per catalogue encoder, RGB32 frames or 16-bit PCM
// in, one encoded packet per output sample out, configured through IAMStreamConfig and (video)
// IAMVideoCompression.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/media/compressor_interfaces.h"
#include "platform/media/encoded_stream_info.h"

namespace platform {

// Layer-private class identifiers (GetClassID) of the two kinds of compressor.
inline constexpr CLSID CLSID_LayerVideoCompressor = {
    0x5B2E7A10, 0x8C4D, 0x4F1E, {0xA2, 0x63, 0x71, 0x0D, 0x9E, 0x4B, 0x3C, 0x21}};
inline constexpr CLSID CLSID_LayerAudioCompressor = {
    0x5B2E7A11, 0x8C4D, 0x4F1E, {0xA2, 0x63, 0x71, 0x0D, 0x9E, 0x4B, 0x3C, 0x21}};

// Makes a new compressor filter for `encoder` (video or audio by its kind) and asks it for
// `iid`; the CompressorFilterFactory of the device enumerator's compressor monikers.
// E_POINTER, E_OUTOFMEMORY, E_NOINTERFACE; `out` is null on failure.
HRESULT makeCompressorFilter(const EncoderEntry &encoder, REFIID iid, void **out);

// Installs makeCompressorFilter as the compressor monikers' factory. Any thread; repeatable.
void installCompressorFilters();

class CompressorOutputPin;
class CompressorInputPin;

// What both kinds share: the pins "In" and "Out", the run's end (drain, the last packets, end of
// stream), packet delivery and the two configuration interfaces (also offered by the output
// pin, where callers usually look for them).
//
// Connection: the input pin takes its kind's uncompressed type; the encoder opens as soon as it
// is connected (a type the encoder refuses is refused), so the output pin can propose the
// codec's type and answer IEncodedStreamInfo. Changing the bit rate or key-frame rate while
// connected reopens it at once; each run after a drained one starts a fresh encoder. Leaving
// Stopped, the filter asks the pin its output is connected to (IMuxStreamNeeds) whether the
// container wants global headers and reopens the encoder when that differs from how it opened.
//
// Threads and locks:
// - streamLock_ guards the encoder and the run's end flags. The streaming thread holds it in
//   Receive and EndOfStream for the encoding and the delivery downstream; Stop takes it to
//   drain. Order: the filter lock, then streamLock_; never the other way round (Stop lets go
//   of streamLock_ before the base stops the pins).
// - Settings (bit rate, key-frame rate) are guarded by the filter lock.
// - Stop may be called on the upstream streaming thread itself (the editor stops a compressor
//   from inside its source's fill) as long as that thread is not inside this filter's Receive.
class CompressorFilter : public LayerFilter, public IAMStreamConfig, public IAMVideoCompression {
public:
    LAYER_FILTER_UNKNOWN

    // Drains the encoder and delivers its last packets and the end of stream (when the run did
    // not end already), then stops like every filter of the layer.
    HRESULT Stop() override;

    // IAMStreamConfig. GetFormat: the output type the pin proposes (VFW_E_NOT_CONNECTED while
    // the input is unconnected). SetFormat: E_POINTER, VFW_E_NOT_STOPPED, VFW_E_INVALIDMEDIATYPE
    // for a type of another kind; the bit rate it carries (0 = the encoder's default) applies
    // from now on. When the encoder cannot be reopened with it, the old rate stays and E_FAIL
    // is returned.
    HRESULT SetFormat(AM_MEDIA_TYPE *type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE **type) override;
    // TODO(compressor caps): VIDEO_STREAM_CONFIG_CAPS / AUDIO_STREAM_CONFIG_CAPS are not
    // declared yet; both answer E_NOTIMPL until a caller needs them.
    HRESULT GetNumberOfCapabilities(int *count, int *size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) override;

    // IAMVideoCompression (video filters only; audio ones do not hand it out). Only the
    // key-frame rate is supported: put_KeyFrameRate VFW_E_NOT_STOPPED while not stopped,
    // E_FAIL when the encoder refuses it (the old rate stays); get_KeyFrameRate gives the last
    // one set, 0 while the encoder's own default distance is in use.
    HRESULT put_KeyFrameRate(long keyFrameRate) override;
    HRESULT get_KeyFrameRate(long *keyFrameRate) override;
    HRESULT put_PFramesPerKeyFrame(long) override { return E_NOTIMPL; }
    HRESULT get_PFramesPerKeyFrame(long *) override { return E_NOTIMPL; }
    HRESULT put_Quality(double) override { return E_NOTIMPL; }
    HRESULT get_Quality(double *) override { return E_NOTIMPL; }
    HRESULT put_WindowSize(unsigned long long) override { return E_NOTIMPL; }
    HRESULT get_WindowSize(unsigned long long *) override { return E_NOTIMPL; }
    HRESULT GetInfo(LPWSTR version, int *versionBytes, LPWSTR description, int *descriptionBytes,
                    long *defaultKeyFrameRate, long *defaultPFramesPerKey, double *defaultQuality,
                    long *capabilities) override;
    HRESULT OverrideKeyFrame(long) override { return E_NOTIMPL; }
    HRESULT OverrideFrameSize(long, long) override { return E_NOTIMPL; }

    const EncoderEntry &encoder() const { return encoder_; }
    IPin *inputPin() const;
    IPin *outputPin() const;

protected:
    CompressorFilter(const EncoderEntry &encoder, REFCLSID clsid);
    ~CompressorFilter() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;
    HRESULT onPause(FILTER_STATE from) override;

    // The kind's part. Filter lock held unless said.
    // S_OK when the input pin may take `type` (the encoder is opened afterwards).
    virtual HRESULT checkInputType(const AM_MEDIA_TYPE &type) const = 0;
    // Opens a fresh encoder for the input pin's connection type with these settings; its packets
    // go to deliverPacket. streamLock_ held.
    virtual HRESULT openEncoder(const AM_MEDIA_TYPE &input, int64_t bitRate, int keyFrameRate) = 0;
    virtual void closeEncoder() = 0;      // streamLock_ held
    virtual bool encoderOpen() const = 0; // streamLock_ held
    // Streaming thread, streamLock_ held.
    virtual HRESULT encodeSample(IMediaSample *sample) = 0;
    // Called before encodeSample; a kind whose type left something open may reopen its encoder
    // here, then calls encoderReopened.
    virtual HRESULT prepareForSample(IMediaSample *) { return S_OK; }
    virtual HRESULT drainEncoder() = 0;
    // Of the open encoder; streamLock_ held.
    virtual const AVCodecParameters *encoderParameters() const = 0;
    virtual AVRational encoderTimeBase() const = 0;
    virtual LONG maxPacketBytes() const = 0;
    // The output type for the open encoder and the current bit rate, into `type` (freed by
    // the caller with FreeMediaType).
    virtual HRESULT outputType(int64_t bitRate, AM_MEDIA_TYPE *type) const = 0;
    // The bit rate a SetFormat type carries, or VFW_E_INVALIDMEDIATYPE.
    virtual HRESULT bitRateOf(const AM_MEDIA_TYPE &type, int64_t *bitRate) const = 0;
    virtual bool isVideo() const = 0;

    // One encoded packet out as a sample; the encoders' packet sink. Streaming thread (or the
    // thread that stops), streamLock_ held.
    HRESULT deliverPacket(const AVPacket &packet);
    // The encoder was opened again from prepareForSample: refreshes what the output pin hands
    // out. streamLock_ held.
    HRESULT encoderReopened() { return copyParameters(); }
    // Whether encoders open with AV_CODEC_FLAG_GLOBAL_HEADER; streamLock_ held.
    bool globalHeader() const { return globalHeader_; }

private:
    friend class CompressorInputPin;
    friend class CompressorOutputPin;

    // Input connection made / broken; filter lock held.
    HRESULT inputConnected();
    void inputDisconnected();
    HRESULT receive(IMediaSample *sample);
    HRESULT endOfStream();
    // Drains (once a run) and sends the end of stream downstream (once a run).
    HRESULT finishRun();
    HRESULT reopenLocked(int64_t bitRate, int keyFrameRate); // filter lock held
    HRESULT copyParameters();                                // streamLock_ held

    const EncoderEntry encoder_;
    CompressorInputPin *input_;
    CompressorOutputPin *output_;

    std::mutex streamLock_;
    bool drained_ = false; // streamLock_: the encoder has been sent the end of the stream
    bool endSent_ = false; // streamLock_: the end of stream went downstream this run
    // The parameters the output pin hands out: a copy refreshed on every reopen, so the
    // pointer stays the same while connected. streamLock_ for writing; read by the
    // multiplexer while stopped, or after this filter's first packet of the run reached it
    // (a reopen for the first frame comes before that packet).
    CodecParametersPtr parameters_;
    AVRational timeBase_{0, 1}; // streamLock_, like parameters_

    int64_t bitRate_ = 0;       // filter lock; 0: the encoder's default
    int keyFrameRate_ = 0;      // filter lock; 0: the encoder's default
    bool globalHeader_ = false; // streamLock_: what the multiplexer downstream asked at Pause
};

} // namespace platform
