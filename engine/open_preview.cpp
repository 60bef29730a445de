// The output frame shape chosen in the Open dialog's preview panel.
#include "engine/editor_engine.h"

void EditorEngine::setOutputGeometry(std::int32_t orientationMode, std::int32_t width, std::int32_t height,
                                     bool signature)
{
    orientation = orientationMode;
    frameWidth = width;
    frameHeight = height;
    signatureOn = signature;
}
