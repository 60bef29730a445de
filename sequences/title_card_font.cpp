// The title font description as a Qt font, and back.
#include "sequences/title_card_font.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The largest value in [low, high] whose measure does not exceed the target, for a measure
// that grows with the value; low when even low exceeds it. `guess` starts the search near
// the answer, and the steps from there are few because the measure is close to linear.
int largestNotAbove(int low, int high, int guess, int target, const std::function<int(int)> &measure)
{
    int value = std::clamp(guess, low, high);
    while (value > low && measure(value) > target)
        --value;
    while (value < high && measure(value + 1) <= target)
        ++value;
    return value;
}

constexpr int kMaxPixelSize = 2000;
constexpr int kMinStretch = 1; // QFont's range of stretch factors, in percent
constexpr int kMaxStretch = 4000;

} // namespace

QFont titleCardFont(const TitleFont &description, QPaintDevice *device)
{
    QFont font;
    const auto faceBytes =
        static_cast<qsizetype>(strnlen(description.faceName.data(), description.faceName.size()));
    if (faceBytes > 0)
        font.setFamily(QString::fromUtf8(description.faceName.data(), faceBytes));
    if (description.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(description.weight, 1, 1000)));
    else
        font.setWeight(QFont::Normal);
    font.setItalic(description.italic != 0);
    font.setUnderline(description.underline != 0);
    font.setStrikeOut(description.strikeOut != 0);

    const auto metricsAt = [device](const QFont &f) {
        return device ? QFontMetrics(f, device) : QFontMetrics(f);
    };

    if (description.height < 0) {
        font.setPixelSize(std::min(-description.height, kMaxPixelSize));
    } else if (description.height > 0) {
        const int cell = description.height;
        const int pixels = largestNotAbove(1, kMaxPixelSize, cell * 4 / 5, cell, [&](int size) {
            QFont trial = font;
            trial.setPixelSize(size);
            return metricsAt(trial).height();
        });
        font.setPixelSize(pixels);
    }

    if (description.width > 0) {
        const int natural = std::max(1, metricsAt(font).averageCharWidth());
        const int target = description.width;
        const auto widthAt = [&](int stretch) {
            QFont trial = font;
            trial.setStretch(stretch);
            return metricsAt(trial).averageCharWidth();
        };
        int stretch = largestNotAbove(kMinStretch, kMaxStretch, target * 100 / natural, target, widthAt);
        // The widest stretch not above the width may fall short of it when the next one jumps
        // past; take whichever of the two lies nearer.
        if (stretch < kMaxStretch && widthAt(stretch + 1) - target < target - widthAt(stretch))
            ++stretch;
        font.setStretch(stretch);
    }
    return font;
}

TitleFont titleFontOf(const QFont &font)
{
    TitleFont description;
    description.height = -QFontInfo(font).pixelSize();
    description.width = 0;
    description.weight = font.weight();
    description.italic = font.italic() ? 1 : 0;
    description.underline = font.underline() ? 1 : 0;
    description.strikeOut = font.strikeOut() ? 1 : 0;
    const QByteArray family = font.family().toUtf8();
    std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(family.size()), description.faceName.size() - 1);
    // Never end inside a character: back off over continuation bytes (10xxxxxx).
    while (bytes > 0 && bytes < static_cast<std::size_t>(family.size()) &&
           (static_cast<unsigned char>(family[static_cast<qsizetype>(bytes)]) & 0xC0u) == 0x80u)
        --bytes;
    std::memcpy(description.faceName.data(), family.constData(), bytes);
    description.faceName[bytes] = '\0';
    return description;
}
