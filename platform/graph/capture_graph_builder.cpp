// The capture graph builder object.
#include "platform/graph/capture_graph_builder.h"

#include "platform/com/ref_counted.h"
#include "platform/media/ffmpeg_runtime.h"

namespace platform {
namespace {

class CaptureGraphBuilder final : public RefCounted<IUnknown> {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        // TODO(capture graph builder): SetFiltergraph, SetOutputFileName, RenderStream,
        // FindInterface come with the graph services; until then IID_ICaptureGraphBuilder
        // yields the identity only.
        if (iid == IID_IUnknown || iid == IID_ICaptureGraphBuilder)
            return handOut(identity(), out);
        return noInterface(out);
    }

private:
    ~CaptureGraphBuilder() override = default;
};

} // namespace

HRESULT createCaptureGraphBuilder(REFIID iid, void **out)
{
    *out = nullptr;
    if (!aviWritingAvailable())
        return REGDB_E_CLASSNOTREG;
    ComPtr<CaptureGraphBuilder> builder = makeComObject<CaptureGraphBuilder>();
    if (!builder)
        return E_OUTOFMEMORY;
    return builder->QueryInterface(iid, out);
}

} // namespace platform
