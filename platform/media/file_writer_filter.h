// The file writer: one MEDIATYPE_Stream input pin that writes what it is given into one file,
// at the offsets the upstream filter chooses (the multiplexer's header patches and index).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/kernel/atomic_file.h"

namespace platform {

// Creator for the class table (CLSID_FileWriter): IID_IUnknown, IID_IPersist, IID_IMediaFilter,
// IID_IBaseFilter, IID_IFileSinkFilter. E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT createFileWriter(REFIID iid, void **out);

// The writer. Its input pin "in" takes MEDIATYPE_Stream with any subtype, proposes no types and
// offers IByteStreamSink to the output pin connected to it; samples it receives are written at
// their start time taken as a byte offset (appended when they carry none).
//
// The file is created when the filter leaves Stopped: a path that cannot be written fails that
// Pause, so the graph's Run fails (kHrAccessDenied for a folder that cannot be written,
// kHrFileNotFound for a missing one, kHrIsFolder, kHrNotRegularFile and kHrNameTooLong for a
// target that is a folder, something other than a regular file, or too long a name). Unless
// IOutputFileMode asks for InPlace, the file is written under a temporary name beside the
// target and renamed over it at Stop, as that mode says; a file that is not kept is removed. A
// commit that fails (fsync, rename) is a write failure like any other. The first write
// failure (a full disk) is remembered, sent once as EC_ERRORABORT with its code, and returned for
// every later write; end of stream then sends no EC_COMPLETE, so a damaged file is never
// reported as complete.
//
// Threads: SetFileName / GetCurFile and the state changes on the graph's threads; the byte
// stream, Receive and EndOfStream on the upstream streaming thread. fileLock_ guards the file
// descriptor and its failure; it is taken inside the filter lock at Pause and Stop, never the
// other way round.
class FileWriter final : public LayerFilter, public IFileSinkFilter, public IOutputFileMode {
public:
    static ComPtr<FileWriter> create();

    LAYER_FILTER_UNKNOWN

    HRESULT SetFileName(LPCOLESTR path, const AM_MEDIA_TYPE *type) override;
    HRESULT GetCurFile(LPOLESTR *path, AM_MEDIA_TYPE *type) override;
    HRESULT SetOutputFileMode(OutputFileMode mode) override;

    IPin *inputPin() const;

private:
    class InputPin;
    friend class InputPin;

    FileWriter();
    ~FileWriter() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;

    // Filter lock held (the pin's activate and deactivate).
    HRESULT openFile();
    void closeFile();

    // Streaming thread.
    HRESULT writeAt(std::int64_t offset, const std::uint8_t *data, std::int32_t bytes);
    HRESULT readAt(std::int64_t offset, std::uint8_t *data, std::int32_t bytes, std::int32_t *got);
    HRESULT fileSize(std::int64_t *bytes);
    HRESULT endOfStream();
    HRESULT failLocked(HRESULT hr); // fileLock_ held
    // fileLock_ held: closes the file; outside InPlace `keep` commits it, else it is removed.
    void closeLocked(bool keep);

    InputPin *pin_;
    std::u16string path_; // filter lock
    std::atomic<OutputFileMode> mode_{OutputFileMode::ReplaceWhenEnded};
    std::mutex fileLock_;
    int fd_ = -1;            // fileLock_: the file being written, in place or output_'s
    AtomicFile output_;      // fileLock_: the temporary file outside InPlace
    bool ended_ = false;     // fileLock_: the stream's end has come
    std::int64_t size_ = 0;  // fileLock_: the bytes the file holds
    HRESULT failure_ = S_OK; // fileLock_
};

} // namespace platform
