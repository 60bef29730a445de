// The audio encoder: resampling into a sample FIFO with libswresample, whole frames to libavcodec.
#include "platform/ffmpeg/audio_encoder.h"

#include "platform/ffmpeg/av_result.h"
#include "platform/ffmpeg/encoder_catalogue.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Encodes interleaved 16-bit PCM, handed over in pieces of any length, into packets passed to a
// sink callback. Samples go through the resampler into a FIFO, from which whole frames are cut for
// the encoder, and finished packets are fetched after each frame. A successful open comes first,
// then any number of feeds, then drain; feeding again after that takes a new open. A failure while
// encoding is kept in failure_ and answered by later feed and drain calls until the next open.
constexpr int kBytesPerInputSample = 2;
// Frame size for encoders that take any (PCM): small enough to interleave finely with video.
constexpr int kAnySizeFrameSamples = 1024;

// Used when open is given a bit rate of 0: "mp2" then runs at 192000.
int64_t defaultBitRate(const std::string &encoderName)
{
    if (encoderName == "libmp3lame")
        return 128000;
    if (encoderName == "mp2" || encoderName == "ac3")
        return 192000;
    if (encoderName == "aac" || encoderName == "libopus")
        return 128000;
    return 0; // PCM and ADPCM have their rate fixed by the format
}

// The rate the encoder runs at: the sound's own, unless the encoder knows neither it nor CD
// sound's 44100 Hz (Opus) and takes 48000 Hz, which the resampler then converts to. An encoder
// that takes 44100 Hz but not the sound's rate refuses it, as it always did.
int encodingRate(const AVCodec *codec, int sampleRate)
{
    // A null list states no restriction, so the sound's rate is kept.
    if (codec->supported_samplerates == nullptr)
        return sampleRate;
    bool takes44100 = false;
    bool takes48000 = false;
    for (const int *r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == sampleRate)
            return sampleRate;
        takes44100 = takes44100 || *r == 44100;
        takes48000 = takes48000 || *r == 48000;
    }
    // 44100 Hz against a list of 48000, 24000 and 16000 gives 48000. 22050 Hz against a list with
    // 44100 but not 22050 stays 22050, and avcodec_open2 is left to refuse it.
    return !takes44100 && takes48000 ? 48000 : sampleRate;
}

} // namespace

// The unit of the timestamps on delivered packets; 0/1 while no encoder is open.
AVRational AudioEncoder::timeBase() const { return context_ ? context_->time_base : AVRational{0, 1}; }

HRESULT AudioEncoder::open(const std::string &encoderName, int sampleRate, int channels, int64_t bitRate,
                           PacketSink sink)
{
    // Dropped first and set again only after the last step that can fail, so after a failed open
    // feed and drain answer E_UNEXPECTED.
    context_.reset();
    failure_ = S_OK;
    drained_ = false;
    partialSample_.clear();
    nextPts_ = 0;
    samplesFed_ = 0;
    if (sampleRate <= 0 || sampleRate > 384000 || channels < 1 || channels > 8 || bitRate < 0 || !sink)
        return E_INVALIDARG;

    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO)
        return VFW_E_NOT_FOUND;

    // The catalogue's sample format wins; without a usable one, the first the codec lists is
    // taken, and 16-bit when it lists none.
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    if (const EncoderEntry *entry = findEncoderByName(encoderName))
        format = av_get_sample_fmt(entry->inputFormat.c_str());
    if (format == AV_SAMPLE_FMT_NONE)
        format = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;

    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    CodecParametersPtr parameters(avcodec_parameters_alloc());
    if (!context || !frame || !packet || !parameters)
        return E_OUTOFMEMORY;

    const int rate = encodingRate(codec, sampleRate);
    context->sample_fmt = format;
    context->sample_rate = rate;
    av_channel_layout_default(&context->ch_layout, channels);
    // One tick per sample, which lets sendFrame count timestamps in samples.
    context->time_base = AVRational{1, rate};
    context->bit_rate = bitRate > 0 ? bitRate : defaultBitRate(encoderName);
    context->thread_count = 1;
    // Has to be set before avcodec_open2, which then puts the codec headers into extradata instead
    // of the packets.
    if (globalHeader_)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened < 0)
        return hresultFromAvError(opened, E_FAIL);
    // Copied after opening, since the encoder fills in extradata and frame size there.
    if (avcodec_parameters_from_context(parameters.get(), context.get()) < 0)
        return E_OUTOFMEMORY;

    const bool anySize =
        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || context->frame_size <= 0;
    const int frameSamples = anySize ? kAnySizeFrameSamples : context->frame_size;

    // The input side: the same channel count, but 16-bit interleaved at the sound's own rate.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext *rawResampler = nullptr;
    const int configured = swr_alloc_set_opts2(&rawResampler, &context->ch_layout, format, rate, &layout,
                                               AV_SAMPLE_FMT_S16, sampleRate, 0, nullptr);
    // Owned before the checks, so a resampler that fails to initialise is still freed.
    SwrContextPtr resampler(rawResampler);
    av_channel_layout_uninit(&layout);
    if (configured < 0 || !resampler || swr_init(resampler.get()) < 0)
        return E_FAIL;
    // Room for four frames is only a start; av_audio_fifo_write enlarges the FIFO when needed.
    AudioFifoPtr fifo(av_audio_fifo_alloc(format, channels, frameSamples * 4));
    if (!fifo)
        return E_OUTOFMEMORY;

    // Format, sample count and layout must be in place before av_frame_get_buffer, which sizes the
    // buffers from them.
    frame->format = format;
    frame->sample_rate = rate;
    frame->nb_samples = frameSamples;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return E_OUTOFMEMORY;

    primingSamples_ = context->initial_padding;
    shortLastFrame_ = anySize || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    frameSamples_ = frameSamples;
    channels_ = channels;
    resampling_ = rate != sampleRate;
    // One pointer per channel for planar formats, a single one for interleaved: planar stereo
    // needs 2, interleaved stereo 1.
    convertPlanes_.assign(av_sample_fmt_is_planar(format) ? channels : 1, nullptr);
    convertBuffer_.reset();
    // Zero capacity makes the first conversion allocate a buffer for the new format.
    convertCapacity_ = 0;
    context_ = std::move(context);
    resampler_ = std::move(resampler);
    fifo_ = std::move(fifo);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    parameters_ = std::move(parameters);
    sink_ = std::move(sink);
    return S_OK;
}

HRESULT AudioEncoder::feed(const void *pcm, size_t bytes)
{
    if (!context_ || drained_)
        return E_UNEXPECTED;
    if (FAILED(failure_))
        return failure_;
    if (bytes == 0)
        return S_OK;
    if (pcm == nullptr)
        return E_POINTER;

    // One sample here spans all channels: 4 bytes for stereo.
    const size_t sampleBytes = static_cast<size_t>(kBytesPerInputSample) * channels_;
    const auto *input = static_cast<const uint8_t *>(pcm);
    // Join a sample split by the previous call with the head of this one.
    std::vector<uint8_t> joined;
    // In stereo, with 2 bytes kept and 7 arriving, 2 complete the joined sample; of the other 5, 4
    // form a whole sample and 1 is kept for the next call.
    if (!partialSample_.empty()) {
        const size_t take = std::min(bytes, sampleBytes - partialSample_.size());
        partialSample_.insert(partialSample_.end(), input, input + take);
        input += take;
        bytes -= take;
        if (partialSample_.size() < sampleBytes)
            return S_OK;
        joined.swap(partialSample_);
    }
    const size_t wholeSamples = bytes / sampleBytes;
    partialSample_.assign(input + wholeSamples * sampleBytes, input + bytes);

    using Run = std::pair<const uint8_t *, size_t>;
    // The joined sample goes first to keep the sound in order; its run is empty when nothing was
    // split.
    for (const auto &[data, count] :
         {Run{joined.data(), joined.size() / sampleBytes}, Run{input, wholeSamples}}) {
        size_t done = 0;
        while (done < count) {
            // Bounded chunks keep the conversion buffer small whatever the caller hands in.
            const int chunk = static_cast<int>(std::min<size_t>(count - done, 16384));
            // A rate change gives out more samples than come in, and holds some back.
            const int outSamples = resampling_ ? swr_get_out_samples(resampler_.get(), chunk) : chunk;
            if (outSamples < 0)
                return failure_ = E_FAIL;
            // The buffer only grows. Its old contents can go, as each conversion is copied to the
            // FIFO at once, but the plane pointers must be set anew.
            if (outSamples > convertCapacity_) {
                int lineSize = 0;
                const int size =
                    av_samples_get_buffer_size(&lineSize, channels_, outSamples, context_->sample_fmt, 0);
                if (size < 0)
                    return failure_ = E_OUTOFMEMORY;
                convertBuffer_.reset(static_cast<uint8_t *>(av_malloc(size)));
                if (!convertBuffer_)
                    return failure_ = E_OUTOFMEMORY;
                av_samples_fill_arrays(convertPlanes_.data(), &lineSize, convertBuffer_.get(), channels_,
                                       outSamples, context_->sample_fmt, 0);
                convertCapacity_ = outSamples;
            }
            const uint8_t *source = data + done * sampleBytes;
            // May give out fewer samples than expected, even none, because the resampler keeps
            // what it cannot yet use; the whole chunk still counts as consumed.
            const int converted =
                swr_convert(resampler_.get(), convertPlanes_.data(), convertCapacity_, &source, chunk);
            if (converted < 0)
                return failure_ = E_FAIL;
            if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(convertPlanes_.data()),
                                    converted) < converted)
                return failure_ = E_OUTOFMEMORY;
            done += static_cast<size_t>(chunk);
            samplesFed_ += chunk;
            // Encoding after each chunk leaves less than one frame in the FIFO, however long the
            // input is.
            const HRESULT encoded = encodeFromFifo(false);
            if (FAILED(encoded))
                return encoded;
        }
    }
    return S_OK;
}

HRESULT AudioEncoder::drain()
{
    if (!context_)
        return E_UNEXPECTED;
    // Tested before drained_, so a drain that failed reports its failure again instead of S_OK.
    if (FAILED(failure_))
        return failure_;
    if (drained_)
        return S_OK;
    drained_ = true;
    // A sample split at the very end is incomplete and dropped.
    partialSample_.clear();
    // Whatever the resampler still holds (nothing when only the layout changes).
    if (resampling_ && swr_get_out_samples(resampler_.get(), 0) > convertCapacity_) {
        // An upper bound on what is held back, which can exceed the buffer that feed left behind.
        const int held = swr_get_out_samples(resampler_.get(), 0);
        int lineSize = 0;
        const int size = av_samples_get_buffer_size(&lineSize, channels_, held, context_->sample_fmt, 0);
        convertBuffer_.reset(size > 0 ? static_cast<uint8_t *>(av_malloc(size)) : nullptr);
        if (!convertBuffer_)
            return failure_ = E_OUTOFMEMORY;
        av_samples_fill_arrays(convertPlanes_.data(), &lineSize, convertBuffer_.get(), channels_, held,
                               context_->sample_fmt, 0);
        convertCapacity_ = held;
    }
    if (convertCapacity_ > 0) {
        // A null source tells the resampler that the input has ended, so it releases its remaining
        // samples.
        const int flushed =
            swr_convert(resampler_.get(), convertPlanes_.data(), convertCapacity_, nullptr, 0);
        if (flushed < 0)
            return failure_ = E_FAIL;
        if (flushed > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(convertPlanes_.data()),
                                               flushed) < flushed)
            return failure_ = E_OUTOFMEMORY;
    }
    const HRESULT encoded = encodeFromFifo(true);
    if (FAILED(encoded))
        return encoded;
    // A null frame marks the end of the stream; the encoder then gives up the packets it was
    // holding.
    const int sent = avcodec_send_frame(context_.get(), nullptr);
    if (sent < 0)
        return failure_ = hresultFromAvError(sent, E_FAIL);
    return deliverPackets();
}

HRESULT AudioEncoder::encodeFromFifo(bool final)
{
    // With 2500 samples waiting and frames of 1024, two frames go out and 452 samples remain: sent
    // now if `final`, otherwise left for the next feed.
    while (av_audio_fifo_size(fifo_.get()) >= frameSamples_) {
        const HRESULT sent = sendFrame(frameSamples_);
        if (FAILED(sent))
            return sent;
    }
    const int rest = av_audio_fifo_size(fifo_.get());
    if (final && rest > 0)
        return sendFrame(rest);
    return S_OK;
}

HRESULT AudioEncoder::sendFrame(int samples)
{
    // The encoder may still hold a reference to the previous frame's buffer; this provides a fresh
    // one in that case, so the read below cannot overwrite queued sound.
    if (av_frame_make_writable(frame_.get()) < 0)
        return failure_ = E_OUTOFMEMORY;
    // A rest of 452 in frames of 1024 goes out as 452 samples if the encoder takes a short last
    // frame, otherwise as 1024, the last 572 of them silence.
    const int frameLength = shortLastFrame_ ? samples : frameSamples_;
    frame_->nb_samples = frameLength;
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(frame_->data), samples) < samples)
        return failure_ = E_FAIL;
    if (samples < frameLength)
        av_samples_set_silence(frame_->data, samples, frameLength - samples, channels_,
                               static_cast<AVSampleFormat>(frame_->format));
    frame_->pts = nextPts_;
    // Counts what the encoder was given, silence included, at the encoder's rate.
    nextPts_ += frameLength;
    const int sent = avcodec_send_frame(context_.get(), frame_.get());
    // Back to full size, because av_frame_make_writable sizes a replacement buffer by this count.
    frame_->nb_samples = frameSamples_;
    if (sent < 0)
        return failure_ = hresultFromAvError(sent, E_FAIL);
    // Emptying the encoder after every frame keeps it ready to accept the next one.
    return deliverPackets();
}

HRESULT AudioEncoder::deliverPackets()
{
    for (;;) {
        const int received = avcodec_receive_packet(context_.get(), packet_.get());
        // Both are normal ends: EAGAIN asks for more frames, and EOF follows the last packet of a
        // drain.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return S_OK;
        if (received < 0)
            return failure_ = hresultFromAvError(received, E_FAIL);
        // The encoder dates its first packet before 0 by its priming delay; an AVI has no room
        // for that, and the muxer would otherwise push every stream back to make some.
        if (packet_->pts != AV_NOPTS_VALUE)
            packet_->pts += primingSamples_;
        // Both timestamps move by the same amount, keeping their distance: with a priming of 1024,
        // a packet at -1024 goes out at 0.
        if (packet_->dts != AV_NOPTS_VALUE)
            packet_->dts += primingSamples_;
        // The packet is reused and cleared right after the call, so the sink may rely on it only
        // until it returns.
        const HRESULT delivered = sink_(*packet_);
        av_packet_unref(packet_.get());
        if (FAILED(delivered))
            return failure_ = delivered;
    }
}

} // namespace platform
