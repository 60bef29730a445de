// What the render tests share: registered widgets standing for the editor's windows, the list
// of sequences, and the engine brought back to rest after each test.
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <thread>

#include "engine/editor_engine.h"
#include "platform/ui/list_view.h"
#include "platform/window/window_registry.h"
#include "render/render_progress_dialog.h"

// A registered widget standing for one of the editor's windows.
struct Window {
    QWidget widget;
    HWND handle = platform::registerWindow(&widget, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
};

// The engine with a main window, a video window and the sequence list view of the shell.
struct RenderWindows {
    EditorEngine &engine = editorEngine();
    Window mainWindow;
    Window videoWindow;
    QWidget listPanel;
    platform::ListView list{&listPanel};

    // A fresh player attached to the windows, and the list view's two columns.
    void attach()
    {
        engine.resetPlayer();
        engine.attachWindows(videoWindow.handle, nullptr, mainWindow.handle);
        list.insertColumn(0, "Label", 125);
        list.insertColumn(1, "Seq", 35);
    }

    // Runs the user-interface thread's events until the render has ended or `bound` has passed,
    // so that a render that never ends fails its test instead of hanging it.
    static void waitForRenderEnd(const RenderProgressDialog &dialog,
                                 std::chrono::steady_clock::duration bound)
    {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (dialog.state() == RenderProgressDialog::State::Running &&
               std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Whatever a test left running is stopped and every sequence deleted.
    void release()
    {
        engine.stopRender();
        engine.stopDisplayGraph();
        engine.releaseDisplayGraph();
        engine.stopVideoSource();
        while (engine.sequenceList.count() > 0)
            engine.deleteSequence(0);
        engine.currentSequence = nullptr;
        engine.progressWindow = nullptr;
        engine.frameWidth = engine.frameHeight = 0;
    }
};
