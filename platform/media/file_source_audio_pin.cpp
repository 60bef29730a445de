// The file source's "Audio" pin: the sound stream's packets unchanged, or its decoded PCM, in
// samples that carry the times the multiplexer writes them with.
#include <algorithm>
#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/graph/media_type.h"
#include "platform/media/file_source.h"
#include "platform/media/file_source_audio_reader.h"
#include "platform/media/file_source_pins.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace platform {
namespace {

// Offers a sound stream downstream either as its own undecoded packets or as 16-bit PCM, and turns
// what the reader yields into timed media samples. The connection decides which: Connect compares
// the agreed type with the packet type and stores the answer in packets_, which then steers
// deliverNext, codecParameters and timeBase together. A run begins with prepare; after it,
// deliverNext hands out one packet or one PCM block per call until S_FALSE marks the end. PCM left
// over from a block stays in pcm_ between calls, with pcmStart_ holding the number of its first
// sample.
constexpr AVRational kHns = {1, 10000000};
// Room for any compressed sound packet; PCM packets beyond it are cut into pieces.
constexpr LONG kAudioBufferBytes = 256 * 1024;
// Decoded sound goes out in blocks of about this size (a tenth of a second of CD sound).
constexpr std::size_t kPcmBlockBytes = 16384;

// Returns 0 for a codec without a RIFF tag, which offersPackets takes to mean there is no packet
// type to offer.
unsigned riffTag(AVCodecID codec)
{
    const AVCodecTag *const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_tag(tables, codec);
}

// A WAVEFORMATEX type with `extra` bytes after the header.
HRESULT waveType(const WAVEFORMATEX &wfx, const uint8_t *extra, int extraBytes, AM_MEDIA_TYPE *type)
{
    // The format block passes to the caller, who releases it with FreeMediaType as Connect does.
    // If the allocation fails, the type is left untouched.
    const std::size_t bytes = sizeof(WAVEFORMATEX) + static_cast<std::size_t>(std::max(extraBytes, 0));
    auto *block = static_cast<BYTE *>(CoTaskMemAlloc(bytes));
    if (!block)
        return E_OUTOFMEMORY;
    WAVEFORMATEX header = wfx;
    // cbSize counts just the bytes after the header. For 0 the copy below is skipped, which is why
    // pcmType may pass a null pointer.
    header.cbSize = static_cast<WORD>(bytes - sizeof(WAVEFORMATEX));
    std::memcpy(block, &header, sizeof(header));
    if (header.cbSize > 0)
        std::memcpy(block + sizeof(header), extra, header.cbSize);
    const bool pcm = wfx.wFormatTag == WAVE_FORMAT_PCM;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Audio;
    type->subtype = fourccSubtype(wfx.wFormatTag);
    // PCM has a fixed unit of one block, 4 bytes for 16-bit stereo; compressed packets vary in
    // size and declare 0.
    type->bFixedSizeSamples = pcm ? TRUE : FALSE;
    type->lSampleSize = pcm ? wfx.nBlockAlign : 0;
    type->formattype = FORMAT_WaveFormatEx;
    type->cbFormat = static_cast<ULONG>(bytes);
    type->pbFormat = block;
    return S_OK;
}

} // namespace

FileSourceAudioPin::FileSourceAudioPin(FileSourceFilter *filter, std::unique_ptr<FileAudioReader> reader)
    : FileSourcePin(filter, u"Audio", reader->durationHns(), kAudioBufferBytes), reader_(std::move(reader))
{}

FileSourceAudioPin::~FileSourceAudioPin() = default;

HRESULT FileSourceAudioPin::queryPinInterface(REFIID iid, void **out)
{
    if (iid == IID_IEncodedStreamInfo)
        return handOut(static_cast<IEncodedStreamInfo *>(this), out);
    return FileSourcePin::queryPinInterface(iid, out);
}

bool FileSourceAudioPin::offersPackets() const
{
    // Both conditions are needed: the codec must fit an AVI unchanged, and the wave format needs a
    // tag to name it.
    return reader_->canPassThrough() && riffTag(reader_->streamParameters()->codec_id) != 0;
}

HRESULT FileSourceAudioPin::packetType(AM_MEDIA_TYPE *type) const
{
    const AVCodecParameters &par = *reader_->streamParameters();
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = static_cast<WORD>(riffTag(par.codec_id));
    wfx.nChannels = static_cast<WORD>(par.ch_layout.nb_channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(par.sample_rate);
    // An unstated block size becomes 1. Below, the bit rate turns into bytes, so 128000 bits
    // become 16000 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(par.block_align > 0 ? par.block_align : 1);
    wfx.wBitsPerSample = static_cast<WORD>(std::max(par.bits_per_coded_sample, 0));
    wfx.nAvgBytesPerSec = static_cast<DWORD>(std::clamp<int64_t>(par.bit_rate / 8, 0, 0xFFFFFFFF));
    return waveType(wfx, par.extradata, par.extradata_size, type);
}

HRESULT FileSourceAudioPin::pcmType(AM_MEDIA_TYPE *type) const
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(reader_->channels());
    wfx.nSamplesPerSec = static_cast<DWORD>(reader_->sampleRate());
    // Two bytes per channel: stereo at 44100 Hz gives blocks of 4 bytes and 176400 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * 2);
    wfx.wBitsPerSample = 16;
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    return waveType(wfx, nullptr, 0, type);
}

HRESULT FileSourceAudioPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    // Unchanged packets first: a multiplexer takes them, a renderer refuses them and gets PCM.
    if (offersPackets()) {
        if (position == 0)
            return packetType(type);
        // With packets offered, PCM sits at position 1; the shift lets the test below serve both
        // cases.
        --position;
    }
    if (position == 0 && reader_->canDecode())
        return pcmType(type);
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT FileSourceAudioPin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    const HRESULT hr = FileSourcePin::Connect(receivePin, type);
    if (hr != S_OK)
        return hr;
    bool packets = false;
    if (offersPackets()) {
        AM_MEDIA_TYPE own{};
        if (SUCCEEDED(packetType(&own))) {
            const AM_MEDIA_TYPE &agreed = connectionType();
            // Sizes are compared first, so memcmp stays inside both blocks. For a 16-bit PCM
            // stream the packet type can equal the decoded type, and then the packets are sent
            // unchanged.
            packets = agreed.cbFormat == own.cbFormat && agreed.subtype == own.subtype &&
                      std::memcmp(agreed.pbFormat, own.pbFormat, own.cbFormat) == 0;
        }
        FreeMediaType(own);
    }
    // Stored with release and loaded with acquire, because the thread that connects need not be
    // the one that delivers.
    packets_.store(packets, std::memory_order_release);
    return hr;
}

const AVCodecParameters *FileSourceAudioPin::codecParameters()
{
    return packets_.load(std::memory_order_acquire) ? reader_->streamParameters() : reader_->pcmParameters();
}

AVRational FileSourceAudioPin::timeBase()
{
    // This is the unit of the media times on the samples: sendPiece writes them in the stream's
    // time base, sendPcm as sample numbers.
    return packets_.load(std::memory_order_acquire) ? reader_->streamTimeBase()
                                                    : AVRational{1, reader_->sampleRate()};
}

HRESULT FileSourceAudioPin::prepare(bool again)
{
    // PCM left from an earlier run would otherwise be played at the start of this one.
    pcm_.clear();
    pcmStart_ = 0;
    pcmEnded_ = false;
    if (!packet_) {
        packet_.reset(av_packet_alloc());
        if (!packet_)
            return E_OUTOFMEMORY;
    }
    // A reader fresh from open already stands at the first packet, so only a repeated run pays for
    // reopening the file.
    return again ? reader_->rewind() : S_OK;
}

HRESULT FileSourceAudioPin::deliverNext()
{
    return packets_.load(std::memory_order_acquire) ? sendPacket() : sendPcm();
}

HRESULT FileSourceAudioPin::sendPacket()
{
    HRESULT hr = reader_->readPacket(*packet_);
    if (hr != S_OK)
        return hr;
    const AVPacket &packet = *packet_;
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    if (packet.size <= kAudioBufferBytes) {
        hr = sendPiece(packet.data, packet.size, packet.pts, packet.dts, packet.duration, key);
    } else {
        // Only a PCM packet can be cut; its blocks keep their times by their sample count.
        const AVCodecParameters &par = *reader_->streamParameters();
        const int block = par.block_align;
        if (av_get_bits_per_sample(par.codec_id) <= 0 || block <= 0 || par.sample_rate <= 0) {
            av_packet_unref(packet_.get());
            return VFW_E_BUFFER_OVERFLOW;
        }
        // Rounded down to whole blocks so that no cut splits a sample frame: 6-byte blocks give
        // 43690 * 6 = 262140 bytes.
        const int pieceBytes = kAudioBufferBytes / block * block;
        const AVRational perSample{1, par.sample_rate};
        const AVRational tb = reader_->streamTimeBase();
        hr = S_OK;
        for (int offset = 0; offset < packet.size && hr == S_OK; offset += pieceBytes) {
            const int bytes = std::min(pieceBytes, packet.size - offset);
            // The shift is taken from the packet's start, not added up piece by piece, so rounding
            // does not accumulate. With 6-byte blocks at 48000 Hz the second piece starts 43690
            // samples later.
            const int64_t shift = av_rescale_q(offset / block, perSample, tb);
            const int64_t length = av_rescale_q(bytes / block, perSample, tb);
            hr = sendPiece(packet.data + offset, bytes, packet.pts + shift, packet.dts + shift, length, key);
        }
    }
    av_packet_unref(packet_.get());
    return hr;
}

HRESULT FileSourceAudioPin::sendPiece(const uint8_t *data, int bytes, int64_t pts, int64_t dts,
                                      int64_t duration, bool key)
{
    ComPtr<IMediaSample> sample;
    HRESULT hr = buffer(sample);
    if (FAILED(hr))
        return hr;
    BYTE *target = nullptr;
    if (FAILED(sample->GetPointer(&target)) || !target || sample->GetSize() < bytes)
        return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(target, data, static_cast<std::size_t>(bytes));
    sample->SetActualDataLength(bytes);
    const AVRational tb = reader_->streamTimeBase();
    REFERENCE_TIME start = av_rescale_q(pts, tb, kHns);
    // The end is scaled from the summed time, so it meets the next packet's start exactly. In a
    // 1/48000 time base, pts 1024 with duration 1024 gives 213333 to 426667.
    REFERENCE_TIME end = av_rescale_q(pts + std::max<int64_t>(duration, 0), tb, kHns);
    sample->SetTime(&start, &end);
    LONGLONG mediaPts = pts, mediaDts = dts;
    sample->SetMediaTime(&mediaPts, &mediaDts);
    sample->SetSyncPoint(key ? TRUE : FALSE);
    return send(sample.get(), end);
}

HRESULT FileSourceAudioPin::sendPcm()
{
    // Gathers decoded frames until a block is full or the stream ends. At the end the remainder
    // still goes out as a shorter block, and the call after that finds pcm_ empty and returns
    // S_FALSE.
    while (pcm_.size() < kPcmBlockBytes && !pcmEnded_) {
        const bool wasEmpty = pcm_.empty();
        int64_t first = 0;
        const HRESULT hr = reader_->decodeMore(pcm_, &first);
        if (FAILED(hr))
            return hr;
        // The start is taken only when the buffer was empty; otherwise the older samples in front
        // keep theirs and the new ones follow on.
        if (hr == S_FALSE)
            pcmEnded_ = true;
        else if (wasEmpty && !pcm_.empty())
            pcmStart_ = first;
    }
    if (pcm_.empty())
        return S_FALSE;
    const std::size_t frameBytes = static_cast<std::size_t>(reader_->channels()) * 2;
    // Whole sample frames only: six channels make 12 bytes a frame, so a full block is 1365 * 12 =
    // 16380 bytes.
    const std::size_t bytes = std::min(pcm_.size(), kPcmBlockBytes / frameBytes * frameBytes);
    const int64_t frames = static_cast<int64_t>(bytes / frameBytes);

    ComPtr<IMediaSample> sample;
    HRESULT hr = buffer(sample);
    if (FAILED(hr))
        return hr;
    BYTE *target = nullptr;
    if (FAILED(sample->GetPointer(&target)) || !target || static_cast<std::size_t>(sample->GetSize()) < bytes)
        return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(target, pcm_.data(), bytes);
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    const AVRational perSample{1, reader_->sampleRate()};
    REFERENCE_TIME start = av_rescale_q(pcmStart_, perSample, kHns);
    // Counted from sample numbers, so blocks join without gaps: 4096 frames from 0 at 44100 Hz end
    // at 928798.
    REFERENCE_TIME end = av_rescale_q(pcmStart_ + frames, perSample, kHns);
    sample->SetTime(&start, &end);
    LONGLONG mediaPts = pcmStart_, mediaDts = pcmStart_;
    sample->SetMediaTime(&mediaPts, &mediaDts);
    sample->SetSyncPoint(TRUE);
    // The block leaves the buffer before it is sent, so it is not sent twice, whatever send
    // returns.
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(bytes));
    pcmStart_ += frames;
    return send(sample.get(), end);
}

} // namespace platform
