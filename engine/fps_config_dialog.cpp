// The "Video fps config" dialog: its template, its procedure and the fps MAX test's control flow
// on the user-interface side.
#include "engine/fps_config_dialog.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>

#include <string>
#include <utility>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Controls of the slider panel that the dialog configures.
constexpr int kFrameRateSlider = 1004;
constexpr int kFrameRateLabel = 1018;

constexpr std::int32_t kHighestRate = 15;
// Below this recommendation a deep display mode is worth pointing out.
constexpr std::int32_t kAdviceBelowRate = 9;
constexpr int kShallowDisplayDepth = 16;
constexpr WPARAM kRedraw = 1;

constexpr const char *kTestButtonRunning = "Stop";
constexpr const char *kTestButtonIdle = "fps Test";
constexpr const char *kAdviceCaption = "Display settings";

const platform::DialogTemplate &fpsConfigTemplate()
{
    using platform::ControlKind;
    // The rates on the left, the actions in a column beside them, OK at the bottom.
    static const platform::DialogTemplate layout{
        IDD_FPS_CONFIG,
        "Video fps config",
        150,
        112,
        {
            {IDC_FPS_LIST, ControlKind::ListBox, "", 7, 7, 48, 98},
            {IDC_FPS_TEST_BUTTON, ControlKind::PushButton, "fps MAX Test", 66, 7, 76, 14},
            {IDC_RECOMMENDED_FPS, ControlKind::ManualCheckBox, "Recommended fps", 66, 30, 76, 10},
            {IDC_FPS_OK, ControlKind::DefPushButton, "OK", 66, 91, 76, 14},
        }};
    return layout;
}

// Rates are compared and listed as whole frames per second, cut towards zero.
std::int32_t wholeRate(float fps) { return static_cast<std::int32_t>(fps); }

std::string adviceText(int depth)
{
    return "Your display is currently set to " + std::to_string(depth) +
           " bits per pixel.\n To improve the frame rate performance you should set this value to 16 "
           "bits per pixel.\n Refer to 'Change the display setting' in the Tessel Video Editor Help.";
}

} // namespace

FpsConfigDialog::FpsConfigDialog(EditorEngine &engine, FpsConfigShell shell, int parameter)
    : QDialog(shell.mainWindow), engine_(engine), shell_(std::move(shell))
{
    platform::buildDialogContents(this, fpsConfigTemplate());
    setFixedSize(size());
    list_ = qobject_cast<QListWidget *>(platform::findControl(this, IDC_FPS_LIST));
    recommendedBox_ = qobject_cast<QCheckBox *>(platform::findControl(this, IDC_RECOMMENDED_FPS));

    handle_ = platform::registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure(message, wParam, lParam);
    });

    // Program selections run under a signal blocker, so this reports the user's changes only.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            procedure(WM_COMMAND, MAKEWPARAM(IDC_FPS_LIST, kSelectionChanged), 0);
    });
    for (int id : {IDC_FPS_TEST_BUTTON, IDC_RECOMMENDED_FPS, IDC_FPS_OK}) {
        if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, id)))
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                procedure(WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(id), kButtonClicked), 0);
            });
    }

    procedure(WM_INITDIALOG, 0, parameter);
}

FpsConfigDialog::~FpsConfigDialog() { platform::unregisterWindow(handle_); }

LRESULT FpsConfigDialog::procedure(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initialise(static_cast<int>(lParam));
        return 1;
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_FPS_TEST:
        testProgress(static_cast<std::int32_t>(wParam), lParam);
        return 0;
    case WM_CLOSE:
        finish(0);
        return 0;
    default:
        return 0;
    }
}

void FpsConfigDialog::reject() {}

void FpsConfigDialog::closeEvent(QCloseEvent *event)
{
    // The procedure decides: it ends the dialog itself.
    event->ignore();
    procedure(WM_CLOSE, 0, 0);
}

void FpsConfigDialog::initialise(int parameter)
{
    if (parameter != 0)
        recommendedBox_->setEnabled(false);
    else
        engine_.stop();
    recommendedBox_->setChecked(wholeRate(engine_.outputFps.load(relaxed)) ==
                                wholeRate(engine_.recommendedFps.load(relaxed)));

    sendToFrameRateSlider(TBM_SETRANGE, kRedraw, MAKELPARAM(1, kHighestRate));
    sendToFrameRateSlider(TBM_SETTICFREQ, 1, 0);

    {
        const QSignalBlocker quiet(list_);
        for (std::int32_t rate = 1; rate <= kHighestRate; ++rate)
            list_->addItem(QString::number(rate));
    }
    selectEntry(wholeRate(engine_.outputFps.load(relaxed)) - 1);

    // Whatever was chosen before, the player runs at the highest rate while the dialog is up.
    engine_.outputFps.store(static_cast<float>(kHighestRate), relaxed);
    engine_.applyOutputFps();
    engine_.setFrameRate(kHighestRate);
    setFrameRateLabel(kHighestRate);

    if (parameter == 0)
        return;
    selectEntry(kHighestRate - 1);
    startTest();
}

void FpsConfigDialog::command(int controlId, int code)
{
    switch (controlId) {
    case IDC_FPS_LIST:
        if (code == kSelectionChanged)
            listSelectionChanged();
        break;
    case IDC_FPS_TEST_BUTTON:
        testButton();
        break;
    case IDC_RECOMMENDED_FPS:
        recommendedFpsBox();
        break;
    case IDC_FPS_OK:
        finish(1);
        break;
    default:
        break;
    }
}

void FpsConfigDialog::listSelectionChanged()
{
    stopRunningTest();
    const std::int32_t rate = list_->currentRow() + 1;
    recommendedBox_->setChecked(rate == wholeRate(engine_.recommendedFps.load(relaxed)));
    engine_.outputFps.store(static_cast<float>(rate), relaxed);
    engine_.applyOutputFps();
}

void FpsConfigDialog::testButton()
{
    if (dialogTestRunning) {
        stopRunningTest();
        return;
    }
    engine_.outputFps.store(static_cast<float>(kHighestRate), relaxed);
    engine_.applyOutputFps();
    selectEntry(wholeRate(engine_.outputFps.load(relaxed)) - 1);
    startTest();
}

void FpsConfigDialog::recommendedFpsBox()
{
    if (recommendedBox_->isChecked())
        return;
    const std::int32_t recommended = wholeRate(engine_.recommendedFps.load(relaxed));
    // Until a test has finished there is no recommendation: a rate of 0 would give the output
    // frames no duration at all.
    if (recommended < 1)
        return;
    stopRunningTest();
    recommendedBox_->setChecked(true);
    // The display graph takes the rate when the dialog ends.
    engine_.outputFps.store(static_cast<float>(recommended), relaxed);
    selectEntry(recommended - 1);
}

void FpsConfigDialog::testProgress(std::int32_t rate, LPARAM finished)
{
    selectEntry(rate - 1);
    if (finished != 1)
        return;
    dialogTestRunning = false;
    engine_.setFpsTest(false, handle_);
    engine_.stop();
    adviseOnDisplayDepth();
    platform::setControlText(this, IDC_FPS_TEST_BUTTON, kTestButtonIdle);
    recommendedBox_->setEnabled(true);
    recommendedBox_->setChecked(true);
}

void FpsConfigDialog::finish(int result)
{
    stopRunningTest();
    engine_.applyOutputFps();
    const std::int32_t rate = wholeRate(engine_.outputFps.load(relaxed));
    // The video plays at half the output rate; the slider can raise it up to the output rate.
    // A half of 0 is refused by setFrameRate and leaves the playing rate as it was.
    const std::int32_t half = rate / 2;
    engine_.setFrameRate(half);
    setFrameRateLabel(half);
    sendToFrameRateSlider(TBM_SETRANGE, kRedraw, MAKELPARAM(1, static_cast<std::uint16_t>(rate)));
    sendToFrameRateSlider(TBM_SETPOS, kRedraw, half);
    if (shell_.enableFpsConfigItem)
        shell_.enableFpsConfigItem();
    done(result);
}

void FpsConfigDialog::startTest()
{
    platform::setControlText(this, IDC_FPS_TEST_BUTTON, kTestButtonRunning);
    dialogTestRunning = true;
    engine_.setFpsTest(true, handle_);
    engine_.play();
}

void FpsConfigDialog::stopRunningTest()
{
    if (!dialogTestRunning)
        return;
    platform::setControlText(this, IDC_FPS_TEST_BUTTON, kTestButtonIdle);
    dialogTestRunning = false;
    engine_.setFpsTest(false, handle_);
    engine_.stop();
}

void FpsConfigDialog::selectEntry(int index)
{
    // An index outside the list (a rate of 0) selects nothing, as the platform's list does.
    const QSignalBlocker quiet(list_);
    if (index < 0 || index >= list_->count()) {
        list_->setCurrentRow(-1);
        return;
    }
    list_->setCurrentRow(index);
    list_->scrollToItem(list_->item(index));
}

void FpsConfigDialog::adviseOnDisplayDepth()
{
    int depth = 0;
    if (shell_.displayDepth) {
        depth = shell_.displayDepth();
    } else if (QScreen *display = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        depth = display->depth();
    }
    if (depth > kShallowDisplayDepth && wholeRate(engine_.recommendedFps.load(relaxed)) < kAdviceBelowRate)
        platform::messageBox(shell_.mainWindow, adviceText(depth), kAdviceCaption, platform::MB_OK);
}

void FpsConfigDialog::setFrameRateLabel(std::int32_t rate)
{
    if (shell_.sliderPanel != nullptr)
        platform::setNumberLabel(shell_.sliderPanel, kFrameRateLabel, rate);
}

LRESULT FpsConfigDialog::sendToFrameRateSlider(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (shell_.sliderPanel == nullptr)
        return 0;
    QWidget *slider = platform::findControl(shell_.sliderPanel, kFrameRateSlider);
    const HWND window = slider != nullptr ? platform::windowHandle(slider) : nullptr;
    return window != nullptr ? platform::sendMessage(window, message, wParam, lParam) : 0;
}

int showFpsConfigDialog(EditorEngine &engine, const FpsConfigShell &shell, int parameter)
{
    FpsConfigDialog dialog(engine, shell, parameter);
    return dialog.exec();
}
