// Frame source set-up shared by the display and the compression graph.
#include "render/graph_frame_source.h"

#include "engine/editor_engine.h"
#include "engine/frame_source_control.h"
#include "engine/media_time.h"
#include "platform/com/com_ptr.h"

std::int32_t framePumpAdapter(std::int32_t width, std::int32_t height, std::int32_t stride,
                              std::uint8_t *buffer)
{
    editorEngine().pumpFrame(width, height, stride, buffer);
    return 0;
}

bool configureFrameSource(IBaseFilter *source, const EditorEngine &engine)
{
    ComPtr<IFrameSourceControl> control;
    if (FAILED(ComPtr<IBaseFilter>(source).queryInterface(IID_IFrameSourceControl, control)) || !control)
        return false;
    // The duration is a 32-bit count of 100-ns units: any rate the editor offers fits.
    const std::int64_t durationHns = outputFrameDurationHns(engine.outputFps.load(std::memory_order_relaxed));
    control->SetFrameDuration(static_cast<std::int32_t>(durationHns));
    control->SetFrameSize(engine.frameWidth, engine.frameHeight);
    control->SetFrameCallback(&framePumpAdapter);
    return true;
}
