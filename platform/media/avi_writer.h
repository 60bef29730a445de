// Writes one AVI file with libavformat's "avi" muxer through our own seekable file I/O, so the
// file gets its idx1 index and a header patched with the true lengths.
#pragma once

#include "platform/com/hresult.h"
#include "platform/media/av_handles.h"
#include "platform/media/avi_mux_filter_muxer.h"
#include "platform/media/media_result.h"

#include <deque>
#include <string>
#include <vector>

namespace platform {

// One AVI file from open to finish. Not thread-safe: the multiplexer that feeds it from several
// streaming threads holds its own lock around every call.
//
// Calls in this order: open, addStream for each stream (video first: streams are numbered in
// the order they are added), setMasterStream, writeHeader, writePacket any number of times in
// any stream order, finish. Every failure is remembered: once a call failed, every later
// writePacket and finish return that failure, so a file that could not be written completely is
// never reported as written. Destroying the writer without finish closes the file as it is.
class AviWriter {
public:
    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter &) = delete;
    AviWriter &operator=(const AviWriter &) = delete;

    // Creates (or truncates) the file at the UTF-8 `path`. kHrFileNotFound when its folder does
    // not exist, kHrAccessDenied when it may not be written, kHrDiskFull, E_INVALIDARG for an
    // empty path, E_UNEXPECTED when already open.
    HRESULT open(const std::string &path);

    // Adds a stream for packets from an encoder with these parameters whose times are in
    // `timeBase`; *streamIndex receives its number. Only before writeHeader. VFW_E_TYPE_NOT_ACCEPTED
    // when the avi muxer cannot hold the codec.
    HRESULT addStream(const AVCodecParameters *parameters, AVRational timeBase, int *streamIndex);

    // The stream that sets the file's length: packets of the other streams that would start
    // after the master stream's last packet has ended are held back, and dropped when the file
    // is finished. -1 (the default) for none. Only before writeHeader.
    HRESULT setMasterStream(int streamIndex);

    // Writes the file header. The muxer may change the streams' time bases here; writePacket
    // takes times in the time bases given to addStream all the same.
    HRESULT writeHeader();

    // Writes one packet of `streamIndex` (pts, dts and duration in that stream's addStream time
    // base). The packet is not changed; the writer keeps its own reference.
    HRESULT writePacket(int streamIndex, const AVPacket &packet);

    // Writes what the muxer still holds, the idx1 index and the patched header, and closes the
    // file. S_OK only when every byte reached the file.
    HRESULT finish();

    // The first failure met so far, S_OK when none.
    HRESULT failure() const { return failure_; }

private:
    struct Pending {
        int streamIndex;
        PacketPtr packet; // times already in the muxer's time base
    };

    static int readCallback(void *opaque, uint8_t *buffer, int size);
    static int writeCallback(void *opaque, uint8_t *buffer, int size);
    static int64_t seekCallback(void *opaque, int64_t offset, int whence);

    HRESULT fail(HRESULT hr);
    HRESULT ioResult(int avResult);
    HRESULT mux(int streamIndex, PacketPtr packet);
    HRESULT releaseHeldPackets();
    bool startsAfterMasterEnd(int streamIndex, const AVPacket &packet) const;
    void closeFile();

    enum class State { Closed, Open, Writing, Finished };
    State state_ = State::Closed;
    int fd_ = -1;
    int ioErrno_ = 0; // the first errno of a failed read, write or seek
    OutputFormatPtr format_;
    IoContextPtr io_;
    std::vector<AVRational> inputTimeBases_;
    int masterStream_ = -1;
    int64_t masterEnd_ = 0; // in the master stream's muxer time base
    bool masterStarted_ = false;
    std::deque<Pending> held_;
    HRESULT failure_ = S_OK;
};

} // namespace platform
