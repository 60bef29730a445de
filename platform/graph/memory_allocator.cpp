// The memory allocator and its media samples.
#include "platform/graph/memory_allocator.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"

namespace platform {
namespace {

std::atomic<long> gLiveAllocators{0};

class MemoryAllocator;

// One buffer of the pool. Its count is the only field other threads touch while it is lent;
// everything else belongs to whichever thread holds the sample, and changes hands under the
// allocator's lock (GetBuffer, ReleaseBuffer).
class MediaSample final : public IMediaSample {
public:
    MediaSample(MemoryAllocator *allocator, BYTE *data, LONG size)
        : allocator_(allocator), data_(data), size_(size)
    {}
    MediaSample(const MediaSample &) = delete;
    MediaSample &operator=(const MediaSample &) = delete;
    ~MediaSample() { DeleteMediaType(mediaType_); }

    // Called under the allocator's lock when the sample is lent: a fresh sample, count 1.
    void prepareForLoan()
    {
        count_.store(1, std::memory_order_relaxed);
        flags_ = 0;
        start_ = end_ = 0;
        mediaStart_ = mediaEnd_ = 0;
        mediaTimeValid_ = false;
        actualLength_ = size_;
        DeleteMediaType(mediaType_);
        mediaType_ = nullptr;
    }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *out = static_cast<IMediaSample *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override;

    HRESULT GetPointer(BYTE **buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = data_;
        return S_OK;
    }
    LONG GetSize() override { return size_; }

    HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override
    {
        if (!start || !end)
            return E_POINTER;
        if ((flags_ & AM_SAMPLE_TIMEVALID) == 0)
            return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = start_;
        if ((flags_ & AM_SAMPLE_STOPVALID) == 0) {
            *end = start_ + 1;
            return VFW_S_NO_STOP_TIME;
        }
        *end = end_;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override
    {
        flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        if (!start)
            return S_OK;
        start_ = *start;
        flags_ |= AM_SAMPLE_TIMEVALID;
        if (end) {
            end_ = *end;
            flags_ |= AM_SAMPLE_STOPVALID;
        }
        return S_OK;
    }

    HRESULT IsSyncPoint() override { return testFlag(AM_SAMPLE_SPLICEPOINT); }
    HRESULT SetSyncPoint(BOOL on) override { return setFlag(AM_SAMPLE_SPLICEPOINT, on); }
    HRESULT IsPreroll() override { return testFlag(AM_SAMPLE_PREROLL); }
    HRESULT SetPreroll(BOOL on) override { return setFlag(AM_SAMPLE_PREROLL, on); }
    HRESULT IsDiscontinuity() override { return testFlag(AM_SAMPLE_DATADISCONTINUITY); }
    HRESULT SetDiscontinuity(BOOL on) override { return setFlag(AM_SAMPLE_DATADISCONTINUITY, on); }

    LONG GetActualDataLength() override { return actualLength_; }
    HRESULT SetActualDataLength(LONG length) override
    {
        if (length < 0 || length > size_)
            return VFW_E_BUFFER_OVERFLOW;
        actualLength_ = length;
        return S_OK;
    }

    HRESULT GetMediaType(AM_MEDIA_TYPE **type) override
    {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        if (!mediaType_)
            return S_FALSE;
        *type = CreateMediaType(mediaType_);
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE *type) override
    {
        DeleteMediaType(mediaType_);
        mediaType_ = nullptr;
        flags_ &= ~AM_SAMPLE_TYPECHANGED;
        if (!type)
            return S_OK;
        mediaType_ = CreateMediaType(type);
        if (!mediaType_)
            return E_OUTOFMEMORY;
        flags_ |= AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }

    HRESULT GetMediaTime(LONGLONG *start, LONGLONG *end) override
    {
        if (!start || !end)
            return E_POINTER;
        if (!mediaTimeValid_)
            return VFW_E_MEDIA_TIME_NOT_SET;
        *start = mediaStart_;
        *end = mediaEnd_;
        return S_OK;
    }
    HRESULT SetMediaTime(LONGLONG *start, LONGLONG *end) override
    {
        if (!start) {
            mediaTimeValid_ = false;
            return S_OK;
        }
        if (!end)
            return E_POINTER;
        mediaStart_ = *start;
        mediaEnd_ = *end;
        mediaTimeValid_ = true;
        return S_OK;
    }

private:
    HRESULT testFlag(DWORD flag) const { return (flags_ & flag) != 0 ? S_OK : S_FALSE; }
    HRESULT setFlag(DWORD flag, BOOL on)
    {
        if (on)
            flags_ |= flag;
        else
            flags_ &= ~flag;
        return S_OK;
    }

    MemoryAllocator *const allocator_;
    BYTE *const data_;
    const LONG size_;
    std::atomic<ULONG> count_{0};
    DWORD flags_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME end_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaEnd_ = 0;
    bool mediaTimeValid_ = false;
    LONG actualLength_ = 0;
    AM_MEDIA_TYPE *mediaType_ = nullptr; // task memory, owned
};

class MemoryAllocator final : public RefCounted<IMemAllocator> {
public:
    MemoryAllocator() { gLiveAllocators.fetch_add(1, std::memory_order_relaxed); }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMemAllocator)
            return handOut(static_cast<IMemAllocator *>(this), out);
        return noInterface(out);
    }

    HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override
    {
        if (!request || !actual)
            return E_POINTER;
        const ALLOCATOR_PROPERTIES asked = *request; // request and actual may be one record
        if (asked.cbAlign <= 0 || (asked.cbAlign & (asked.cbAlign - 1)) != 0)
            return VFW_E_BADALIGN;
        if (asked.cBuffers < 1 || asked.cbBuffer < 0 || asked.cbPrefix < 0)
            return E_INVALIDARG;
        const std::int64_t align = asked.cbAlign;
        const std::int64_t stride =
            (std::int64_t{asked.cbPrefix} + asked.cbBuffer + align - 1) / align * align;
        if (stride - asked.cbPrefix > std::numeric_limits<LONG>::max())
            return E_INVALIDARG;

        std::lock_guard lock(lock_);
        if (committed_)
            return VFW_E_ALREADY_COMMITTED;
        if (outstanding_ > 0)
            return VFW_E_BUFFERS_OUTSTANDING;
        props_ = asked;
        props_.cbBuffer = static_cast<LONG>(stride - asked.cbPrefix);
        propsSet_ = true;
        *actual = props_;
        return S_OK;
    }

    HRESULT GetProperties(ALLOCATOR_PROPERTIES *props) override
    {
        if (!props)
            return E_POINTER;
        std::lock_guard lock(lock_);
        *props = props_;
        return S_OK;
    }

    HRESULT Commit() override
    {
        std::lock_guard lock(lock_);
        if (committed_)
            return S_OK;
        if (!propsSet_)
            return VFW_E_SIZENOTSET;
        // After a Decommit with samples still out the old pool is still there: reuse it.
        if (samples_.empty()) {
            const HRESULT hr = allocatePool();
            if (FAILED(hr))
                return hr;
        }
        committed_ = true;
        return S_OK;
    }

    HRESULT Decommit() override
    {
        std::lock_guard lock(lock_);
        if (!committed_)
            return S_OK;
        committed_ = false;
        if (outstanding_ == 0)
            freePool();
        freed_.notify_all();
        return S_OK;
    }

    HRESULT GetBuffer(IMediaSample **sample, REFERENCE_TIME * /*start*/, REFERENCE_TIME * /*end*/,
                      DWORD flags) override
    {
        if (!sample)
            return E_POINTER;
        *sample = nullptr;
        MediaSample *taken = nullptr;
        {
            std::unique_lock lock(lock_);
            for (;;) {
                if (!committed_)
                    return VFW_E_NOT_COMMITTED;
                if (!free_.empty())
                    break;
                if ((flags & AM_GBF_NOWAIT) != 0)
                    return VFW_E_TIMEOUT;
                freed_.wait(lock);
            }
            taken = free_.back();
            free_.pop_back();
            ++outstanding_;
            taken->prepareForLoan();
        }
        AddRef(); // the lent sample's hold on us, given back in ReleaseBuffer
        *sample = taken;
        return S_OK;
    }

    HRESULT ReleaseBuffer(IMediaSample *sample) override
    {
        if (!sample)
            return E_POINTER;
        {
            std::lock_guard lock(lock_);
            MediaSample *own = findLent(sample);
            if (!own)
                return E_INVALIDARG;
            free_.push_back(own);
            --outstanding_;
            if (!committed_ && outstanding_ == 0)
                freePool();
            freed_.notify_one();
        }
        Release(); // may end this allocator: nothing of it is touched afterwards
        return S_OK;
    }

private:
    ~MemoryAllocator() override
    {
        freePool();
        gLiveAllocators.fetch_sub(1, std::memory_order_relaxed);
    }

    HRESULT allocatePool()
    {
        const std::int64_t align = props_.cbAlign;
        const std::int64_t stride = std::int64_t{props_.cbPrefix} + props_.cbBuffer;
        const std::int64_t total = stride * props_.cBuffers + props_.cbPrefix + align;
        if (total > std::numeric_limits<std::int32_t>::max())
            return E_OUTOFMEMORY;
        std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[static_cast<std::size_t>(total)]);
        if (!block)
            return E_OUTOFMEMORY;
        std::vector<std::unique_ptr<MediaSample>> samples;
        try {
            samples.reserve(static_cast<std::size_t>(props_.cBuffers));
            // The first usable byte is aligned; every stride is a multiple of the alignment.
            const auto raw =
                reinterpret_cast<std::uintptr_t>(block.get()) + static_cast<std::uintptr_t>(props_.cbPrefix);
            const std::uintptr_t first =
                (raw + static_cast<std::uintptr_t>(align) - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
            BYTE *data = reinterpret_cast<BYTE *>(block.get()) +
                         (first - reinterpret_cast<std::uintptr_t>(block.get()));
            for (LONG i = 0; i < props_.cBuffers; ++i)
                samples.push_back(std::make_unique<MediaSample>(
                    this, data + static_cast<std::ptrdiff_t>(i) * stride, props_.cbBuffer));
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
        block_ = std::move(block);
        samples_ = std::move(samples);
        free_.clear();
        for (auto &s : samples_)
            free_.push_back(s.get());
        return S_OK;
    }

    void freePool()
    {
        free_.clear();
        samples_.clear();
        block_.reset();
    }

    MediaSample *findLent(IMediaSample *sample)
    {
        for (auto &s : samples_)
            if (static_cast<IMediaSample *>(s.get()) == sample)
                return s.get();
        return nullptr;
    }

    std::mutex lock_;
    std::condition_variable freed_;                     // a sample came back, or Decommit
    ALLOCATOR_PROPERTIES props_{0, 0, 1, 0};            // guarded by lock_
    bool propsSet_ = false;                             // guarded by lock_
    bool committed_ = false;                            // guarded by lock_
    long outstanding_ = 0;                              // samples lent; guarded by lock_
    std::unique_ptr<std::byte[]> block_;                // guarded by lock_
    std::vector<std::unique_ptr<MediaSample>> samples_; // the pool; guarded by lock_
    std::vector<MediaSample *> free_;                   // guarded by lock_
};

ULONG MediaSample::Release()
{
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        allocator_->ReleaseBuffer(this);
    return left;
}

} // namespace

HRESULT createMemoryAllocator(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<MemoryAllocator> allocator = makeComObject<MemoryAllocator>();
    if (!allocator)
        return E_OUTOFMEMORY;
    return allocator->QueryInterface(iid, out);
}

long liveMemoryAllocators() { return gLiveAllocators.load(std::memory_order_relaxed); }

} // namespace platform
