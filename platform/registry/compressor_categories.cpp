// The compressor categories: the encoder catalogue's entries as device entries, and the hook
// that makes their filters.
#include <atomic>

#include "platform/graph/compressor_factory.h"
#include "platform/graph/device_enumerator.h"
#include "platform/media/compressor_filter.h"

namespace platform {
namespace {

// The layer's own compressor filters unless a test puts another factory (or none) in place.
std::atomic<CompressorFilterFactory> gFactory{&makeCompressorFilter};

std::vector<DeviceEntry> entriesOfKind(EncoderKind kind)
{
    std::vector<DeviceEntry> entries;
    // The catalogue is computed once per run and never changes, so an entry may point into it.
    for (const EncoderEntry &encoder : allEncoders(kind)) {
        const EncoderEntry *target = &encoder;
        entries.push_back({{{"FriendlyName", encoder.friendlyName}}, [target](REFIID iid, void **out) {
                               return createCompressorFilter(*target, iid, out);
                           }});
    }
    return entries;
}

} // namespace

std::vector<DeviceEntry> videoCompressorEntries() { return entriesOfKind(EncoderKind::Video); }
std::vector<DeviceEntry> audioCompressorEntries() { return entriesOfKind(EncoderKind::Audio); }

void setCompressorFilterFactory(CompressorFilterFactory factory)
{
    gFactory.store(factory, std::memory_order_release);
}

HRESULT createCompressorFilter(const EncoderEntry &encoder, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const CompressorFilterFactory factory = gFactory.load(std::memory_order_acquire);
    if (!factory)
        return E_NOTIMPL;
    const HRESULT hr = factory(encoder, iid, out);
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

} // namespace platform
