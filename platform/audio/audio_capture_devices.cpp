// The audio input devices as device entries, each binding a capture filter for its device.
#include "platform/audio/audio_capture_devices.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include "platform/audio/audio_capture_filter.h"

namespace platform {

std::vector<DeviceEntry> audioCaptureDeviceEntries()
{
    std::vector<DeviceEntry> entries;
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        entries.push_back(
            {{{"FriendlyName", device.description().toStdString()}},
             [device](REFIID iid, void **out) { return createAudioCaptureFilter(device, iid, out); }});
    }
    return entries;
}

} // namespace platform
