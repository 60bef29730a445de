// The file source filter: opening and checking the file, the pins' streaming threads across the
// state changes, and the filter's measure of the whole file.
#include "platform/media/file_source.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "platform/ffmpeg/frame_cursor.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/graph/device_interfaces.h"
#include "platform/media/file_source_audio_reader.h"
#include "platform/media/file_source_pins.h"

namespace platform {

FileSourceFilter::FileSourceFilter(const std::string &utf8Path, std::unique_ptr<FrameCursor> video,
                                   std::unique_ptr<FileAudioReader> audio)
    : LayerFilter(CLSID_LayerFileSource)
{
    if (video)
        sourcePins_.push_back(new FileSourceVideoPin(this, std::move(video), utf8Path));
    if (audio)
        sourcePins_.push_back(new FileSourceAudioPin(this, std::move(audio)));
    for (FileSourcePin *pin : sourcePins_)
        addPin(pin);
}

FileSourceFilter::~FileSourceFilter()
{
    // Released while still streaming (a graph always stops first): the threads use the pins,
    // which go with this filter.
    stopStreaming();
}

HRESULT FileSourceFilter::queryFilterInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaSeeking)
        return handOut(static_cast<IMediaSeeking *>(this), out);
    return LayerFilter::queryFilterInterface(iid, out);
}

HRESULT FileSourceFilter::onPause(FILTER_STATE from)
{
    if (from != State_Stopped)
        return S_OK;
    for (FileSourcePin *pin : sourcePins_) {
        if (!pin->isConnected())
            continue;
        const HRESULT hr = pin->startStreaming();
        if (FAILED(hr))
            return hr; // the base stops again, and Stop's caller joins what started
    }
    return S_OK;
}

void FileSourceFilter::stopStreaming()
{
    for (FileSourcePin *pin : sourcePins_)
        pin->requestStop();
    for (FileSourcePin *pin : sourcePins_)
        pin->finishStreaming();
}

HRESULT FileSourceFilter::Stop()
{
    for (FileSourcePin *pin : sourcePins_)
        pin->requestStop();
    // Decommits the allocators first, which wakes a thread waiting for a buffer; the threads are
    // then waited for without the filter lock, which a downstream call may need.
    const HRESULT hr = LayerFilter::Stop();
    stopStreaming();
    return hr;
}

REFERENCE_TIME FileSourceFilter::seekingDurationHns()
{
    REFERENCE_TIME longest = 0;
    for (const FileSourcePin *pin : sourcePins_)
        longest = std::max(longest, pin->durationHns());
    return longest;
}

REFERENCE_TIME FileSourceFilter::seekingPositionHns()
{
    // Connections change only while stopped, when the positions do not move.
    REFERENCE_TIME least = std::numeric_limits<REFERENCE_TIME>::max();
    for (const FileSourcePin *pin : sourcePins_)
        if (pin->isConnected())
            least = std::min(least, pin->positionHns());
    return least == std::numeric_limits<REFERENCE_TIME>::max() ? 0 : least;
}

HRESULT makeFileSourceFilter(LPCWSTR fileName, IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (!fileName)
        return E_POINTER;
    const std::string path = utf8FromBstr(fileName);

    auto video = std::make_unique<FrameCursor>();
    HRESULT hr = video->open(path.c_str(), 1);
    if (hr == MS_E_NOSTREAM)
        video.reset(); // a sound file: its sound alone
    else if (FAILED(hr))
        return hr;

    auto audio = std::make_unique<FileAudioReader>();
    const HRESULT audioResult = audio->open(path);
    if (FAILED(audioResult)) {
        audio.reset();
        if (!video)
            return audioResult == MS_E_NOSTREAM ? hr : audioResult;
    }

    ComPtr<FileSourceFilter> source;
    source.attach(new (std::nothrow) FileSourceFilter(path, std::move(video), std::move(audio)));
    if (!source)
        return E_OUTOFMEMORY;
    *filter = source.detach();
    return S_OK;
}

} // namespace platform
