// Raw interface pointers kept in fields, as the engine keeps its graph objects: made in-process
// by class, and released once.
#pragma once

#include <utility>

#include "platform/com/class_registry.h"

// The object of class `clsid` asked for `iid`, with one reference for the caller; none when it
// cannot be made.
template <class T>
T *createInProcess(REFCLSID clsid, REFIID iid)
{
    void *raw = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw)))
        return nullptr;
    return static_cast<T *>(raw);
}

// Releases what `field` holds, if anything, and leaves it empty.
template <class T>
void releaseField(T *&field)
{
    if (T *object = std::exchange(field, nullptr))
        object->Release();
}
