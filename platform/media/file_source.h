// The file source filter that IGraphBuilder::AddSourceFilter adds: any file FFmpeg reads, as
// decoded pictures (planar YUV or RGB32) and its first sound stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/layer_filter.h"
#include "platform/media/position_seeking.h"

namespace platform {

// Layer-private class identifier (GetClassID).
inline constexpr CLSID CLSID_LayerFileSource = {
    0x5B2E7A20, 0x8C4D, 0x4F1E, {0xA2, 0x63, 0x71, 0x0D, 0x9E, 0x4B, 0x3C, 0x21}};

// The graph's SourceFilterMaker: a file source reading `fileName` (UTF-16), with one reference
// for the caller. The file is opened and checked here: E_POINTER; kHrFileNotFound;
// kHrAccessDenied; VFW_E_UNKNOWN_FILE_TYPE for a file FFmpeg does not recognise (text, empty);
// MS_E_NOSTREAM for a media file with neither a picture nor a usable sound stream; the video
// reader's failures for a video stream that cannot be decoded (media_result.h); E_OUTOFMEMORY.
HRESULT makeFileSourceFilter(LPCWSTR fileName, IBaseFilter **filter);

class FileSourcePin;
class FrameCursor;
class FileAudioReader;

// Output pins (file_source_pins.h for their contracts): "Video" when the file has a picture
// stream, "Audio" for its first sound stream, in that order; a file without video has only
// "Audio". Each connected pin streams from Pause on its own thread as fast as downstream
// takes, and ends with EndOfStream. Stop makes the threads leave and waits for them (releasing
// a blocked GetBuffer by decommitting, a blocked Receive by flushing downstream); the next Pause
// starts again from the beginning of the file.
//
// IMediaSeeking (filter and pins; PositionSeeking): the duration is the longest stream's; the
// current position is the least of the connected pins' positions (each the end time of the last
// sample it delivered), 0 when none is connected.
class FileSourceFilter final : public LayerFilter, public PositionSeeking {
public:
    LAYER_FILTER_UNKNOWN

    // Stops the streaming threads outside the filter lock, then the pins like every filter.
    HRESULT Stop() override;

private:
    friend HRESULT makeFileSourceFilter(LPCWSTR, IBaseFilter **);
    // Either may be null, not both; `utf8Path` is the file both read.
    FileSourceFilter(const std::string &utf8Path, std::unique_ptr<FrameCursor> video,
                     std::unique_ptr<FileAudioReader> audio);
    ~FileSourceFilter() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;
    HRESULT onPause(FILTER_STATE from) override;
    REFERENCE_TIME seekingDurationHns() override;
    REFERENCE_TIME seekingPositionHns() override;
    void stopStreaming();

    std::vector<FileSourcePin *> sourcePins_; // owned by the base's list; fixed after creation
};

} // namespace platform
