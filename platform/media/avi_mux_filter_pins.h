// The AVI multiplexer's pins and the media types its inputs take; private to the multiplexer's
// files.
#pragma once

#include <string>

#include "platform/graph/layer_pin.h"
#include "platform/graph/media_type.h"
#include "platform/media/avi_mux_filter.h"
#include "platform/media/encoded_stream_info.h"
#include "platform/media/mux_stream_needs.h"

namespace platform {

const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type);
// RGB32 with a VIDEOINFOHEADER: written as rawvideo.
bool isRawVideo(const AM_MEDIA_TYPE &type);
// 16-bit PCM with a WAVEFORMATEX: written as pcm_s16le.
bool isPcm16(const AM_MEDIA_TYPE &type);

// An input: "Input 01" for index 0. Its samples and ends go to the multiplexer on the upstream
// streaming thread; Receive may block (the multiplexer paces its inputs).
class AviMux::InputPin final : public LayerInputPin, public IMuxStreamNeeds {
public:
    InputPin(AviMux *owner, int index);

    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }
    // IMuxStreamNeeds: whether the container wants the codec's headers in the file's header.
    bool wantsGlobalHeader() override;

    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;
    HRESULT receiveSample(IMediaSample *sample) override { return owner_->receive(*this, sample); }
    HRESULT onEndOfStream() override { return owner_->endOfStream(*this); }
    HRESULT onBeginFlush() override;
    HRESULT onEndFlush() override;
    bool receiveCanBlock() override { return true; }

    int order() const { return order_; }
    IEncodedStreamInfo *encoded() const { return encoded_.get(); }

    const int index;       // in the multiplexer's input list
    bool flushing = false; // muxLock_: between BeginFlush and EndFlush

protected:
    HRESULT queryPinInterface(REFIID iid, void **out) override;
    void breakConnection() override;

private:
    ~InputPin() override = default;

    AviMux *const owner_;
    int order_ = -1;                       // filter lock
    ComPtr<IEncodedStreamInfo> encoded_;   // filter lock; fixed while not stopped
    ComPtr<IEncodedStreamInfo> candidate_; // filter lock; during ReceiveConnection
};

// "AVI Out": MEDIATYPE_Stream to a pin that offers IByteStreamSink.
class AviMux::OutputPin final : public LayerOutputPin {
public:
    explicit OutputPin(AviMux *owner) : LayerOutputPin(owner, u"AVI Out") {}

    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override;
    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override;

    IByteStreamSink *sink() const { return sink_.get(); }

protected:
    void breakConnection() override;

private:
    ~OutputPin() override = default;
    ComPtr<IByteStreamSink> sink_; // filter lock; fixed while not stopped
};

} // namespace platform
