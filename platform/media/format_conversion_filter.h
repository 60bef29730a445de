// The conversion filters the graph manager inserts when two pins do not connect directly: a transform
// filter base of the layer kit, and the video (libswscale) and audio (libswresample) kinds.
#pragma once

#include <mutex>

#include "platform/com/guid.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"

namespace platform {

// Layer-private class identifiers (GetClassID) of the two conversion filters.
inline constexpr CLSID CLSID_LayerVideoConversion = {
    0x7C41D2A0, 0x3E5B, 0x4A86, {0x9F, 0x12, 0x5D, 0x6E, 0x08, 0xB3, 0xC4, 0x71}};
inline constexpr CLSID CLSID_LayerAudioConversion = {
    0x7C41D2A1, 0x3E5B, 0x4A86, {0x9F, 0x12, 0x5D, 0x6E, 0x08, 0xB3, 0xC4, 0x71}};

// The graph manager's FilterMaker form: a new conversion filter with one reference for the caller.
// E_POINTER, E_OUTOFMEMORY.
//
// The video conversion filter takes MEDIATYPE_Video / FORMAT_VideoInfo with uncompressed RGB (RGB24,
// RGB565, RGB555, RGB32 of either orientation) or YUY2, UYVY, I420 (IYUV), YV12, NV12, and
// proposes RGB32 bottom-up of the same size and frame duration. It also takes an RGB32 type of
// the same size and either orientation that the downstream pin proposes.
HRESULT makeVideoConversionFilter(IBaseFilter **filter);
// The audio conversion filter takes MEDIATYPE_Audio / FORMAT_WaveFormatEx with integer PCM of 8, 16,
// 24 or 32 bits or 32-bit float (plain or WAVE_FORMAT_EXTENSIBLE), and gives 16-bit PCM: the
// input's rate and channels first, then any 16-bit PCM type the downstream pin proposes, then
// 44100 Hz stereo.
HRESULT makeAudioConversionFilter(IBaseFilter **filter);

class FormatConversionInputPin;
class FormatConversionOutputPin;

// A transform filter with the pins "In" and "Out": one input sample in, zero or more output
// samples out, on the upstream streaming thread.
//
// Connection: the input pin takes what checkInputType takes; the output pin, once the input
// is connected, first tries proposedOutput(0) alone, then the downstream pin's proposals that
// checkOutputType takes, then proposedOutput from 0 on.
//
// Threads and locks:
// - streamLock_ guards the conversion state: startStream (Pause from Stopped, filter lock held
//   too; order: the filter lock, then streamLock_), convert and finish (streaming thread, which
//   holds it while delivering downstream) and flush (BeginFlush, any thread). Stop does not
//   take it, so a Receive held downstream cannot keep the filter from stopping.
// - The connection types are fixed while the filter is not stopped, so the streaming thread
//   reads them without the filter lock.
class FormatConversionFilter : public LayerFilter {
public:
    IPin *inputPin() const;
    IPin *outputPin() const;

protected:
    explicit FormatConversionFilter(REFCLSID clsid);
    ~FormatConversionFilter() override;

    // The kind's part.
    // S_OK when the input pin may take `type`. Filter lock held, or not (QueryAccept).
    virtual HRESULT checkInputType(const AM_MEDIA_TYPE &type) const = 0;
    // S_OK when the output pin may give `type` for `input` (the input pin's connection type).
    virtual HRESULT checkOutputType(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &type) const = 0;
    // The output type proposed at `position` for `input` into `type` (freed by the caller):
    // S_OK, or VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT proposedOutput(const AM_MEDIA_TYPE &input, int position, AM_MEDIA_TYPE *type) const = 0;
    // Bytes one output buffer needs for the two connection types; `inputBufferBytes` is the
    // upstream allocator's buffer size (0 when not known).
    virtual LONG outputBufferBytes(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &output,
                                   LONG inputBufferBytes) const = 0;
    // Sets up the conversion between the connection types for a new run. streamLock_ held.
    virtual HRESULT startStream(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &output) = 0;
    // Converts one input sample and delivers what it gives. streamLock_ held.
    virtual HRESULT convert(IMediaSample *sample) = 0;
    // Delivers what the conversion still holds at the end of the stream. streamLock_ held.
    virtual HRESULT finish() { return S_OK; }
    // Forgets what the conversion holds (a flush). streamLock_ held.
    virtual void flush() {}

    // A fresh output sample from the agreed allocator, and its delivery downstream. Streaming
    // thread.
    HRESULT outputBuffer(IMediaSample **sample);
    HRESULT deliver(IMediaSample *sample);
    const AM_MEDIA_TYPE &inputType() const;
    const AM_MEDIA_TYPE &outputType() const;

    HRESULT onPause(FILTER_STATE from) override;

private:
    friend class FormatConversionInputPin;
    friend class FormatConversionOutputPin;

    HRESULT receive(IMediaSample *sample);
    HRESULT endOfStream();
    HRESULT beginFlush();
    HRESULT endFlush();
    HRESULT newSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    FormatConversionInputPin *input_;
    FormatConversionOutputPin *output_;
    std::mutex streamLock_;
    bool started_ = false; // streamLock_: startStream succeeded for this run
};

} // namespace platform
