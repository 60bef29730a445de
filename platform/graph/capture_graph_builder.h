// The capture graph builder class: its identifiers and its creator for the class table.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

inline constexpr CLSID CLSID_CaptureGraphBuilder = {
    0xBF87B6E0, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
// The first version's interface shares the class's identifier.
inline constexpr IID IID_ICaptureGraphBuilder = CLSID_CaptureGraphBuilder;

namespace platform {

// The class table's creator for CLSID_CaptureGraphBuilder. REGDB_E_CLASSNOTREG when this
// machine cannot write AVI files (aviWritingAvailable() is false): creating the builder is how
// the editor tests at start-up that the media runtime is present.
//
// For now the object answers QueryInterface for IID_IUnknown and IID_ICaptureGraphBuilder,
// and both hand out only its IUnknown: the builder's own methods do not exist yet, so a
// pointer obtained for IID_ICaptureGraphBuilder must not be used as more than an IUnknown.
// TODO(capture graph builder): declare ICaptureGraphBuilder with SetFiltergraph,
// SetOutputFileName, RenderStream and FindInterface once the graph services exist.
HRESULT createCaptureGraphBuilder(REFIID iid, void **out);

} // namespace platform
