// The eight orientations of the output frame, the output frame size each one gives, and the
// orientation panel's flips and rotation.
#pragma once

#include <cstdint>

// Orientation modes. F(x, y) is the output pixel at column x and row y from the top of the
// picture as seen, S(r, c) the source pixel at row r from the top and column c; W and H the
// output frame's size, s the rows of the signature strip (16 when it is on, else 0).
inline constexpr std::int32_t OR_IDENTITY = 0;      // S(y, x)
inline constexpr std::int32_t OR_MIRROR = 1;        // S(y, W - 1 - x)
inline constexpr std::int32_t OR_FLIP = 2;          // S(H - 1 - s - y, x)
inline constexpr std::int32_t OR_ROT90CCW = 3;      // S(x, H - 1 - s - y)
inline constexpr std::int32_t OR_TRANSPOSE = 4;     // S(x, y)
inline constexpr std::int32_t OR_ROT180 = 5;        // S(H - 1 - s - y, W - 1 - x)
inline constexpr std::int32_t OR_ROT90CW = 6;       // S(W - 1 - x, y)
inline constexpr std::int32_t OR_ANTITRANSPOSE = 7; // S(W - 1 - x, H - 1 - s - y)

// Pixel rows of the signature strip laid over (or, turned, added below) the picture.
inline constexpr std::int32_t kSignatureRows = 16;

// Modes 3, 4, 6 and 7 exchange the roles of width and height.
constexpr bool isTransposedOrientation(std::int32_t mode)
{
    return mode == OR_ROT90CCW || mode == OR_TRANSPOSE || mode == OR_ROT90CW || mode == OR_ANTITRANSPOSE;
}

struct FrameSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const FrameSize &, const FrameSize &) = default;
};

// The output frame for a video of videoWidth × videoHeight pixels. Untransposed modes (and
// values outside 0 to 7) keep the video's size, the strip covering its bottom rows; transposed
// modes swap the two, and with the strip give (videoHeight - 16) × (videoWidth + 16): the strip
// is added below the turned picture and the source rows past videoHeight - 16 are dropped.
// A transposed strip on a video of 16 rows or fewer gives a width of 0 or less: no frame.
FrameSize outputFrameSize(std::int32_t mode, bool signature, std::int32_t videoWidth,
                          std::int32_t videoHeight);

// The orientation panel's three buttons, each applied to the picture as currently shown.
enum class OrientationChange { HorizontalFlip, VerticalFlip, Rotation };

// The mode after the change. Four rotations return to the start (0, 3, 5, 6), a flip pressed
// twice is undone. A mode outside 0 to 7 is returned unchanged.
std::int32_t changedOrientation(std::int32_t mode, OrientationChange change);
