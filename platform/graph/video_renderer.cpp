// The default video renderer: type acceptance, the wait for each sample's time, the hand-over
// of the picture to the window, completion, and IVideoWindow.
#include "platform/graph/video_renderer.h"

#include <algorithm>

#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"

namespace platform {
namespace {

// Holds each 32-bit RGB sample until it is due and then puts its picture in the window. The input
// pin forwards samples, end of stream and flushes to the renderer that owns it; render checks the
// buffer against the connected type, waits, stores the picture and records the timing, which
// presentations later converts for callers. The IVideoWindow methods pass straight to window_,
// which checks thread and arguments itself.
bool acceptable(const AM_MEDIA_TYPE &type)
{
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB32)
        return false;
    const VIDEOINFOHEADER *vih = videoInfo(type);
    if (!vih)
        return false;
    const BITMAPINFOHEADER &bih = vih->bmiHeader;
    // The size limits also protect the arithmetic in render: 16384 * 16384 * 4 is 1073741824,
    // which fits a 32-bit int, and the lower bound on the height keeps std::abs away from the most
    // negative value.
    return bih.biBitCount == 32 && (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS) &&
           bih.biWidth > 0 && bih.biHeight != 0 && bih.biWidth <= 16384 && bih.biHeight <= 16384 &&
           bih.biHeight >= -16384;
}

} // namespace

class VideoRenderer::InputPin final : public LayerInputPin {
public:
    explicit InputPin(VideoRenderer *renderer) : LayerInputPin(renderer, u"In"), renderer_(renderer) {}

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override { return acceptable(type) ? S_OK : S_FALSE; }
    HRESULT receiveSample(IMediaSample *sample) override { return renderer_->render(sample); }
    HRESULT onEndOfStream() override { return renderer_->endOfStream(); }
    HRESULT onBeginFlush() override
    {
        renderer_->beginFlush();
        return S_OK;
    }
    // render waits for the sample's time, so upstream must know that Receive can hold its thread.
    bool receiveCanBlock() override { return true; }

private:
    VideoRenderer *const renderer_;
};

ComPtr<VideoRenderer> VideoRenderer::create()
{
    ComPtr<VideoRenderer> r;
    r.attach(new (std::nothrow) VideoRenderer());
    return r;
}

HRESULT createVideoRenderer(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<VideoRenderer> r = VideoRenderer::create();
    if (!r)
        return E_OUTOFMEMORY;
    // The caller gets its own reference here; r drops the first one on return, so a refused iid
    // destroys the new renderer.
    return r->QueryInterface(iid, out);
}

HRESULT makeVideoRendererFilter(IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    return createVideoRenderer(IID_IBaseFilter, reinterpret_cast<void **>(filter));
}

VideoRenderer::VideoRenderer() : RendererFilter(CLSID_VideoRenderer), pin_(new InputPin(this))
{
    addPin(pin_);
}

VideoRenderer::~VideoRenderer() = default;

IPin *VideoRenderer::inputPin() const { return pin_; }

HRESULT VideoRenderer::queryFilterInterface(REFIID iid, void **out)
{
    if (iid == IID_IVideoWindow)
        return handOut(static_cast<IVideoWindow *>(this), out);
    return noInterface(out);
}

HRESULT VideoRenderer::render(IMediaSample *sample)
{
    // The connection cannot change while the filter is not stopped, so the type is stable.
    const VIDEOINFOHEADER *vih = videoInfo(pin_->connectionType());
    if (!vih)
        return VFW_E_NOT_CONNECTED;
    const int width = vih->bmiHeader.biWidth;
    const int height = std::abs(vih->bmiHeader.biHeight);
    const bool bottomUp = vih->bmiHeader.biHeight > 0;
    BYTE *bits = nullptr;
    if (FAILED(sample->GetPointer(&bits)) || !bits)
        return E_POINTER;
    // Rows of 32-bit pixels need no padding, so a 320 x 240 picture takes 307200 bytes. store
    // reads exactly that many and is given no length, so a shorter sample has to be refused here.
    if (sample->GetActualDataLength() < width * height * 4)
        return E_INVALIDARG;

    SampleTiming timing;
    if (!waitUntilDue(sample, *pin_, timing))
        return S_FALSE;
    window_.picture()->store(bits, width, height, bottomUp);
    // Recorded after the store, and also when store skipped a picture equal to the last, so
    // repeated pictures count as presentations.
    recordTaken(timing);
    return S_OK;
}

std::vector<Presentation> VideoRenderer::presentations(std::uint64_t from) const
{
    std::vector<Presentation> shown;
    for (const SampleTiming &t : takenSince(from))
        shown.push_back({t.sampleStart, t.reachedAt, t.late});
    return shown;
}

HRESULT VideoRenderer::put_Owner(OAHWND owner) { return window_.putOwner(owner); }

HRESULT VideoRenderer::get_Owner(OAHWND *owner) { return window_.getOwner(owner); }

// Only keeps the value for get_WindowStyle; unlike the other setters it does not make the widget.
HRESULT VideoRenderer::put_WindowStyle(LONG style) { return window_.putWindowStyle(style); }

HRESULT VideoRenderer::get_WindowStyle(LONG *style) { return window_.getWindowStyle(style); }

HRESULT VideoRenderer::put_Visible(LONG visible) { return window_.putVisible(visible); }

HRESULT VideoRenderer::get_Visible(LONG *visible) { return window_.getVisible(visible); }

HRESULT VideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    return window_.setWindowPosition(left, top, width, height);
}

HRESULT VideoRenderer::GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height)
{
    return window_.getWindowPosition(left, top, width, height);
}

} // namespace platform
