// The memory stream: bytes in a vector shared by a stream and its clones.
#include "platform/graph/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"

namespace platform {
namespace {

struct SharedBytes {
    std::mutex lock;
    std::vector<std::byte> bytes; // guarded by lock
};

class MemoryStream final : public RefCounted<IStream> {
public:
    MemoryStream(std::shared_ptr<SharedBytes> data, std::uint64_t position)
        : data_(std::move(data)), position_(position)
    {}

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStream)
            return handOut(static_cast<IStream *>(this), out);
        if (iid == IID_ISequentialStream)
            return handOut(static_cast<ISequentialStream *>(this), out);
        return noInterface(out);
    }

    HRESULT Read(void *buffer, ULONG count, ULONG *read) override
    {
        if (read)
            *read = 0;
        if (!buffer && count != 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(data_->lock);
        const std::uint64_t size = data_->bytes.size();
        const std::uint64_t available = position_ < size ? size - position_ : 0;
        const auto n = static_cast<ULONG>(std::min<std::uint64_t>(count, available));
        if (n != 0)
            std::memcpy(buffer, data_->bytes.data() + position_, n);
        position_ += n;
        if (read)
            *read = n;
        return S_OK;
    }

    HRESULT Write(const void *buffer, ULONG count, ULONG *written) override
    {
        if (written)
            *written = 0;
        if (!buffer && count != 0)
            return STG_E_INVALIDPOINTER;
        if (count == 0)
            return S_OK;
        std::lock_guard lock(data_->lock);
        const std::uint64_t end = position_ + count;
        if (end > data_->bytes.max_size())
            return STG_E_MEDIUMFULL;
        try {
            if (end > data_->bytes.size())
                data_->bytes.resize(static_cast<std::size_t>(end));
        } catch (const std::bad_alloc &) {
            return STG_E_MEDIUMFULL;
        }
        std::memcpy(data_->bytes.data() + position_, buffer, count);
        position_ = end;
        if (written)
            *written = count;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override
    {
        std::lock_guard lock(data_->lock);
        std::int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<std::int64_t>(position_);
            break;
        case STREAM_SEEK_END:
            base = static_cast<std::int64_t>(data_->bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        const std::int64_t target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<std::uint64_t>(target);
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        std::lock_guard lock(data_->lock);
        if (size.QuadPart > data_->bytes.max_size())
            return STG_E_MEDIUMFULL;
        try {
            data_->bytes.resize(static_cast<std::size_t>(size.QuadPart));
        } catch (const std::bad_alloc &) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    HRESULT CopyTo(IStream *target, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                   ULARGE_INTEGER *written) override
    {
        if (read)
            read->QuadPart = 0;
        if (written)
            written->QuadPart = 0;
        if (!target)
            return STG_E_INVALIDPOINTER;
        // In chunks, without holding our lock across the target's Write: the target may be a
        // clone of this stream.
        std::uint64_t left = count.QuadPart;
        std::byte chunk[4096];
        while (left > 0) {
            ULONG got = 0;
            const HRESULT hr =
                Read(chunk, static_cast<ULONG>(std::min<std::uint64_t>(left, sizeof chunk)), &got);
            if (FAILED(hr))
                return hr;
            if (got == 0)
                break;
            if (read)
                read->QuadPart += got;
            ULONG put = 0;
            const HRESULT whr = target->Write(chunk, got, &put);
            if (written)
                written->QuadPart += put;
            if (FAILED(whr))
                return whr;
            left -= got;
        }
        return S_OK;
    }

    HRESULT Commit(DWORD /*flags*/) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG *stat, DWORD /*statFlag*/) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(data_->lock);
        *stat = STATSTG{};
        stat->pwcsName = nullptr; // a memory stream has no name
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = data_->bytes.size();
        return S_OK;
    }

    HRESULT Clone(IStream **stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        std::uint64_t position = 0;
        {
            std::lock_guard lock(data_->lock);
            position = position_;
        }
        ComPtr<MemoryStream> clone = makeComObject<MemoryStream>(data_, position);
        if (!clone)
            return E_OUTOFMEMORY;
        *stream = clone.detach();
        return S_OK;
    }

    std::vector<std::byte> bytes()
    {
        std::lock_guard lock(data_->lock);
        return data_->bytes;
    }

private:
    ~MemoryStream() override = default;

    const std::shared_ptr<SharedBytes> data_;
    std::uint64_t position_; // guarded by data_->lock
};

ComPtr<IStream> makeStream(std::vector<std::byte> bytes)
{
    std::shared_ptr<SharedBytes> data(new (std::nothrow) SharedBytes);
    if (!data)
        return {};
    data->bytes = std::move(bytes);
    ComPtr<MemoryStream> stream = makeComObject<MemoryStream>(std::move(data), 0);
    return ComPtr<IStream>(std::move(stream));
}

} // namespace

ComPtr<IStream> createMemoryStream() { return makeStream({}); }

ComPtr<IStream> createMemoryStream(const std::vector<std::byte> &bytes)
{
    try {
        return makeStream(bytes);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::vector<std::byte> memoryStreamBytes(IStream *stream)
{
    auto *own = dynamic_cast<MemoryStream *>(stream);
    if (!own)
        return {};
    return own->bytes();
}

} // namespace platform
