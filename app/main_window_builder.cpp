// The main window's construction.
#include "app/main_window_builder.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/panel_templates.h"
#include "app/shell_proc.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "app/string_table.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "platform/window/window_frame.h"
#include "platform/window/window_registry.h"

#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The window's own area, menu bar included; the window manager's frame lies outside it.
constexpr int kClientWidth = 535;
constexpr int kClientHeight = 500;
// Serves both as the line width of the sunken frames and as the inset of what lies in them; the
// two must agree or the content would cover the edge.
constexpr int kClientEdgePx = 2;

// One toolbar button: its picture within the toolbar's bitmap, the command it sends and the string
// table entry for its text.
struct ButtonSpec {
    int imageIndex;
    int commandId;
    int stringId;
};

// Places a child at its rectangle and on top of its siblings.
void place(QWidget *child, int x, int y, int w, int h)
{
    child->setGeometry(x, y, w, h);
    child->raise();
    child->show();
}

QPixmap bitmapResource(int id) { return QPixmap(QString(":/bitmaps/%1.png").arg(id)); }

// The main window's handle is read once and captured, so that window must exist before the first
// toolbar is made. A click reaches it as WM_COMMAND, like a menu choice, but with the toolbar's
// handle as lParam where the menu sends 0.
platform::ToolBar *createToolbar(QWidget *parent, int id, int bitmapId, QSize imageSize,
                                 std::initializer_list<ButtonSpec> buttons)
{
    auto *toolbar = new platform::ToolBar(parent, id, bitmapResource(bitmapId), imageSize);
    for (const ButtonSpec &button : buttons)
        toolbar->addButton(button.imageIndex, button.commandId,
                           QString::fromStdString(loadString(button.stringId)));
    const HWND target = mainWindowHandle();
    const LPARAM from = reinterpret_cast<LPARAM>(toolbar->handle());
    toolbar->onCommand = [target, from](int commandId) {
        platform::sendMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(commandId), 0), from);
    };
    return toolbar;
}

// A panel: a child dialog built from its template, with ShellProc as its procedure.
platform::MessageWindow *createPanel(QWidget *parent, const platform::DialogTemplate &layout)
{
    auto *panel = new platform::MessageWindow(ShellProc, parent);
    platform::buildDialogContents(panel, layout);
    // Sent after the template's controls have been built, so the procedure can already find them
    // while it handles the message.
    platform::sendMessage(panel->handle(), WM_INITDIALOG, 0, 0);
    return panel;
}

// Turns the slider's user movements into the messages its panel expects.
void connectSlider(platform::TrackBar *slider, platform::MessageWindow *panel, int id)
{
    const HWND panelHandle = panel->handle();
    const HWND sliderHandle = slider->handle();
    // The new position is not passed on: wParam is 0 and lParam names the slider, so a receiver
    // that needs the value has to ask the slider for it.
    slider->onMoved = [panelHandle, sliderHandle](int) {
        platform::sendMessage(panelHandle, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(sliderHandle));
    };
    slider->onReleased = [panelHandle, sliderHandle, id] {
        // The header lives on the stack for the length of this call, so the receiver must not keep
        // the pointer.
        NMHDR header{sliderHandle, static_cast<std::uintptr_t>(id), NM_RELEASEDCAPTURE};
        platform::sendMessage(panelHandle, WM_NOTIFY, static_cast<WPARAM>(id),
                              reinterpret_cast<LPARAM>(&header));
    };
}

// Passes the list's notification codes on to its panel unchanged, as WM_NOTIFY under the list's
// control id. The handle of the list is looked up at each notification, that of the panel once,
// here.
void connectList(platform::ListView *list, platform::MessageWindow *panel)
{
    const HWND panelHandle = panel->handle();
    list->onNotify = [panelHandle, list](int code) {
        NMHDR header{platform::windowHandle(list), IDC_SEQUENCE_LIST, code};
        platform::sendMessage(panelHandle, WM_NOTIFY, IDC_SEQUENCE_LIST, reinterpret_cast<LPARAM>(&header));
    };
}

// Keeps a bar along the bottom edge of its parent whenever the parent changes size.
class BottomEdgeKeeper : public QObject {
public:
    // The bar must already have a parent, and must keep it, since the filter is installed on that
    // one widget. As a child of the bar the keeper is deleted with it, and Qt then drops the
    // filter.
    explicit BottomEdgeKeeper(QWidget *bar) : QObject(bar), bar_(bar)
    {
        bar->parentWidget()->installEventFilter(this);
    }

    // Takes the height from the size hint, not from the bar's present size. With a parent 450 high
    // and a hint of 20, the bar goes to y 430 and spans the full width.
    void apply()
    {
        QWidget *parent = bar_->parentWidget();
        const int height = bar_->sizeHint().height();
        place(bar_, 0, parent->height() - height, parent->width(), height);
    }

    // By the time Qt delivers the resize event the parent has its new size, so apply can read it
    // directly. Returning false lets the parent handle the event as well.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    QWidget *bar_;
};

// The first apply is made by hand, because the bar would otherwise stay unplaced until the
// parent's next resize.
void keepAlongBottomEdge(QWidget *bar) { (new BottomEdgeKeeper(bar))->apply(); }

} // namespace

// Each coordinate is judged alone, and a negative one means "keep": x -1 with y 40 leaves the left
// edge where it is and moves the top to 40. Zero is a real position.
void placeMainWindow(QWidget *mainWindow, int x, int y)
{
    const QRect frame = mainWindow->frameGeometry();
    const int left = x >= 0 ? x : frame.x();
    const int top = y >= 0 ? y : frame.y();
    platform::placeClientArea(mainWindow, {left, top}, {kClientWidth, kClientHeight});
}

// The order of creation matters. Panels run their set-up while they are being created, and that
// set-up reaches the menu and the player toolbar through shellWindows(), so both are made and
// stored before the first panel. Later children also cover earlier ones where their rectangles
// overlap.
void createMainWindow()
{
    ShellWindows &windows = shellWindows();

    // The main window: caption, system menu and minimise box; no sizing border, no maximise box.
    const Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                  Qt::WindowCloseButtonHint;
    auto *main = new platform::MessageWindow(ShellProc, nullptr, flags);
    main->setObjectName(shell_text::kWindowClassName);
    main->setWindowTitle(shell_text::kMainWindowTitle);
    main->setWindowIcon(QIcon(QString(":/icons/%1.png").arg(IDI_APPLICATION_ICON)));
    main->setGeometry(150, 150, kClientWidth, kClientHeight);
    // setGeometry placed the area inside the frame at 150, 150; this call puts the frame's corner
    // there instead.
    placeMainWindow(main, 150, 150);
    // Stored at once, since the toolbars and panels created below send their messages to windows
    // found through this structure.
    windows.mainWindow = main;

    auto *layout = new QVBoxLayout(main);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    windows.menuBar = new QMenuBar(main);
    // Keeps the bar inside the window on desktops with a global menu bar; the fixed client height
    // counts it in.
    windows.menuBar->setNativeMenuBar(false);
    layout->setMenuBar(windows.menuBar);
    windows.menu = new MainMenu(windows.menuBar, main->handle());
    // The client area lies inside the window's sunken client edge and holds every child at its
    // rectangle, in client coordinates.
    auto *clientEdge = new QFrame(main);
    clientEdge->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    clientEdge->setLineWidth(kClientEdgePx);
    layout->addWidget(clientEdge);
    auto *edgeLayout = new QVBoxLayout(clientEdge);
    edgeLayout->setContentsMargins(kClientEdgePx, kClientEdgePx, kClientEdgePx, kClientEdgePx);
    auto *client = new QWidget(clientEdge);
    edgeLayout->addWidget(client);
    // A layout normally waits until the window is shown. Activating both now, the outer one first,
    // gives the client area its real size before children are placed in it and before the status
    // bar reads its height.
    layout->activate();
    edgeLayout->activate();
    windows.clientArea = client;

    // VideoWindow, with a client edge of its own around the area the picture is placed in.
    auto *videoEdge = new QFrame(client);
    videoEdge->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    videoEdge->setLineWidth(kClientEdgePx);
    auto *video = new platform::MessageWindow(ShellProc, videoEdge);
    video->setObjectName("VideoWindow");
    video->setWindowTitle(shell_text::kMainWindowTitle);
    // Inset by the edge on each side: 360 by 352 leaves 356 by 348 for the picture.
    video->setGeometry(kClientEdgePx, kClientEdgePx, 360 - 2 * kClientEdgePx, 352 - 2 * kClientEdgePx);
    place(videoEdge, 170, 30, 360, 352);
    windows.videoWindow = video;

    // The single entry reads: picture 0, command ID_OPEN, text from string 2.
    windows.fileToolbar =
        createToolbar(client, IDC_FILE_TOOLBAR, IDB_FILE_TOOLBAR, QSize(16, 16), {{0, ID_OPEN, 2}});
    place(windows.fileToolbar, 0, 0, 235, 30);

    windows.playerToolbar = createToolbar(client, IDC_PLAYER_TOOLBAR, IDB_PLAYER_TOOLBAR, QSize(16, 16),
                                          {{0, ID_PAUSE, 8},
                                           {1, ID_STOP, 6},
                                           {2, ID_PLAY, 4},
                                           {3, ID_FRAME_BACK, 10},
                                           {4, ID_FRAME_AHEAD, 12}});
    // The two upper toolbars share one row: 235 plus 295 is 530, which equals the 170 of the left
    // column plus the 360 of the video.
    place(windows.playerToolbar, 235, 0, 295, 30);

    windows.statePanel = createPanel(client, statePanelTemplate());
    // Starts at 25 although the file toolbar reaches down to 30. Being placed later, the panel
    // lies on top and covers the toolbar's lowest 5 pixels.
    place(windows.statePanel, 0, 25, 170, 109);
    // The cast gives null when the control is missing or is not a label, and the picture is then
    // skipped.
    if (auto *indicator =
            qobject_cast<QLabel *>(platform::findControl(windows.statePanel, IDC_RECORDING_INDICATOR))) {
        indicator->setPixmap(bitmapResource(IDB_RECORDING_INDICATOR));
        indicator->setScaledContents(true);
    }

    windows.sequenceToolbar = createToolbar(client, IDC_SEQUENCE_TOOLBAR, IDB_SEQUENCE_TOOLBAR, QSize(21, 16),
                                            {{0, ID_NEW_SEQUENCE, 15},
                                             {1, ID_PLAY_SEQUENCES, 16},
                                             {2, ID_DELETE_SEQUENCES, 17},
                                             {3, ID_SAVE, 18},
                                             {4, ID_SEQUENCE_UP, 19},
                                             {5, ID_SEQUENCE_DOWN, 20}});
    place(windows.sequenceToolbar, 0, 134, 170, 32);

    windows.listPanel = createPanel(client, listPanelTemplate());
    // The panel begins at 155 while the sequence toolbar ends at 166, so it covers the lowest 11
    // pixels of the toolbar. It ends at 382, where the rate panel starts.
    place(windows.listPanel, 0, 155, 170, 227);
    windows.ratePanel = createPanel(client, ratePanelTemplate());
    place(windows.ratePanel, 0, 382, 170, 80);
    windows.sliderPanel = createPanel(client, sliderPanelTemplate());
    place(windows.sliderPanel, 170, 382, 359, 55);

    // These three pointers are null if a template lacks the control or gives it another kind,
    // which is why each use below tests them first.
    windows.sequenceList =
        qobject_cast<platform::ListView *>(platform::findControl(windows.listPanel, IDC_SEQUENCE_LIST));
    windows.frameRateSlider =
        qobject_cast<platform::TrackBar *>(platform::findControl(windows.sliderPanel, IDC_FRAME_RATE_SLIDER));
    windows.positionSlider =
        qobject_cast<platform::TrackBar *>(platform::findControl(windows.sliderPanel, IDC_POSITION_SLIDER));
    if (windows.sequenceList != nullptr)
        connectList(windows.sequenceList, windows.listPanel);
    if (windows.frameRateSlider != nullptr)
        connectSlider(windows.frameRateSlider, windows.sliderPanel, IDC_FRAME_RATE_SLIDER);
    if (windows.positionSlider != nullptr)
        connectSlider(windows.positionSlider, windows.sliderPanel, IDC_POSITION_SLIDER);

    // The status bar lies along the bottom edge of the client area; nothing writes into it.
    windows.statusBar = new QStatusBar(client);
    // The window has no sizing border, so a grip would offer a resize that is not meant to happen.
    windows.statusBar->setSizeGripEnabled(false);
    platform::setControlId(windows.statusBar, IDC_STATUS_BAR);
    keepAlongBottomEdge(windows.statusBar);

    // With no video open there is nothing to control yet; loadVideo enables both sliders.
    if (windows.frameRateSlider != nullptr)
        windows.frameRateSlider->setEnabled(false);
    if (windows.positionSlider != nullptr)
        windows.positionSlider->setEnabled(false);
    setSequenceToolbarEnabled(false);
    windows.menu->setItemEnabled(ID_SAVE, false);

    // Comes last, when the windows it names exist. The position slider may be passed as null.
    editorEngine().attachWindows(
        video->handle(), windows.positionSlider != nullptr ? windows.positionSlider->handle() : nullptr,
        main->handle());
}
