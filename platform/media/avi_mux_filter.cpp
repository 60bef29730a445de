// The AVI multiplexer filter's writing: a file from its start to its finish, the header once the
// streams are known, the packets from the samples, and the pacing of the inputs.
#include "platform/media/avi_mux_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/ref_counted.h"
#include "platform/ffmpeg/video_encoder.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/list_enumerator.h"
#include "platform/graph/media_type.h"
#include "platform/media/avi_mux_filter_pins.h"
#include "platform/media/encoded_stream_info.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace platform {
namespace {

constexpr AVRational kHns = {1, 10000000};

// The frame duration of a raw video stream whose type leaves it open and that ended before
// its first frame: any rate will do for a stream without frames.
constexpr REFERENCE_TIME kNoFramesDurationHns = 400000;

} // namespace

AviMux::InputFile &AviMux::fileOf(const InputPin &pin)
{
    return file_.inputs[static_cast<std::size_t>(pin.index)];
}

HRESULT AviMux::ReleaseStreams()
{
    {
        std::lock_guard lock(muxLock_);
        file_.schedule.release();
    }
    paceChanged_.notify_all();
    return S_OK;
}

void AviMux::setFlushing(InputPin &pin, bool flushing)
{
    {
        std::lock_guard lock(muxLock_);
        pin.flushing = flushing;
    }
    paceChanged_.notify_all();
}

HRESULT AviMux::onPause(FILTER_STATE from)
{
    if (from != State_Stopped)
        return S_OK;
    std::lock_guard lock(muxLock_);
    muxer_.reset();
    file_ = FileState{};
    ++fileNumber_;
    currentPosition_.store(0, std::memory_order_relaxed);
    writtenLength_.store(0, std::memory_order_relaxed);
    return S_OK;
}

HRESULT AviMux::onRun(REFERENCE_TIME)
{
    std::lock_guard lock(muxLock_);
    if (file_.started)
        return FAILED(muxer_.failure()) ? muxer_.failure() : S_OK;
    return startLocked();
}

HRESULT AviMux::onStop()
{
    {
        std::lock_guard lock(muxLock_);
        file_.schedule.release();
        // A graph stopped before every end came still leaves a whole file.
        if (file_.started && !file_.finished) {
            if (!file_.headerWritten)
                writeHeaderLocked();
            finishLocked();
        }
        muxer_.reset();
        file_.held.clear();
        file_.heldBytes = 0;
    }
    paceChanged_.notify_all();
    return S_OK;
}

HRESULT AviMux::failLocked(HRESULT hr)
{
    // Nothing waits for a file that cannot be written.
    file_.schedule.release();
    paceChanged_.notify_all();
    if (!file_.reported) {
        file_.reported = true;
        if (!muxer_.failedInSink())
            notifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

HRESULT AviMux::startLocked()
{
    file_.started = true;
    file_.streams.clear();
    for (InputPin *pin : inputs_)
        if (pin->isConnected())
            file_.streams.push_back(pin);
    std::sort(file_.streams.begin(), file_.streams.end(),
              [](const InputPin *a, const InputPin *b) { return a->order() < b->order(); });
    for (std::size_t i = 0; i < file_.streams.size(); ++i)
        fileOf(*file_.streams[i]).order = static_cast<int>(i);
    const LONG master = masterStream_.load(std::memory_order_relaxed);
    file_.schedule.reset(static_cast<int>(file_.streams.size()), static_cast<int>(master));
    if (file_.streams.empty() || !output_->sink())
        return failLocked(VFW_E_NOT_CONNECTED);
    const HRESULT hr = muxer_.open(output_->sink(), container_.load(std::memory_order_relaxed));
    return FAILED(hr) ? failLocked(hr) : S_OK;
}

bool AviMux::readyForHeaderLocked() const
{
    return std::all_of(file_.streams.begin(), file_.streams.end(), [this](const InputPin *pin) {
        const InputFile &in = file_.inputs[static_cast<std::size_t>(pin->index)];
        return in.ended || in.heldSamples > 0;
    });
}

HRESULT AviMux::writeHeaderLocked()
{
    file_.headerWritten = true;
    HRESULT hr = S_OK;
    for (InputPin *pin : file_.streams) {
        InputFile &in = fileOf(*pin);
        CodecParametersPtr owned(avcodec_parameters_alloc());
        AVCodecParameters *parameters = owned.get();
        if (!parameters)
            return failLocked(E_OUTOFMEMORY);
        const AM_MEDIA_TYPE &type = pin->connectionType();
        if (pin->encoded()) {
            // The parameters the samples were made with; a stream that sent none is asked now.
            if (!in.parameters && FAILED(snapshotParametersLocked(*pin)))
                hr = E_OUTOFMEMORY;
            else if (avcodec_parameters_copy(parameters, in.parameters.get()) < 0)
                hr = E_OUTOFMEMORY;
        } else if (isRawVideo(type)) {
            const VIDEOINFOHEADER *vih = videoInfo(type);
            parameters->codec_type = AVMEDIA_TYPE_VIDEO;
            parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
            parameters->width = vih->bmiHeader.biWidth;
            parameters->height = std::abs(vih->bmiHeader.biHeight);
            parameters->format = AV_PIX_FMT_BGRA;
            parameters->bits_per_coded_sample = 32;
            REFERENCE_TIME duration = vih->AvgTimePerFrame;
            if (duration <= 0)
                duration = in.firstDuration > 0 ? in.firstDuration : kNoFramesDurationHns;
            in.timeBase = frameTimeBase(duration);
        } else {
            const WAVEFORMATEX *wfx = waveFormat(type);
            parameters->codec_type = AVMEDIA_TYPE_AUDIO;
            parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
            parameters->format = AV_SAMPLE_FMT_S16;
            parameters->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
            av_channel_layout_default(&parameters->ch_layout, wfx->nChannels);
            parameters->block_align = wfx->nBlockAlign;
            parameters->bits_per_coded_sample = 16;
            parameters->bit_rate = static_cast<int64_t>(wfx->nSamplesPerSec) * wfx->nBlockAlign * 8;
            in.timeBase = AVRational{1, static_cast<int>(wfx->nSamplesPerSec)};
        }
        if (SUCCEEDED(hr))
            hr = muxer_.addStream(parameters, in.timeBase, &in.stream);
        if (FAILED(hr))
            return failLocked(hr);
    }
    hr = muxer_.writeHeader();
    if (FAILED(hr))
        return failLocked(hr);

    // What came before the header goes in now, ends included, in the order it arrived.
    std::vector<HeldSample> held = std::move(file_.held);
    file_.held.clear();
    file_.heldBytes = 0;
    for (HeldSample &entry : held) {
        if (entry.ended) {
            noteEndLocked(*entry.pin);
            continue;
        }
        hr = writeLocked(*entry.pin, entry.facts);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT AviMux::snapshotParametersLocked(InputPin &pin)
{
    InputFile &in = fileOf(pin);
    IEncodedStreamInfo *encoded = pin.encoded();
    in.parameters.reset(avcodec_parameters_alloc());
    if (!in.parameters || avcodec_parameters_copy(in.parameters.get(), encoded->codecParameters()) < 0) {
        in.parameters.reset();
        return E_OUTOFMEMORY;
    }
    in.timeBase = encoded->timeBase();
    return S_OK;
}

void AviMux::placeLocked(InputPin &pin, SampleFacts &facts)
{
    InputFile &in = fileOf(pin);
    REFERENCE_TIME start = facts.start, end = facts.end;
    const bool hasTime = SUCCEEDED(facts.timeResult);
    if (hasTime && facts.timeResult != S_OK)
        end = start + 1;
    if (!pin.encoded() && isPcm16(pin.connectionType())) {
        // Untimed PCM is dated by its place in the stream: the sample count is its clock.
        const WAVEFORMATEX *wfx = waveFormat(pin.connectionType());
        const std::int64_t frames = facts.length / wfx->nBlockAlign;
        const AVRational rate{1, static_cast<int>(wfx->nSamplesPerSec)};
        if (!hasTime) {
            start = av_rescale_q(in.framesReceived, rate, kHns);
            end = av_rescale_q(in.framesReceived + frames, rate, kHns);
        }
        in.framesReceived += frames;
    }
    facts.place = file_.schedule.placeOf(in.order, start);
    facts.placeEnd = end + (facts.place - start);
}

// Waits while this input runs too far ahead of another; S_OK to go on with the sample, S_FALSE
// to refuse it (flushed, finished, or a new file begun), or the file's failure.
HRESULT AviMux::paceLocked(std::unique_lock<std::mutex> &lock, InputPin &pin)
{
    const int order = fileOf(pin).order;
    const unsigned file = fileNumber_;
    paceChanged_.wait(lock,
                      [&] { return fileNumber_ != file || pin.flushing || !file_.schedule.mustWait(order); });
    if (fileNumber_ != file)
        return S_FALSE;
    if (pin.flushing || file_.finished || fileOf(pin).ended) {
        file_.schedule.withdraw(order);
        return S_FALSE;
    }
    if (FAILED(muxer_.failure())) {
        file_.schedule.withdraw(order);
        return muxer_.failure();
    }
    return S_OK;
}

HRESULT AviMux::receive(InputPin &pin, IMediaSample *sample)
{
    std::unique_lock lock(muxLock_);
    if (!file_.started) {
        const HRESULT hr = startLocked();
        if (FAILED(hr))
            return hr;
    }
    if (FAILED(muxer_.failure()))
        return muxer_.failure();
    InputFile &in = fileOf(pin);
    if (file_.finished || in.ended)
        return S_FALSE;

    SampleFacts facts;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    facts.data = data;
    facts.length = sample->GetActualDataLength();
    facts.timeResult = sample->GetTime(&facts.start, &facts.end);
    facts.hasMediaTime = SUCCEEDED(sample->GetMediaTime(&facts.pts, &facts.dts));
    facts.sync = sample->IsSyncPoint() == S_OK;
    if (facts.length < 0)
        return E_INVALIDARG;
    placeLocked(pin, facts);

    file_.schedule.offer(in.order, facts.place);
    const HRESULT paced = paceLocked(lock, pin);
    if (paced != S_OK)
        return paced;
    if (file_.schedule.droppedAfterRelease(in.order)) {
        // The graph is stopping: taken, so the source's thread goes on to its stop, but kept
        // out of the file, which ends with its streams together.
        file_.schedule.withdraw(in.order);
        return S_OK;
    }
    file_.schedule.delivered(in.order, facts.placeEnd);
    paceChanged_.notify_all();

    if (!file_.headerWritten) {
        HeldSample entry;
        entry.pin = &pin;
        entry.bytes.assign(data, data + facts.length);
        entry.facts = facts;
        entry.facts.data = entry.bytes.data();
        if (in.heldSamples++ == 0) {
            if (facts.timeResult == S_OK && facts.end > facts.start)
                in.firstDuration = facts.end - facts.start;
            // A compressor's stream is described as it is now, when its first packet comes: the
            // header may come after the compressor has stopped and started afresh (the graph's
            // Run can reach it only after its stream has ended), with provisional settings.
            if (pin.encoded() && FAILED(snapshotParametersLocked(pin)))
                return failLocked(E_OUTOFMEMORY);
        }
        file_.heldBytes += entry.bytes.size();
        file_.held.push_back(std::move(entry));
        if (readyForHeaderLocked() || file_.heldBytes > kMaxHeldBytes)
            return writeHeaderLocked();
        return S_OK;
    }
    if (!muxer_.isWriting())
        return S_FALSE;
    return writeLocked(pin, facts);
}

HRESULT AviMux::writeLocked(InputPin &pin, const SampleFacts &sample)
{
    InputFile &in = fileOf(pin);
    const LONG length = sample.length;
    const BYTE *data = sample.data;
    const REFERENCE_TIME start = sample.start, end = sample.end;
    const HRESULT timeResult = sample.timeResult;
    const bool hasTime = SUCCEEDED(timeResult);
    const AM_MEDIA_TYPE &type = pin.connectionType();

    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), length) < 0)
        return failLocked(E_OUTOFMEMORY);

    if (pin.encoded()) {
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        if (sample.hasMediaTime) {
            packet->pts = sample.pts;
            packet->dts = sample.dts;
        } else if (hasTime) {
            packet->pts = packet->dts = av_rescale_q(start, kHns, in.timeBase);
        }
        if (timeResult == S_OK)
            packet->duration = av_rescale_q(end - start, kHns, in.timeBase);
        if (sample.sync)
            packet->flags |= AV_PKT_FLAG_KEY;
    } else if (isRawVideo(type)) {
        const BITMAPINFOHEADER &bih = videoInfo(type)->bmiHeader;
        const std::size_t row = static_cast<std::size_t>(bih.biWidth) * 4;
        const std::size_t rows = static_cast<std::size_t>(std::abs(bih.biHeight));
        if (static_cast<std::size_t>(length) < row * rows)
            return failLocked(VFW_E_BUFFER_OVERFLOW);
        packet->size = static_cast<int>(row * rows);
        // An AVI holds RGB bottom-up; a top-down picture is turned over on the way.
        for (std::size_t y = 0; y < rows; ++y) {
            const std::size_t from = bih.biHeight < 0 ? rows - 1 - y : y;
            std::memcpy(packet->data + y * row, data + from * row, row);
        }
        packet->pts = packet->dts = hasTime ? av_rescale_q(start, kHns, in.timeBase) : in.samplesWritten;
        packet->duration = 1;
        packet->flags |= AV_PKT_FLAG_KEY;
        ++in.samplesWritten;
    } else {
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        const WAVEFORMATEX *wfx = waveFormat(type);
        const std::int64_t frames = length / wfx->nBlockAlign;
        // PCM is dated by its place in the stream: the sample count is its clock.
        packet->pts = packet->dts = in.samplesWritten;
        packet->duration = frames;
        packet->flags |= AV_PKT_FLAG_KEY;
        in.samplesWritten += frames;
    }

    // An encoder's priming (an MP3 stream starts before 0) still takes room at the stream's
    // start in an AVI, which dates chunks by their place: streams are compared by that place.
    AviMuxSchedule &schedule = file_.schedule;
    switch (schedule.placement(in.order, sample.place)) {
    case AviMuxSchedule::Placement::Drop:
        return S_OK; // past the master stream's end: not part of the file
    case AviMuxSchedule::Placement::Hold:
        // It may yet turn out to lie past the master's end: it waits for the master.
        in.waiting.push_back({std::move(packet), sample.place, sample.placeEnd});
        return S_OK;
    case AviMuxSchedule::Placement::Write:
        break;
    }
    HRESULT hr = emitLocked(pin, std::move(packet), sample.placeEnd);
    if (FAILED(hr) || in.order != schedule.master())
        return hr;
    schedule.masterWrote(sample.placeEnd);
    for (InputPin *other : file_.streams) {
        std::deque<WaitingPacket> &waiting = fileOf(*other).waiting;
        while (SUCCEEDED(hr) && !waiting.empty() && schedule.masterPassed(waiting.front().place)) {
            WaitingPacket next = std::move(waiting.front());
            waiting.pop_front();
            hr = emitLocked(*other, std::move(next.packet), next.placeEnd);
        }
    }
    return hr;
}

HRESULT AviMux::emitLocked(InputPin &pin, PacketPtr packet, REFERENCE_TIME placeEnd)
{
    InputFile &in = fileOf(pin);
    const HRESULT hr = muxer_.writePacket(in.stream, std::move(packet));
    if (FAILED(hr))
        return failLocked(hr);
    in.lastEnd = std::max(in.lastEnd, placeEnd);
    if (file_.schedule.master() >= 0) {
        if (in.order == file_.schedule.master())
            currentPosition_.store(std::max(currentPosition_.load(std::memory_order_relaxed), placeEnd),
                                   std::memory_order_relaxed);
    } else {
        updateSlowestPositionLocked();
    }
    writtenLength_.store(std::max(writtenLength_.load(std::memory_order_relaxed), placeEnd),
                         std::memory_order_relaxed);
    return S_OK;
}

HRESULT AviMux::finishLocked()
{
    file_.finished = true;
    // Without the master's end nothing decides against what still waits for it.
    for (InputPin *pin : file_.streams) {
        std::deque<WaitingPacket> &waiting = fileOf(*pin).waiting;
        while (!file_.schedule.masterEnded() && !waiting.empty() && SUCCEEDED(muxer_.failure())) {
            WaitingPacket next = std::move(waiting.front());
            waiting.pop_front();
            emitLocked(*pin, std::move(next.packet), next.placeEnd);
        }
        waiting.clear();
    }
    const HRESULT hr = muxer_.finish();
    return FAILED(hr) ? failLocked(hr) : S_OK;
}

void AviMux::updateSlowestPositionLocked()
{
    // Without a master the file is written as far as its slowest stream that still runs: sound
    // copied as it is races ahead of pictures being encoded.
    REFERENCE_TIME slowest = INT64_MAX;
    REFERENCE_TIME longest = 0;
    for (const InputPin *p : file_.streams) {
        const InputFile &in = file_.inputs[static_cast<std::size_t>(p->index)];
        longest = std::max(longest, in.lastEnd);
        if (!in.ended)
            slowest = std::min(slowest, in.lastEnd);
    }
    currentPosition_.store(slowest == INT64_MAX ? longest : slowest, std::memory_order_relaxed);
}

void AviMux::noteEndLocked(InputPin &pin)
{
    InputFile &in = fileOf(pin);
    if (file_.schedule.master() < 0)
        updateSlowestPositionLocked();
    if (in.order >= 0 && in.order == file_.schedule.master()) {
        file_.schedule.masterEndedAt(in.lastEnd);
        // What still waits starts at or after the master's end.
        for (InputPin *other : file_.streams)
            fileOf(*other).waiting.clear();
    }
}

HRESULT AviMux::endOfStream(InputPin &pin)
{
    std::unique_lock lock(muxLock_);
    InputFile &in = fileOf(pin);
    if (in.ended || file_.finished)
        return S_OK;
    in.ended = true;
    if (!file_.started && FAILED(startLocked()))
        return S_OK; // reported
    // An ended stream holds no other back.
    file_.schedule.ended(in.order);
    paceChanged_.notify_all();
    if (!file_.headerWritten) {
        HeldSample entry;
        entry.pin = &pin;
        entry.ended = true;
        file_.held.push_back(std::move(entry));
        if (!readyForHeaderLocked())
            return S_OK;
        if (FAILED(writeHeaderLocked()))
            return S_OK; // reported
    } else {
        noteEndLocked(pin);
    }
    const bool allEnded = std::all_of(file_.streams.begin(), file_.streams.end(), [this](const InputPin *p) {
        return file_.inputs[static_cast<std::size_t>(p->index)].ended;
    });
    if (!allEnded)
        return S_OK;
    if (FAILED(finishLocked()))
        return S_OK; // reported: no completion for a damaged file
    output_->deliverEndOfStream();
    return S_OK;
}

REFERENCE_TIME AviMux::seekingPositionHns() { return currentPosition_.load(std::memory_order_relaxed); }

} // namespace platform
