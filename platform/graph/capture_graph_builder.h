// The capture graph builder classes: their creators for the class table.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/graph/capture_graph_builder_interfaces.h"

namespace platform {

// The class table's creators for CLSID_CaptureGraphBuilder (IID_IUnknown and
// IID_ICaptureGraphBuilder) and CLSID_CaptureGraphBuilder2 (IID_IUnknown and
// IID_ICaptureGraphBuilder2). Each builder object answers only its own version. `out` is
// cleared first. REGDB_E_CLASSNOTREG when this machine cannot write AVI files
// (aviWritingAvailable() is false): creating the builder is how the editor tests at start-up
// that the media runtime is present. E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT createCaptureGraphBuilder(REFIID iid, void **out);
HRESULT createCaptureGraphBuilder2(REFIID iid, void **out);

} // namespace platform
