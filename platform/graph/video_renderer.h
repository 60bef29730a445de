// The default video renderer: one RGB32 input pin whose Receive waits for each sample's time on
// the graph clock and then shows the picture in the renderer's video window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/renderer_filter.h"
#include "platform/graph/video_window.h"

inline constexpr CLSID CLSID_VideoRenderer = {
    0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

namespace platform {

// Creator for the class table (CLSID_VideoRenderer; ClassCreator form): a new renderer asked
// for `iid` (IID_IUnknown, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter, IID_IVideoWindow).
// `out` is cleared first. E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT createVideoRenderer(REFIID iid, void **out);
// The same in the graph manager's FilterMaker form, for its table of renderers.
HRESULT makeVideoRendererFilter(IBaseFilter **filter);

// One picture the renderer showed: the sample's start time, the stream time when it was shown
// (clock time minus the run's start; the sample time when there is no clock or no sample time),
// and whether it came too late to be waited for.
struct Presentation {
    REFERENCE_TIME sampleStart;
    REFERENCE_TIME shownAt;
    bool late;
};

// The renderer. Its input pin "In" takes MEDIATYPE_Video / MEDIASUBTYPE_RGB32 /
// FORMAT_VideoInfo of 32 bits (BI_RGB or BI_BITFIELDS), with a positive (bottom-up) or
// negative (top-down) height, and proposes no types.
//
// Threads:
// - Receive and EndOfStream run on the upstream streaming thread. Receive waits as
//   RendererFilter::waitUntilDue says (no lock held but the wait's own): in Paused until Run; in
//   Running until the clock reaches start + sample start (at once without a clock, a sample
//   time, or when that time has passed). Stop and BeginFlush release it at once; it then
//   answers S_FALSE without showing the sample. The picture is copied into the window's
//   VideoPicture; the widget is never touched from this thread.
// - EndOfStream sends EC_COMPLETE (S_OK, this filter) while running; received while paused it
//   is sent on Run; Stop and a flush forget it (RendererFilter::endOfStream).
// - IVideoWindow: the user-interface thread only (RendererWindow). The last Release belongs
//   there too when the window was made.
class VideoRenderer final : public RendererFilter, public IVideoWindow {
public:
    // A new renderer with one reference; empty when memory runs out.
    static ComPtr<VideoRenderer> create();

    LAYER_FILTER_UNKNOWN

    // IVideoWindow
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND *owner) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT get_WindowStyle(LONG *style) override;
    HRESULT put_Visible(LONG visible) override;
    HRESULT get_Visible(LONG *visible) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) override;

    // Pictures shown since the renderer was made. Any thread.
    std::uint64_t presentationCount() const { return takenCount(); }
    // The pictures shown after the first `from`, in order; only the last
    // RendererFilter::kKeptSamples are kept (see takenSince). Any thread.
    std::vector<Presentation> presentations(std::uint64_t from = 0) const;
    // The last picture shown, top-down (null before the first). Any thread.
    QImage lastPicture() const { return window_.picture()->image(); }
    // The window's widget, null before the first IVideoWindow call. User-interface thread.
    QWidget *videoWidget() const { return window_.widget(); }
    IPin *inputPin() const;

private:
    class InputPin;
    friend class InputPin;

    VideoRenderer();
    ~VideoRenderer() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;

    HRESULT render(IMediaSample *sample);

    InputPin *pin_;
    RendererWindow window_; // user-interface thread, except its picture
};

} // namespace platform
