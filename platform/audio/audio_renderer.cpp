// The default audio renderer: type acceptance, the wait for each sample's time, the hand-over of
// the sound to the sound thread, and completion.
#include "platform/audio/audio_renderer.h"

#include <algorithm>

#include "platform/audio/audio_renderer_output.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/media_type.h"

namespace platform {
namespace {

// Null unless the block is tagged as a WAVEFORMATEX and is large enough to hold one, so callers
// may read its fields after a null check. The result points into `type`'s own format block and
// must not outlive it.
const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

bool acceptable(const AM_MEDIA_TYPE &type)
{
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM)
        return false;
    const WAVEFORMATEX *wfx = waveFormat(type);
    if (!wfx)
        return false;
    // With 16-bit samples a frame is two bytes per channel, so stereo needs nBlockAlign 4. The
    // channel bounds keep that value between 2 and 16, so render() can divide by it, and the rate
    // bound lets AudioOutput::open cast the rate to int.
    return wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->wBitsPerSample == 16 && wfx->nChannels >= 1 &&
           wfx->nChannels <= 8 && wfx->nBlockAlign == wfx->nChannels * 2 && wfx->nSamplesPerSec >= 1000 &&
           wfx->nSamplesPerSec <= 384000;
}

} // namespace

class AudioRenderer::InputPin final : public LayerInputPin {
public:
    explicit InputPin(AudioRenderer *renderer) : LayerInputPin(renderer, u"In"), renderer_(renderer) {}

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override { return acceptable(type) ? S_OK : S_FALSE; }
    HRESULT receiveSample(IMediaSample *sample) override { return renderer_->render(sample); }
    HRESULT onEndOfStream() override { return renderer_->endOfStream(); }
    HRESULT onBeginFlush() override
    {
        renderer_->beginFlush();
        return S_OK;
    }
    // render() waits inside waitUntilDue until the sample is due.
    bool receiveCanBlock() override { return true; }

private:
    AudioRenderer *const renderer_;
};

ComPtr<AudioRenderer> AudioRenderer::create()
{
    ComPtr<AudioRenderer> r;
    r.attach(new (std::nothrow) AudioRenderer());
    return r;
}

HRESULT createAudioRenderer(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<AudioRenderer> r = AudioRenderer::create();
    if (!r)
        return E_OUTOFMEMORY;
    // The caller gets a reference of its own here; `r` drops the creating one on return, so a
    // refused `iid` also frees the renderer.
    return r->QueryInterface(iid, out);
}

HRESULT makeAudioRendererFilter(IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    return createAudioRenderer(IID_IBaseFilter, reinterpret_cast<void **>(filter));
}

AudioRenderer::AudioRenderer()
    : RendererFilter(CLSID_DSoundRender), pin_(new InputPin(this)), output_(std::make_unique<AudioOutput>())
{
    addPin(pin_);
}

AudioRenderer::~AudioRenderer() = default;

IPin *AudioRenderer::inputPin() const { return pin_; }

long long AudioRenderer::bytesPlayed() const { return output_->bytesPlayed(); }

bool AudioRenderer::hasOutputDevice() const { return output_->hasDevice(); }

void AudioRenderer::stopRendering() { output_->close(); }

void AudioRenderer::pauseRendering(FILTER_STATE from)
{
    // The connection is fixed from here until Stop, so the sink's format is too.
    if (from == State_Stopped) {
        // Only a pause from Stopped opens the output; one from Running leaves the sink and its
        // queued sound in place.
        if (const WAVEFORMATEX *wfx = waveFormat(pin_->connectionType()); wfx && pin_->isConnected())
            output_->open(*wfx);
    }
}

// stop() discards the sink and the unplayed bytes but keeps the format, so the next write starts a
// new sink. After close() writes are ignored until another open.
void AudioRenderer::flushRendering() { output_->stop(); }

HRESULT AudioRenderer::render(IMediaSample *sample)
{
    const WAVEFORMATEX *wfx = waveFormat(pin_->connectionType());
    if (!wfx)
        return VFW_E_NOT_CONNECTED;
    BYTE *bits = nullptr;
    if (FAILED(sample->GetPointer(&bits)) || !bits)
        return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0 || length > sample->GetSize())
        return E_INVALIDARG;

    SampleTiming timing;
    // The wait comes before the write and the record, so a sample released by Stop or a flush is
    // neither heard nor counted.
    if (!waitUntilDue(sample, *pin_, timing))
        return S_FALSE;
    // A torn last frame would shift every later sample between the channels.
    const LONG whole = length - length % wfx->nBlockAlign;
    // With 4-byte frames, 1003 bytes give 1000. The QByteArray copies them, because the write is
    // only queued and the sound thread may run it after this call has returned.
    if (whole > 0)
        output_->write(QByteArray(reinterpret_cast<const char *>(bits), whole));
    // Reached without an output device or a whole frame too, so the count follows samples
    // consumed, not sound heard.
    recordTaken(timing);
    return S_OK;
}

std::vector<AudioConsumption> AudioRenderer::consumed(std::uint64_t from) const
{
    std::vector<AudioConsumption> taken;
    for (const SampleTiming &t : takenSince(from))
        taken.push_back({t.sampleStart, t.reachedAt, t.late});
    return taken;
}

} // namespace platform
