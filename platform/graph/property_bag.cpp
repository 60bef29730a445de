// The device entries' property bags: named text properties read as BSTR variants.
#include "platform/graph/property_bag.h"

#include "platform/com/ref_counted.h"

namespace platform {
namespace {

class PropertyBag final : public RefCounted<IPropertyBag> {
public:
    explicit PropertyBag(std::vector<DeviceProperty> properties) : properties_(std::move(properties)) {}

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyBag)
            return handOut(static_cast<IPropertyBag *>(this), out);
        return noInterface(out);
    }

    HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog * /*log*/) override
    {
        if (!name || !value)
            return E_POINTER;
        const std::string wanted = utf8FromBstr(name);
        for (const DeviceProperty &property : properties_) {
            if (property.name != wanted)
                continue;
            // Every property of ours is text; a caller asking for a number gets the published
            // refusal rather than a conversion it did not expect.
            if (value->vt != VT_EMPTY && value->vt != VT_BSTR)
                return DISP_E_TYPEMISMATCH;
            BSTR text = bstrFromUtf8(property.value);
            if (!text)
                return E_OUTOFMEMORY;
            // A VT_BSTR passed in only names the wanted type: callers commonly set vt alone,
            // so its string is not looked at (and must not be one the caller owns).
            value->vt = VT_BSTR;
            value->bstrVal = text;
            return S_OK;
        }
        return E_INVALIDARG;
    }

    HRESULT Write(LPCOLESTR, VARIANT *) override { return E_NOTIMPL; }

private:
    ~PropertyBag() override = default;

    const std::vector<DeviceProperty> properties_;
};

} // namespace

HRESULT createPropertyBag(std::vector<DeviceProperty> properties, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<PropertyBag> bag = makeComObject<PropertyBag>(std::move(properties));
    if (!bag)
        return E_OUTOFMEMORY;
    return bag->QueryInterface(iid, out);
}

} // namespace platform
