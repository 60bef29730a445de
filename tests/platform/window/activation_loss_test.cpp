// When a top-level MessageWindow tells its procedure that it lost the activation, on a real X
// server under a window manager: run once under openbox on the tests' Xvfb and once in a Weston
// session through XWayland, whose window manager gives the focus to no one when a dialog goes.
#include "platform/window/message_window.h"
#include "platform/window/x11_display.h"
#include "tests/support/qtest_main.h"

#include <QDialog>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Bounds only: a step that does not come fails with what it waited for.
constexpr int kBoundMs = 10000;
// How long an activation message that should not come is given to come anyway: Qt deactivates
// the program about 100 ms after the focus left it for no one.
constexpr int kQuietMs = 1000;

std::vector<WPARAM> activations;

LRESULT activationProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_ACTIVATE)
        activations.push_back(wParam);
    return 0;
}

bool sawDeactivation()
{
    for (WPARAM w : activations)
        if (LOWORD(w) == WA_INACTIVE)
            return true;
    return false;
}

// The window that has the server's input focus, asked without running Qt's event loop.
xcb_window_t serverFocus()
{
    xcb_connection_t *connection = platform::x11Connection();
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

// Whether the server shows the window (mapped, its parents too), asked without Qt's event loop.
bool viewable(const QWidget &window)
{
    xcb_connection_t *connection = platform::x11Connection();
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window.winId())),
        nullptr);
    const bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
}

bool waitServerFocusOn(const QWidget &window, bool runEventLoop)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    QElapsedTimer clock;
    clock.start();
    while (serverFocus() != id) {
        if (clock.elapsed() > kBoundMs)
            return false;
        if (runEventLoop)
            QTest::qWait(5);
    }
    return true;
}

// A window of another program: its own connection, a plain top-level window that the window
// manager maps and focuses as it does any new window.
class ForeignWindow {
public:
    ForeignWindow() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~ForeignWindow()
    {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
    }

    bool show()
    {
        if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0)
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        return true;
    }

    xcb_window_t id() const { return window_; }

private:
    xcb_connection_t *connection_;
    xcb_window_t window_ = XCB_NONE;
};

} // namespace

class ActivationLossTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(platform::x11Connection() != nullptr);
    }

    void init()
    {
        main_ = std::make_unique<platform::MessageWindow>(activationProc);
        main_->resize(320, 240);
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        main_->activateWindow();
        QVERIFY2(waitServerFocusOn(*main_, true),
                 "the window manager did not give the main window the focus");
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        activations.clear();
    }

    void cleanup() { main_.reset(); }

    // A window of another program takes the focus: the user switched away.
    void anotherProgramsWindowTakesTheActivation()
    {
        ForeignWindow other;
        QVERIFY2(other.show(), "no second connection to the X server");
        QVERIFY2(QTest::qWaitFor([&other] { return serverFocus() == other.id(); }, kBoundMs),
                 "the window manager did not focus the other program's window");
        QVERIFY2(QTest::qWaitFor(sawDeactivation, kBoundMs),
                 "no WA_INACTIVE after another program took the focus");
    }

    // One of our own windows takes it, as a dialog opened during a recording does.
    void aDialogOfOursTakesTheActivation()
    {
        QDialog dialog(main_.get());
        dialog.show();
        QVERIFY2(QTest::qWaitFor(sawDeactivation, kBoundMs), "no WA_INACTIVE when our dialog became active");
        QVERIFY(dialog.isActiveWindow());
    }

    // A dialog of ours gets the focus and goes before the program has seen it active, as when
    // START is clicked at once: Weston's window manager then gives the focus to no one, and Qt
    // deactivates the program a moment later. Nothing took the activation from the main window.
    void aDialogGoneBeforeItWasSeenActiveTakesNothing()
    {
        auto dialog = std::make_unique<QDialog>(main_.get());
        dialog->show();
        xcb_flush(platform::x11Connection());
        // Without running the event loop, so that Qt sees the dialog's focus only once it is gone,
        // as when START closes the dialog at once and the editor goes on to start the take.
        QVERIFY2(waitServerFocusOn(*dialog, false), "the window manager did not give the dialog the focus");
        dialog.reset();
        xcb_flush(platform::x11Connection());
        QTest::qWait(kQuietMs);
        QVERIFY2(!sawDeactivation(), "WA_INACTIVE though no window took the activation");
    }

    // The dialog goes as soon as the server shows it, before the window manager has given it
    // the focus: Weston takes the focus from the main window for it all the same, finds it gone
    // and gives the focus to no one. The activation went to a window of ours, not elsewhere.
    void aDialogGoneBeforeItGotTheFocusTakesNothing()
    {
        auto dialog = std::make_unique<QDialog>(main_.get());
        dialog->show();
        xcb_flush(platform::x11Connection());
        QElapsedTimer clock;
        clock.start();
        while (!viewable(*dialog))
            QVERIFY2(clock.elapsed() < kBoundMs, "the window manager did not map the dialog");
        dialog.reset();
        xcb_flush(platform::x11Connection());
        QTest::qWait(kQuietMs);
        QVERIFY2(!sawDeactivation(), "WA_INACTIVE though no window took the activation");
    }

private:
    std::unique_ptr<platform::MessageWindow> main_;
};

TVR_QTEST_MAIN(ActivationLossTest)

#include "activation_loss_test.moc"
