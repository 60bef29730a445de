// FindFreePin: pin enumeration with the connection, direction and media-type tests.
#include "render/find_free_pin.h"

ComPtr<IPin> FindFreePin(PIN_DIRECTION direction, IBaseFilter *filter, REFGUID majorType)
{
    if (!filter)
        return {};
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins)
        return {};

    // Not reset from pin to pin: a pin that proposes nothing is only a match of last resort
    // on a filter none of whose earlier candidates proposed types either.
    int typesSeen = 0;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK && pin) {
        PIN_INFO info{};
        if (pin->QueryPinInfo(&info) != S_OK)
            continue;
        // The info carries a reference of the pin's filter, which is of no use here.
        ComPtr<IBaseFilter> owner;
        owner.attach(info.pFilter);

        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.put()) == S_OK)
            continue;
        if (info.dir != direction)
            continue;
        ComPtr<IEnumMediaTypes> types;
        if (pin->EnumMediaTypes(types.put()) != S_OK || !types)
            continue;

        AM_MEDIA_TYPE *type = nullptr;
        while (types->Next(1, &type, nullptr) == S_OK && type) {
            ++typesSeen;
            const bool matches = type->majortype == majorType;
            DeleteMediaType(type);
            type = nullptr;
            if (matches)
                return pin;
        }
        if (typesSeen == 0)
            return pin;
    }
    return {};
}
