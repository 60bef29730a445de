// The pointer pictures a sequence can carry, read from the program's bitmap resources.
#include "sequences/pointer_pictures.h"

#include "sequences/title_card_pixels.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFFu;
constexpr int kMidGrey = 128;

QImage loadBitmap(std::int32_t id)
{
    QImage image(QStringLiteral(":/bitmaps/%1.png").arg(id));
    // A missing resource loads as a null image and leaves by the same exit as one of the wrong
    // size.
    if (image.isNull() || image.width() != kPointerSide || image.height() != kPointerSide)
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

PixelBuffer loadPointerPicture(std::int32_t bitmapId) { return bottomUpPixels(loadBitmap(bitmapId)); }

PixelBuffer loadPointerMask(std::int32_t maskBitmapId)
{
    // Each pixel becomes full white or zero, grey 127 to 0 and 128 to 0x00FFFFFF, because an
    // in-between value would let stray bits of the frame through the AND.
    return bottomUpPixels(loadBitmap(maskBitmapId),
                          [](QRgb pixel) { return qGray(pixel) >= kMidGrey ? kWhite : std::uint32_t{0}; });
}
