// The file writer filter: its input pin, the byte stream and the file's life from Pause to Stop.
#include "platform/media/file_writer_filter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"

#include <QString>

namespace platform {
namespace {

// Takes a stream of samples and positioned writes into one file, then keeps or removes it. The
// input pin opens the file when activated, passes samples and IByteStreamSink calls on to the
// filter, and closes the file when deactivated. These calls share the descriptor, the size, the
// end mark and the first failure. At close, closeFile weighs the failure, the end mark and the
// mode, and closeLocked commits or abandons accordingly. System errors become HRESULTs through one
// switch, with E_FAIL for those it does not list.
HRESULT hresultFromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return kHrDiskFull;
    case ENOENT:
    case ENOTDIR:
        return kHrFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kHrAccessDenied;
    case EISDIR:
        return kHrIsFolder;
    case EINVAL:
        return kHrNotRegularFile;
    case ENAMETOOLONG:
        return kHrNameTooLong;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

std::string utf8Path(const std::u16string &path)
{
    return QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size())).toStdString();
}

} // namespace

class FileWriter::InputPin final : public LayerInputPin, public IByteStreamSink {
public:
    explicit InputPin(FileWriter *owner) : LayerInputPin(owner, u"in"), owner_(owner) {}

    // Both bases bring an IUnknown, so these overrides send either one to LayerPin: one reference
    // count and one set of interfaces, whichever pointer the caller holds.
    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override
    {
        return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // The base goes first, so no file is created or truncated when it refuses.
    HRESULT activate() override
    {
        const HRESULT hr = LayerInputPin::activate();
        return FAILED(hr) ? hr : owner_->openFile();
    }
    HRESULT deactivate() override
    {
        owner_->closeFile();
        return LayerInputPin::deactivate();
    }
    HRESULT receiveSample(IMediaSample *sample) override
    {
        BYTE *data = nullptr;
        if (FAILED(sample->GetPointer(&data)))
            return E_POINTER;
        std::int64_t offset = -1;
        REFERENCE_TIME start = 0, end = 0;
        if (SUCCEEDED(sample->GetTime(&start, &end)))
            offset = start;
        // No time, or a negative one, means append at the size known so far. With 4096 bytes
        // written, an untimed sample goes to offset 4096, while one starting at 0 overwrites the
        // head.
        if (offset < 0) {
            std::int64_t size = 0;
            const HRESULT hr = owner_->fileSize(&size);
            if (FAILED(hr))
                return hr;
            offset = size;
        }
        return owner_->writeAt(offset, data, sample->GetActualDataLength());
    }
    HRESULT onEndOfStream() override { return owner_->endOfStream(); }

    HRESULT writeAt(std::int64_t offset, const std::uint8_t *data, std::int32_t bytes) override
    {
        return owner_->writeAt(offset, data, bytes);
    }
    HRESULT readAt(std::int64_t offset, std::uint8_t *data, std::int32_t bytes, std::int32_t *got) override
    {
        return owner_->readAt(offset, data, bytes, got);
    }
    HRESULT size(std::int64_t *bytes) override { return owner_->fileSize(bytes); }

protected:
    HRESULT queryPinInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IByteStreamSink)
            return handOut(static_cast<IByteStreamSink *>(this), out);
        return LayerInputPin::queryPinInterface(iid, out);
    }

private:
    ~InputPin() override = default;
    FileWriter *const owner_;
};

HRESULT createFileWriter(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<FileWriter> writer = FileWriter::create();
    if (!writer)
        return E_OUTOFMEMORY;
    return writer->QueryInterface(iid, out);
}

ComPtr<FileWriter> FileWriter::create()
{
    ComPtr<FileWriter> writer;
    writer.attach(new (std::nothrow) FileWriter());
    return writer;
}

FileWriter::FileWriter() : LayerFilter(CLSID_FileWriter), pin_(new InputPin(this)) { addPin(pin_); }

FileWriter::~FileWriter()
{
    // Never stopped: nothing says the file is whole.
    std::lock_guard lock(fileLock_);
    closeLocked(false);
}

IPin *FileWriter::inputPin() const { return pin_; }

HRESULT FileWriter::queryFilterInterface(REFIID iid, void **out)
{
    if (iid == IID_IFileSinkFilter)
        return handOut(static_cast<IFileSinkFilter *>(this), out);
    if (iid == IID_IOutputFileMode)
        return handOut(static_cast<IOutputFileMode *>(this), out);
    return LayerFilter::queryFilterInterface(iid, out);
}

HRESULT FileWriter::SetFileName(LPCOLESTR path, const AM_MEDIA_TYPE *)
{
    if (!path)
        return E_POINTER;
    if (path[0] == 0)
        return E_INVALIDARG;
    std::lock_guard lock(filterLock());
    // openFile reads path_ when the filter leaves Stopped, so a later change would name a file
    // other than the one being written.
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    path_.assign(path);
    return S_OK;
}

HRESULT FileWriter::GetCurFile(LPOLESTR *path, AM_MEDIA_TYPE *type)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    std::lock_guard lock(filterLock());
    if (path_.empty())
        return E_FAIL;
    const std::size_t bytes = (path_.size() + 1) * sizeof(OLECHAR);
    auto *copy = static_cast<OLECHAR *>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(path_.begin(), path_.end(), copy);
    copy[path_.size()] = 0;
    // The caller gets both results or neither: if the type cannot be copied, the path copy is
    // freed and *path stays null.
    if (type) {
        const HRESULT hr = CopyMediaType(type, &pin_->connectionType());
        if (FAILED(hr)) {
            CoTaskMemFree(copy);
            return hr;
        }
    }
    *path = copy;
    return S_OK;
}

// Not tied to a state, as mode_ is atomic. openFile reads it to choose in-place or temporary
// writing and closeFile reads it again to decide on keeping, so a change while running affects
// only the second choice.
HRESULT FileWriter::SetOutputFileMode(OutputFileMode mode)
{
    switch (mode) {
    case OutputFileMode::ReplaceWhenEnded:
    case OutputFileMode::ReplaceWhenStopped:
    case OutputFileMode::InPlace:
    case OutputFileMode::Discard:
        mode_.store(mode, std::memory_order_relaxed);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT FileWriter::openFile()
{
    if (path_.empty())
        return E_INVALIDARG;
    const std::string path = utf8Path(path_);
    // The new file is made in locals before fileLock_ is taken, so an error returns with the
    // members untouched.
    AtomicFile output;
    int fd = -1;
    if (mode_.load(std::memory_order_relaxed) == OutputFileMode::InPlace) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return hresultFromErrno(errno);
    } else {
        const int error = output.create(path);
        if (error != 0)
            return hresultFromErrno(error);
        fd = output.fd();
    }
    std::lock_guard lock(fileLock_);
    // A file still open from before is dropped first. failure_ is reset only afterwards, so an
    // error in that close does not count against the new file.
    closeLocked(false);
    fd_ = fd;
    output_ = std::move(output);
    size_ = 0;
    ended_ = false;
    failure_ = S_OK;
    return S_OK;
}

void FileWriter::closeFile()
{
    std::lock_guard lock(fileLock_);
    const OutputFileMode mode = mode_.load(std::memory_order_relaxed);
    // With ReplaceWhenEnded, a Stop before end of stream gives keep = false and the temporary file
    // is removed; ReplaceWhenStopped commits it all the same. A recorded failure rules out keeping
    // in both modes.
    closeLocked(SUCCEEDED(failure_) && mode != OutputFileMode::Discard &&
                (ended_ || mode == OutputFileMode::ReplaceWhenStopped));
}

void FileWriter::closeLocked(bool keep)
{
    // Makes a second close do nothing, such as the destructor's after a normal Stop.
    if (fd_ < 0)
        return;
    // Matching descriptors mean that output_ owns the file. The test does not use mode_, which may
    // have changed since the open. An in-place file is simply closed, and keep has no say.
    if (output_.fd() != fd_) {
        if (::close(fd_) != 0)
            failLocked(hresultFromErrno(errno));
    } else if (keep) {
        const int error = output_.commit();
        if (error != 0)
            failLocked(hresultFromErrno(error));
    } else {
        output_.abandon();
    }
    fd_ = -1;
}

HRESULT FileWriter::failLocked(HRESULT hr)
{
    // The first failure is the one stored and announced. After a full disk, a later error still
    // returns kHrDiskFull and sends no second event.
    if (SUCCEEDED(failure_)) {
        failure_ = hr;
        // The sink only queues the event; the graph's lock is not ours.
        notifyEvent(EC_ERRORABORT, hr, 0);
    }
    return failure_;
}

HRESULT FileWriter::writeAt(std::int64_t offset, const std::uint8_t *data, std::int32_t bytes)
{
    if (offset < 0 || bytes < 0 || (!data && bytes > 0))
        return E_INVALIDARG;
    std::lock_guard lock(fileLock_);
    if (fd_ < 0)
        return VFW_E_WRONG_STATE;
    if (FAILED(failure_))
        return failure_;
    std::int32_t written = 0;
    // pwrite may take fewer bytes than asked. If it takes 600 of 1000, the next round writes 400
    // at offset + 600. An interrupted call is repeated with nothing counted.
    while (written < bytes) {
        const ssize_t put =
            ::pwrite(fd_, data + written, static_cast<size_t>(bytes - written), offset + written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return failLocked(hresultFromErrno(errno));
        }
        // No progress without an error would loop for ever, so it counts as a full disk.
        if (put == 0)
            return failLocked(kHrDiskFull);
        written += static_cast<std::int32_t>(put);
    }
    // A patch inside the file leaves the size alone: with size_ at 100, 8 bytes at offset 4 give
    // max(100, 12) = 100, while at offset 96 they give 104.
    size_ = std::max(size_, offset + bytes);
    return S_OK;
}

HRESULT FileWriter::readAt(std::int64_t offset, std::uint8_t *data, std::int32_t bytes, std::int32_t *got)
{
    if (!got || (!data && bytes > 0))
        return E_POINTER;
    *got = 0;
    if (offset < 0 || bytes < 0)
        return E_INVALIDARG;
    std::lock_guard lock(fileLock_);
    if (fd_ < 0)
        return VFW_E_WRONG_STATE;
    // One successful read ends the loop, even a short one: 20 bytes asked at offset 90 of a
    // 100-byte file give *got = 10. Read errors are not stored in failure_, and a stored write
    // failure does not stop reading.
    for (;;) {
        const ssize_t read = ::pread(fd_, data, static_cast<size_t>(bytes), offset);
        if (read >= 0) {
            *got = static_cast<std::int32_t>(read);
            return S_OK;
        }
        if (errno != EINTR)
            return hresultFromErrno(errno);
    }
}

HRESULT FileWriter::fileSize(std::int64_t *bytes)
{
    if (!bytes)
        return E_POINTER;
    std::lock_guard lock(fileLock_);
    if (fd_ < 0)
        return VFW_E_WRONG_STATE;
    *bytes = size_;
    return S_OK;
}

HRESULT FileWriter::endOfStream()
{
    {
        std::lock_guard lock(fileLock_);
        if (FAILED(failure_))
            return S_OK; // already reported as an abort
        // Set before EC_COMPLETE is sent, so a Stop made in answer to that event finds the mark
        // and closeFile can keep the file. The event goes out after the lock is released.
        ended_ = true;
    }
    notifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

} // namespace platform
