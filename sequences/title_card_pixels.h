// Copying a picture Qt has painted (top-down) into one of the engine's bottom-up pixel buffers.
#pragma once

#include "engine/pixel_buffer.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

// The image's pixels through `map` (QRgb -> pixel word), rows bottom-up: image row r from the
// top becomes memory row height - 1 - r. The image must be QImage::Format_RGB32 (or ARGB32);
// a null image gives an empty buffer.
template <typename PixelMap>
PixelBuffer bottomUpPixels(const QImage &image, PixelMap map)
{
    if (image.isNull())
        return {};
    const int width = image.width();
    const int height = image.height();
    PixelBuffer pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        std::uint32_t *out = pixels.data() + static_cast<std::ptrdiff_t>(height - 1 - row) * width;
        for (int x = 0; x < width; ++x)
            out[x] = map(line[x]);
    }
    return pixels;
}

// The same with the pixel words as they are, the alpha byte cleared to the buffers' X = 0.
inline PixelBuffer bottomUpPixels(const QImage &image)
{
    return bottomUpPixels(image, [](QRgb pixel) { return static_cast<std::uint32_t>(pixel) & 0x00FFFFFFu; });
}
