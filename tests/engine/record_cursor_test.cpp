// The pointer capture of a recording: the real pointer over a real video window, mapped through
// the picture's placement to output-frame pixels, sampled on a thread of its own as the frame
// pump samples it.
#include "engine/editor_engine.h"
#include "engine/video_placement.h"
#include "platform/kernel/process_exit.h"
#include "platform/window/window_registry.h"
#include "tests/support/qtest_main.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct PointerCase {
    const char *what;
    QPoint client; // in VideoWindow's client pixels
    CursorSample expected;
};

class RecordCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // VideoWindow sits inside a frame inside the main window, none of them at the screen's
        // origin, so that only VideoWindow's own origin maps the pointer right.
        mainWindow.setGeometry(150, 90, 700, 560);
        edge.setGeometry(7, 11, 660, 500);
        video.setGeometry(2, 3, 640, 480);
        mainWindow.show();
        handle = platform::registerWindow(&video, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
        engine.attachWindows(handle, nullptr, nullptr);
        engine.recordingSequence.store(&sequence);
        engine.takeVideoWindowOrigin();
    }

    void TearDown() override { platform::unregisterWindow(handle); }

    // Puts the pointer on a point of VideoWindow and records one sample on another thread.
    CursorSample sampleAt(QPoint client)
    {
        QCursor::setPos(video.mapToGlobal(client));
        std::thread pump([this] { engine.recordCursor(); });
        pump.join();
        return sequence.cursorTrack.empty() ? CursorSample{-1, -1} : sequence.cursorTrack.back();
    }

    void expectSamples(const PointerCase *cases, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const PointerCase &c = cases[i];
            const std::size_t before = sequence.cursorTrack.size();
            const CursorSample got = sampleAt(c.client);
            EXPECT_EQ(sequence.cursorTrack.size(), before + 1) << c.what << ": one sample per call";
            EXPECT_EQ(got.x, c.expected.x) << c.what;
            EXPECT_EQ(got.y, c.expected.y) << c.what;
        }
    }

    EditorEngine engine;
    Sequence sequence;
    QWidget mainWindow;
    QWidget edge{&mainWindow};
    QWidget video{&edge};
    HWND handle = nullptr;
};

TEST_F(RecordCursorTest, TheOriginIsVideoWindowsOwnClientCorner)
{
    const QPoint corner = video.mapToGlobal(QPoint(0, 0));
    ASSERT_NE(corner, QPoint(0, 0)) << "the fixture must keep the window away from the screen's origin";
    const ScreenPoint origin = engine.videoWindowOrigin.load();
    EXPECT_EQ(origin.x, corner.x());
    EXPECT_EQ(origin.y, corner.y());
}

TEST_F(RecordCursorTest, FramePictureFillingTheWindowMapsWithUpwardYAndStrictEdges)
{
    // 320 x 240 frame pixels shown at 640 x 480 from the window's corner.
    engine.placement = PicturePlacement{240.0f, 320.0f, 0.0f, 0.0f, 640.0f, 480.0f};
    const PointerCase cases[] = {
        {"middle of the right half", {320, 120}, {160, 180}},
        {"first column", {0, 120}, {0, 0}},
        {"first row", {320, 0}, {0, 0}},
        {"first pixel inside", {1, 1}, {0, 239}},
        {"last pixel inside", {639, 479}, {319, 0}},
        {"column past the right edge", {640, 120}, {0, 0}},
        {"row past the bottom edge", {320, 480}, {0, 0}},
        {"left of the window", {-5, 120}, {0, 0}},
        {"above the window", {320, -40}, {0, 0}},
        {"far below the window", {320, 900}, {0, 0}},
    };
    expectSamples(cases, std::size(cases));
}

TEST_F(RecordCursorTest, PortraitPictureLetterboxedRecordsTheSideBarsAsOutside)
{
    // A 240 x 320 frame in the 640 x 480 window: 360 pixels wide from x = 140.
    engine.placement = letterboxPlacement(640, 480, 240, 320);
    ASSERT_FLOAT_EQ(engine.placement.left, 140.0f);
    ASSERT_FLOAT_EQ(engine.placement.width, 360.0f);
    const PointerCase cases[] = {
        {"left bar", {100, 240}, {0, 0}},
        {"right bar", {600, 240}, {0, 0}},
        {"picture's first column", {140, 240}, {0, 0}},
        {"picture's last column", {499, 240}, {239, 160}},
        {"first column past the picture", {500, 240}, {0, 0}},
        {"middle of the picture", {320, 240}, {120, 160}},
        {"picture's top left, one in", {141, 1}, {0, 319}},
    };
    expectSamples(cases, std::size(cases));
}

TEST_F(RecordCursorTest, AWindowMovedSinceTheOriginWasTakenIsMappedFromTheOldOrigin)
{
    // The origin is the UI thread's copy: the sampling thread never asks the window.
    engine.placement = PicturePlacement{240.0f, 320.0f, 0.0f, 0.0f, 640.0f, 480.0f};
    const QPoint oldCorner = video.mapToGlobal(QPoint(0, 0));
    mainWindow.move(mainWindow.pos() + QPoint(40, 20));
    QCursor::setPos(oldCorner + QPoint(320, 120));
    std::thread pump([this] { engine.recordCursor(); });
    pump.join();
    ASSERT_EQ(sequence.cursorTrack.size(), 1u);
    EXPECT_EQ(sequence.cursorTrack.back().x, 160);
    EXPECT_EQ(sequence.cursorTrack.back().y, 180);

    // Taken again, it follows the window.
    engine.takeVideoWindowOrigin();
    const ScreenPoint origin = engine.videoWindowOrigin.load();
    EXPECT_EQ(QPoint(origin.x, origin.y), video.mapToGlobal(QPoint(0, 0)));
    EXPECT_NE(QPoint(origin.x, origin.y), oldCorner);
}

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tvr_test::PrivateRuntimeDirs folders;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
