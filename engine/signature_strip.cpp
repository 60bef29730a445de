// The signature strip, painted by Qt into a top-down image and copied into the bottom-up strip.
#include "engine/signature_strip.h"

#include "engine/orientation.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstddef>

namespace {

// The tallest line the strip's text rows (2 to 15) hold.
constexpr int kTextLineHeight = 14;

QFont signatureFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // Plain two-colour text, as a bitmap font draws it: the strip is black and white only.
    font.setStyleStrategy(QFont::NoAntialias);
    // 35 characters must fit a frame a little over 200 pixels wide.
    font.setStretch(QFont::Condensed);
    for (int pixels = kTextLineHeight; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= kTextLineHeight)
            break;
    }
    return font;
}

} // namespace

bool drawSignatureStrip(std::uint32_t *bits, std::int32_t width, const std::string &text)
{
    if (bits == nullptr || width <= 0)
        return false;
    const std::size_t pixels = static_cast<std::size_t>(width) * kSignatureRows;
    std::fill_n(bits, pixels, 0u);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return false;

    QImage image(width, kSignatureRows, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(Qt::white);
        painter.setFont(signatureFont());
        painter.drawText(QRect(0, 2, width, kSignatureRows - 2),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

    // The image is top-down with an opaque alpha byte; the strip is bottom-up with X = 0.
    for (int row = 0; row < kSignatureRows; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        std::uint32_t *out = bits + static_cast<std::ptrdiff_t>(kSignatureRows - 1 - row) * width;
        for (int x = 0; x < width; ++x)
            out[x] = line[x] & 0x00FFFFFFu;
    }
    return true;
}
