// The "Video fps config" dialog: the choice of the output frame rate and the fps MAX test.
#pragma once

#include "platform/window/message.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class EditorEngine;
class QCheckBox;
class QListWidget;

// Template and controls of the dialog.
inline constexpr int IDD_FPS_CONFIG = 119;
inline constexpr int IDC_FPS_LIST = 1021;
inline constexpr int IDC_FPS_TEST_BUTTON = 1022;
inline constexpr int IDC_RECOMMENDED_FPS = 1024;
inline constexpr int IDC_FPS_OK = 1025;

// What the dialog reaches of the shell's windows. Every part may be missing (nullptr or an
// empty function); the dialog then skips what it would have done there.
struct FpsConfigShell {
    // Owner of the dialog and of the display-depth advice.
    QWidget *mainWindow = nullptr;
    // The slider panel: the dialog sets the range and position of its frame-rate slider
    // (control 1004, a platform::TrackBar) and writes the playing rate into its label 1018.
    QWidget *sliderPanel = nullptr;
    // Enables the Config menu's ID_FPS_CONFIG item; called as the dialog ends.
    std::function<void()> enableFpsConfigItem;
    // Bits per pixel of the current display mode, asked when a test finishes. Empty: the depth
    // of the screen the dialog is on.
    std::function<int()> displayDepth;
};

// The dialog window. Its procedure handles WM_INITDIALOG (run by the constructor with the
// parameter), WM_COMMAND from its controls (BN_CLICKED from 1022, 1024 and 1025,
// LBN_SELCHANGE from 1021), WM_FPS_TEST and WM_CLOSE (the close box). The list's selection
// notifies only when the user changes it, never when the program selects an entry. Escape,
// which the platform's dialogs turn into IDCANCEL, is not handled: the dialog has no Cancel.
//
// The dialog is a registered window: the playback thread posts WM_FPS_TEST (wParam the rate in
// use, lParam 0 while the test goes on and 1 when it has finished) to handle(), which
// EditorEngine::setFpsTest makes fpsTestWindow while the dialog's test runs. The window's
// messages and every call into the engine run on the user-interface thread; a message posted
// after the window is gone is dropped.
//
// The dialog ends with 1 after OK and 0 when closed. Either way it first stops a test it runs,
// applies outputFps to the display graph, sets the playing rate to half the output rate and
// the frame-rate slider's range to 1 to the output rate, and enables ID_FPS_CONFIG.
class FpsConfigDialog final : public QDialog {
    Q_OBJECT

public:
    // Notification codes in WM_COMMAND's high word.
    static constexpr std::uint16_t kButtonClicked = 0;    // BN_CLICKED
    static constexpr std::uint16_t kSelectionChanged = 1; // LBN_SELCHANGE

    // parameter 1: a video has just been opened, the test starts at once; 0: opened from the
    // menu, the player stops and no test runs.
    FpsConfigDialog(EditorEngine &engine, FpsConfigShell shell, int parameter);
    ~FpsConfigDialog() override;

    HWND handle() const { return handle_; }
    // True while a test that this dialog started runs.
    bool isTestRunning() const { return dialogTestRunning; }

    // The dialog procedure; also reached through handle().
    LRESULT procedure(UINT message, WPARAM wParam, LPARAM lParam);

public slots:
    // Escape does nothing (see above).
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initialise(int parameter);
    void command(int controlId, int code);
    void listSelectionChanged();
    void testButton();
    void recommendedFpsBox();
    void testProgress(std::int32_t rate, LPARAM finished);
    void finish(int result);

    void startTest();
    void stopRunningTest();
    void selectEntry(int index);
    void adviseOnDisplayDepth();
    void setFrameRateLabel(std::int32_t rate);
    LRESULT sendToFrameRateSlider(UINT message, WPARAM wParam, LPARAM lParam);

    EditorEngine &engine_;
    FpsConfigShell shell_;
    HWND handle_ = nullptr;
    QListWidget *list_ = nullptr;
    QCheckBox *recommendedBox_ = nullptr;
    bool dialogTestRunning = false;
};

// Shows the dialog modally over shell.mainWindow with the parameter and returns its result:
// 1 after OK, 0 when closed. User-interface thread only.
int showFpsConfigDialog(EditorEngine &engine, const FpsConfigShell &shell, int parameter);
