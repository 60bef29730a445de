// The preview panel's picture area: a 161 × 161 square into which the preview frame or the
// "Preview" picture is fitted, kept as an image that the preview thread and the panel share.
#pragma once

#include "engine/pixel_buffer.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <mutex>

inline constexpr int kPreviewAreaSide = 161;
inline constexpr int kDefaultPictureSide = 155;

// Where a picture of width × height pixels lands inside the square, keeping its proportions:
// the longer side fills the 161 pixels, the shorter one is scaled alike and centred, the
// scaled length and the offset both cut towards zero (a 320 × 240 picture becomes 161 × 120
// at 20 pixels from the top). The whole square for a square picture or one without pixels.
QRect fittedPictureRect(std::int32_t width, std::int32_t height);

// The picture shown when there is nothing to preview: 155 × 155, black, with the word
// "Preview" in white, Arial 14 pixels high and about 5 wide, centred across the rows 71 to 155.
// Needs a QGuiApplication for its font.
QImage defaultPreviewPicture();

// A bottom-up 32-bit frame (bytes B, G, R, X) as a top-down image of its own.
QImage topDownImage(const PixelBuffer &bits, std::int32_t width, std::int32_t height);

// The square as last drawn. draw() may be called from the preview thread while the panel
// reads snapshot() on the user-interface thread; a lock private to the object orders them.
class PreviewPictureArea {
public:
    PreviewPictureArea();

    // Fills the square black and stretches the whole picture into fittedPictureRect of its
    // size, pixel by pixel without smoothing. A null picture leaves the square black.
    void draw(const QImage &picture);
    // A copy of the square, 161 × 161.
    QImage snapshot() const;
    // Where the last picture went inside the square.
    QRect lastPictureRect() const;

private:
    mutable std::mutex lock_;
    QImage square_;
    QRect lastRect_;
};
