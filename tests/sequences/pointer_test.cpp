// The pointer pictures: each mask and colour picture fit together, and each hot spot lies on
// its pointer, the same for the picture drawn into frames and for the pointer shown while
// recording.
#include "engine/editor_engine.h"
#include "sequences/pointer_pictures.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFF;

// Pixel (x, y), y counted from the top, of a 32 x 32 bottom-up picture.
std::uint32_t at(const PixelBuffer &picture, int x, int y)
{
    return picture[static_cast<std::size_t>(kPointerSide - 1 - y) * kPointerSide +
                   static_cast<std::size_t>(x)];
}

// Hot spots of the pointer resources shown while recording ("id x y" lines).
std::map<int, std::pair<int, int>> pointerResourceHotSpots()
{
    std::map<int, std::pair<int, int>> spots;
    QFile file(QStringLiteral(":/cursors/hotspots.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return spots;
    QTextStream in(&file);
    while (!in.atEnd()) {
        int id = 0, x = 0, y = 0;
        in >> id >> x >> y;
        if (in.status() == QTextStream::Ok && id != 0)
            spots[id] = {x, y};
    }
    return spots;
}

TEST(PointerPicturesTest, MaskAndPictureAgreeAndTheHotSpotIsOnThePointer)
{
    const auto resourceSpots = pointerResourceHotSpots();
    ASSERT_FALSE(resourceSpots.empty());
    for (const std::int32_t id : kPointerChoices) {
        SCOPED_TRACE(id);
        const PixelBuffer picture = loadPointerPicture(id);
        const PixelBuffer mask = loadPointerMask(id + kMaskIdOffset);
        ASSERT_EQ(picture.size(), 32u * 32u);
        ASSERT_EQ(mask.size(), 32u * 32u);

        int covered = 0, coloured = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            ASSERT_TRUE(mask[i] == 0 || mask[i] == kWhite) << "mask pixel " << i << " is not two-coloured";
            // Where the frame shows through, OR must add nothing to it.
            ASSERT_FALSE(mask[i] == kWhite && picture[i] != 0)
                << "picture visible at " << i << " outside its mask";
            covered += mask[i] == 0 ? 1 : 0;
            coloured += (mask[i] == 0 && picture[i] != 0) ? 1 : 0;
        }
        EXPECT_GT(covered, 0);
        EXPECT_GT(coloured, 0) << "a pointer drawn all black";

        // The hot spot the frames are drawn with: from the table, or for a choice the table
        // leaves out the one the previous sequence set (here: none yet).
        auto engine = std::make_unique<EditorEngine>();
        engine->cursorHotX = -1;
        engine->cursorHotY = -1;
        engine->setCursorHotSpot(id + kCursorIdOffset);
        const auto resource = resourceSpots.find(id + kCursorIdOffset);
        ASSERT_NE(resource, resourceSpots.end()) << "no pointer resource hot spot";
        if (engine->cursorHotX >= 0) {
            EXPECT_EQ(std::make_pair(engine->cursorHotX, engine->cursorHotY), resource->second)
                << "the pointer shown while recording and the one drawn would point at different places";
        }
        const auto [hotX, hotY] = resource->second;
        ASSERT_TRUE(hotX >= 0 && hotX < kPointerSide && hotY >= 0 && hotY < kPointerSide);
        EXPECT_EQ(at(mask, hotX, hotY), 0u) << "hot spot (" << hotX << ", " << hotY << ") off the pointer";
    }
}

TEST(PointerPicturesTest, MissingOrMisshapenResourcesGiveEmptyPictures)
{
    EXPECT_TRUE(loadPointerPicture(999).empty());
    EXPECT_TRUE(loadPointerMask(999).empty());
    EXPECT_TRUE(loadPointerPicture(10127 + kMaskIdOffset).empty());
    // The toolbar strip exists but is not 32 x 32.
    EXPECT_TRUE(loadPointerPicture(106).empty());
}

} // namespace
