// Dialog units: the layout grid of dialog templates, converted with the base units of the
// dialog font (6 x 13 pixels for 8-point MS Sans Serif).
#pragma once

#include <QRect>

namespace platform {

// A horizontal dialog unit is a quarter of the base width, truncated toward zero.
constexpr int duToPxX(int du) { return du * 6 / 4; }

// A vertical dialog unit is an eighth of the base height, truncated toward zero.
constexpr int duToPxY(int du) { return du * 13 / 8; }

// A template rectangle in pixels. Each of the four numbers converts on its own, as the
// platform's dialog manager does, so x + w in pixels may differ by one from the converted x + w.
constexpr QRect duRect(int x, int y, int w, int h)
{
    return QRect(duToPxX(x), duToPxY(y), duToPxX(w), duToPxY(h));
}

} // namespace platform
