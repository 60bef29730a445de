// FindFreePin: the first unconnected pin of a filter in one direction that can carry a major type.
#pragma once

#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"

// Goes through the filter's pins in order. A pin is a candidate when its pin information can
// be read, it is not connected, it has the wanted direction and its media-type enumerator can
// be obtained. A candidate is the result when one of its proposed types has `majorType`, or
// when no pin looked at so far (it included) has proposed any type at all: the count of
// proposed types runs over the whole search, so a pin with no types of its own is taken only
// when no earlier candidate proposed types. None when the filter is null, its pins cannot be
// enumerated, or no pin qualifies. The result carries one reference of the caller's. Any
// thread that may call the filter's pins.
ComPtr<IPin> FindFreePin(PIN_DIRECTION direction, IBaseFilter *filter, REFGUID majorType);
