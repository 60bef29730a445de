// The AVI multiplexer filter: input pins that grow one at a time, one MEDIATYPE_Stream output pin
// to the file writer, IConfigAviMux, and IMediaSeeking for how far the file is written.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/graph/output_container_interface.h"
#include "platform/media/avi_mux_filter_muxer.h"
#include "platform/media/avi_mux_schedule.h"
#include "platform/media/position_seeking.h"

struct IEncodedStreamInfo;

namespace platform {

// Creator for the class table (CLSID_AviDest): IID_IUnknown, IID_IPersist, IID_IMediaFilter,
// IID_IBaseFilter, IID_IConfigAviMux, IID_IStreamPacing, IID_IOutputContainer, IID_IMediaSeeking.
// E_OUTOFMEMORY, E_NOINTERFACE.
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
// Writing: the file is opened at the first Run after Stop (or the first sample, if one comes
// while paused). The header is written once every connected input has delivered its first
// sample or ended, because only then are all streams' parameters final (a compressor learns its
// frame duration from its first frame); a compressor's stream is described as it was at its
// first packet (it may have been stopped and started afresh since). Samples that come earlier
// are held, copied, until then (at most kMaxHeldBytes, after which the header is written with
// what is known). Every sample
// becomes one packet, interleaved by the muxer. When every connected
// input has ended, the file is finished (idx1 index, patched header) and end of stream goes
// downstream, so the writer sends EC_COMPLETE. Stop finishes the file too when the ends did not
// all come. With a master stream, the other streams' packets that start at or after its end are
// left out: a packet that starts beyond what the master has written so far waits until the
// master passes it (then it is written) or ends before it (then it is dropped). Positions count
// from a stream's place in the file, so an encoder's priming before 0 counts as part of it. A failure makes
// Receive fail; it is sent once as EC_ERRORABORT, unless it came back from the writer, which sends its own.
//
// Interleaving: the file must not hold one stream far ahead of another (a conversion stopped
// midway would hold all its sound and a part of its pictures, and readers would buffer). An
// input whose sample starts more than a second (AviMuxSchedule::kMaxLeadHns) beyond where
// another running input has got to waits in Receive until that one catches up, ends, or the
// wait is released: by a flush of the waiting input (the sample is refused), by
// IStreamPacing::ReleaseStreams, which the graph calls before it stops any filter, by Stop and
// by a failure (then no input waits again until the next file). Within that bound libavformat
// orders the packets by time. The per-file state is one FileState, replaced whole at the Pause
// that begins a file; after Stop it stays finished, so that a sample racing the Stop is refused.
//
// IMediaSeeking (100-ns media time only; no positioning): GetCurrentPosition is the end time of
// the last sample written of the master stream (without a master, of the slowest stream that
// has not ended);
// GetDuration is the upstream duration of the master stream's (or the first) input when the
// upstream filter answers it, else how far the longest stream is written.
//
// Threads: each input's samples on its upstream streaming thread; muxLock_ serialises them with
// the state changes (taken inside the filter lock, never around it) and paceChanged_ wakes the
// inputs that wait. Positions are atomics.
// IOutputContainer picks the file's container (AVI unless told); the input pins offer
// IMuxStreamNeeds, which tells the compressors whether it wants global headers.
class AviMux final : public LayerFilter,
                     public IConfigAviMux,
                     public IStreamPacing,
                     public IOutputContainer,
                     public PositionSeeking {
public:
    static constexpr int kMaxInputs = 16;
    static constexpr std::size_t kMaxHeldBytes = 64u << 20;

    static ComPtr<AviMux> create();

    LAYER_FILTER_UNKNOWN

    HRESULT EnumPins(IEnumPins **pins) override;

    // IConfigAviMux
    HRESULT SetMasterStream(LONG stream) override;
    HRESULT GetMasterStream(LONG *stream) override;
    HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) override;
    HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) override;

    // IStreamPacing
    HRESULT ReleaseStreams() override;

    // IOutputContainer (avi_mux_filter_container.cpp)
    HRESULT SetOutputContainer(OutputContainer container) override;
    HRESULT GetOutputContainer(OutputContainer *container) override;

    IPin *outputPin() const;

private:
    class InputPin;
    class OutputPin;
    friend class InputPin;

    AviMux();
    ~AviMux() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;
    REFERENCE_TIME seekingDurationHns() override;
    REFERENCE_TIME seekingPositionHns() override;
    HRESULT onStop() override;
    HRESULT onPause(FILTER_STATE from) override;
    HRESULT onRun(REFERENCE_TIME start) override;

    // Whether the container takes the codec of `type` (from `peer`'s parameters when the type
    // does not tell): always for AVI, whose rules the input pins apply themselves.
    bool containerTakes(const AM_MEDIA_TYPE &type, IEncodedStreamInfo *peer) const;

    // Filter lock held.
    InputPin *firstFreeInput() const;
    int nextConnectionOrder();
    // What the multiplexer takes from a sample; `data` points into the sample or a held copy.
    struct SampleFacts {
        const BYTE *data = nullptr;
        LONG length = 0;
        HRESULT timeResult = VFW_E_SAMPLE_TIME_NOT_SET;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        bool hasMediaTime = false;
        LONGLONG pts = 0;
        LONGLONG dts = 0;
        bool sync = false;
        // Where it lies in the file's timeline (AviMuxSchedule::placeOf).
        REFERENCE_TIME place = 0;
        REFERENCE_TIME placeEnd = 0;
    };
    // A sample (or an input's end, when `ended`) that came before the header could be written.
    struct HeldSample {
        InputPin *pin = nullptr;
        bool ended = false;
        std::vector<BYTE> bytes;
        SampleFacts facts;
    };

    // A packet of a stream other than the master, held until the master's written length
    // passes its place or the master ends before it.
    struct WaitingPacket {
        PacketPtr packet;
        REFERENCE_TIME place = 0; // where it starts in the file's timeline
        REFERENCE_TIME placeEnd = 0;
    };

    // What one input is in the file being written.
    struct InputFile {
        int order = -1;  // its number in stream order, from the start
        int stream = -1; // the muxer's stream, from the header
        bool ended = false;
        std::int64_t samplesWritten = 0; // PCM: sample frames so far; raw video: frames
        std::int64_t framesReceived = 0; // PCM: sample frames handed in, dating untimed samples
        REFERENCE_TIME lastEnd = 0;
        std::deque<WaitingPacket> waiting; // packets ahead of the master stream
        int heldSamples = 0;               // before the header
        REFERENCE_TIME firstDuration = 0;  // of the first sample, when it had both times
        CodecParametersPtr parameters;     // a compressor's, as at its first sample
        AVRational timeBase{1, 1};
    };

    // Everything of one file, from its start to its stop; reset at once when the next begins.
    struct FileState {
        bool started = false; // the file is open
        bool headerWritten = false;
        bool finished = false;
        bool reported = false;           // the failure has been sent
        std::vector<InputPin *> streams; // the inputs in stream order
        std::array<InputFile, kMaxInputs> inputs{};
        std::vector<HeldSample> held; // in arrival order, until the header
        std::size_t heldBytes = 0;
        AviMuxSchedule schedule;
    };

    // muxLock_ held.
    InputFile &fileOf(const InputPin &pin);
    HRESULT startLocked();
    bool readyForHeaderLocked() const;
    HRESULT writeHeaderLocked();
    HRESULT snapshotParametersLocked(InputPin &pin);
    void placeLocked(InputPin &pin, SampleFacts &facts);
    HRESULT paceLocked(std::unique_lock<std::mutex> &lock, InputPin &pin);
    HRESULT writeLocked(InputPin &pin, const SampleFacts &sample);
    HRESULT emitLocked(InputPin &pin, PacketPtr packet, REFERENCE_TIME placeEnd);
    void noteEndLocked(InputPin &pin);
    void updateSlowestPositionLocked();
    HRESULT finishLocked();
    HRESULT failLocked(HRESULT hr);
    // Streaming threads.
    HRESULT receive(InputPin &pin, IMediaSample *sample);
    HRESULT endOfStream(InputPin &pin);
    // Any thread.
    void setFlushing(InputPin &pin, bool flushing);

    std::array<InputPin *, kMaxInputs> inputs_{};
    OutputPin *output_;
    int connections_ = 0; // filter lock: connections made, for their order

    std::atomic<LONG> masterStream_{-1}; // set while stopped, read by the streaming threads
    BOOL oldIndex_ = TRUE;               // filter lock
    // Set while stopped, read when the file opens and by the input pins' IMuxStreamNeeds.
    std::atomic<OutputContainer> container_{OutputContainer::Avi};

    std::mutex muxLock_;
    std::condition_variable paceChanged_; // with muxLock_: a waiting input may go on
    AviStreamMuxer muxer_;                // muxLock_
    FileState file_;                      // muxLock_
    unsigned fileNumber_ = 0;             // muxLock_: counts the files begun
    std::atomic<REFERENCE_TIME> currentPosition_{0};
    std::atomic<REFERENCE_TIME> writtenLength_{0};
};

} // namespace platform
