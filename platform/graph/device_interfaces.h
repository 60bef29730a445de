// The system device enumerator's contract: device categories, entry enumerators, monikers,
// property bags, and the string and variant records a friendly name travels in.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/graph_types.h"

inline constexpr CLSID CLSID_SystemDeviceEnum = {
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_ICreateDevEnum = {
    0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IEnumMoniker = {
    0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMoniker = {
    0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IBindCtx = {
    0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Device categories.
inline constexpr CLSID CLSID_VideoCompressorCategory = {
    0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_AudioCompressorCategory = {
    0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_AudioInputDeviceCategory = {
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// Published codes a property bag answers with.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

// Strings handed across the property-bag interface: UTF-16, zero-terminated, in task memory,
// with their length in bytes stored in the 32 bits just before the first character. A BSTR
// points at the first character; null stands for the empty string.
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;
using BSTR = OLECHAR *;

// A copy of the zero-terminated `text` (null gives null); null when memory runs out.
BSTR SysAllocString(const OLECHAR *text);
// A copy of `length` characters of `text` plus a terminator; `text` null leaves them zero.
BSTR SysAllocStringLen(const OLECHAR *text, unsigned length);
// Frees a BSTR of SysAllocString or SysAllocStringLen; null does nothing.
void SysFreeString(BSTR text);
// The length in characters, without the terminator; 0 for null.
unsigned SysStringLen(BSTR text);

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

// A tagged value. Only the members the layer's property bags hand out are declared; a VT_BSTR
// variant owns its string, which VariantClear frees.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BSTR bstrVal;
        void *reserved[2]; // the published size: room for two pointers
    };
};

// Sets the variant to VT_EMPTY without looking at what it held.
void VariantInit(VARIANT *value);
// Frees what the variant owns and sets it to VT_EMPTY. E_POINTER for null.
HRESULT VariantClear(VARIANT *value);

struct IBindCtx; // bind contexts are accepted as null only
struct IErrorLog;
struct IMoniker;

// A set of named properties of one device entry.
struct IPropertyBag : IUnknown {
    // Reads the property `name` into `value`, which the caller has initialised. A value of
    // VT_EMPTY, or one whose vt alone names the property's own type, is filled in (the caller
    // clears it later; a string it held is not freed);
    // E_INVALIDARG when the bag has no such property, DISP_E_TYPEMISMATCH when another type
    // is asked for, E_POINTER for a null name or value. `log` is ignored.
    virtual HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog *log) = 0;
    // The layer's bags are read-only: E_NOTIMPL.
    virtual HRESULT Write(LPCOLESTR name, VARIANT *value) = 0;

protected:
    ~IPropertyBag() = default;
};

// One device entry of a category, as far as the editor and the converter use it.
struct IMoniker : IUnknown {
    // Creates the entry's object (a filter, for IID_IBaseFilter); each call makes a new one.
    // `context` and `left` are ignored. E_POINTER for a null `out`; E_NOTIMPL when the
    // entry's object cannot be made yet; the object's own failure passes through. `*out`
    // stays null on every failure.
    virtual HRESULT BindToObject(IBindCtx *context, IMoniker *left, REFIID iid, void **out) = 0;
    // Opens the entry's storage: IID_IPropertyBag gives a fresh bag of the entry's properties;
    // any other interface E_NOINTERFACE. `context` and `left` are ignored.
    virtual HRESULT BindToStorage(IBindCtx *context, IMoniker *left, REFIID iid, void **out) = 0;

protected:
    ~IMoniker() = default;
};

// Walks the entries of one category in their fixed order. Next hands out each moniker with a
// reference and answers S_FALSE when it gave fewer than asked; without a `fetched` counter
// only one may be asked for (E_INVALIDARG otherwise). Skip answers S_FALSE when it ran out.
struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG count, IMoniker **monikers, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    // An enumerator over the same entries, at the same position.
    virtual HRESULT Clone(IEnumMoniker **clone) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct ICreateDevEnum : IUnknown {
    // S_OK and an enumerator of the category's entries; S_FALSE and a null enumerator when the
    // category is empty or unknown; E_POINTER for a null `out`. The entries are those of the
    // moment of the call. `flags` is accepted and ignored.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD flags) = 0;

protected:
    ~ICreateDevEnum() = default;
};

namespace platform {

// Conversions between the layer's UTF-8 text and BSTRs. bstrFromUtf8 gives null when memory
// runs out (an empty text gives an empty string, not null); utf8FromBstr reads up to
// the first terminator and gives an empty text for null.
BSTR bstrFromUtf8(std::string_view text);
std::string utf8FromBstr(const OLECHAR *text);

} // namespace platform
