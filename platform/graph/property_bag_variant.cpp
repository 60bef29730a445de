// BSTR and VARIANT helpers in task memory, and the UTF-8 conversions of the layer's names.
#include "platform/graph/device_interfaces.h"

#include <cstdint>
#include <cstring>

#include <QString>

#include "platform/com/class_registry.h"

namespace {

// The block starts with the byte length; the BSTR points just past it.
constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);

// Steps back over the length prefix to the address CoTaskMemAlloc returned. Only valid for strings
// made by SysAllocStringLen: a plain character array has no prefix in front of it.
std::uint32_t *blockOf(BSTR text)
{
    return reinterpret_cast<std::uint32_t *>(reinterpret_cast<unsigned char *>(text) - kPrefixBytes);
}

unsigned lengthOf(const OLECHAR *text)
{
    unsigned n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

} // namespace

BSTR SysAllocString(const OLECHAR *text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, lengthOf(text));
}

// Lays out prefix, characters and terminator in one block. For length 3 that is 4 + 6 + 2 = 12
// bytes, with 6 stored in the prefix, since the terminator is not counted.
BSTR SysAllocStringLen(const OLECHAR *text, unsigned length)
{
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    // Keeps the whole block within 32 bits, so the cast of the byte length below cannot cut it.
    if (bytes > UINT32_MAX - kPrefixBytes - sizeof(OLECHAR))
        return nullptr;
    auto *block = static_cast<unsigned char *>(CoTaskMemAlloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const auto byteLength = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteLength, kPrefixBytes);
    auto *chars = reinterpret_cast<OLECHAR *>(block + kPrefixBytes);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

void SysFreeString(BSTR text)
{
    if (text)
        CoTaskMemFree(blockOf(text));
}

// Takes the length from the prefix rather than by scanning, so zero characters inside the string
// are counted.
unsigned SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, blockOf(text), kPrefixBytes);
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT *value)
{
    if (!value)
        return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->reserved[0] = value->reserved[1] = nullptr;
}

HRESULT VariantClear(VARIANT *value)
{
    if (!value)
        return E_POINTER;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    // Back to VT_EMPTY, so a second clear finds no string and cannot free the same one twice.
    VariantInit(value);
    return S_OK;
}

namespace platform {

BSTR bstrFromUtf8(std::string_view text)
{
    const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    static_assert(sizeof(QChar) == sizeof(OLECHAR));
    // The length is in UTF-16 units and passed explicitly. Empty text still gives an allocated
    // BSTR of length 0, so null means the allocation was refused.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(wide.utf16()),
                             static_cast<unsigned>(wide.size()));
}

std::string utf8FromBstr(const OLECHAR *text)
{
    if (!text)
        return {};
    // Up to the first terminator: callers also pass plain zero-terminated names.
    const QString wide = QString::fromUtf16(text, lengthOf(text));
    return wide.toUtf8().toStdString();
}

} // namespace platform
