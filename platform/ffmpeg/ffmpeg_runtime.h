// What the FFmpeg libraries on this machine can do for the layer.
#pragma once

namespace platform {

// True when libavformat has the "avi" muxer and libavcodec at least one video encoder whose
// codec that muxer accepts at normal compliance. Computed once per run; any thread.
bool aviWritingAvailable();

// The test behind aviWritingAvailable, for any muxer short name: false when the muxer is
// unknown or no video encoder present can be stored in it. Any thread.
bool muxerAcceptsAnyVideoEncoder(const char *muxerName);

// Keeps FFmpeg's own log to errors: its warnings about damaged input would otherwise fill the
// terminal of a program that reports failures in its own words. Call once at start-up.
void quietFfmpegLog();

} // namespace platform
