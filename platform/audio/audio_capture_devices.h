// The audio input device category of the system device enumerator: one entry per input device.
#pragma once

#include <vector>

#include "platform/graph/device_enumerator.h"

namespace platform {

// One entry per QMediaDevices::audioInputs() device, in Qt's order, at the moment of the call:
// "FriendlyName" the device's description, bound (IID_IBaseFilter and the filter's other
// interfaces) to a new AudioCaptureFilter for that device. Empty without a sound server. Any
// thread.
std::vector<DeviceEntry> audioCaptureDeviceEntries();

} // namespace platform
