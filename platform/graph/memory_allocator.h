// The memory allocator: a pool of equal buffers in ordinary memory, lent as media samples.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/graph/sample_interfaces.h"

inline constexpr CLSID CLSID_MemoryAllocator = {
    0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

namespace platform {

// Creator for the class table (ClassCreator form): a new allocator, asked for `iid`
// (IID_IUnknown or IID_IMemAllocator). `out` is cleared first. E_OUTOFMEMORY, E_NOINTERFACE.
//
// The allocator (IMemAllocator's contract in sample_interfaces.h):
// - SetProperties rounds cbBuffer up so that prefix + buffer is a multiple of the alignment and
//   grants the count asked for; it is refused while committed or while samples are out.
// - Commit allocates the buffers (again after a Decommit); GetBuffer blocks on a condition until
//   a sample is free or Decommit is called; AM_GBF_NOWAIT fails at once with VFW_E_TIMEOUT.
// - A lent sample holds a reference on its allocator, so the allocator outlives its samples.
//   A sample handed out by GetBuffer starts with count 1, no times, no flags, no media type,
//   and its actual data length equal to its size.
// - Decommit with samples out frees the memory when the last one comes back.
HRESULT createMemoryAllocator(REFIID iid, void **out);

// Allocators alive in the process, for leak checks in tests.
long liveMemoryAllocators();

} // namespace platform
