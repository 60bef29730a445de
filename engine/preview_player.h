// The Open dialog's preview of a video file: a second video stream, independent of the
// editor's, with its own orientation, signature strip and composed frame.
#pragma once

#include "engine/pixel_buffer.h"
#include "engine/signature_strip.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class VideoReader;
}

// One object for the program's lifetime. Threads: the panel's preview thread opens the file,
// seeks to the first frame and composes it; after it has reported (an event), the
// user-interface thread uses the object alone (seek, compose, orientation changes, close).
// The two never use it at the same time: the panel waits for the thread's event first, and
// that event orders every write of the thread before the panel's reads.
class PreviewPlayer {
public:
    PreviewPlayer();
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer &) = delete;
    PreviewPlayer &operator=(const PreviewPlayer &) = delete;

    // Opens the file (UTF-8) in a reader of its own and makes the frame bitmap videoWidth ×
    // videoHeight, which frameWidth × frameHeight start as. First resets signatureOn,
    // orientation and quarterTurns. 0 on success; E_FAIL for any failure (no such file, not a
    // video, no frame size, time per frame or duration, the buffer cannot be locked, no memory
    // for the frame), which leaves whatever was made for close().
    std::int32_t open(const char *path);
    // Deletes the frame bitmap and the strip, sets videoHeight to 0 and releases the reader.
    // Harmless when nothing is open.
    void close();
    // Makes frame `frame` (timePerFrame × frame) the reader's current picture, decoding once.
    void seek(std::int64_t frame);
    // Composes the current picture into frameBitmap by orientation, with the strip when
    // signatureOn, and returns frameBitmap (frameWidth × frameHeight, bottom-up; empty when
    // the shape has no pixels).
    const PixelBuffer &compose();
    // The panel's buttons: a flip changes the mode by the orientation table and keeps the
    // size; a rotation also counts the quarter turn and makes the frame (and the strip) of
    // the turned size.
    void flip(bool vertical);
    void rotate();
    // Switches the strip on or off and makes the frame of the size that gives.
    void setSignature(bool on);

    // The strip's text (UTF-8); set before the preview is opened.
    std::string signatureText = kDefaultSignatureText;

    // The preview's stream facts and frame; see open().
    std::int64_t timePerFrame = 0; // 100-ns units
    std::int64_t frameCount = 0;   // duration / timePerFrame, truncated
    std::int32_t videoHeight = 0;  // 0 while no preview is open
    std::int32_t videoWidth = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    std::int32_t surfacePitch = 0;
    std::uint32_t *frameBits = nullptr;
    PixelBuffer frameBitmap;
    bool signatureOn = false;
    std::uint32_t *signatureBits = nullptr;
    PixelBuffer signatureBitmap;  // frameWidth × 16
    std::int32_t orientation = 0; // OR_* mode
    // Rotation presses modulo 4, kept times 4 (0, 4, 8, 12); 4 and 12 are the turned shapes.
    std::int32_t quarterTurns = 0;

private:
    void resizeFrame();
    void buildStrip();

    std::unique_ptr<platform::VideoReader> reader_;
};
