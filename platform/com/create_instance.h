// Creation by class identifier straight into a ComPtr.
#pragma once

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"

// The in-process object of class `clsid` asked for `iid` (which must name T), or none when it
// cannot be made. Any thread.
template <class T>
ComPtr<T> createInProcess(REFCLSID clsid, REFIID iid)
{
    ComPtr<T> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void **>(object.put()))))
        object = nullptr;
    return object;
}
