// Title cards: the accessors of a listed sequence's title and font, the drawing of the card
// and the start of a sequence for playback or rendering.
#include "sequences/title_cards.h"

#include "engine/editor_engine.h"
#include "engine/media_time.h"
#include "platform/ffmpeg/video_reader.h"
#include "sequences/background_colours.h"
#include "sequences/pointer_pictures.h"
#include "sequences/title_card_font.h"
#include "sequences/title_card_lines.h"
#include "sequences/title_card_pixels.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <utility>

const char *EditorEngine::sequenceTitle(std::int32_t position)
{
    return sequenceList.at(position).title.c_str();
}

void EditorEngine::setSequenceTitle(std::int32_t position, const char *text)
{
    sequenceList.at(position).setTitle(text);
}

FontChoice &EditorEngine::sequenceFont(std::int32_t position) { return sequenceList.at(position).fontChoice; }

void EditorEngine::setSequenceFont(std::int32_t position, FontChoice choice)
{
    sequenceList.setFontChoice(position, std::move(choice));
}

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

QColor qColourOf(std::uint32_t colour) { return QColor::fromRgb(static_cast<QRgb>(pixelFromColour(colour))); }

// The lines of the broken title as drawn: a line feed ends a line, and so does a CR LF pair;
// a carriage return anywhere else has no glyph to draw.
QStringList drawnLines(const std::u32string &broken)
{
    QString text = QString::fromUcs4(broken.data(), static_cast<qsizetype>(broken.size()));
    text.remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'));
}

void drawTitle(QImage &image, const char *title, const FontChoice &choice)
{
    QFont font = choice.titleFont.height != 0 ? titleCardFont(choice.titleFont, &image) : QFont();
    font.setWordSpacing(static_cast<qreal>(kTitleJustificationPixels) / kTitleJustificationBreaks);
    const QFontMetrics metrics(font, &image);

    const int width = image.width();
    const int height = image.height();
    const int averageWidth = metrics.averageCharWidth();
    const std::int32_t charsPerLine = averageWidth > 0 ? width / averageWidth : width;
    const std::u32string ucs4 = QString::fromUtf8(title).toStdU32String();
    const TitleLines lines = breakTitleLines(ucs4, charsPerLine);
    const int lineHeight = metrics.height();
    const int top = height / 2 - (lines.lineCount * lineHeight) / 2;

    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(qColourOf(choice.textColour));
    const QStringList drawn = drawnLines(lines.text);
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        const QRect slot(0, top + static_cast<int>(i) * lineHeight, width, lineHeight);
        painter.drawText(slot, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                         drawn[i]);
    }
}

} // namespace

PixelBuffer BuildTitleCard(std::int32_t width, std::int32_t height, const char *title,
                           std::uint32_t backgroundColour, const FontChoice &choice)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(qColourOf(backgroundColour));
    // The fill's one-pixel outline in the default black pen.
    const QRgb black = qRgb(0, 0, 0);
    for (int x = 0; x < width; ++x) {
        image.setPixel(x, 0, black);
        image.setPixel(x, height - 1, black);
    }
    for (int y = 0; y < height; ++y) {
        image.setPixel(0, y, black);
        image.setPixel(width - 1, y, black);
    }
    // Text needs the font database, which only a QGuiApplication brings.
    if (title != nullptr && *title != '\0' &&
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
        drawTitle(image, title, choice);
    return bottomUpPixels(image);
}

void StartSequence(EditorEngine &engine, std::int32_t k)
{
    engine.titleFramesLeft.store(0, relaxed);
    engine.playerState.store(PS_PAUSE, relaxed);

    Sequence &sequence = engine.sequenceList.at(engine.playList.position(k));
    engine.currentSequence.store(&sequence, relaxed);
    // The product is taken in single precision, like the rate itself.
    const float titleFrames = static_cast<float>(sequence.titleSeconds) * engine.outputFps.load(relaxed);
    engine.titleFramesLeft.store(static_cast<std::int32_t>(std::trunc(titleFrames)), relaxed);

    engine.titleCardBitmap = BuildTitleCard(engine.frameWidth, engine.frameHeight, sequence.title.c_str(),
                                            sequence.backgroundColour, sequence.fontChoice);
    engine.titleCardBits = engine.titleCardBitmap.empty() ? nullptr : engine.titleCardBitmap.data();

    engine.setCursorHotSpot(sequence.cursorId);
    engine.cursorImage = loadPointerPicture(sequence.cursorId - kCursorIdOffset);
    engine.cursorMask = loadPointerMask(sequence.cursorId - kMaskIdOffset);

    engine.journalCursor.store(sequence.journal.empty() ? kNoJournalPosition : 0, relaxed);

    // Frame 0 is never replayed: a sequence recorded from the very start plays from frame 1.
    std::uint32_t startFrame = static_cast<std::uint32_t>(sequence.startFrame);
    if (startFrame == 0)
        startFrame = 1;
    engine.currentFrame.store(startFrame, relaxed);
    if (engine.videoReader != nullptr)
        engine.videoReader->seek(frameStartHns(startFrame, engine.timePerFrame));
    engine.refreshRequest.store(true, relaxed);

    // Not recording, so the rate change journals nothing.
    if (!sequence.journal.empty())
        engine.setFrameRate(static_cast<std::int32_t>(sequence.journal.front().rate));

    engine.sequencesToStart.fetch_sub(1, relaxed);
}
