// The multiplexer's choice of container: the layer's own interface on the multiplexer filter
// (CLSID_AviDest), beside IConfigAviMux.
#pragma once

#include "platform/com/unknown.h"
#include "platform/ffmpeg/output_container.h"

// {4F2B8D63-7A1E-4C59-8E34-B6D09A2C5F71}: a layer-private identifier.
inline constexpr IID IID_IOutputContainer = {
    0x4F2B8D63, 0x7A1E, 0x4C59, {0x8E, 0x34, 0xB6, 0xD0, 0x9A, 0x2C, 0x5F, 0x71}};

// The graph's threads. AVI until told otherwise.
struct IOutputContainer : IUnknown {
    // The container the next file is written in. Only while stopped (VFW_E_NOT_STOPPED
    // otherwise); the compressors connected learn at their next Pause whether it wants global
    // headers. E_INVALIDARG for a value outside the enumeration.
    virtual HRESULT SetOutputContainer(platform::OutputContainer container) = 0;
    virtual HRESULT GetOutputContainer(platform::OutputContainer *container) = 0;

protected:
    ~IOutputContainer() = default;
};
