// FrameSourceFilter: the push source that turns the editor's frames into a stream of
// uncompressed 32-bit RGB video samples with regular time stamps.
#pragma once

#include "engine/frame_source_control.h"
#include "filters/source_filter_base.h"
#include "render/frame_source_pin.h"

// One output pin, FrameSourcePin "Frames". The filter knows nothing of where frames come from:
// the owner installs a FrameCallback through IFrameSourceControl (the second interface, reached
// by IID_IFrameSourceControl; its IUnknown methods are the filter's own). GetClassID gives
// CLSID_FrameSource.
//
// Created directly by the program, never through the class registry:
//
//     HRESULT hr = S_OK;
//     ComPtr<FrameSourceFilter> source(new (std::nothrow) FrameSourceFilter(&hr));
//
// The count starts at 0, so the first ComPtr (or QueryInterface) takes the first reference.
// When the pin cannot be made, `*result` is E_OUTOFMEMORY and the filter has no pin; check it
// before using the filter. Stop the filter and disconnect its pin before the last release.
class FrameSourceFilter final : public filters::SourceFilterBase, public IFrameSourceControl {
public:
    explicit FrameSourceFilter(HRESULT *result);

    LAYER_FILTER_UNKNOWN

    // IID_IFrameSourceControl, then the source filter's interfaces.
    HRESULT queryObjectInterface(REFIID iid, void **out) override;

    // IFrameSourceControl; no lock (see frame_source_control.h). E_UNEXPECTED without a pin.
    HRESULT SetFrameCallback(FrameCallback callback) override;
    HRESULT SetFrameSize(std::int32_t width, std::int32_t height) override;
    HRESULT SetFrameDuration(std::int32_t durationHns) override;

    // The one pin (no reference added), or null when it could not be made.
    FrameSourcePin *pin() const { return pin_; }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }

private:
    ~FrameSourceFilter() override = default;

    FrameSourcePin *pin_ = nullptr; // owned by the pin array
};
