// Creation of objects by class identifier, component library initialisation, task memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 1;
inline constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 2;
inline constexpr std::uint32_t CLSCTX_INPROC = 3;

inline constexpr std::uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;
inline constexpr std::uint32_t COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr std::uint32_t COINIT_SPEED_OVER_MEMORY = 0x8;

// Creates an instance of a class known to the layer and asks it for `iid`. Any thread; it
// does not require CoInitialize (every class of the layer lives in this process).
// Results: E_POINTER when `out` is null; otherwise `*out` is cleared first and stays null on
// every failure. REGDB_E_CLASSNOTREG for a class the layer does not know or that is
// unavailable on this machine, or when `clsContext` asks for no in-process kind;
// CLASS_E_NOAGGREGATION when `outer` is given (no class of the layer aggregates);
// E_NOINTERFACE when the object lacks `iid`; E_OUTOFMEMORY; or the class's own failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, std::uint32_t clsContext, REFIID iid, void **out);

// Per-thread initialisation count. S_OK the first time on a thread (and again after it has
// been balanced by CoUninitialize), S_FALSE when the thread is already initialised. The
// reserved pointer and the concurrency flags are accepted and ignored: the layer's objects
// are all free-threaded. Each successful call wants one CoUninitialize on the same thread.
HRESULT CoInitialize(void *reserved);
HRESULT CoInitializeEx(void *reserved, std::uint32_t coInit);
void CoUninitialize();

// Task memory: blocks handed across interfaces (format blocks, names). The receiver frees
// them with CoTaskMemFree. CoTaskMemAlloc(0) returns a valid block; null means out of memory.
// CoTaskMemFree(nullptr) does nothing.
void *CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void *block);

namespace platform {

// Makes an object of one class and asks it for `iid`, with the same results as the matching
// part of CoCreateInstance (`out` is never null when called; clear it on failure).
using ClassCreator = HRESULT (*)(REFIID iid, void **out);

struct ClassEntry {
    CLSID clsid;
    ClassCreator create;
};

// Every class CoCreateInstance makes, in one table (platform/registry/class_table.cpp): an entry
// there is the only way a class becomes creatable. (No static self-registration: the linker
// would drop an unreferenced registrar from a static library.)
std::span<const ClassEntry> builtInClasses();

// For tests: replaces the creator of one class identifier (known to the table or not) until
// clearClassOverrides. A null creator makes the class unavailable (REGDB_E_CLASSNOTREG).
// Thread-safe; a creation already under way keeps the creator it looked up.
void overrideClass(REFCLSID clsid, ClassCreator creator);
void clearClassOverrides();

} // namespace platform
