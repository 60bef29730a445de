// The video stream: the playback thread's start, set-up, wait loop, teardown and stop, and
// the probe that tells whether a file can be opened at all.
#include "engine/editor_engine.h"

#include <cstring>

int EditorEngine::openVideoSource(const char *path)
{
    resetPlayer();
    return startPlaybackThread(path);
}

int EditorEngine::startPlaybackThread(const char *path)
{
    if (path == nullptr || std::strlen(path) >= videoPath.size())
        return -1;
    // TODO(video stream): copy the path into videoPath, create frameRequestEvent, quitEvent,
    // frameReadyEvent and sourceReadyEvent (auto-reset, clear) in this order, fill
    // threadWaitSet and start playbackThread on playbackThreadMain. Until then nothing is
    // started, and the caller must not wait for sourceReadyEvent.
    return -1;
}

int EditorEngine::stopVideoSource()
{
    // TODO(video stream): wait 500 ms for playbackThread, then set quitEvent and wait 500 ms
    // again until it has ended; close the thread and the four events.
    return 0;
}

HRESULT EditorEngine::probeVideoFile(const char *path)
{
    if (path == nullptr || std::strlen(path) >= videoPath.size())
        return E_INVALIDARG;
    // TODO(video stream): open the file in a scratch platform::VideoReader and return its
    // open status. Until then every file fails the probe, so the shell reports that it
    // cannot be opened instead of starting a stream that does not exist.
    return E_NOTIMPL;
}

int EditorEngine::setUpVideoStream()
{
    // TODO(video stream): open videoReader on videoPath (code 6 on failure), read the frame
    // size, time per frame and duration, prepare the position slider, set the frame rates,
    // size and create frameBitmap, and build the signature strip when signatureOn.
    return 6;
}

void EditorEngine::tearDownVideoStream()
{
    // TODO(video stream): delete videoReader.
}

unsigned playbackThreadMain(EditorEngine &engine)
{
    // TODO(video stream): set up, set sourceReadyEvent, serve frame requests until quitEvent,
    // tear down.
    (void)engine;
    return 0;
}
