// The AVI multiplexer filter: input pins that grow one at a time, one MEDIATYPE_Stream output pin
// to the file writer, IConfigAviMux, and IMediaSeeking for how far the file is written.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/media/avi_mux_filter_muxer.h"
#include "platform/media/mux_interfaces.h"

namespace platform {

// Creator for the class table (CLSID_AviDest): IID_IUnknown, IID_IPersist, IID_IMediaFilter,
// IID_IBaseFilter, IID_IConfigAviMux, IID_IMediaSeeking. E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT createAviMux(REFIID iid, void **out);

// The multiplexer.
//
// Pins: EnumPins lists the connected input pins, exactly one free input pin ("Input 01",
// "Input 02", ...; the free one of lowest number) and the output pin "AVI Out". When the last free
// input connects, the next appears. Input pins propose no types and take:
// - any video or audio type from an output pin that offers IEncodedStreamInfo (a compressor);
// - MEDIATYPE_Video / MEDIASUBTYPE_RGB32 / FORMAT_VideoInfo with AvgTimePerFrame set (written
//   as rawvideo);
// - MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx of 16 bits (written as pcm_s16le).
// The output pin takes MEDIATYPE_Stream and needs IByteStreamSink on the pin it connects to.
// Streams are numbered in the order their pins connected.
//
// Writing: the header is written at the first Run after Stop (or the first sample, if one comes
// while paused). Every sample becomes one packet, interleaved by the muxer. When every connected
// input has ended, the file is finished (idx1 index, patched header) and end of stream goes
// downstream, so the writer sends EC_COMPLETE. Stop finishes the file too when the ends did not
// all come. After the master stream has ended, the other streams' packets that start at or after
// its end are dropped. A failure makes Receive fail; it is sent once as EC_ERRORABORT, unless
// it came back from the writer, which sends its own.
//
// IMediaSeeking (100-ns media time only; no positioning): GetCurrentPosition is the end time of
// the last sample written of the master stream (of any stream when there is no master);
// GetDuration is the upstream duration of the master stream's (or the first) input when the
// upstream filter answers it, else how far the longest stream is written.
//
// Threads: each input's samples on its upstream streaming thread; muxLock_ serialises them with
// the state changes (taken inside the filter lock, never around it). Positions are atomics.
class AviMux final : public LayerFilter, public IConfigAviMux, public IMediaSeeking {
public:
    static constexpr int kMaxInputs = 16;

    static ComPtr<AviMux> create();

    LAYER_FILTER_UNKNOWN

    HRESULT EnumPins(IEnumPins **pins) override;

    // IConfigAviMux
    HRESULT SetMasterStream(LONG stream) override;
    HRESULT GetMasterStream(LONG *stream) override;
    HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) override;
    HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD *capabilities) override;
    HRESULT CheckCapabilities(DWORD *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(LONGLONG *duration) override;
    HRESULT GetStopPosition(LONGLONG *stop) override;
    HRESULT GetCurrentPosition(LONGLONG *current) override;
    HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source, const GUID *sourceFormat) override;
    HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;
    HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(LONGLONG *preroll) override;

    IPin *outputPin() const;

private:
    class InputPin;
    class OutputPin;
    friend class InputPin;

    AviMux();
    ~AviMux() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;
    HRESULT onStop() override;
    HRESULT onPause(FILTER_STATE from) override;
    HRESULT onRun(REFERENCE_TIME start) override;

    // Filter lock held.
    InputPin *firstFreeInput() const;
    int nextConnectionOrder();
    // muxLock_ held.
    HRESULT startLocked();
    HRESULT writeLocked(InputPin &pin, IMediaSample *sample);
    HRESULT finishLocked();
    HRESULT failLocked(HRESULT hr);
    // Streaming threads.
    HRESULT receive(InputPin &pin, IMediaSample *sample);
    HRESULT endOfStream(InputPin &pin);

    std::array<InputPin *, kMaxInputs> inputs_{};
    OutputPin *output_;
    int connections_ = 0; // filter lock: connections made, for their order

    std::atomic<LONG> masterStream_{-1}; // set while stopped, read by the streaming threads
    BOOL oldIndex_ = TRUE;   // filter lock

    std::mutex muxLock_;
    AviStreamMuxer muxer_;                // muxLock_
    std::vector<InputPin *> streams_;     // muxLock_: the inputs in stream order, from start
    bool started_ = false;                // muxLock_
    bool finished_ = false;               // muxLock_
    bool reported_ = false;               // muxLock_: the failure has been sent
    int masterIndex_ = -1;                // muxLock_: the master's stream number while writing
    bool masterEnded_ = false;            // muxLock_
    REFERENCE_TIME masterEnd_ = 0;        // muxLock_
    std::atomic<REFERENCE_TIME> currentPosition_{0};
    std::atomic<REFERENCE_TIME> writtenLength_{0};
};

} // namespace platform
