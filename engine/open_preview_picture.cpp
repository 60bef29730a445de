// Fitting pictures into the preview panel's square, and the "Preview" picture.
#include "engine/open_preview_picture.h"

#include <QFont>
#include <QPainter>

#include <cstddef>

namespace {

// The rectangle the word "Preview" is centred in, and its font.
constexpr int kCaptionTop = 71;
// In pixels, so the caption does not grow with the screen's resolution.
constexpr int kCaptionPixelHeight = 14;
constexpr int kCaptionAverageWidth = 5;

} // namespace

QRect fittedPictureRect(std::int32_t width, std::int32_t height)
{
    // Also catches sizes of zero or less, which would otherwise divide by zero or give a negative
    // length below.
    const QRect whole(0, 0, kPreviewAreaSide, kPreviewAreaSide);
    if (width <= 0 || height <= 0 || width == height)
        return whole;
    // In floating point first, as the offset is half of an unrounded remainder: 20.125 → 20.
    if (height > width) {
        // The cast comes first, so the product is formed in double and cannot overflow an int. For
        // 240 × 320, 161 × 240 / 320 gives 120.75: a width of 120 at offset 20, with 21 columns
        // left on the right.
        const double shown = static_cast<double>(kPreviewAreaSide) * width / height;
        const int offset = static_cast<int>((kPreviewAreaSide - shown) / 2);
        return QRect(offset, 0, static_cast<int>(shown), kPreviewAreaSide);
    }
    const double shown = static_cast<double>(kPreviewAreaSide) * height / width;
    const int offset = static_cast<int>((kPreviewAreaSide - shown) / 2);
    return QRect(0, offset, kPreviewAreaSide, static_cast<int>(shown));
}

QImage defaultPreviewPicture()
{
    QImage picture(kDefaultPictureSide, kDefaultPictureSide, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kCaptionPixelHeight);
    // Narrow the face until its average letter is no wider than asked.
    for (int stretch = 100; stretch > 50; stretch -= 5) {
        // Tries 100, 95 and so on down to 55; if no step is narrow enough, the face stays at 55.
        font.setStretch(stretch);
        if (QFontMetrics(font).averageCharWidth() <= kCaptionAverageWidth)
            break;
    }
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRect(0, kCaptionTop, kDefaultPictureSide, kDefaultPictureSide - kCaptionTop),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("Preview"));
    return picture;
}

// Copies the pixels, so the buffer may be composed into again while the image is in use. Returns a
// null image for a size without pixels or a buffer too small for it; a larger buffer is accepted.
QImage topDownImage(const PixelBuffer &bits, std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0 ||
        bits.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // The frame's fourth byte is not an alpha value; the image's must be opaque.
    for (int row = 0; row < height; ++row) {
        // Rows are packed, so a row starts at a multiple of the width. With a height of 240, image
        // row 0 comes from memory row 239.
        const std::uint32_t *in = bits.data() + static_cast<std::size_t>(height - 1 - row) * width;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < width; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    return image;
}

PreviewPictureArea::PreviewPictureArea() : square_(kPreviewAreaSide, kPreviewAreaSide, QImage::Format_RGB32)
{
    square_.fill(Qt::black);
}

void PreviewPictureArea::draw(const QImage &picture)
{
    // A null picture has size 0 × 0, for which this gives the whole square; hence the empty
    // rectangle stored below.
    const QRect target = fittedPictureRect(picture.width(), picture.height());
    // Held from the fill to the end of the drawing, so a snapshot never shows a half-drawn square.
    // The painter is declared later and thus destroyed first, ending its work before the lock is
    // released.
    const std::lock_guard<std::mutex> guard(lock_);
    square_.fill(Qt::black);
    lastRect_ = picture.isNull() ? QRect() : target;
    if (picture.isNull())
        return;
    QPainter painter(&square_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, picture);
}

QImage PreviewPictureArea::snapshot() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    // A deep copy, sharing no pixels with the square that the next draw() overwrites.
    return square_.copy();
}

QRect PreviewPictureArea::lastPictureRect() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    // Empty before the first draw and after a null picture.
    return lastRect_;
}
