// The list's two ways of starting a sequence playback and of coming back from it.
#include "app/sequence_list_playback.h"

#include "app/control_ids.h"
#include "app/main_window_builder.h"
#include "app/sequence_list_dialogs.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "engine/editor_engine.h"
#include "platform/kernel/event.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"

#include <memory>

namespace {

// The frame pump runs on the display graph's clock and passes within one output frame; only a
// display graph that failed to run keeps it away this long. Waiting for ever would leave the
// editor frozen with no way out.
constexpr std::uint32_t kPumpPassTimeoutMs = 10000;

enum class BusyMark { BeforeWait, AfterWait };

// Collects the set, restarts the display graph with the sound-track source connected, starts
// the replay, waits for the pump's first pass and shows the playback window.
void runPlayback(platform::ListView *list, BusyMark busy)
{
    EditorEngine &engine = editorEngine();
    const std::int32_t rows = list->rowCount();
    auto pumpPass = std::make_shared<platform::Event>(false, false);
    engine.pumpPassEvent.store(pumpPass);
    engine.collectSequences(list, rows);
    engine.stopDisplayGraph();
    engine.runDisplayGraph();
    engine.setSoundSourceActive(true);
    engine.startSequencePlayback();

    if (busy == BusyMark::BeforeWait)
        shellState().modalBusy = true;
    const bool passed = pumpPass->wait(kPumpPassTimeoutMs);
    if (!passed) {
        // No frames flow, so there is nothing to watch: undo the start as the window's Close
        // does, graph stopped first so that no pump runs while the counters are reset.
        engine.stopDisplayGraph();
        engine.resetSequencePlayback();
        shellState().modalBusy = false;
        return;
    }
    shellState().modalBusy = true;
    sequenceListDialogs().sequencePlaybackWindow(rows);
}

void restorePlayerAfterPlayback()
{
    EditorEngine &engine = editorEngine();
    const auto rate = static_cast<std::int32_t>(engine.outputFps.load(std::memory_order_relaxed));
    engine.setFrameRate(rate);
    setSliderPanelNumber(IDC_POSITION_LABEL, 0);
    setFrameRateSliderPosition(rate);
    setStateLine(shell_text::kStateStop);
}

// The playback window may have raised the main window above all others and resized it; it gets
// its standard outer size back where it stands.
void restoreMainWindow()
{
    QWidget *main = shellWindows().mainWindow;
    if (main == nullptr)
        return;
    if (main->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changing a window's flags hides it.
        main->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        main->show();
    }
    placeMainWindow(main);
}

} // namespace

void playSequencesFromDoubleClick(platform::ListView *list)
{
    EditorEngine &engine = editorEngine();
    engine.seekToFrame(0);
    engine.stop();
    engine.holdPlayback();
    runPlayback(list, BusyMark::AfterWait);

    engine.finishSequencePlayback();
    engine.runDisplayGraph();
    engine.showDisplayVideo();
    restorePlayerAfterPlayback();
    restoreMainWindow();
}

void playSequencesFromContextMenu(platform::ListView *list)
{
    EditorEngine &engine = editorEngine();
    runPlayback(list, BusyMark::BeforeWait);

    engine.finishSequencePlayback();
    restorePlayerAfterPlayback();
    restoreMainWindow();
    engine.runDisplayGraph();
}
