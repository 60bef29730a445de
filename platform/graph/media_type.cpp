// Copying and freeing media type records in task memory.
#include "platform/graph/media_type.h"

#include <cstring>

#include "platform/com/class_registry.h"

// Treats a media type record as owning its format block and one reference on pUnk, so copying
// duplicates the block and adds a reference, while freeing undoes both. Records made by
// CreateMediaType go back through DeleteMediaType, which also frees the record itself.
void FreeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE *dst, const AM_MEDIA_TYPE *src)
{
    if (!dst || !src)
        return E_POINTER;
    if (dst == src)
        return S_OK;
    *dst = *src;
    if (src->cbFormat != 0 && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            dst->cbFormat = 0;
            // The struct assignment copied the source's pointer without a reference, so leaving it
            // would make a later FreeMediaType release one that dst never took.
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        // A size without a block (or a block without a size) describes nothing to copy.
        dst->cbFormat = 0;
        dst->pbFormat = nullptr;
    }
    if (dst->pUnk)
        dst->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *src)
{
    if (!src)
        return nullptr;
    auto *copy = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return nullptr;
    if (FAILED(CopyMediaType(copy, src))) {
        // CopyMediaType leaves a failed copy owning nothing, so only the record needs freeing.
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}
